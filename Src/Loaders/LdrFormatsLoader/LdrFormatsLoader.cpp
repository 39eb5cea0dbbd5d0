#include "LdrFormatsLoader.h"

#include "LdrYxyConversion.h"

#include <PixelArray.h>

#include <QFileInfo>
#include <QImageReader>
#include <QPixelFormat>
#include <QRgbaFloat16>
#include <QRgbaFloat32>

#include <new>

namespace {

// Formats read through a conversion are converted in bands of about this
// many pixels (one row at least): small enough to stay in cache, and never
// a second copy of a large image.
const int bandPixels = 1 << 16;

// Float formats: QImage::pixel reports them through toArgb32.
template <typename Pixel>
void rowToYxy(const Pixel* src, Color* dst, int w)
{
    for (int x = 0; x < w; ++x)
        GMLoaders::argbToYxy(src[x].toArgb32(), dst[x]);
}

void rowToYxy(const QRgb* src, Color* dst, int w)
{
    GMLoaders::argbPixelsToYxy(src, dst, size_t(w));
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
    const qint64 fileBytes = QFileInfo(fileName).size();
    const qint64 mostPixels = qMax(qint64(1) << 20, fileBytes << 16);
    const QSize claimed = QImageReader(fileName).size();
    // A top-down BMP reports its height negative.
    const qint64 pixels = qAbs(qint64(claimed.width()) * claimed.height());
    if (pixels > mostPixels && pixels * 4 <= qint64(allocationLimit) << 20)
        return false;
    // What the reader cannot tell beforehand, such as a GIF's logical screen
    // (it reports the first frame's size), its allocation limit catches:
    // the same bound at 4 bytes a decoded pixel.
    const int limit = int(qBound(qint64(4), (mostPixels * 4) >> 20, qint64(allocationLimit)));

    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(limit);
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
    Color* data = PixelArray::allocate<Color>(size_t(count));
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
