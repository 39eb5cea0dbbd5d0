// SPDX-License-Identifier: BSD-3-Clause
#include "PngWriter.h"

#include "SrgbConverter.h"
#include "SrgbRowEncoder.h"
#include "WorkerThreads.h"

#include <Exceptions.h>

#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A band of about a megabyte of filtered rows is compressed as one piece.
const qint64 bandBytes = 1 << 20;

// zlib's deflate state at the window and memory level used here.
const qint64 deflateStateBytes = (qint64(1) << (15 + 2)) + (qint64(1) << (8 + 9));

// Bands begun and not yet written: two a thread keep every thread busy
// while the bands before theirs are written or still compressing.
int windowBands()
{
    return 2 * WorkerThreads::count();
}

int defaultRowsPerBand(qint64 rowBytes)
{
    return int(std::max<qint64>(1, bandBytes / rowBytes));
}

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
    std::vector<uchar> idat; // the IDAT chunk of this band's deflate blocks
    uLong adler = 1;
    qint64 rawSize = 0;
};

// bpp: the bytes of a pixel, which Sub, Average and Paeth look back by.
void filterRow(PngWriter::Filter filter, const uchar* row, const uchar* prev, size_t n, size_t bpp, uchar* out)
{
    switch (filter) {
    case PngWriter::None:
        std::memcpy(out, row, n);
        break;
    case PngWriter::Up: // Compressor has SrgbRowEncoder's kernel do this
        for (size_t i = 0; i < n; ++i)
            out[i] = uchar(row[i] - prev[i]);
        break;
    case PngWriter::Sub:
        for (size_t i = 0; i < bpp && i < n; ++i)
            out[i] = row[i];
        for (size_t i = bpp; i < n; ++i)
            out[i] = uchar(row[i] - row[i - bpp]);
        break;
    case PngWriter::Average:
        for (size_t i = 0; i < bpp && i < n; ++i)
            out[i] = uchar(row[i] - (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            out[i] = uchar(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        break;
    case PngWriter::Paeth:
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            out[i] = uchar(row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        break;
    }
}

// One thread's converting, filtering and deflating, band after band: its
// rows and zlib's state are made once and reused.
class Compressor
{
public:
    Compressor(const HdrImage& image, int level, PngWriter::Filter filter, bool sixteen)
        : image(image), width(image.size().width()), bpp(sixteen ? 6 : 3), n(size_t(width) * bpp), filter(filter),
          level(level), sixteen(sixteen), argb(sixteen ? 0 : size_t(width)), argbAbove(sixteen ? 0 : size_t(width)),
          filtered(n + 1 + 4)
    {
        if (filter != PngWriter::Up || sixteen) {
            rgb.resize(n);
            rgbAbove.resize(n);
        }
        if (sixteen)
            linear.resize(size_t(width) * 3);
    }
    ~Compressor()
    {
        if (started)
            deflateEnd(&z);
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Converts, filters and deflates one band into a raw deflate stream that
    // ends on a byte boundary, so that the bands can be joined in order;
    // final ends the stream.
    void compress(Band& band, bool final)
    {
        start();
        if (band.first > 0) {
            convert(band.first - 1);
        } else {
            // Above the first row, zeros.
            std::fill(argb.begin(), argb.end(), 0u);
            std::fill(rgb.begin(), rgb.end(), 0);
        }
        band.rawSize = qint64(n + 1) * (band.last - band.first);
        // Room for the chunk's length and type in front of the data.
        std::vector<uchar> out(8 + deflateBound(&z, uLong(band.rawSize)) + 16);
        z.next_out = out.data() + 8;
        z.avail_out = uInt(out.size() - 8);
        uLong adler = 1;
        for (int r = band.first; r < band.last; ++r) {
            convert(r);
            filtered[0] = uchar(filter);
            if (filter == PngWriter::Up && !sixteen)
                SrgbRowEncoder::upFilterRgb24(argb.data(), argbAbove.data(), width, filtered.data() + 1);
            else
                filterRow(filter, rgb.data(), rgbAbove.data(), n, bpp, filtered.data() + 1);
            if (r == band.first)
                chooseStrategy();
            adler = adler32_z(adler, filtered.data(), n + 1);
            z.next_in = filtered.data();
            z.avail_in = uInt(n + 1);
            const bool end = r + 1 == band.last;
            const int flush = !end ? Z_NO_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH;
            const int rc = deflate(&z, flush);
            if (rc != (end && final ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
                throw Exception(PngWriter::tr("zlib compression failed"));
        }
        const size_t size = out.size() - 8 - z.avail_out;
        out.resize(8 + size);
        const quint32 len = quint32(size);
        const uchar head[8] = { uchar(len >> 24), uchar(len >> 16), uchar(len >> 8), uchar(len), 'I', 'D', 'A', 'T' };
        std::memcpy(out.data(), head, 8);
        putUint32(out, quint32(crc32_z(0, out.data() + 4, size + 4)));
        band.adler = adler;
        band.idat.swap(out);
    }

private:
    // A new raw deflate stream, zlib's state made on the first band.
    void start()
    {
        if (started) {
            if (deflateReset(&z) != Z_OK)
                throw Exception(PngWriter::tr("zlib compression failed"));
            return;
        }
        const int init = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_RLE);
        if (init == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (init != Z_OK)
            throw Exception(PngWriter::tr("cannot start zlib compression"));
        started = true;
    }

    // Filtered photographs compress as well with Huffman codes alone as
    // with run-length matches too, and faster: the 24-megapixel sample
    // scene's rows in 384 ms on one core against 501 ms, 1 % larger; but
    // rows of flat colour, where most bytes repeat the two before them,
    // shrink two to thirty times more with the runs (a ramp: 0.4 % of its
    // size against 13 %). Each band takes the one its first row calls for;
    // on the sample that is smaller than either alone, at Huffman's speed.
    void chooseStrategy()
    {
        const uchar* p = filtered.data() + 1;
        size_t repeats = 0;
        for (size_t i = 2; i < n; ++i)
            repeats += p[i] == p[i - 1] && p[i] == p[i - 2];
        const int strategy = repeats * 5 > n * 3 ? Z_RLE : Z_HUFFMAN_ONLY;
        // Before the band's first input, which costs no flush.
        if (deflateParams(&z, level, strategy) != Z_OK)
            throw Exception(PngWriter::tr("zlib compression failed"));
    }

    // Row r as 0xffRRGGBB into argb (and its RGB bytes into rgb for the
    // filters other than Up), or 16-bit as big-endian RGB into rgb, the
    // previous row moving to the row above.
    void convert(int r)
    {
        argb.swap(argbAbove);
        rgb.swap(rgbAbove);
        if (sixteen) {
            SrgbConverter::toLinearRow(image, r, linear.data());
            uchar* p = rgb.data();
            for (float v : linear) {
                const int code = SrgbConverter::encode16(v);
                *p++ = uchar(code >> 8);
                *p++ = uchar(code);
            }
            return;
        }
        SrgbConverter::toSrgbRow(image, r, argb.data());
        if (filter == PngWriter::Up)
            return;
        uchar* p = rgb.data();
        for (int c = 0; c < width; ++c, p += 3) {
            p[0] = uchar(argb[size_t(c)] >> 16);
            p[1] = uchar(argb[size_t(c)] >> 8);
            p[2] = uchar(argb[size_t(c)]);
        }
    }

    const HdrImage& image;
    const int width;
    const size_t bpp;
    const size_t n;
    const PngWriter::Filter filter;
    const int level;
    const bool sixteen;
    std::vector<quint32> argb, argbAbove;
    std::vector<uchar> rgb, rgbAbove;
    std::vector<float> linear;
    std::vector<uchar> filtered; // a row with its filter byte, and the Up kernel's spare bytes
    z_stream z = {};
    bool started = false;
};

void put(QIODevice* device, const std::vector<uchar>& bytes)
{
    if (device->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
        throw Exception(device->errorString());
}

// A tEXt chunk, or an iTXt one (uncompressed, no language) for text that
// Latin-1 cannot hold; nothing for an empty text.
void putText(QIODevice* device, const char* keyword, const QString& text)
{
    if (text.isEmpty())
        return;
    std::vector<uchar> data(keyword, keyword + std::strlen(keyword) + 1);
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; });
    const QByteArray bytes = latin1 ? text.toLatin1() : text.toUtf8();
    if (!latin1)
        data.insert(data.end(), { 0, 0, 0, 0 }); // not compressed, method, no language, no translated keyword
    data.insert(data.end(), bytes.begin(), bytes.end());
    put(device, chunk(latin1 ? "tEXt" : "iTXt", data));
}

}

void PngWriter::write(const HdrImage& image, QIODevice* device, int level, Filter filter, int rowsPerBand, int bitDepth,
                      const OutputMetadata& metadata)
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
    const bool sixteen = bitDepth == 16;
    ihdr.insert(ihdr.end(), { uchar(sixteen ? 16 : 8), 2, 0, 0, 0 }); // RGB, deflate, no interlace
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
    putText(device, "Software", metadata.software);
    putText(device, "Comment", metadata.settings);
    putText(device, "Copyright", metadata.owner);
    putText(device, "Description", metadata.comments);
    putText(device, "Creation Time", metadata.capDate);

    // The zlib header, then the bands' deflate data, then the Adler-32 of
    // all filtered rows: one zlib stream over the IDAT chunks.
    put(device, chunk("IDAT", std::vector<uchar>{ 0x78, 0x01 }));
    const qint64 rowBytes = qint64(width) * (sixteen ? 6 : 3) + 1;
    if (rowsPerBand <= 0)
        rowsPerBand = defaultRowsPerBand(rowBytes);
    const int bandCount = int((qint64(height) + rowsPerBand - 1) / rowsPerBand);
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    for (int b = 0; b < bandCount; ++b) {
        bands[size_t(b)].first = int(qint64(b) * rowsPerBand);
        bands[size_t(b)].last = int(std::min<qint64>(height, qint64(b + 1) * rowsPerBand));
    }
    // Each thread its own compressor, made on its first band.
    std::vector<std::unique_ptr<Compressor>> compressors(static_cast<size_t>(WorkerThreads::count()));
    uLong adler = 1;
    // Band after band goes to the device as soon as it and those before it
    // are compressed, while the later ones are; the window bounds the bands
    // held compressed, waiting for an earlier one.
    WorkerThreads::forEachInOrder(
        bandCount, windowBands(),
        [&](int b, int worker) {
            std::unique_ptr<Compressor>& c = compressors[size_t(worker)];
            if (!c)
                c = std::make_unique<Compressor>(image, level, filter, sixteen);
            c->compress(bands[size_t(b)], b + 1 == bandCount);
        },
        [&](int b) {
            Band& band = bands[size_t(b)];
            put(device, band.idat);
            std::vector<uchar>().swap(band.idat);
            adler = adler32_combine(adler, band.adler, band.rawSize);
        });
    std::vector<uchar> trailer;
    putUint32(trailer, quint32(adler));
    put(device, chunk("IDAT", trailer));
    put(device, chunk("IEND", nullptr, 0));
}

qint64 PngWriter::workingBytes(QSize size, int bitDepth)
{
    const bool sixteen = bitDepth == 16;
    const qint64 width = qMax(0, size.width());
    const qint64 rowBytes = width * (sixteen ? 6 : 3) + 1;
    const qint64 band = std::min<qint64>(qMax(1, size.height()), defaultRowsPerBand(rowBytes)) * rowBytes;
    // Each band begun holds its compressed data, deflateBound's worst case,
    // until written; each thread its rows and zlib's state: 8-bit rows as
    // two of packed pixels, two of bytes and the filtered one; 16-bit rows
    // as two of bytes, the filtered one and one of linear floats.
    const qint64 compressed = band + band / 1000 + 64;
    const qint64 rowsBytes = width * (sixteen ? 6 + 6 + 6 + 12 : 4 + 4 + 3 + 3 + 3);
    return windowBands() * compressed + qint64(WorkerThreads::count()) * (deflateStateBytes + rowsBytes + 64);
}
