// SPDX-License-Identifier: BSD-3-Clause
#include "ClaimedSizes.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>

#include <stdexcept>
#include <zlib.h>

namespace {

// The length counts the body alone, while the CRC covers type and body. An empty IEND is thus 12
// bytes: a length of 0, the type and the CRC.
QByteArray pngChunk(const char* type, const QByteArray& body)
{
    const QByteArray typed = QByteArray(type) + body;
    QByteArray length(4, '\0'), crc(4, '\0');
    qToBigEndian(quint32(body.size()), length.data());
    qToBigEndian(GMTest::crc32(typed.constData(), typed.size()), crc.data());
    return length + typed + crc;
}

// h rows of rowBytes zero bytes, each after its filter byte, deflated one
// row at a time: a file that claims gigabytes is built in little memory.
QByteArray deflatedZeroRows(quint32 h, qint64 rowBytes)
{
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    const QByteArray row(1 + rowBytes, '\0');
    QByteArray out, buffer(1 << 16, '\0');
    // One pass more than there are rows: the last feeds nothing and finishes the stream. With h =
    // 0 it is the only pass, and gives a valid empty stream.
    for (quint32 y = 0; y <= h; ++y) {
        const bool last = y == h;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = last ? 0 : uInt(row.size());
        // A full buffer may mean that more output is waiting, so deflate is called again until it
        // leaves room. Only the part it filled is appended.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

void put16(QByteArray& out, quint16 v)
{
    char bytes[2];
    qToLittleEndian(v, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

}

namespace GMTest {

// Works bit by bit without a table. 0u - (crc & 1u) is all ones or zero, so the polynomial is
// applied only when a one is shifted out. No data gives 0.
quint32 crc32(const char* data, qsizetype size)
{
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i) {
        // Without the cast, a signed char above 0x7f would be sign-extended and disturb the upper
        // bits.
        crc ^= quint8(data[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray zeroPng(quint32 w, quint32 h, int depth, int colourType, quint32 rows, int padBytes)
{
    // The three bytes not set below stay zero: the standard compression and filter methods, and no
    // interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(w, header.data());
    qToBigEndian(h, header.data() + 4);
    header[8] = char(depth);
    header[9] = char(colourType);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    if (padBytes > 0)
        png += pngChunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(padBytes, ' '));
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
    // Rows are rounded up to whole bytes: 10 pixels of 1-bit grey take (10 + 7) / 8 = 2. The
    // product is 64-bit, as 600,000,000 pixels of 8 bits would already overflow 32. The row count
    // is independent of the claimed h.
    png += pngChunk("IDAT", deflatedZeroRows(rows, (qint64(w) * depth * channels + 7) / 8));
    return png + pngChunk("IEND", QByteArray());
}

// The pixels start at 54, after headers of 14 and 40 bytes, or at 62 with the palette's two
// entries of 4 bytes. A negative h keeps its bit pattern through the cast.
QByteArray bmpHeader(qint32 w, qint32 h, bool rle)
{
    const QByteArray palette = rle ? QByteArray(8, '\0') : QByteArray();
    const QByteArray pixels = rle ? QByteArray("\0\1", 2) : QByteArray(); // end of bitmap
    QByteArray bmp("BM");
    put32(bmp, quint32(54 + palette.size() + pixels.size()));
    put32(bmp, 0);
    put32(bmp, quint32(54 + palette.size()));
    put32(bmp, 40);
    put32(bmp, quint32(w));
    put32(bmp, quint32(h));
    put16(bmp, 1);
    put16(bmp, rle ? 8 : 24);
    put32(bmp, rle ? 1 : 0);
    put32(bmp, quint32(pixels.size()));
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, rle ? 2 : 0);
    put32(bmp, 0);
    return bmp + palette + pixels;
}

// The appended arrays hold zero bytes, so their lengths are passed explicitly; otherwise they
// would end at the first one.
QByteArray gifScreen(quint16 w, quint16 h)
{
    QByteArray gif("GIF89a");
    put16(gif, w);
    put16(gif, h);
    gif.append("\x80\0\0"
               "\0\0\0\xff\xff\xff",
               9); // a global table of two colours
    gif.append('\x2c');
    for (quint16 v : { 0, 0, 1, 1 })
        put16(gif, v);
    // No local table; LZW codes of 3 bits: clear, colour 0, end.
    gif.append("\0\x02\x02\x44\x01\0\x3b", 7);
    return gif;
}

QByteArray jpegClaiming(quint16 w, quint16 h, int padBytes)
{
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(128);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!grey.save(&buffer, "jpg"))
            throw std::runtime_error("no JPEG writer");
    }
    // Walks the segments from just after the start marker; a segment's length counts its own two
    // bytes but not the marker. In the baseline frame header, height comes first, at 5, and width
    // at 7, which the loop's bound of 9 bytes keeps inside the data.
    for (qsizetype p = 2; p + 9 <= jpeg.size(); p += 2 + qFromBigEndian<quint16>(jpeg.constData() + p + 2)) {
        if (quint8(jpeg[p + 1]) == 0xc0) {
            qToBigEndian(h, jpeg.data() + p + 5);
            qToBigEndian(w, jpeg.data() + p + 7);
            break;
        }
    }
    QByteArray comments;
    for (int left = padBytes; left > 0;) {
        // A segment's 16-bit length includes itself, so 65533 bytes is the most one comment holds.
        // A padding of 70000 becomes 65533 and 4467.
        const int n = qMin(left, 65533);
        comments += "\xff\xfe";
        comments += char((n + 2) >> 8);
        comments += char((n + 2) & 0xff);
        comments += QByteArray(n, ' ');
        left -= n;
    }
    return jpeg.insert(2, comments);
}

QByteArray tiffClaiming(quint32 w, quint32 h, bool rgb, int pixelBytes)
{
    struct Entry
    {
        quint16 tag, type;
        quint32 count, value;
    };
    const quint16 shortType = 3, longType = 4;
    const int entries = 9;
    // 8 + 2 + 108 + 4 = 122, so the strip starts at 128. The three shorts are written for bilevel
    // too, which keeps the offsets the same for both kinds.
    const quint32 bitsAt = 8 + 2 + 12 * entries + 4; // three shorts after the directory
    const quint32 stripAt = bitsAt + 6;
    // TIFF wants the entries in ascending order of tag. The strip's byte count is what really
    // follows, however large w and h are.
    const Entry directory[entries] = {
        { 256, longType, 1, w },
        { 257, longType, 1, h },
        { 258, shortType, rgb ? 3u : 1u, rgb ? bitsAt : 1u },
        { 259, shortType, 1, 1 },
        { 262, shortType, 1, rgb ? 2u : 1u },
        { 273, longType, 1, stripAt },
        { 277, shortType, 1, rgb ? 3u : 1u },
        { 278, longType, 1, h },
        { 279, longType, 1, quint32(pixelBytes) },
    };
    QByteArray tiff("II*\0", 4);
    put32(tiff, 8);
    put16(tiff, entries);
    for (const Entry& e : directory) {
        put16(tiff, e.tag);
        put16(tiff, e.type);
        put32(tiff, e.count);
        // A single short sits in the first half of the 4-byte field, the rest being padding. The
        // three bit depths of RGB don't fit, so that entry holds their offset, 122.
        if (e.type == shortType && e.count == 1) {
            put16(tiff, quint16(e.value));
            put16(tiff, 0);
        } else {
            put32(tiff, e.value);
        }
    }
    put32(tiff, 0);
    for (int i = 0; i < 3; ++i)
        put16(tiff, 8);
    return tiff + QByteArray(pixelBytes, '\0');
}

}
