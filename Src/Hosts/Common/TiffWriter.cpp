// SPDX-License-Identifier: BSD-3-Clause
#include "TiffWriter.h"

#include "SrgbConverter.h"

#include <Exceptions.h>

#include <QColorSpace>
#include <QIODevice>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Streams an image into a TIFF row by row, with libtiff's file access redirected to a QIODevice by
// the callbacks below. The Sink is the state they share: it carries the device and keeps the error
// text that fail() turns into an Exception. write() checks the image, opens the handle, sets the
// tags, then converts and writes the rows from top to bottom and finishes with the directory. The
// tags must come before the first row, because they fix how rows are encoded and grouped into
// strips.
struct Sink
{
    QIODevice* device;
    QString error; // libtiff's first error message
};

tmsize_t readProc(thandle_t, void*, tmsize_t)
{
    return -1; // written only
}

tmsize_t writeProc(thandle_t h, void* data, tmsize_t size)
{
    // A short count or -1 goes back unchanged, which libtiff takes as a failed write.
    return tmsize_t(static_cast<Sink*>(h)->device->write(static_cast<const char*>(data), qint64(size)));
}

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    QIODevice* device = static_cast<Sink*>(h)->device;
    // Signed, so that a negative offset relative to the position or the end, which arrives wrapped
    // in the unsigned toff_t, moves backwards.
    qint64 to = qint64(offset);
    if (whence == SEEK_CUR)
        to += device->pos();
    else if (whence == SEEK_END)
        to += device->size();
    return device->seek(to) ? toff_t(to) : toff_t(-1);
}

// The device belongs to the caller and stays open.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t h)
{
    return toff_t(static_cast<Sink*>(h)->device->size());
}

int errorProc(TIFF*, void* user, const char*, const char* format, va_list args)
{
    Sink* sink = static_cast<Sink*>(user);
    // Later messages tend to be consequences of the first, so only that one is kept, cut to 511
    // bytes.
    if (sink->error.isEmpty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        sink->error = QString::fromLocal8Bit(text);
    }
    // Nonzero marks the message as handled, so libtiff does not pass it to its global handler as
    // well.
    return 1;
}

int quietProc(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

void fail(const Sink& sink)
{
    // The device's own reason, when it has one, is the writer's to give.
    throw Exception(sink.error.isEmpty() ? TiffWriter::tr("libtiff failed") : sink.error);
}

// Empty text leaves the tag out. The UTF-8 temporary lives until the call ends, which is enough
// because libtiff copies the string.
void setText(TIFF* tif, ttag_t tag, const QString& text)
{
    if (!text.isEmpty())
        TIFFSetField(tif, tag, text.toUtf8().constData());
}

}

void TiffWriter::write(const HdrImage& image, QIODevice* device, OutputOptions::Depth depth, const QString& compression,
                       const OutputMetadata& metadata)
{
    // Needed before the row loop, as toSrgbRow does not check the colour space itself, and done
    // before libtiff writes to the device.
    SrgbConverter::checkConvertible(image);
    const int width = image.size().width();
    const int height = image.size().height();
    if (width <= 0 || height <= 0)
        throw Exception(tr("the image is empty"));
    const bool sixteen = depth == OutputOptions::Depth16;

    Sink sink{ device, QString() };
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                               TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorProc, &sink);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), quietProc, nullptr);
    // "wm": no memory mapping; the sink cannot read.
    TIFF* tif = TIFFClientOpenExt("output", "wm", &sink, readProc, writeProc, seekProc, closeProc, sizeProc, nullptr,
                                  nullptr, options.get());
    if (!tif)
        fail(sink);
    // Frees the handle on every way out, without the close callback. It may still flush through
    // the sink, which is declared earlier and so outlives it.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> closer(tif, TIFFCleanup);

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, sixteen ? 16 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Any name other than "none" and "lzw" selects deflate.
    const int scheme = compression == QLatin1String("none") ? COMPRESSION_NONE
        : compression == QLatin1String("lzw")               ? COMPRESSION_LZW
                                                            : COMPRESSION_ADOBE_DEFLATE;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, scheme);
    // The predictor tag exists only once an LZW or deflate codec is chosen, so it follows the
    // compression tag and is skipped for uncompressed files.
    if (scheme != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // At 6000 pixels a row is 18000 bytes in 8 bits, giving 3 rows a strip, or 36000 in 16 bits,
    // giving 1. Rows longer than 64 KiB still get a strip each.
    const size_t rowBytes = size_t(width) * 3 * (sixteen ? 2 : 1);
    // Strips of about 64 KiB, which the readers' buffers take in one piece.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(std::max<size_t>(1, (size_t(1) << 16) / rowBytes)));
    // The sRGB profile, as Qt's writer tagged its TIFFs.
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    setText(tif, TIFFTAG_SOFTWARE, metadata.software);
    QStringList description;
    if (!metadata.comments.isEmpty())
        description << metadata.comments;
    if (!metadata.settings.isEmpty())
        description << metadata.settings;
    setText(tif, TIFFTAG_IMAGEDESCRIPTION, description.join(QLatin1Char('\n')));
    setText(tif, TIFFTAG_COPYRIGHT, metadata.owner);
    // DateTime is exactly "YYYY:MM:DD HH:MM:SS", as EXR's capDate is.
    if (metadata.capDate.size() == 19)
        setText(tif, TIFFTAG_DATETIME, metadata.capDate);

    std::vector<quint32> argb(static_cast<size_t>(width));
    std::vector<float> linear(sixteen ? size_t(width) * 3 : 0);
    std::vector<uchar> row(rowBytes);
    for (int r = 0; r < height; ++r) {
        if (sixteen) {
            SrgbConverter::toLinearRow(image, r, linear.data());
            // Samples stay in the machine's byte order, which is also the order libtiff gives a
            // new file by default.
            auto* out = reinterpret_cast<uint16_t*>(row.data());
            for (size_t i = 0; i < linear.size(); ++i)
                out[i] = uint16_t(SrgbConverter::encode16(linear[i]));
        } else {
            SrgbConverter::toSrgbRow(image, r, argb.data());
            uchar* p = row.data();
            // The top byte is dropped: 0xff336699 becomes 33, 66, 99.
            for (quint32 v : argb) {
                *p++ = uchar(v >> 16);
                *p++ = uchar(v >> 8);
                *p++ = uchar(v);
            }
        }
        // Compressed strips can only be filled in row order. The predictor may alter the buffer in
        // place, but it is refilled in full for each row.
        if (TIFFWriteScanline(tif, row.data(), uint32_t(r), 0) < 0)
            fail(sink);
    }
    // Done explicitly so that a failure in the last strip or the directory is reported; the
    // cleanup would return no error.
    if (!TIFFWriteDirectory(tif) || !TIFFFlush(tif))
        fail(sink);
}
