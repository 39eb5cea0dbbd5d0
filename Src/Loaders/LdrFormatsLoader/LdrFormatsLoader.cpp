#include "LdrFormatsLoader.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPixelFormat>
#include <QRgbaFloat16>
#include <QRgbaFloat32>

#include <array>
#include <new>

namespace {

// Rows of X, Y, Z as weights of r, g, b.
const float m[3][3] = {
    {0.5141364f, 0.3238786f, 0.16036376f},
    {0.265068f, 0.67023426f, 0.06409157f},
    {0.0241188f, 0.1228178f, 0.84442663f},
};

// byte / 255.0, narrowed to float.
const std::array<float, 256> unit = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = float(i / 255.0);
    return t;
}();

// Formats read through a conversion are converted in bands of about this
// many pixels (one row at least): small enough to stay in cache, and never
// a second copy of a large image.
const int bandPixels = 1 << 16;

// What QImage::pixel reports for a stored pixel of each directly read type.
inline QRgb argb(QRgb p)
{
    return p;
}

inline QRgb argb(const QRgbaFloat16& p)
{
    return p.toArgb32();
}

inline QRgb argb(const QRgbaFloat32& p)
{
    return p.toArgb32();
}

template <typename Pixel>
void rowToYxy(const Pixel* src, Color* dst, int w)
{
    for (int x = 0; x < w; ++x) {
        const QRgb p = argb(src[x]);
        const float r = unit[qRed(p)];
        const float g = unit[qGreen(p)];
        const float b = unit[qBlue(p)];
        const float X = m[0][0] * r + m[0][1] * g + m[0][2] * b;
        const float Y = m[1][0] * r + m[1][1] * g + m[1][2] * b;
        const float Z = m[2][0] * r + m[2][1] * g + m[2][2] * b;
        const float s = (X + Y) + Z;
        if (s > 0.0f)
            dst[x].set(Y, X / s, Y / s);
        else
            dst[x].set(0.0f, 0.0f, 0.0f);
    }
}

// All rows of image, whose format stores Pixel values, into dst.
template <typename Pixel>
void imageToYxy(const QImage& image, Color* dst)
{
    const int w = image.width();
    const int h = image.height();
    for (int y = 0; y < h; ++y)
        rowToYxy(reinterpret_cast<const Pixel*>(image.constScanLine(y)), dst + qint64(y) * w, w);
}

// Any other format, converted in bands to the 32-bit format whose words
// equal QImage::pixel's answer: premultiplied formats report premultiplied
// colour, the rest report their colour with the alpha dropped.
void bandsToYxy(const QImage& image, Color* dst)
{
    const QImage::Format target = image.pixelFormat().premultiplied() == QPixelFormat::Premultiplied
        ? QImage::Format_ARGB32_Premultiplied
        : QImage::Format_RGB32;
    const int w = image.width();
    const int h = image.height();
    const int bandRows = qMax(1, bandPixels / w);
    for (int y0 = 0; y0 < h; y0 += bandRows) {
        const int rows = qMin(bandRows, h - y0);
        QImage band(image.constScanLine(y0), w, rows, image.bytesPerLine(), image.format());
        if (image.colorCount() > 0)
            band.setColorTable(image.colorTable());
        imageToYxy<QRgb>(band.convertToFormat(target), dst + qint64(y0) * w);
    }
}

} // namespace

void LdrFormatsLoader::setFileName(const QString& f)
{
    fileName = f;
}

bool LdrFormatsLoader::openFile()
{
    // A header may claim far more pixels than its file holds, and some readers
    // fill in what is missing: a 120-byte BMP would cost gigabytes. No file of
    // these formats, however well compressed, holds 65536 pixels a byte.
    // Beyond the allocation limit Qt's reader refuses, and says so, itself.
    const QSize claimed = QImageReader(fileName).size();
    // A top-down BMP reports its height negative.
    const qint64 pixels = qAbs(qint64(claimed.width()) * claimed.height());
    if (pixels > qMax(qint64(1) << 20, QFileInfo(fileName).size() << 16) && pixels * 4 <= qint64(allocationLimit) << 20)
        return false;

    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(allocationLimit);
    const bool loaded = image.load(fileName, nullptr);
    QImageReader::setAllocationLimit(previousLimit);
    return loaded;
}

QSize LdrFormatsLoader::getSize()
{
    return image.size();
}

Color* LdrFormatsLoader::getData()
{
    const int w = image.width();
    const int h = image.height();
    const qint64 count = qint64(w) * h;
    // An allocation failure passes to the caller as std::bad_alloc, which
    // leaves the image being loaded as it was.
    Color* data = new Color[count];
    if (count == 0)
        return data;

    // QImage::pixel reports these 32-bit words as they are stored, and the
    // float formats through toArgb32, which Qt's conversions do not match
    // for every value (not-a-number among them).
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        imageToYxy<QRgb>(image, data);
        break;
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
        imageToYxy<QRgbaFloat16>(image, data);
        break;
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        imageToYxy<QRgbaFloat32>(image, data);
        break;
    default:
        bandsToYxy(image, data);
        break;
    }
    return data;
}

HdrImage::ColorSpace LdrFormatsLoader::getColorSpace()
{
    return HdrImage::Yxy;
}

QString LdrFormatsLoader::name() const
{
    return QObject::tr("LDR Formats Loader");
}

QStringList LdrFormatsLoaderFactory::extensions() const
{
    return {QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpg"),
            QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tiff")};
}

ImageLoaderPtr LdrFormatsLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new LdrFormatsLoader);
    loader->setFileName(fileName);
    return loader;
}
