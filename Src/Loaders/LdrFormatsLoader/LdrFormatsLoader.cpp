// SPDX-License-Identifier: BSD-3-Clause
#include "LdrFormatsLoader.h"

#include "LdrYxyConversion.h"

#include <Exceptions.h>
#include <PixelArray.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixelFormat>
#include <QRgbaFloat16>
#include <QRgbaFloat32>
#include <QtEndian>

#include <algorithm>
#include <iterator>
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

// All rows of image into dst. QImage::pixel reports 32-bit words as they
// are stored, and the float formats through toArgb32, which Qt's
// conversions do not match for every value (not-a-number among them).
void toYxy(const QImage& image, Color* dst)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        imageToYxy<QRgb>(image, dst);
        break;
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
        imageToYxy<QRgbaFloat16>(image, dst);
        break;
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        imageToYxy<QRgbaFloat32>(image, dst);
        break;
    default:
        bandsToYxy(image, dst);
        break;
    }
}

// The most pixels that a file of fileBytes may hold.
qint64 mostPixels(qint64 fileBytes)
{
    return qMax(LdrFormatsLoader::minPixels, fileBytes * LdrFormatsLoader::pixelsPerByte);
}

// The reader's allocation limit for a file of fileBytes, in megabytes: the
// most pixels it may hold at 4 bytes each, rounded up, so that what the
// reader cannot tell beforehand (such as a GIF's logical screen) meets the
// same bound as what it can.
int readerLimit(qint64 fileBytes)
{
    const qint64 megabytes = (4 * mostPixels(fileBytes) + (1 << 20) - 1) >> 20;
    return int(qMin(megabytes, qint64(LdrFormatsLoader::allocationLimit)));
}

// The format the reader announces, invalid when it cannot tell. Qt's JPEG
// reader answers with an undefined value for some damaged headers, which
// is held as an int until it is known to be a format.
QImage::Format announcedFormat(const QImageReader& reader)
{
    const int format = reader.imageFormat();
    return format > QImage::Format_Invalid && format < QImage::NImageFormats ? QImage::Format(format)
                                                                             : QImage::Format_Invalid;
}

// Bits a pixel of format, 0 when it is invalid.
int bitsPerPixel(QImage::Format format)
{
    return format == QImage::Format_Invalid ? 0 : QImage::toPixelFormat(format).bitsPerPixel();
}

// The size the reader will decode to, as far as it tells beforehand. Qt's
// GIF reader decodes onto the logical screen when it has an area, but
// reports the first frame's size for screens larger than a few thousand.
QSize claimedSize(QImageReader& reader, const QString& fileName)
{
    const QSize reported = reader.size();
    if (reader.format() != "gif")
        return reported;
    QFile file(fileName);
    uchar head[10];
    if (!file.open(QIODevice::ReadOnly) || file.read(reinterpret_cast<char*>(head), sizeof head) != sizeof head)
        return reported;
    const QSize screen(qFromLittleEndian<quint16>(head + 6), qFromLittleEndian<quint16>(head + 8));
    return screen.isEmpty() ? reported : screen;
}

// Why an image of size, at depth bits a pixel (0 when unknown), from a file
// of fileBytes is refused; empty when it is not. A top-down BMP reports its
// height negative. Formed in 64 bits, as the limits are.
QString refusal(QSize size, int depth, qint64 fileBytes)
{
    const qint64 w = qAbs(qint64(size.width()));
    const qint64 h = qAbs(qint64(size.height()));
    const qint64 pixels = w * h;
    const QString beyond = GMLoaders::sizeRefusal(w, h);
    if (!beyond.isEmpty())
        return beyond;
    if (pixels > mostPixels(fileBytes))
        return QObject::tr("%1 × %2 is more than a file of %3 bytes can hold").arg(w).arg(h).arg(fileBytes);
    // The reader counts at least 4 bytes a pixel against its limit. It skips
    // that check for an image decoded in place, so it is made here.
    const qint64 bytes = pixels * (qMax(depth, 32) / 8);
    const int limit = readerLimit(fileBytes);
    if (bytes > qint64(limit) << 20)
        return QObject::tr("%1 × %2 decodes to %3 MB, more than the %4 MB this loader lets the image reader use")
            .arg(w)
            .arg(h)
            .arg((bytes + (1 << 20) - 1) >> 20)
            .arg(limit);
    return QString();
}

// Rows [first, last) of image, sharing its pixels.
QImage rows(const QImage& image, int first, int last)
{
    QImage part(image.constScanLine(first), image.width(), last - first, image.bytesPerLine(), image.format());
    if (image.colorCount() > 0)
        part.setColorTable(image.colorTable());
    return part;
}

} // namespace

void LdrFormatsLoader::setFileName(const QString& f)
{
    fileName = f;
}

bool LdrFormatsLoader::openFile()
{
    image = QImage();
    triples.reset();
    inPlace = handedOut = false;
    size = QSize(0, 0);

    const qint64 fileBytes = QFileInfo(fileName).size();
    QImageReader reader(fileName);
    // JPEG and TIFF files may say how they are to be shown, a photograph
    // taken on its side as "rotate 90"; the reader then turns the decoded
    // image upright.
    const bool oriented = reader.format() == "jpeg" || reader.format() == "tiff";
    reader.setAutoTransform(oriented);
    const QSize claimed = claimedSize(reader, fileName);
    const bool quarterTurn = oriented && (reader.transformation() & QImageIOHandler::TransformationRotate90);
    QString why =
        refusal(quarterTurn ? claimed.transposed() : claimed, bitsPerPixel(announcedFormat(reader)), fileBytes);
    bool loaded = false;
    if (why.isEmpty()) {
        const int previousLimit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(readerLimit(fileBytes));
        prepareInPlace(reader, claimed);
        const uchar* const view = image.constBits();
        loaded = reader.read(&image);
        QImageReader::setAllocationLimit(previousLimit);
        // A reader that decodes to another size or format than it announced,
        // or turns the image upright, makes an image of its own, which the
        // same limits apply to; turning leaves a null image for want of memory.
        if (!loaded)
            why = reader.errorString();
        else if (image.isNull())
            why = QObject::tr("There is not enough memory to turn %1 × %2 upright")
                      .arg(claimed.width())
                      .arg(claimed.height());
        else
            why = refusal(image.size(), image.depth(), fileBytes);
        loaded = loaded && why.isEmpty();
        inPlace = triples && image.constBits() == view;
    }
    if (!loaded) {
        GMLoaders::refuse(why);
        image = QImage();
        triples.reset();
        inPlace = false;
        return false;
    }
    // An image turned a quarter holds as many pixels as the array decoded
    // into, which getData then converts it into.
    if (triples && qint64(image.width()) * image.height() != qint64(claimed.width()) * claimed.height())
        triples.reset();
    size = image.size();
    return true;
}

void LdrFormatsLoader::prepareInPlace(QImageReader& reader, QSize claimed)
{
    // Only readers known to decode into an image given to them when its size
    // and format are the ones they would allocate, and to make their own
    // otherwise; Qt's GIF reader draws into any image that is not null.
    const QByteArray reuses[] = { "bmp", "jpeg", "png" };
    if (std::find(std::begin(reuses), std::end(reuses), reader.format()) == std::end(reuses))
        return;
    const QImage::Format format = announcedFormat(reader);
    const int bits = bitsPerPixel(format);
    if (bits <= 0 || bits > 32 || claimed.width() <= 0 || claimed.height() <= 0)
        return;
    // The layout of the image the reader would allocate.
    const qint64 bytesPerLine = ((qint64(claimed.width()) * bits + 31) >> 5) << 2;
    const qint64 bytes = bytesPerLine * claimed.height();
    const qint64 count = qint64(claimed.width()) * claimed.height();
    try {
        triples.reset(PixelArray::allocate<Color>(size_t(count)));
    } catch (const std::bad_alloc&) {
        return; // the reader allocates less; getData tries again
    }
    // 16-byte aligned, as the reader's own allocation would be.
    uchar* const end = reinterpret_cast<uchar*>(triples.get() + count);
    uchar* const start = reinterpret_cast<uchar*>(quintptr(end - bytes) & ~quintptr(15));
    image = QImage(start, claimed.width(), claimed.height(), bytesPerLine, format);
}

void LdrFormatsLoader::convertInPlace()
{
    // Triples are written front to back, over pixels already converted, as
    // long as a row's triples end before its pixels start: row y's triples
    // end 12 w (y + 1) bytes into the array, its pixels start at
    // start + y * bytesPerLine, and bytesPerLine is at most 4 w. The rows
    // from the first where that fails (the last one or two) are converted
    // from a copy.
    const qint64 w = image.width();
    const int h = image.height();
    const qint64 bpl = image.bytesPerLine();
    const qint64 start = image.constBits() - reinterpret_cast<const uchar*>(triples.get());
    const qint64 safeRows = start >= 12 * w ? (start - 12 * w) / (12 * w - bpl) + 1 : 0;
    const int split = int(qMin(qint64(h), safeRows));
    if (split > 0)
        toYxy(rows(image, 0, split), triples.get());
    if (split < h)
        toYxy(rows(image, split, h).copy(), triples.get() + split * w);
}

QSize LdrFormatsLoader::getSize()
{
    return size;
}

Color* LdrFormatsLoader::getData()
{
    if (handedOut) {
        const QSize before = size;
        if (!openFile() || size != before)
            throw Exception(QObject::tr("%1 was unable to read %2 again.").arg(name(), fileName));
    }
    if (inPlace) {
        convertInPlace();
        image = QImage();
        inPlace = false;
        handedOut = true;
        return triples.release();
    }

    const qint64 count = qint64(image.width()) * image.height();
    // An allocation failure passes to the caller as std::bad_alloc, which
    // leaves the image being loaded as it was.
    Color* data = triples ? triples.release() : PixelArray::allocate<Color>(size_t(count));
    if (count > 0)
        toYxy(image, data);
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
    return { QStringLiteral("bmp"),  QStringLiteral("gif"), QStringLiteral("jpg"),
             QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("tiff") };
}

ImageLoaderPtr LdrFormatsLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new LdrFormatsLoader);
    loader->setFileName(fileName);
    return loader;
}
