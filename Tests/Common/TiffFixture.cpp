// SPDX-License-Identifier: BSD-3-Clause
#include "TiffFixture.h"

#include <half.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <tiffio.h>

namespace GMTest {

namespace {

int silence(TIFF*, void*, const char*, const char*, va_list)
{
    // A nonzero result tells libtiff that the message is dealt with, so its global handlers do not
    // print it as well.
    return 1;
}

// Appends the bits of value as a sample of f's type.
void put(std::vector<uint8_t>& out, const TiffFile& f, double value)
{
    auto append = [&](const auto& v) {
        // The bytes stay in this machine's order; libtiff swaps them while writing if the file's
        // order differs.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), p, p + sizeof v);
    };
    if (f.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (f.bitsPerSample == 16)
            append(half(float(value)).bits());
        else if (f.bitsPerSample == 64)
            append(value);
        else
            append(float(value));
    } else if (f.bitsPerSample == 16) {
        // Integer samples lose their fraction here while stored returns the value untouched, so
        // the two agree only for whole numbers within the type's range.
        append(uint16_t(value));
    } else if (f.bitsPerSample == 32) {
        append(uint32_t(value));
    } else {
        append(uint8_t(value));
    }
}

// The bytes of rows [y0, y0 + rows) and columns [x0, x0 + columns) of plane
// (all samples when contiguous), each row padded to width pixels.
std::vector<uint8_t> block(const TiffFile& f, int plane, int x0, int y0, int columns, int rows, int width)
{
    // values is interleaved by pixel in either arrangement; a separate plane picks its one sample
    // of each pixel through the index.
    const bool separate = f.planarConfig == PLANARCONFIG_SEPARATE;
    const int spp = separate ? 1 : f.samplesPerPixel;
    std::vector<uint8_t> out;
    if (f.bitsPerSample < 8) {
        // Each row starts on a whole byte: five 4-bit samples take 20 bits and so 3 bytes. The
        // bits left over stay zero.
        const size_t rowBytes = (size_t(width) * spp * f.bitsPerSample + 7) / 8;
        for (int y = y0; y < y0 + rows; ++y) {
            std::vector<uint8_t> row(rowBytes, 0);
            for (int x = x0; x < x0 + columns; ++x)
                for (int s = 0; s < spp; ++s) {
                    const size_t bit = (size_t(x - x0) * spp + s) * f.bitsPerSample;
                    const size_t i = (size_t(y) * f.width + x) * f.samplesPerPixel + (separate ? plane : s);
                    const unsigned v = unsigned(f.values[i]) & ((1u << f.bitsPerSample) - 1);
                    // Samples fill a byte from its high end: with 4 bits, the first is shifted by
                    // 4 and the second by 0. The depth must divide 8, as a sample is never split
                    // between two bytes.
                    row[bit / 8] |= uint8_t(v << (8 - f.bitsPerSample - bit % 8));
                }
            out.insert(out.end(), row.begin(), row.end());
        }
        return out;
    }
    for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + width; ++x)
            for (int s = 0; s < spp; ++s) {
                // Columns past the block's own are padding and become zeros, without a read from
                // values.
                const bool inside = x < x0 + columns && x < f.width && y < f.height;
                const size_t i = (size_t(y) * f.width + x) * f.samplesPerPixel + (separate ? plane : s);
                put(out, f, inside ? f.values[i] : 0.0);
            }
    return out;
}

}

double TiffFile::stored(size_t i, int s) const
{
    const double v = values[i * size_t(samplesPerPixel) + size_t(s)];
    // The value goes through float to half just as in put, so that both round alike.
    if (sampleFormat == SAMPLEFORMAT_IEEEFP && bitsPerSample == 16)
        return float(half(float(v)));
    if (sampleFormat == SAMPLEFORMAT_IEEEFP && bitsPerSample == 32)
        return float(v);
    return v;
}

bool TiffFile::write(const QString& fileName) const
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, silence, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, silence, nullptr);
    // The mode's second letter sets the file's byte order, big-endian for b and little-endian for
    // l.
    TIFF* t = TIFFOpenExt(QFile::encodeName(fileName).constData(), bigEndian ? "wb" : "wl", options);
    TIFFOpenOptionsFree(options);
    if (!t)
        return false;
    const bool logLuv = photometric == PHOTOMETRIC_LOGLUV || photometric == PHOTOMETRIC_LOGL;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samplesPerPixel));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(photometric));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(planarConfig));
    // The compression comes before the predictor and SGI log tags, which libtiff knows only once
    // the codec that owns them is chosen.
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(compression));
    if (logLuv) {
        // This makes the codec take 32-bit floats and set the sample tags itself. put still goes
        // by this struct's own fields, so they must say 32-bit float too.
        TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        // Rounded, not dithered at random, so that each run writes the same.
        TIFFSetField(t, TIFFTAG_SGILOGENCODE, SGILOGENCODE_NODITHER);
    } else {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bitsPerSample));
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(sampleFormat));
    }
    if (predictor)
        TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(predictor));
    if (orientation)
        TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(orientation));
    // libtiff checks this count against the samples per pixel, which therefore have to be set
    // already.
    if (!extraSamples.empty())
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(extraSamples.size()), extraSamples.data());
    if (primaries.size() == 6)
        TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, primaries.data());
    if (whitePoint.size() == 2)
        TIFFSetField(t, TIFFTAG_WHITEPOINT, whitePoint.data());
    if (!colorMap.empty()) {
        // The map holds all reds, then all greens, then all blues. libtiff reads 2^bitsPerSample
        // entries from each, so 4 bits need 48 values and n is 16.
        const size_t n = colorMap.size() / 3;
        TIFFSetField(t, TIFFTAG_COLORMAP, colorMap.data(), colorMap.data() + n, colorMap.data() + 2 * n);
    }
    const int planes = planarConfig == PLANARCONFIG_SEPARATE ? samplesPerPixel : 1;
    // The first failed write ends all the loops, and the file is still closed below.
    bool ok = true;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(tileWidth));
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(tileHeight));
        for (int p = 0; p < planes && ok; ++p)
            for (int y0 = 0; y0 < height && ok; y0 += tileHeight)
                for (int x0 = 0; x0 < width && ok; x0 += tileWidth) {
                    // Tiles at the right and bottom edges take only the pixels the image has: at
                    // width 20 with tiles of 16, the second has 4 columns, padded to 16.
                    std::vector<uint8_t> b = block(*this, p, x0, y0, std::min(tileWidth, width - x0),
                                                   std::min(tileHeight, height - y0), tileWidth);
                    // block returns no rows below the image, so this adds them as zeros up to the
                    // full tile that libtiff expects.
                    b.resize(size_t(TIFFTileSize(t)));
                    // Rows past the image's bottom are padding too.
                    ok = TIFFWriteEncodedTile(t, TIFFComputeTile(t, uint32_t(x0), uint32_t(y0), 0, uint16_t(p)),
                                              b.data(), tmsize_t(b.size()))
                        >= 0;
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
        for (int p = 0; p < planes && ok; ++p)
            for (int y0 = 0; y0 < height && ok; y0 += rowsPerStrip) {
                // The last strip may be shorter and is not padded: 10 rows in strips of 4 give 4,
                // 4 and 2. rowsPerStrip must be above 0 or the loop would not advance.
                const int rows = std::min(rowsPerStrip, height - y0);
                std::vector<uint8_t> b = block(*this, p, 0, y0, width, rows, width);
                ok = TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, uint32_t(y0), uint16_t(p)), b.data(),
                                           tmsize_t(b.size()))
                    >= 0;
            }
    }
    // Closing writes the directory, so the file can be read only after this.
    TIFFClose(t);
    return ok;
}

QByteArray TiffFile::bytes() const
{
    // The folder and the file in it are deleted on return, after the bytes have been read into
    // memory.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fixture.tif"));
    if (!dir.isValid() || !write(path))
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}
