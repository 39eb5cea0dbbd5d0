// SPDX-License-Identifier: BSD-3-Clause
#include "ValidFiles.h"

#include <ExrFixture.h>
#include <TiffFixture.h>
#include <RgbeFixture.h>

#include <ImfFloatVectorAttribute.h>
#include <ImfPreviewImage.h>
#include <ImfStandardAttributes.h>
#include <ImfStringVectorAttribute.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

#include <stdexcept>

#include <tiffio.h>
#include <utility>
#include <vector>

namespace {

using GMTest::TiffFile;

// Row by row, w * h opaque pixels that repeat exactly on each run. Green falls as 1 / (1 + i) and
// blue alternates between 0 and 8, so values above 1 occur: pixel 1 is 0.25, 0.5, 8.
std::vector<Imf::Rgba> pixels(int w, int h)
{
    std::vector<Imf::Rgba> p(size_t(w) * h);
    for (int i = 0; i < w * h; ++i)
        p[i] = Imf::Rgba(0.25f * (i % 5), 1.0f / (1 + i), i % 2 ? 8.0f : 0.0f, 1.0f);
    return p;
}

// Throws rather than returning an empty array, so a fixture that cannot be opened stops the run
// instead of passing for a valid file.
QByteArray readBack(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read back a fixture");
    return f.readAll();
}

// Overwrites path on each call and returns the file's bytes, so the caller can use the same path
// again at once.
QByteArray scanLineExr(const QString& path, Imf::Compression compression, bool chroma, Imf::RgbaChannels channels,
                       const Imath::Box2i& window)
{
    // Static because the fixture is given its address, which has to stay good until write() is
    // done.
    static const Imf::Chromaticities declared(Imath::V2f(0.7f, 0.3f), Imath::V2f(0.2f, 0.7f), Imath::V2f(0.1f, 0.05f),
                                              Imath::V2f(0.33f, 0.33f));
    GMTest::ExrFile f;
    f.dataWindow = window;
    f.compression = compression;
    f.chromaticities = chroma ? &declared : nullptr;
    f.rgbaChannels = channels;
    // The window is assigned before this, since the number of pixels is taken from the fixture's
    // width and height.
    f.pixels = pixels(f.width(), f.height());
    f.write(path);
    return readBack(path);
}

// Named channels of any type, every value of every channel (i + 1) / 4 for
// pixel i, as the channel's type holds it.
QByteArray channelsExr(const QString& path, const std::vector<std::pair<const char*, Imf::PixelType>>& channels)
{
    GMTest::ChannelFile f;
    f.setSize(4, 3);
    const int n = f.width() * f.height();
    for (const auto& [name, type] : channels) {
        GMTest::ChannelFile::Values& c = f.channels[name];
        c.type = type;
        // Integer channels get i + 1 without the division, because quarters would be lost in them:
        // pixel 2 is 3 in a UINT channel and 0.75 in a HALF or FLOAT one.
        for (int i = 0; i < n; ++i)
            c.values.push_back(type == Imf::UINT ? i + 1 : (i + 1) / 4.0);
    }
    f.write(path);
    return readBack(path);
}

// Half RGBA with attributes of the types whose values the library sizes by
// the header's claim: a string, a float vector, a string vector, a preview.
QByteArray attributesExr(const QString& path)
{
    GMTest::ExrFile f(4, 3);
    f.pixels = pixels(f.width(), f.height());
    // The attributes go into a copy of the fixture's header, so that copy has to be handed to
    // write() for them to reach the file.
    Imf::Header header = f.header();
    Imf::addOwner(header, "somebody");
    header.insert("gm.weights", Imf::FloatVectorAttribute({ 0.5f, 2.0f, 4.0f }));
    header.insert("gm.tags", Imf::StringVectorAttribute({ "one", "two" }));
    header.setPreviewImage(Imf::PreviewImage(2, 2));
    f.write(path, header);
    return readBack(path);
}

// 5 x 3 pixels in 2 x 2 tiles make 3 x 2 = 6 tiles. Neither side divides evenly, so the last
// column is 1 pixel wide and the last row 1 pixel high, which covers partial tiles.
QByteArray tiledExr(const QString& path, Imf::Compression compression)
{
    GMTest::ExrFile f(5, 3);
    f.pixels = pixels(f.width(), f.height());
    f.compression = compression;
    f.tiled = true;
    f.tileWidth = f.tileHeight = 2;
    f.write(path);
    return readBack(path);
}

// width x height pixels of channels floats, stored bottom row first.
QByteArray pfm(const QByteArray& header, int width, int height, int channels, bool littleEndian)
{
    // The header is taken as it is; the caller must make its size, signature and scale sign agree
    // with the other arguments.
    QByteArray bytes = header;
    for (int i = 0; i < width * height * channels; ++i) {
        // Sample i is i * i / 8, so sample 4 is 2, except that samples 3, 10, 17 and so on are -2
        // to bring in negative values.
        const float value = i % 7 == 3 ? -2.0f : 0.125f * float(i) * float(i);
        quint32 u;
        // The float's bits are moved into an integer so that the byte order can be chosen
        // explicitly, whatever the host's own order.
        std::memcpy(&u, &value, sizeof u);
        uchar stored[4];
        if (littleEndian)
            qToLittleEndian(u, stored);
        else
            qToBigEndian(u, stored);
        bytes.append(reinterpret_cast<const char*>(stored), sizeof stored);
    }
    return bytes;
}

// w x h pixels in runs of three equal ones, black among them.
QByteArray radiance(int w, int h, const QByteArray& resolution, GMTest::RgbeCoding coding,
                    const QList<QByteArray>& headerLines = { "FORMAT=32-bit_rle_rgbe" })
{
    std::vector<GMTest::RgbePixel> pixels;
    for (int i = 0; i < w * h; ++i) {
        // k numbers the runs, so the fourth run, pixels 9 to 11, is the first black one. The 0.01
        // added to red keeps it above zero when k % 5 is 0.
        const int k = i / 3;
        pixels.push_back(k % 4 == 3 ? GMTest::RgbePixel{ 0, 0, 0, 0 }
                                    : GMTest::toRgbe(0.25f * (k % 5) + 0.01f, 1.0f / (1 + k), k % 2 ? 8.0f : 0.5f));
    }
    GMTest::RgbeFile f;
    f.headerLines = headerLines;
    // The pixels are given row by row as seen, and resolution says how they are to be stored; its
    // numbers must agree with w and h.
    f.setUpright(pixels, w, h, resolution);
    f.codings = { coding };
    return f.bytes();
}

// Encodes in memory with Qt's own writer. Formats such as TIFF need an image plugin, and without
// one save() fails and this throws, naming the format.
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

// All fixtures go through one path in a temporary directory. That works because each is read into
// memory before the next one overwrites it; the directory is removed on return.
QList<ValidFile> validExrFiles()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary directory");
    const QString path = dir.filePath(QStringLiteral("fixture.exr"));
    const Imath::Box2i small(Imath::V2i(0, 0), Imath::V2i(3, 2));
    // Box corners are inclusive, so this is 4 x 4 pixels with its origin away from zero, while
    // small is 4 x 3.
    const Imath::Box2i offset(Imath::V2i(10, 20), Imath::V2i(13, 23));
    const struct
    {
        const char* name;
        Imf::Compression compression;
    } compressions[] = {
        { "none", Imf::NO_COMPRESSION }, { "rle", Imf::RLE_COMPRESSION },   { "zips", Imf::ZIPS_COMPRESSION },
        { "zip", Imf::ZIP_COMPRESSION }, { "piz", Imf::PIZ_COMPRESSION },   { "pxr24", Imf::PXR24_COMPRESSION },
        { "b44", Imf::B44_COMPRESSION }, { "dwaa", Imf::DWAA_COMPRESSION },
    };
    QList<ValidFile> files;
    for (const auto& c : compressions)
        files.append({ QStringLiteral("scanline-%1.exr").arg(c.name),
                       scanLineExr(path, c.compression, false, Imf::WRITE_RGBA, small) });
    files.append({ "chromaticities.exr", scanLineExr(path, Imf::ZIP_COMPRESSION, true, Imf::WRITE_RGB, small) });
    files.append({ "offset-window.exr", scanLineExr(path, Imf::NO_COMPRESSION, false, Imf::WRITE_RGBA, offset) });
    // WRITE_YCA halves the chroma resolution in both directions, and the library requires the
    // window's origin and size to be multiples of 2. The offset window meets that; small, with 3
    // rows, would not.
    files.append({ "luminance-chroma.exr", scanLineExr(path, Imf::PIZ_COMPRESSION, false, Imf::WRITE_YCA, offset) });
    files.append({ "tiled-none.exr", tiledExr(path, Imf::NO_COMPRESSION) });
    files.append({ "tiled-zip.exr", tiledExr(path, Imf::ZIP_COMPRESSION) });
    // Half, integer and float channels side by side, so the channels take different numbers of
    // bytes per pixel.
    files.append(
        { "mixed-types.exr",
          channelsExr(path, { { "A", Imf::HALF }, { "B", Imf::UINT }, { "G", Imf::HALF }, { "R", Imf::FLOAT } }) });
    // The colour channels all carry a layer prefix; the one channel without a prefix is Z.
    files.append({ "layers.exr",
                   channelsExr(path,
                               { { "Z", Imf::FLOAT },
                                 { "diffuse.B", Imf::HALF },
                                 { "diffuse.G", Imf::HALF },
                                 { "diffuse.R", Imf::HALF } }) });
    files.append({ "attributes.exr", attributesExr(path) });
    return files;
}

// Qt encodes one small image in several formats and pixel layouts; the GIF is a byte array.
QList<ValidFile> validLdrFiles()
{
    QImage rgb(5, 3, QImage::Format_ARGB32);
    // The factors keep each component within 0 to 255 for a 5 x 3 image: red reaches 200, green
    // 240, blue falls to 95 and alpha is 100, 150 or 200. A larger image would need smaller
    // factors.
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgba(50 * x, 120 * y, 255 - 40 * x, 100 + 50 * y));
    const QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    // Qt writes no GIF: a 2 x 1 image with a two-colour table, by hand.
    static const unsigned char gif[] = {
        'G',  'I',  'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xff, 0x80, 0x00, 0x00, 0x40,
        0xff, 0x2c, 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x0a, 0,    0x3b,
    };
    // The suffixes are spelled exactly like the extensions Mutations::ldr() compares with, for
    // instance jpg and tiff. The GIF is passed with its size because it contains zero bytes.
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

// The header repeats what the numbers say: PF is 3 channels, Pf is 1, and a negative scale means
// little-endian floats. The headers also vary in form, with all fields on one line in one file and
// a scale without a decimal point in another.
QList<ValidFile> validPfmFiles()
{
    return {
        { "rgb-little.pfm", pfm("PF\n5 3\n-1.0\n", 5, 3, 3, true) },
        { "rgb-big.pfm", pfm("PF\n5 3\n1.0\n", 5, 3, 3, false) },
        { "grey-little.pfm", pfm("Pf 4 6 -0.5\n", 4, 6, 1, true) },
        { "grey-big.pfm", pfm("Pf\n4 6\n2\n", 4, 6, 1, false) },
    };
}

// A common base is built by the lambda, and each variant then changes compression, layout or tags
// before its bytes are produced in the return statement.
QList<ValidFile> validTiffFiles()
{
    // 5 x 3, values over many stops (integers over their range), alpha last.
    const auto tiff = [](int bits, int format, int spp, int photometric) {
        TiffFile f;
        f.width = 5;
        f.height = 3;
        f.bitsPerSample = bits;
        f.sampleFormat = format;
        f.samplesPerPixel = spp;
        f.photometric = photometric;
        // With 3 rows this makes two strips, the second holding a single row.
        f.rowsPerStrip = 2;
        // An even sample count means grey or RGB plus one more sample, which has to be declared as
        // unassociated alpha.
        if (spp == 2 || spp == 4)
            f.extraSamples = { EXTRASAMPLE_UNASSALPHA };
        // Zero stands for floating-point samples and selects the other formula below.
        const double top = format == SAMPLEFORMAT_UINT ? (bits == 8 ? 255 : 65535) : 0;
        // Integers step by 41 and wrap at the range: 8-bit sample 7 is 287 % 256 = 31. Floats run
        // through the powers of two from 2^-8 to 2^15, so sample 8 is 1; the top, 32768, still
        // fits a 16-bit half.
        for (int i = 0; i < f.width * f.height * spp; ++i)
            f.values.push_back(top > 0 ? double((i * 41) % int(top + 1)) : std::exp2(double(i % 24) - 8));
        return f;
    };
    const int u = SAMPLEFORMAT_UINT, fp = SAMPLEFORMAT_IEEEFP;
    TiffFile tiles = tiff(32, fp, 3, PHOTOMETRIC_RGB);
    tiles.tiled = true;
    tiles.compression = COMPRESSION_ADOBE_DEFLATE;
    tiles.predictor = PREDICTOR_FLOATINGPOINT;
    TiffFile planes = tiff(16, fp, 4, PHOTOMETRIC_RGB);
    planes.planarConfig = PLANARCONFIG_SEPARATE;
    planes.compression = COMPRESSION_LZW;
    TiffFile sixteen = tiff(16, u, 3, PHOTOMETRIC_RGB);
    sixteen.compression = COMPRESSION_PACKBITS;
    sixteen.primaries = { 0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f };
    sixteen.whitePoint = { 0.3457f, 0.3585f };
    // The stored rows run down the right side of the picture, so 5 x 3 stored pixels are shown as
    // 3 x 5.
    sixteen.orientation = ORIENTATION_RIGHTTOP;
    TiffFile grey = tiff(8, u, 2, PHOTOMETRIC_MINISBLACK);
    grey.compression = COMPRESSION_LZW;
    grey.predictor = PREDICTOR_HORIZONTAL;
    TiffFile logLuv = tiff(32, fp, 3, PHOTOMETRIC_LOGLUV);
    logLuv.compression = COMPRESSION_SGILOG;
    // Copied after the common settings are made, so just the codec and the tiling differ from
    // logLuv.
    TiffFile logLuv24 = logLuv;
    logLuv24.compression = COMPRESSION_SGILOG24;
    logLuv24.tiled = true;
    TiffFile palette = tiff(8, u, 1, PHOTOMETRIC_PALETTE);
    // A colour map for 8 bits has 256 entries each for red, green and blue, one table after the
    // other. The largest value, 767 * 85 = 65195, still fits 16 bits.
    for (int i = 0; i < 3 * 256; ++i)
        palette.colorMap.push_back(uint16_t(i * 85));
    TiffFile big = tiff(32, fp, 1, PHOTOMETRIC_MINISBLACK);
    big.bigEndian = true;
    return {
        { "float-tiles-deflate.tiff", tiles.bytes() },
        { "half-planes-lzw.tiff", planes.bytes() },
        { "u16-packbits-turned.tiff", sixteen.bytes() },
        { "grey-alpha-lzw.tiff", grey.bytes() },
        { "logluv.tiff", logLuv.bytes() },
        { "logluv24-tiles.tiff", logLuv24.bytes() },
        { "palette.tiff", palette.bytes() },
        { "float-grey-big-endian.tiff", big.bytes() },
    };
}

// In a resolution string the first axis counts the scan lines and the second gives their length,
// so +X 4 -Y 9 is 4 lines of 9 pixels, each a column of the picture.
QList<ValidFile> validRadianceFiles()
{
    using GMTest::RgbeCoding;
    // The run-length coded files all have scan lines of at least 8 pixels, the shortest the format
    // allows for that coding: 12, 9 and 10. The two EXPOSURE lines in one header multiply, 2 *
    // 0.25 = 0.5, so a reader that keeps just one of them gets a different result.
    return {
        { "rle.hdr", radiance(12, 4, "-Y 4 +X 12", RgbeCoding::RunLength) },
        { "flat.hdr", radiance(5, 3, "-Y 3 +X 5", RgbeCoding::Flat) },
        { "old-runs.pic", radiance(20, 3, "+Y 3 +X 20", RgbeCoding::OldRuns) },
        { "columns.hdr", radiance(4, 9, "+X 4 -Y 9", RgbeCoding::RunLength) },
        { "xyze.hdr",
          radiance(10, 2, "-Y 2 -X 10", RgbeCoding::RunLength,
                   { "FORMAT=32-bit_rle_xyze", "EXPOSURE=2", "COLORCORR=1 0.5 2", "EXPOSURE=0.25" }) },
        { "primaries.hdr",
          radiance(10, 3, "+Y 3 -X 10", RgbeCoding::OldRuns,
                   { "# comment", "PRIMARIES=0.64 0.33 0.21 0.71 0.15 0.06 0.3457 0.3585", "SOFTWARE=test",
                     "FORMAT=32-bit_rle_rgbe" }) },
    };
}

}
