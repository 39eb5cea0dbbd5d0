#include "OpenExrLoader.h"

#include <ImathMatrix.h>
#include <ImfArray.h>
#include <ImfChromaticities.h>
#include <ImfHeader.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <QFile>

#include <exception>
#include <memory>

namespace {

// ITU-R BT.709 primaries with the D65 white point, for files that declare none.
const Imf::Chromaticities defaultChromaticities(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.30f, 0.60f),
                                                Imath::V2f(0.15f, 0.06f), Imath::V2f(0.3127f, 0.3290f));

// The size of a data window, or (0, 0) when it is empty or beyond the limits.
// Formed in 64 bits: max - min + 1 overflows int for windows the library lets through.
QSize windowSize(const Imath::Box2i& window)
{
    const qint64 w = qint64(window.max.x) - window.min.x + 1;
    const qint64 h = qint64(window.max.y) - window.min.y + 1;
    if (w <= 0 || h <= 0 || w > OpenExrLoader::maxImageSide || h > OpenExrLoader::maxImageSide
        || w * h > OpenExrLoader::maxImagePixels)
        return QSize(0, 0);
    return QSize(int(w), int(h));
}

} // namespace

OpenExrLoader::OpenExrLoader()
    : file(nullptr)
    , width(0)
    , height(0)
{
    dw.makeEmpty();
}

OpenExrLoader::~OpenExrLoader()
{
    closeFile();
}

void OpenExrLoader::closeFile()
{
    delete file;
    file = nullptr;
}

void OpenExrLoader::setFileName(const QString& f)
{
    fileName = f;
}

bool OpenExrLoader::openFile()
{
    closeFile();
    // The library checks these while it reads the header, before it sizes
    // its line and tile buffers after the data window.
    Imf::Header::setMaxImageSize(maxImageSide, maxImageSide);
    Imf::Header::setMaxTileSize(maxImageSide, maxImageSide);
    try {
        std::unique_ptr<Imf::RgbaInputFile> opened(
            new Imf::RgbaInputFile(QFile::encodeName(fileName).constData(), Imf::globalThreadCount()));
        if (windowSize(opened->dataWindow()).isEmpty())
            return false;
        file = opened.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QSize OpenExrLoader::getSize()
{
    if (!file)
        return QSize(0, 0);
    try {
        const Imath::Box2i window = file->header().dataWindow();
        const QSize size = windowSize(window);
        if (size.isEmpty())
            return size;
        dw = window;
        width = size.width();
        height = size.height();
        return size;
    } catch (const std::exception&) {
        return QSize(0, 0);
    }
}

Color* OpenExrLoader::getData()
{
    if (!file || width <= 0 || height <= 0)
        return nullptr;

    Imf::Array2D<Imf::Rgba> pixels;
    pixels.resizeErase(height, width);
    // Pixel (x, y) of the window lands in row y - min.y, column x - min.x.
    // The shifted base lies outside the array, so it is formed as an integer.
    const qint64 origin = dw.min.x + qint64(dw.min.y) * width;
    const quintptr base = reinterpret_cast<quintptr>(&pixels[0][0]) - quintptr(origin) * sizeof(Imf::Rgba);
    file->setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, size_t(width));
    file->readPixels(dw.min.y, dw.max.y);

    const Imf::Chromaticities chromaticities =
        Imf::hasChromaticities(file->header()) ? Imf::chromaticities(file->header()) : defaultChromaticities;
    const Imath::M44f M = Imf::RGBtoXYZ(chromaticities, 1.0f);
    const float m00 = M[0][0], m01 = M[0][1], m02 = M[0][2], m03 = M[0][3];
    const float m10 = M[1][0], m11 = M[1][1], m12 = M[1][2], m13 = M[1][3];
    const float m20 = M[2][0], m21 = M[2][1], m22 = M[2][2], m23 = M[2][3];
    const float m30 = M[3][0], m31 = M[3][1], m32 = M[3][2], m33 = M[3][3];

    Color* const data = new Color[size_t(qint64(width) * height)];
    for (int i = 0; i < height; ++i) {
        const Imf::Rgba* src = pixels[i];
        Color* dst = data + qint64(i) * width;
        for (int j = 0; j < width; ++j) {
            const float r = src[j].r;
            const float g = src[j].g;
            const float b = src[j].b;
            // Imath's row vector times 4 x 4 matrix, term by term. w is 1 for
            // finite channels and NaN for an infinite one, which makes the
            // pixel black below.
            const float w = r * m03 + g * m13 + b * m23 + m33;
            const float X = (r * m00 + g * m10 + b * m20 + m30) / w;
            const float Y = (r * m01 + g * m11 + b * m21 + m31) / w;
            const float Z = (r * m02 + g * m12 + b * m22 + m32) / w;
            const float s = X + Y + Z;
            if (s > 0)
                dst[j].set(Y, X / s, Y / s);
            else
                dst[j].set(0.0f, 0.0f, 0.0f);
        }
    }
    return data;
}

HdrImage::ColorSpace OpenExrLoader::getColorSpace()
{
    return HdrImage::Yxy;
}

QString OpenExrLoader::name() const
{
    return QObject::tr("OpenEXR Loader");
}

QStringList OpenExrLoaderFactory::extensions() const
{
    return QStringList(QStringLiteral("exr"));
}

ImageLoaderPtr OpenExrLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new OpenExrLoader);
    loader->setFileName(fileName);
    return loader;
}
