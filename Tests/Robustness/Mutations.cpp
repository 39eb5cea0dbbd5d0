// SPDX-License-Identifier: BSD-3-Clause
#include "Mutations.h"

#include "ClaimedSizes.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

using GMTest::Mutant;

// Returns a copy of bytes with value laid over it at pos. The width written is sizeof(T), so the
// type of the loop variable at each call decides whether 1, 2, 4 or 8 bytes change. Bytes go in
// host order, which is why callers convert big-endian fields with qToBigEndian first.
template <typename T>
QByteArray with(const QByteArray& bytes, qint64 pos, T value)
{
    // Writing through data() detaches the copy, so the valid file stays untouched for the next
    // mutant.
    QByteArray out = bytes;
    // A field that does not fit entirely is left alone: 8 bytes at position 3 of a 10-byte file
    // would end at 11, so the copy comes back unchanged. Casting sizeof to qint64 keeps the
    // comparison signed.
    if (pos >= 0 && pos + qint64(sizeof(T)) <= out.size())
        std::memcpy(out.data() + pos, &value, sizeof(T));
    return out;
}

// Counterpart of with(): reads a T in host order from any offset, aligned or not, hence the
// memcpy.
template <typename T>
T read(const QByteArray& bytes, qint64 pos)
{
    // Zero-initialised, so a read that does not fit yields 0 instead of an indeterminate value.
    T v{};
    if (pos >= 0 && pos + qint64(sizeof(T)) <= bytes.size())
        std::memcpy(&v, bytes.constData() + pos, sizeof(T));
    return v;
}

// Positions of one header attribute, stored as name, NUL, type, NUL, 4-byte size, value. All
// positions are absolute file offsets, so they can be handed to with() and truncations() as they
// are.
struct ExrAttribute
{
    QByteArray name;
    qint64 start; // first byte of the name
    qint64 sizeField; // the 4-byte value size
    qint64 value;
    // The size as the file states it, not checked against the bytes that are left.
    qint32 size;
};

// Where the parts of a single-part OpenEXR file lie. tableEntries and chunks run in parallel: the
// entry at tableEntries[i] holds the offset chunks[i].
struct ExrLayout
{
    QList<ExrAttribute> attributes;
    qint64 headerEnd = -1; // the NUL that ends the header
    QList<qint64> tableEntries; // positions of the chunk offsets
    QList<qint64> chunks; // where the chunks begin
};

// Walks the header attribute by attribute, then the chunk offset table. It is meant for the valid
// fixtures: sizes and offsets are taken from the file as stated, and the walk relies on them being
// right.
ExrLayout parseExr(const QByteArray& bytes)
{
    ExrLayout layout;
    // The first 8 bytes are the magic number and the version field; the first attribute name
    // follows them.
    qint64 pos = 8;
    while (pos < bytes.size()) {
        // A NUL where a name would begin is an empty name, which is how the format closes the
        // attribute list.
        if (bytes[pos] == '\0') {
            layout.headerEnd = pos;
            break;
        }
        ExrAttribute a;
        a.start = pos;
        const qint64 nameEnd = bytes.indexOf('\0', pos);
        // The test on nameEnd matters because -1 + 1 would restart the search at offset 0 and find
        // some unrelated NUL.
        const qint64 typeEnd = nameEnd < 0 ? -1 : bytes.indexOf('\0', nameEnd + 1);
        // Without both terminators the header is cut short; headerEnd stays -1 and the table lists
        // stay empty.
        if (typeEnd < 0)
            return layout;
        a.name = bytes.mid(pos, nameEnd - pos);
        a.sizeField = typeEnd + 1;
        a.size = read<qint32>(bytes, a.sizeField);
        a.value = a.sizeField + 4;
        layout.attributes.append(a);
        // For a name of 9 characters at 100 with a type of 9 characters and a 1-byte value, the
        // NULs are at 109 and 119, the size at 120, the value at 124, and the next attribute
        // starts at 125.
        pos = a.value + a.size;
    }
    // The offset table has no count of its own in the file; it starts right behind the header's
    // closing NUL.
    const qint64 table = layout.headerEnd + 1;
    const qint64 first = read<qint64>(bytes, table);
    // The first chunk follows the table directly, so its offset also marks the table's end: with
    // the table at 300 and a first offset of 324 there are entries at 300, 308 and 316. The cap of
    // 64 entries bounds the number of mutants.
    for (qint64 p = table; p < first && p + 8 <= bytes.size() && layout.tableEntries.size() < 64; p += 8) {
        layout.tableEntries.append(p);
        layout.chunks.append(read<qint64>(bytes, p));
    }
    return layout;
}

// Finds the first attribute of that name, or returns nullptr, on which callers skip the mutation.
// The pointer refers into layout.attributes and holds as long as that list is neither changed nor
// destroyed.
const ExrAttribute* attribute(const ExrLayout& layout, const char* name)
{
    for (const ExrAttribute& a : layout.attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

// A window in the order in which the file stores its four 32-bit integers. Both corners are
// inclusive, so the width is maxX - minX + 1.
struct Box
{
    const char* what;
    qint32 minX, minY, maxX, maxY;
};

// Each entry strains the size arithmetic differently. From 0 to INT_MAX the width is one more than
// an int can hold; 5 to 0 gives -4; -1000 to -1001 gives exactly 0. The far and billion entries
// are just 4 x 3 pixels, so their size is harmless and the coordinates alone are extreme.
const Box absurdWindows[] = {
    { "the whole int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX },
    { "INT_MAX wide", 0, 0, INT_MAX, 0 },
    { "INT_MAX high", 0, 0, 0, INT_MAX },
    { "inverted", 5, 5, 0, 0 },
    { "negative", -1000, -1000, -1001, -1001 },
    { "far negative", INT_MIN, INT_MIN, INT_MIN + 3, INT_MIN + 2 },
    { "far positive", INT_MAX - 3, INT_MAX - 2, INT_MAX, INT_MAX },
    { "65536 square", 0, 0, 65535, 65535 },
    { "65536 x 4096", 0, 0, 65535, 4095 },
    { "one row a million wide", 0, 0, 999999, 0 },
    { "one column a million high", 0, 0, 0, 999999 },
    { "a billion out", 1000000000, 1000000000, 1000000003, 1000000002 },
};

}

namespace GMTest {

// Draws from the member generator, so the result depends on the seed and on the calls made before
// it; reordering calls changes the mutants. valid must not be empty, because its size is the
// divisor for the positions.
QList<Mutant> Mutations::bitFlips(const QByteArray& valid, int count)
{
    QList<Mutant> out;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = valid;
        const int flips = 1 + int(random() % 16);
        // Odd-numbered copies are confined to the first 512 bytes, or to the whole file if it is
        // shorter; even-numbered ones may be hit anywhere.
        const qint64 span = (i % 2) ? std::min<qint64>(512, bytes.size()) : bytes.size();
        QStringList where;
        for (int k = 0; k < flips; ++k) {
            const qint64 pos = qint64(random() % quint64(span));
            const int bit = int(random() % 8);
            // Going through quint8 keeps the XOR free of sign extension. The same bit can be drawn
            // twice, which restores it, while the label lists both draws.
            bytes[pos] = char(quint8(bytes[pos]) ^ (1u << bit));
            where << QStringLiteral("%1.%2").arg(pos).arg(bit);
        }
        out.append({ QStringLiteral("bits flipped at %1").arg(where.join(' ')), bytes });
    }
    return out;
}

// Callers may pass offsets unsorted, repeated, negative or past the end; all of that is sorted out
// here. With offsets 4 and 5 in a 6-byte file the candidates are 3, 4, 5, 4, 5 and 6, and the cuts
// made are 3, 4 and 5. A cut at 0 gives an empty file, and the full length is left out since it
// would be the valid file itself.
QList<Mutant> Mutations::truncations(const QByteArray& valid, QList<qint64> offsets)
{
    QList<qint64> cuts;
    for (qint64 o : offsets)
        for (qint64 c : { o - 1, o, o + 1 })
            if (c >= 0 && c < valid.size())
                cuts.append(c);
    // std::unique removes adjacent duplicates, so the sort has to come first.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    QList<Mutant> out;
    for (qint64 c : cuts)
        out.append({ QStringLiteral("cut to %1 bytes").arg(c), valid.left(c) });
    return out;
}

// Parses the layout once from the valid file and derives each mutant from valid afresh, so each
// carries one kind of damage. Attributes the file lacks are skipped.
QList<Mutant> Mutations::exr(const QByteArray& valid)
{
    const ExrLayout layout = parseExr(valid);
    QList<Mutant> out;

    // Magic number, version, first attribute, end of header, start of the table, and the last
    // byte. A headerEnd of -1 does no harm in this list, as truncations() drops negative cuts.
    QList<qint64> boundaries{ 0, 4, 8, layout.headerEnd, layout.headerEnd + 1, valid.size() - 1 };
    for (const ExrAttribute& a : layout.attributes)
        boundaries << a.start << a.start + a.name.size() << a.sizeField << a.value << a.value + a.size / 2
                   << a.value + a.size;
    for (qint64 e : layout.tableEntries)
        boundaries << e << e + 4 << e + 8;
    // Serves both chunk kinds: a scan line chunk has its size at 4 and data at 8, a tile chunk has
    // its size at 16 and data at 20.
    for (qint64 c : layout.chunks)
        boundaries << c << c + 4 << c + 8 << c + 16 << c + 20;
    out << truncations(valid, boundaries);

    for (const char* name : { "dataWindow", "displayWindow" })
        if (const ExrAttribute* a = attribute(layout, name))
            for (const Box& b : absurdWindows) {
                // The four writes are chained on the same copy, so the window changes as a whole,
                // while the other window keeps its valid value.
                QByteArray bytes = with(valid, a->value, b.minX);
                bytes = with(bytes, a->value + 4, b.minY);
                bytes = with(bytes, a->value + 8, b.maxX);
                bytes = with(bytes, a->value + 12, b.maxY);
                out.append({ QStringLiteral("%1 %2").arg(name, b.what), bytes });
            }

    // Offsets into the header, at or next to the end of the file, far beyond it, and negative
    // ones. The element type is qint64, so with() replaces the full 8-byte entry.
    const qint64 absurdOffsets[] = { 0,  8,         layout.headerEnd, valid.size(), valid.size() - 1, qint64(1) << 62,
                                     -1, LLONG_MIN, LLONG_MAX };
    // One entry at a time, which leaves the remaining chunks readable around the bad one.
    for (int i = 0; i < layout.tableEntries.size(); ++i)
        for (qint64 v : absurdOffsets)
            out.append(
                { QStringLiteral("chunk %1 at offset %2").arg(i).arg(v), with(valid, layout.tableEntries[i], v) });
    // Here all entries found get the same value, so no chunk can be reached through the table.
    for (qint64 v : { qint64(0), qint64(1) << 40, qint64(-1) }) {
        QByteArray bytes = valid;
        for (qint64 e : layout.tableEntries)
            bytes = with(bytes, e, v);
        out.append({ QStringLiteral("every chunk at offset %1").arg(v), bytes });
    }

    // The presence of the tiles attribute decides the chunk layout: four 32-bit tile coordinates
    // precede the size in a tile chunk, against a single line number in a scan line chunk.
    const bool tiled = attribute(layout, "tiles") != nullptr;
    for (int i = 0; i < layout.chunks.size(); ++i) {
        const qint64 c = layout.chunks[i];
        const qint64 sizeField = c + (tiled ? 16 : 4);
        for (qint32 v : { INT_MAX, -1, 0, INT_MIN })
            out.append({ QStringLiteral("chunk %1 claims %2 bytes").arg(i).arg(v), with(valid, sizeField, v) });
        // The first 4 bytes of a chunk are its line number, or the tile's x coordinate.
        for (qint32 v : { INT_MIN, INT_MAX, -1 })
            out.append({ QStringLiteral("chunk %1 at line or tile %2").arg(i).arg(v), with(valid, c, v) });
    }

    // A size of a.size + 1 is the subtle case: it stays plausible, but makes a reader start the
    // next attribute one byte late. The large values claim more than the file holds.
    for (const ExrAttribute& a : layout.attributes)
        for (qint32 v : { INT_MAX, -1, 0, a.size + 1, 1 << 30 })
            out.append({ QStringLiteral("attribute %1 claims %2 bytes").arg(QString::fromLatin1(a.name)).arg(v),
                         with(valid, a.sizeField, v) });
    // The value is a single byte, so v must stay a quint8; a wider type would overwrite the start
    // of the next attribute.
    if (const ExrAttribute* a = attribute(layout, "compression"))
        for (quint8 v : { 10, 99, 255 })
            out.append({ QStringLiteral("compression %1").arg(v), with(valid, a->value, v) });
    if (const ExrAttribute* a = attribute(layout, "lineOrder"))
        for (quint8 v : { 2, 3, 255 })
            out.append({ QStringLiteral("line order %1").arg(v), with(valid, a->value, v) });
    // The value is two 32-bit sizes followed by one mode byte, hence the offsets 0, 4 and 8.
    if (const ExrAttribute* a = attribute(layout, "tiles")) {
        for (quint32 v : { 0u, 1u, 0x7fffffffu, 0xffffffffu }) {
            out.append({ QStringLiteral("tile width %1").arg(v), with(valid, a->value, v) });
            out.append({ QStringLiteral("tile height %1").arg(v), with(valid, a->value + 4, v) });
        }
        for (quint8 v : { 1, 2, 3, 0x22, 255 })
            out.append({ QStringLiteral("tile mode %1").arg(v), with(valid, a->value + 8, v) });
    }

    // The version field follows the 4-byte magic number: the version number is in the low byte,
    // the flags are above it.
    const quint32 version = read<quint32>(valid, 4);
    // XOR toggles, so a flag the file already has is cleared and a missing one is set. For a field
    // of 0x202, 0x200 gives 2; for a field of 2 it gives 0x202. The last value flips all the bits
    // above the version number.
    for (quint32 flags : { 0x200u, 0x400u, 0x800u, 0x1000u, 0x1800u, 0xffffff00u })
        out.append({ QStringLiteral("version flags ^ %1").arg(flags, 0, 16), with(valid, 4, version ^ flags) });
    // Replaces the low byte alone and keeps the flags.
    for (quint32 v : { 0u, 1u, 3u, 255u })
        out.append({ QStringLiteral("version %1").arg(v), with(valid, 4, (version & ~0xffu) | v) });

    for (qint32 count : { -1, 0, 1 << 20, INT_MAX }) {
        const qint32 size = qToLittleEndian<qint32>(4);
        const qint32 value = qToLittleEndian(count);
        // The length is given because the literal contains NULs: 10 + 1 + 3 + 1 = 15 bytes. Built
        // from the pointer alone, the array would end after the name.
        QByteArray attr("chunkCount\0int\0", 15);
        attr.append(reinterpret_cast<const char*>(&size), 4).append(reinterpret_cast<const char*>(&value), 4);
        // Inserting at the closing NUL makes this the last attribute. It adds 15 + 4 + 4 = 23
        // bytes, so everything behind it moves on by 23 while the stored chunk offsets keep their
        // old values.
        out.append({ QStringLiteral("chunkCount %1").arg(count), QByteArray(valid).insert(layout.headerEnd, attr) });
    }
    return out;
}

// Cuts are made for any file; the field mutations depend on extension, which must match one of the
// names below exactly, in lower case. The fixed offsets assume the header layout of the valid
// fixtures.
QList<Mutant> Mutations::ldr(const QByteArray& valid, const QString& extension)
{
    QList<Mutant> out;
    QList<qint64> headerBytes;
    // With the neighbours truncations() adds, this cuts at each length up to 160, or at each
    // length below the size for a shorter file.
    for (qint64 i = 0; i < std::min<qint64>(valid.size(), 160); ++i)
        headerBytes << i;
    // Fifteen more cuts spread evenly over the file, so for 1600 bytes at 100, 200 and so on up to
    // 1500.
    for (int k = 1; k < 16; ++k)
        headerBytes << valid.size() * k / 16;
    out << truncations(valid, headerBytes);

    // Zero, the values around the sign bit of a 32-bit integer, all bits set, and two sizes that
    // are large yet plausible.
    const quint32 absurd32[] = { 0u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 1u << 20, 65536u };
    if (extension == QLatin1String("png")) {
        // IHDR: width and height at 16 and 20, then depth and colour type; its CRC follows at 29.
        auto png = [&](const QString& what, QByteArray bytes) {
            // The CRC covers the 4-byte chunk type at 12 and the 13 data bytes. It is recomputed
            // so that a reader gets past the checksum and has to judge the field itself.
            const quint32 crc = GMTest::crc32(bytes.constData() + 12, 17);
            out.append({ what, with(bytes, 29, qToBigEndian(crc)) });
        };
        for (quint32 v : absurd32) {
            png(QStringLiteral("PNG width %1").arg(v), with(valid, 16, qToBigEndian(v)));
            png(QStringLiteral("PNG height %1").arg(v), with(valid, 20, qToBigEndian(v)));
        }
        png(QStringLiteral("PNG 65535 square"), with(with(valid, 16, qToBigEndian(65535u)), 20, qToBigEndian(65535u)));
        for (quint8 v : { 0, 3, 17, 255 })
            png(QStringLiteral("PNG depth %1").arg(v), with(valid, 24, v));
        for (quint8 v : { 1, 5, 7, 255 })
            png(QStringLiteral("PNG colour type %1").arg(v), with(valid, 25, v));
        // The length of the chunk after IHDR, at 29 + 4 = 33. It lies outside the bytes IHDR's CRC
        // covers, so it does not go through png().
        for (quint32 v : { 0x7fffffffu, 0xffffffffu })
            out.append({ QStringLiteral("PNG chunk length %1").arg(v), with(valid, 33, qToBigEndian(v)) });
    } else if (extension == QLatin1String("bmp")) {
        // BMP sizes are signed, and a negative height means rows stored from the top, so negative
        // values are a case of their own.
        for (qint32 v : { 0, -1, INT_MAX, INT_MIN, 1 << 20, 65536 }) {
            out.append({ QStringLiteral("BMP width %1").arg(v), with(valid, 18, v) });
            out.append({ QStringLiteral("BMP height %1").arg(v), with(valid, 22, v) });
        }
        // Both sides large, with no pixels behind them: the reader fills in the rest.
        for (qint32 side : { 12000, 16000, 30000 }) {
            out.append({ QStringLiteral("BMP %1 square").arg(side), with(with(valid, 18, side), 22, side) });
            out.append({ QStringLiteral("BMP %1 square, top-down").arg(side), with(with(valid, 18, side), 22, -side) });
        }
        for (quint16 v : { 0, 3, 64, 0xffff })
            out.append({ QStringLiteral("BMP bit count %1").arg(v), with(valid, 28, v) });
        for (quint32 v : absurd32) {
            out.append({ QStringLiteral("BMP pixel offset %1").arg(v), with(valid, 10, v) });
            out.append({ QStringLiteral("BMP compression %1").arg(v), with(valid, 30, v) });
            out.append({ QStringLiteral("BMP colours used %1").arg(v), with(valid, 46, v) });
            out.append({ QStringLiteral("BMP header size %1").arg(v), with(valid, 14, v) });
        }
    } else if (extension == QLatin1String("gif")) {
        // The image descriptor's offsets hold for a file with a global table of two colours: 13
        // header bytes and 6 table bytes put its separator at 19, the left edge at 20 and the
        // width at 24.
        for (quint16 v : { 0, 0xffff, 0x8000 }) {
            out.append({ QStringLiteral("GIF screen width %1").arg(v), with(valid, 6, v) });
            out.append({ QStringLiteral("GIF screen height %1").arg(v), with(valid, 8, v) });
            out.append({ QStringLiteral("GIF image width %1").arg(v), with(valid, 24, v) });
            out.append({ QStringLiteral("GIF image height %1").arg(v), with(valid, 26, v) });
            out.append({ QStringLiteral("GIF image left %1").arg(v), with(valid, 20, v) });
        }
        // A logical screen far larger than the frame: the reader decodes
        // onto the whole screen, whatever size it reports for the frame.
        for (quint16 side : { 8192, 12000, 0xffff })
            out.append({ QStringLiteral("GIF screen %1 square").arg(side), with(with(valid, 6, side), 8, side) });
        // 0x87 and 0xff claim 256 colours, 768 bytes, where the file has 6. 0x00 denies the table,
        // so its bytes are taken for the blocks that follow.
        for (quint8 v : { 0x87, 0xff, 0x00 })
            out.append({ QStringLiteral("GIF colour table flags %1").arg(v), with(valid, 10, v) });
        for (quint8 v : { 0, 1, 12, 255 })
            out.append({ QStringLiteral("GIF code size %1").arg(v), with(valid, 29, v) });
    } else if (extension == QLatin1String("jpg")) {
        // Walks the segments from behind the 2-byte start marker. The walk reads lengths from
        // valid, never from a mutant, so the damage does not affect it.
        for (qint64 p = 2; p + 4 <= valid.size();) {
            if (quint8(valid[p]) != 0xff)
                break;
            const quint8 marker = quint8(valid[p + 1]);
            const quint16 length = qFromBigEndian(read<quint16>(valid, p + 2));
            // The length counts its own two bytes, so 0 and 1 are impossible values and 2 means an
            // empty segment.
            for (quint16 v : { 0, 1, 2, 0xffff })
                out.append({ QStringLiteral("JPEG segment %1 length %2").arg(marker, 0, 16).arg(v),
                             with(valid, p + 2, qToBigEndian(v)) });
            // Baseline and progressive frame headers: after marker, length and a precision byte
            // come height at 5, width at 7 and the component count at 9.
            if (marker == 0xc0 || marker == 0xc2) {
                for (quint16 v : { 0, 1, 0xffff }) {
                    out.append({ QStringLiteral("JPEG height %1").arg(v), with(valid, p + 5, qToBigEndian(v)) });
                    out.append({ QStringLiteral("JPEG width %1").arg(v), with(valid, p + 7, qToBigEndian(v)) });
                }
                for (quint8 v : { 0, 5, 255 })
                    out.append({ QStringLiteral("JPEG components %1").arg(v), with(valid, p + 9, v) });
            }
            // Entropy-coded data follows the start of scan, so there are no more segments to step
            // through by length.
            if (marker == 0xda)
                break;
            p += 2 + length;
        }
    } else if (extension == QLatin1String("tiff") && valid.startsWith("II")) {
        // Little-endian files alone reach this point, as the start with II ensures; other byte
        // orders get just the cuts.
        const quint32 ifd = read<quint32>(valid, 4);
        const quint16 entries = read<quint16>(valid, ifd);
        for (quint16 i = 0; i < std::min<quint16>(entries, 32); ++i) {
            // A directory is a 2-byte count and 12-byte entries: with the directory at 8, entry 1
            // is at 8 + 2 + 12 = 22. Within an entry the tag is at 0, the count at 4, and the
            // value, or the offset of the values, at 8.
            const qint64 e = ifd + 2 + 12 * qint64(i);
            const quint16 tag = read<quint16>(valid, e);
            for (quint32 v : absurd32) {
                out.append({ QStringLiteral("TIFF tag %1 count %2").arg(tag).arg(v), with(valid, e + 4, v) });
                out.append({ QStringLiteral("TIFF tag %1 value %2").arg(tag).arg(v), with(valid, e + 8, v) });
            }
        }
        for (quint32 v : absurd32)
            out.append({ QStringLiteral("TIFF first directory at %1").arg(v), with(valid, 4, v) });
    }
    return out;
}

// Finds the four text fields first, then replaces them by position. A file with fewer than four
// fields yields no mutants.
QList<Mutant> Mutations::pfm(const QByteArray& valid)
{
    // Where the signature, width, height and scale lie: [start, end) each.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    QList<std::pair<qint64, qint64>> fields;
    qint64 p = 0;
    // Stopping after four fields matters, because the binary pixels behind them may contain
    // whitespace bytes. For a file starting PF, 5 3 and -1.0 on three lines, the fields are [0,
    // 2), [3, 4), [5, 6) and [7, 11).
    while (fields.size() < 4 && p < valid.size()) {
        while (p < valid.size() && space(valid[p]))
            ++p;
        const qint64 start = p;
        while (p < valid.size() && !space(valid[p]))
            ++p;
        fields.append({ start, p });
    }
    QList<Mutant> out;
    if (fields.size() < 4)
        return out;
    // Exactly one whitespace byte separates the scale from the pixels, so in that example they
    // begin at 12.
    const qint64 pixels = fields[3].second + 1;
    // Works on a copy, and the text may differ in length from the field; the pixels then move
    // along with it.
    const auto replaced = [&](int field, const QByteArray& text) {
        return QByteArray(valid).replace(fields[field].first, fields[field].second - fields[field].first, text);
    };

    const char* const names[] = { "signature", "width", "height", "scale" };
    // Indexed by field like names, so the two arrays must keep the same order. 4294967296 is 2 to
    // the power 32, which becomes 0 if cut to 32 bits.
    const QList<QByteArray> texts[] = {
        { "P6", "pf", "PFF", "Pg" },
        { "0", "-1", "65536", "65537", "16384", "4294967296", "99999999999999999999", "abc", "1e3", "3.5", "+4" },
        { "0", "-1", "65536", "65537", "16384", "4294967296", "99999999999999999999", "abc", "1e3", "3.5", "+4" },
        { "0", "-0", "nan", "inf", "-inf", "1e999", "x", "1", "-1", "0x1p3" },
    };
    for (int field = 0; field < 4; ++field)
        for (const QByteArray& text : texts[field])
            out.append(
                { QStringLiteral("PFM %1 %2").arg(names[field], QString::fromLatin1(text)), replaced(field, text) });
    // Claims within the limits that the file cannot hold, and the limits.
    const std::pair<const char*, const char*> sizes[] = {
        { "16384", "16384" }, { "65536", "4096" }, { "4096", "65536" }, { "16385", "16384" }, { "1", "1" }
    };
    // Replaces the span from the start of the width to the end of the height, including the
    // whitespace between them, with both numbers and one space.
    for (const auto& [w, h] : sizes)
        out.append({ QStringLiteral("PFM %1 x %2").arg(w, h),
                     QByteArray(valid).replace(fields[1].first, fields[2].second - fields[1].first,
                                               QByteArray(w) + ' ' + h) });
    // The header's fields without their separators, and more of them.
    out.append({ QStringLiteral("PFM without the byte after the scale"), QByteArray(valid).remove(pixels - 1, 1) });
    // A reader that skips a single byte takes the added space as the first pixel byte, and all
    // floats are read one byte off.
    out.append({ QStringLiteral("PFM with a second byte after the scale"), QByteArray(valid).insert(pixels, ' ') });

    // The third cut falls halfway through the pixels: with pixels from 12 to 192 it is 90 + 12 =
    // 102.
    QList<qint64> cuts{ 1, 2, (valid.size() - pixels) / 2 + pixels, valid.size() - 1 };
    for (const auto& [start, end] : fields)
        cuts << start << end;
    out += truncations(valid, cuts);
    return out;
}

// Splits the file at the empty line that ends the header and at the newline that ends the
// resolution line. If either is missing there is nothing to mutate and the list is empty.
QList<Mutant> Mutations::radiance(const QByteArray& valid)
{
    QList<Mutant> out;
    // The index of the first of the two newlines, so the resolution line starts at headerEnd + 2.
    const qsizetype headerEnd = valid.indexOf("\n\n");
    const qsizetype data = valid.indexOf('\n', headerEnd + 2) + 1;
    if (headerEnd < 0 || data <= 0)
        return out;
    QList<qint64> boundaries{ 0, 2, headerEnd, headerEnd + 2, data - 1, data };
    // The end of each text line, up to and including the resolution line.
    for (qsizetype i = valid.indexOf('\n'); i >= 0 && i < data; i = valid.indexOf('\n', i + 1))
        boundaries << i;
    // Every few bytes of the scan lines: their boundaries lie where the data
    // says.
    for (qint64 o = data; o < valid.size(); o += 5)
        boundaries << o;
    // Together with the neighbours added there, a step of 5 bytes cuts at three of every five
    // lengths.
    out += truncations(valid, boundaries);

    // Without its newline, which is at data - 1; the length is (data - 1) - (headerEnd + 2).
    const QByteArray resolution = valid.mid(headerEnd + 2, data - headerEnd - 3);
    const QByteArray claims[] = {
        "-Y 65536 +X 65536",  "-Y 4096 +X 65536",   "+X 65536 -Y 4096", "-Y 0 +X 0", "-Y -1 +X 5",
        "-Y 2147483648 +X 1", "-Y 4294967297 +X 1", "-Y 1 +X 1",        "+Y 3 -Y 3", "-Y 99999999999999999999 +X 1",
    };
    // The tail begins at data - 1, so it brings the newline that ends the claimed line. 4294967297
    // is 2 to the power 32 plus 1, which would pass for 1 if cut to 32 bits.
    for (const QByteArray& claim : claims)
        out.append({ QStringLiteral("resolution %1").arg(QString::fromLatin1(claim)),
                     valid.left(headerEnd + 2) + claim + valid.mid(data - 1) });
    // Axes swapped, which changes the line length under the same data.
    const QList<QByteArray> axes = resolution.split(' ');
    // Four parts are an axis and a size, twice: -Y 4 +X 12 becomes +X 12 -Y 4, which turns 4 lines
    // of 12 pixels into 12 lines of 4.
    if (axes.size() == 4)
        out.append({ QStringLiteral("axes swapped"),
                     valid.left(headerEnd + 2) + axes[2] + ' ' + axes[3] + ' ' + axes[0] + ' ' + axes[1]
                         + valid.mid(data - 1) });
    // In a run-length coded scan line these six bytes are the two marker bytes, the line length
    // with its high byte first, the first count and the byte after it. In other codings they are
    // plain pixel bytes.
    for (int offset = 0; offset < 6 && data + offset < valid.size(); ++offset)
        for (const char byte : { '\x00', '\x01', '\x02', '\x7f', '\x80', '\xff' }) {
            QByteArray m = valid;
            m[data + offset] = byte;
            out.append({ QStringLiteral("byte %1 of the scan lines set to %2").arg(offset).arg(quint8(byte)), m });
        }
    return out;
}

}
