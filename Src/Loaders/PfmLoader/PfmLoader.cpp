// SPDX-License-Identifier: BSD-3-Clause
#include "PfmLoader.h"

#include "LoaderBands.h"
#include "RgbYxyConversion.h"

#include <Exceptions.h>
#include <PixelArray.h>

#include <QtEndian>

#include <cerrno>

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace {

// A header of more is no header: three numbers and their separators.
const int headerLimit = 4096;
// Rows are read in strips of about this many bytes (one row at least), so
// that a strip is still in cache while it is converted and the calls to read
// stay few.
const qint64 stripBytes = qint64(1) << 20;
// Threads that read and convert a file's pixels, at most: a 24-megapixel
// file takes 27 ms on 8 where it took 75 ms on one.
const int maxThreads = 8;
// At most this much of a malformed field is quoted in a refusal.
const int quotedLength = 24;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The fields of a header, read from its start.
class HeaderScan
{
public:
    explicit HeaderScan(const QByteArray& bytes) : bytes(bytes) { }

    // Skips whitespace; false when there is none before the next field.
    bool skipSpace()
    {
        const qsizetype start = at;
        while (at < bytes.size() && isSpace(bytes[at]))
            ++at;
        return at > start;
    }
    // The characters up to the next whitespace or the end of what was read.
    QByteArray field()
    {
        const qsizetype start = at;
        while (at < bytes.size() && !isSpace(bytes[at]))
            ++at;
        return bytes.mid(start, at - start);
    }
    bool atEnd() const { return at >= bytes.size(); }
    qsizetype position() const { return at; }

private:
    const QByteArray& bytes;
    qsizetype at = 0;
};

// Dimensions beyond any limit are held as this.
const qint64 saturated = qint64(1) << 40;

// A positive whole number in decimal digits; 0 when the text is none, and
// saturated when it is more.
qint64 dimension(const QByteArray& text)
{
    if (text.isEmpty())
        return 0;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = qMin(saturated, value * 10 + (c - '0'));
    }
    return value;
}

QString quoted(const QByteArray& text)
{
    const QString shown = QString::fromLatin1(text.left(quotedLength));
    return QLatin1Char('"') + shown + (text.size() > quotedLength ? QStringLiteral("…\"") : QStringLiteral("\""));
}

inline float fromBits(quint32 u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// One row of n pixels of channels words as stored, into planes of floats in
// this machine's byte order: r, g and b for RGB, r alone for grey. Plain
// loops without calls, so that each vectorises.
void splitRow(const quint32* stored, int channels, bool swap, float* r, float* g, float* b, size_t n)
{
    if (channels == 1) {
        if (swap)
            for (size_t i = 0; i < n; ++i)
                r[i] = fromBits(qbswap(stored[i]));
        else
            std::memcpy(r, stored, n * sizeof(float));
        return;
    }
    if (swap) {
        for (size_t i = 0; i < n; ++i) {
            r[i] = fromBits(qbswap(stored[3 * i]));
            g[i] = fromBits(qbswap(stored[3 * i + 1]));
            b[i] = fromBits(qbswap(stored[3 * i + 2]));
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            r[i] = fromBits(stored[3 * i]);
            g[i] = fromBits(stored[3 * i + 1]);
            b[i] = fromBits(stored[3 * i + 2]);
        }
    }
}

} // namespace

PfmLoader::PfmLoader() = default;

PfmLoader::~PfmLoader() = default;

void PfmLoader::setFileName(const QString& f)
{
    fileName = f;
}

bool PfmLoader::openFile()
{
    file.reset(new QFile(fileName));
    size = QSize(0, 0);
    // getData reads the pixels through the handle, from several threads.
    QString why;
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        why = file->errorString();
    else
        why = readHeader();
    if (!why.isEmpty()) {
        GMLoaders::refuse(why);
        file.reset();
        size = QSize(0, 0);
        return false;
    }
    return true;
}

QString PfmLoader::readHeader()
{
    const QByteArray head = file->read(headerLimit);
    if (head.size() < 2 || head[0] != 'P' || (head[1] != 'F' && head[1] != 'f'))
        return QObject::tr("%1 is no PFM file: it starts with neither \"PF\" nor \"Pf\"").arg(fileName);
    channels = head[1] == 'F' ? 3 : 1;

    HeaderScan scan(head);
    scan.field(); // the signature, which must stand alone
    if (scan.position() != 2)
        return QObject::tr("%1 is no PFM file: it starts with neither \"PF\" nor \"Pf\"").arg(fileName);
    const auto cut = [&](const QString& what) {
        return head.size() == headerLimit
            ? QObject::tr("%1 is damaged: its header does not end within its first %2 bytes")
                  .arg(fileName)
                  .arg(headerLimit)
            : QObject::tr("%1 is damaged: its header ends before the %2").arg(fileName, what);
    };

    qint64 dimensions[2];
    const QString names[2] = { QObject::tr("width"), QObject::tr("height") };
    for (int k = 0; k < 2; ++k) {
        if (!scan.skipSpace() || scan.atEnd())
            return cut(names[k]);
        const QByteArray text = scan.field();
        dimensions[k] = dimension(text);
        if (dimensions[k] <= 0)
            return QObject::tr("%1 is damaged: its %2 %3 is not a positive whole number")
                .arg(fileName, names[k], quoted(text));
        if (dimensions[k] == saturated)
            return QObject::tr("%1 is damaged: its %2 %3 is more than the %4 pixels a side this loader accepts")
                .arg(fileName, names[k], quoted(text))
                .arg(maxImageSide);
    }
    if (!scan.skipSpace() || scan.atEnd())
        return cut(QObject::tr("scale"));
    const QByteArray scaleText = scan.field();
    // The one whitespace character that ends the header.
    if (scan.atEnd())
        return cut(QObject::tr("pixels"));
    bool ok = false;
    const double scale = scaleText.toDouble(&ok);
    if (!ok || !std::isfinite(scale) || scale == 0.0)
        return QObject::tr("%1 is damaged: its scale %2 is not a finite number other than 0")
            .arg(fileName, quoted(scaleText));

    const QString beyond = GMLoaders::sizeRefusal(dimensions[0], dimensions[1]);
    if (!beyond.isEmpty())
        return beyond;
    pixelOffset = scan.position() + 1;
    const qint64 needed = dimensions[0] * dimensions[1] * channels * qint64(sizeof(float));
    const qint64 held = qMax<qint64>(0, file->size() - pixelOffset);
    if (held < needed)
        return QObject::tr("%1 is damaged: its %2 × %3 pixels need %4 bytes, but only %5 follow its header")
            .arg(fileName)
            .arg(dimensions[0])
            .arg(dimensions[1])
            .arg(needed)
            .arg(held);
    littleEndian = scale < 0;
    size = QSize(int(dimensions[0]), int(dimensions[1]));
    return QString();
}

QSize PfmLoader::getSize()
{
    return file ? size : QSize(0, 0);
}

Color* PfmLoader::getData()
{
    if (!file || size.isEmpty())
        return nullptr;
    const size_t w = size_t(size.width());
    const int h = size.height();
    const size_t rowWords = w * size_t(channels);
    const qint64 rowBytes = qint64(rowWords * sizeof(float));
    const int stripRows = int(qBound(qint64(1), stripBytes / rowBytes, qint64(h)));
    const bool swap = littleEndian != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    const Imath::M44f M = GMLoaders::rgbToXyz(GMLoaders::bt709Chromaticities());
    const int fd = file->handle();

    // Bands of whole strips, each read and converted by a thread of its
    // own (a plain read() of the whole file takes 47 ms). Everything a band
    // needs is allocated here, so that only failures to read are left to
    // the threads.
    const int strips = (h + stripRows - 1) / stripRows;
    const int bands = qBound(1, qMin(GMLoaders::bandThreads(), maxThreads), strips);
    std::unique_ptr<Color[]> data(PixelArray::allocate<Color>(w * size_t(h)));
    const std::unique_ptr<quint32[]> strip(new quint32[size_t(bands) * rowWords * size_t(stripRows)]);
    const std::unique_ptr<float[]> planes(new float[size_t(bands) * 3 * w]);

    const auto band = [&](int k) {
        quint32* const buffer = strip.get() + size_t(k) * rowWords * size_t(stripRows);
        float* const r = planes.get() + size_t(k) * 3 * w;
        float* const g = channels == 3 ? r + w : r;
        float* const b = channels == 3 ? r + 2 * w : r;
        const int firstStrip = int(qint64(strips) * k / bands);
        const int endStrip = int(qint64(strips) * (k + 1) / bands);
        for (int first = firstStrip * stripRows; first < qMin(h, endStrip * stripRows); first += stripRows) {
            const int rows = qMin(stripRows, h - first);
            const qint64 bytes = rowBytes * rows;
            char* const into = reinterpret_cast<char*>(buffer);
            for (qint64 got = 0; got < bytes;) {
                const ssize_t n =
                    ::pread(fd, into + got, size_t(bytes - got), off_t(pixelOffset + rowBytes * first + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw Exception(QObject::tr("%1 was unable to read the pixels of %2: %3")
                                        .arg(name(), fileName,
                                             n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                                   : QObject::tr("the file is shorter than its header says")));
                got += n;
            }
            // The file's first row is the image's last.
            for (int i = 0; i < rows; ++i) {
                splitRow(buffer + size_t(i) * rowWords, channels, swap, r, g, b, w);
                GMLoaders::rgbPlanesToYxy(r, g, b, data.get() + size_t(h - 1 - (first + i)) * w, w, M);
            }
        }
    };
    GMLoaders::runBands(bands, bands, band);
    return data.release();
}

HdrImage::ColorSpace PfmLoader::getColorSpace()
{
    return HdrImage::Yxy;
}

QString PfmLoader::name() const
{
    return QObject::tr("PFM Loader");
}

QStringList PfmLoaderFactory::extensions() const
{
    return QStringList(QStringLiteral("pfm"));
}

ImageLoaderPtr PfmLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new PfmLoader);
    loader->setFileName(fileName);
    return loader;
}
