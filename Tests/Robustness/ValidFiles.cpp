#include "ValidFiles.h"

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFloatVectorAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfPreviewImage.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringVectorAttribute.h>
#include <ImfTiledRgbaFile.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

std::vector<Imf::Rgba> pixels(int w, int h)
{
    std::vector<Imf::Rgba> p(size_t(w) * h);
    for (int i = 0; i < w * h; ++i)
        p[i] = Imf::Rgba(0.25f * (i % 5), 1.0f / (1 + i), i % 2 ? 8.0f : 0.0f, 1.0f);
    return p;
}

QByteArray readBack(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read back a fixture");
    return f.readAll();
}

QByteArray scanLineExr(const QString& path, Imf::Compression compression, bool chroma, Imf::RgbaChannels channels,
                       const Imath::Box2i& window)
{
    Imf::Header header(window, window);
    header.compression() = compression;
    if (chroma)
        Imf::addChromaticities(header, Imf::Chromaticities(Imath::V2f(0.7f, 0.3f), Imath::V2f(0.2f, 0.7f),
                                                           Imath::V2f(0.1f, 0.05f), Imath::V2f(0.33f, 0.33f)));
    const int w = window.max.x - window.min.x + 1;
    const int h = window.max.y - window.min.y + 1;
    const std::vector<Imf::Rgba> p = pixels(w, h);
    {
        Imf::RgbaOutputFile out(QFile::encodeName(path).constData(), header, channels);
        // The base is formed as an integer: it lies outside the vector.
        out.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(reinterpret_cast<quintptr>(p.data())
                                                        - quintptr(window.min.x + qint64(window.min.y) * w)
                                                              * sizeof(Imf::Rgba)),
                           1, size_t(w));
        out.writePixels(h);
    }
    return readBack(path);
}

// Named channels of any type, every value of every channel (i + 1) / 4 for
// pixel i, as the channel's type holds it.
QByteArray channelsExr(const QString& path, const std::vector<std::pair<const char*, Imf::PixelType>>& channels)
{
    const int w = 4, h = 3;
    Imf::Header header(w, h);
    header.compression() = Imf::ZIP_COMPRESSION;
    std::vector<std::vector<quint32>> buffers;
    Imf::FrameBuffer frameBuffer;
    for (const auto& [name, type] : channels) {
        header.channels().insert(name, Imf::Channel(type));
        buffers.emplace_back(size_t(w) * h);
        quint32* data = buffers.back().data();
        for (int i = 0; i < w * h; ++i) {
            const float v = (i + 1) / 4.0f;
            if (type == Imf::HALF)
                reinterpret_cast<half*>(data)[i] = half(v);
            else if (type == Imf::UINT)
                data[i] = quint32(i + 1);
            else
                reinterpret_cast<float*>(data)[i] = v;
        }
        const size_t size = type == Imf::HALF ? 2 : 4;
        frameBuffer.insert(name, Imf::Slice(type, reinterpret_cast<char*>(data), size, size * w));
    }
    {
        Imf::OutputFile out(QFile::encodeName(path).constData(), header);
        out.setFrameBuffer(frameBuffer);
        out.writePixels(h);
    }
    return readBack(path);
}

// Half RGBA with attributes of the types whose values the library sizes by
// the header's claim: a string, a float vector, a string vector, a preview.
QByteArray attributesExr(const QString& path)
{
    const int w = 4, h = 3;
    Imf::Header header(w, h);
    Imf::addOwner(header, "somebody");
    header.insert("gm.weights", Imf::FloatVectorAttribute({ 0.5f, 2.0f, 4.0f }));
    header.insert("gm.tags", Imf::StringVectorAttribute({ "one", "two" }));
    header.setPreviewImage(Imf::PreviewImage(2, 2));
    const std::vector<Imf::Rgba> p = pixels(w, h);
    {
        Imf::RgbaOutputFile out(QFile::encodeName(path).constData(), header, Imf::WRITE_RGBA);
        out.setFrameBuffer(p.data(), 1, size_t(w));
        out.writePixels(h);
    }
    return readBack(path);
}

QByteArray tiledExr(const QString& path, Imf::Compression compression)
{
    const int w = 5, h = 3;
    const std::vector<Imf::Rgba> p = pixels(w, h);
    Imf::Header header(w, h);
    header.compression() = compression;
    {
        Imf::TiledRgbaOutputFile out(QFile::encodeName(path).constData(), header, Imf::WRITE_RGBA, 2, 2,
                                     Imf::ONE_LEVEL);
        out.setFrameBuffer(p.data(), 1, size_t(w));
        out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    }
    return readBack(path);
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error(std::string("no image writer for ") + format);
    return bytes;
}

}

namespace GMTest {

QList<ValidFile> validExrFiles()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary directory");
    const QString path = dir.filePath(QStringLiteral("fixture.exr"));
    const Imath::Box2i small(Imath::V2i(0, 0), Imath::V2i(3, 2));
    const Imath::Box2i offset(Imath::V2i(10, 20), Imath::V2i(13, 23));
    const struct
    {
        const char* name;
        Imf::Compression compression;
    } compressions[] = {
        { "none", Imf::NO_COMPRESSION }, { "rle", Imf::RLE_COMPRESSION },     { "zips", Imf::ZIPS_COMPRESSION },
        { "zip", Imf::ZIP_COMPRESSION }, { "piz", Imf::PIZ_COMPRESSION },     { "pxr24", Imf::PXR24_COMPRESSION },
        { "b44", Imf::B44_COMPRESSION }, { "dwaa", Imf::DWAA_COMPRESSION },
    };
    QList<ValidFile> files;
    for (const auto& c : compressions)
        files.append({ QStringLiteral("scanline-%1.exr").arg(c.name),
                       scanLineExr(path, c.compression, false, Imf::WRITE_RGBA, small) });
    files.append({ "chromaticities.exr", scanLineExr(path, Imf::ZIP_COMPRESSION, true, Imf::WRITE_RGB, small) });
    files.append({ "offset-window.exr", scanLineExr(path, Imf::NO_COMPRESSION, false, Imf::WRITE_RGBA, offset) });
    files.append({ "luminance-chroma.exr", scanLineExr(path, Imf::PIZ_COMPRESSION, false, Imf::WRITE_YCA, offset) });
    files.append({ "tiled-none.exr", tiledExr(path, Imf::NO_COMPRESSION) });
    files.append({ "tiled-zip.exr", tiledExr(path, Imf::ZIP_COMPRESSION) });
    files.append({ "mixed-types.exr", channelsExr(path, { { "A", Imf::HALF }, { "B", Imf::UINT },
                                                          { "G", Imf::HALF }, { "R", Imf::FLOAT } }) });
    files.append({ "layers.exr", channelsExr(path, { { "Z", Imf::FLOAT }, { "diffuse.B", Imf::HALF },
                                                     { "diffuse.G", Imf::HALF }, { "diffuse.R", Imf::HALF } }) });
    files.append({ "attributes.exr", attributesExr(path) });
    return files;
}

QList<ValidFile> validLdrFiles()
{
    QImage rgb(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgba(50 * x, 120 * y, 255 - 40 * x, 100 + 50 * y));
    const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    // Qt writes no GIF: a 2 x 1 image with a two-colour table, by hand.
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xff, 0x80, 0x00, 0x00, 0x40, 0xff,
        0x2c, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x44, 0x0a, 0, 0x3b,
    };
    return {
        { "rgb.bmp", encoded(rgb, "bmp") },
        { "indexed.bmp", encoded(indexed, "bmp") },
        { "two.gif", QByteArray(reinterpret_cast<const char*>(gif), sizeof gif) },
        { "rgb.jpg", encoded(rgb, "jpg") },
        { "grey.jpg", encoded(grey, "jpg") },
        { "rgba.png", encoded(rgb, "png") },
        { "indexed.png", encoded(indexed, "png") },
        { "grey.png", encoded(grey, "png") },
        { "rgba.tiff", encoded(rgb, "tiff") },
    };
}

}
