// SPDX-License-Identifier: BSD-3-Clause
#include "PngWriter.h"

#include "SrgbConverter.h"
#include "WorkerThreads.h"

#include <Exceptions.h>

#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace {

// A band of about a megabyte of filtered rows is compressed as one piece.
const qint64 bandBytes = 1 << 20;

void putUint32(std::vector<uchar>& out, quint32 v)
{
    const uchar b[4] = { uchar(v >> 24), uchar(v >> 16), uchar(v >> 8), uchar(v) };
    out.insert(out.end(), b, b + 4);
}

// A whole chunk: length, type, data, CRC of type and data.
std::vector<uchar> chunk(const char* type, const uchar* data, size_t size)
{
    std::vector<uchar> c;
    c.reserve(size + 12);
    putUint32(c, quint32(size));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data, data + size);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0) // zlib answers 0 for no buffer
        crc = crc32_z(crc, data, size);
    putUint32(c, quint32(crc));
    return c;
}

std::vector<uchar> chunk(const char* type, const std::vector<uchar>& data)
{
    return chunk(type, data.data(), data.size());
}

struct Band
{
    int first = 0;
    int last = 0;
    bool final = false;
    std::vector<uchar> idat; // the IDAT chunk of this band's deflate blocks
    uLong adler = 1;
    qint64 rawSize = 0;
    std::exception_ptr error;
};

// The 8-bit RGB bytes of row r, into rgb (3 * width).
void rgbRow(const HdrImage& image, int r, quint32* argb, uchar* rgb)
{
    const int width = image.size().width();
    SrgbConverter::toSrgbRow(image, r, argb);
    for (int c = 0; c < width; ++c, rgb += 3) {
        rgb[0] = uchar(argb[c] >> 16);
        rgb[1] = uchar(argb[c] >> 8);
        rgb[2] = uchar(argb[c]);
    }
}

void filterRow(PngWriter::Filter filter, const uchar* row, const uchar* prev, size_t n, uchar* out)
{
    out[0] = uchar(filter);
    ++out;
    switch (filter) {
    case PngWriter::None:
        std::memcpy(out, row, n);
        break;
    case PngWriter::Sub:
        for (size_t i = 0; i < 3 && i < n; ++i)
            out[i] = row[i];
        for (size_t i = 3; i < n; ++i)
            out[i] = uchar(row[i] - row[i - 3]);
        break;
    case PngWriter::Up:
        for (size_t i = 0; i < n; ++i)
            out[i] = uchar(row[i] - prev[i]);
        break;
    case PngWriter::Average:
        for (size_t i = 0; i < 3 && i < n; ++i)
            out[i] = uchar(row[i] - (prev[i] >> 1));
        for (size_t i = 3; i < n; ++i)
            out[i] = uchar(row[i] - ((row[i - 3] + prev[i]) >> 1));
        break;
    case PngWriter::Paeth:
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= 3 ? row[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            out[i] = uchar(row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
    }
}

// Converts, filters and deflates one band into a raw deflate stream that
// ends on a byte boundary, so that the bands can be joined in order.
void compressBand(const HdrImage& image, int level, PngWriter::Filter filter, Band& band)
{
    try {
        const size_t n = size_t(image.size().width()) * 3;
        std::vector<quint32> argb(size_t(image.size().width()));
        std::vector<uchar> prev(n, 0), row(n);
        std::vector<uchar> raw((n + 1) * size_t(band.last - band.first));
        if (band.first > 0)
            rgbRow(image, band.first - 1, argb.data(), prev.data());
        for (int r = band.first; r < band.last; ++r) {
            rgbRow(image, r, argb.data(), row.data());
            filterRow(filter, row.data(), prev.data(), n, raw.data() + (n + 1) * size_t(r - band.first));
            row.swap(prev);
        }
        band.rawSize = qint64(raw.size());
        band.adler = adler32_z(1, raw.data(), raw.size());

        // Run-length matches only: on filtered photographs as small as
        // level 6's full search, at level 1's speed or better.
        z_stream z = {};
        const int init = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_RLE);
        if (init == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (init != Z_OK)
            throw Exception(PngWriter::tr("cannot start zlib compression"));
        // Room for the chunk's length and type in front of the data.
        std::vector<uchar> out(8 + deflateBound(&z, uLong(raw.size())) + 16);
        z.next_in = raw.data();
        z.avail_in = uInt(raw.size());
        z.next_out = out.data() + 8;
        z.avail_out = uInt(out.size() - 8);
        const int rc = deflate(&z, band.final ? Z_FINISH : Z_SYNC_FLUSH);
        const size_t size = out.size() - 8 - z.avail_out;
        deflateEnd(&z);
        if (rc != (band.final ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
            throw Exception(PngWriter::tr("zlib compression failed"));
        std::vector<uchar>().swap(raw);
        out.resize(8 + size);
        const quint32 len = quint32(size);
        const uchar head[8] = { uchar(len >> 24), uchar(len >> 16), uchar(len >> 8), uchar(len), 'I', 'D', 'A', 'T' };
        std::memcpy(out.data(), head, 8);
        putUint32(out, quint32(crc32_z(0, out.data() + 4, size + 4)));
        band.idat.swap(out);
    } catch (...) {
        band.error = std::current_exception();
    }
}

void put(QIODevice* device, const std::vector<uchar>& bytes)
{
    if (device->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        throw Exception(device->errorString());
}

}

void PngWriter::write(const HdrImage& image, QIODevice* device, int level, Filter filter, int rowsPerBand)
{
    SrgbConverter::checkConvertible(image);
    const int width = image.size().width();
    const int height = image.size().height();
    if (width <= 0 || height <= 0)
        throw Exception(tr("the image is empty"));

    static const uchar signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    put(device, std::vector<uchar>(signature, signature + 8));
    std::vector<uchar> ihdr;
    putUint32(ihdr, quint32(width));
    putUint32(ihdr, quint32(height));
    ihdr.insert(ihdr.end(), { 8, 2, 0, 0, 0 }); // 8-bit RGB, deflate, no interlace
    put(device, chunk("IHDR", ihdr));
    // sRGB with perceptual intent, and the gAMA and cHRM that go with it
    // for readers that know no sRGB chunk.
    put(device, chunk("sRGB", std::vector<uchar>{ 0 }));
    std::vector<uchar> gama;
    putUint32(gama, 45455);
    put(device, chunk("gAMA", gama));
    std::vector<uchar> chrm;
    for (quint32 v : { 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000 })
        putUint32(chrm, v);
    put(device, chunk("cHRM", chrm));

    // The zlib header, then the bands' deflate data, then the Adler-32 of
    // all filtered rows: one zlib stream over the IDAT chunks.
    put(device, chunk("IDAT", std::vector<uchar>{ 0x78, 0x01 }));
    const qint64 rowBytes = qint64(width) * 3 + 1;
    if (rowsPerBand <= 0)
        rowsPerBand = int(std::max<qint64>(1, bandBytes / rowBytes));
    const int threads = WorkerThreads::count();
    uLong adler = 1;
    // A wave of bands per round keeps only that many compressed bands in memory.
    for (int first = 0; first < height;) {
        std::vector<Band> wave;
        for (int i = 0; i < 2 * threads && first < height; ++i) {
            Band b;
            b.first = first;
            b.last = int(std::min<qint64>(height, qint64(first) + rowsPerBand));
            b.final = b.last == height;
            first = b.last;
            wave.push_back(std::move(b));
        }
        WorkerThreads::forEach(int(wave.size()), [&](int i) { compressBand(image, level, filter, wave[size_t(i)]); });
        for (Band& b : wave) {
            if (b.error)
                std::rethrow_exception(b.error);
            put(device, b.idat);
            std::vector<uchar>().swap(b.idat);
            adler = adler32_combine(adler, b.adler, b.rawSize);
        }
    }
    std::vector<uchar> trailer;
    putUint32(trailer, quint32(adler));
    put(device, chunk("IDAT", trailer));
    put(device, chunk("IEND", nullptr, 0));
}
