// SPDX-License-Identifier: BSD-3-Clause
#include "RgbeScanLines.h"

#include <QObject>

#include <cstring>

namespace GMLoaders {

namespace {

// Lines of this many pixels may be run-length coded.
const int minRunLengthLine = 8;
// The greatest length that two bytes hold with the top bit of the first one clear.
const int maxRunLengthLine = 0x7fff;

}

RgbeScanLines::RgbeScanLines(const uchar* data, qint64 size, int lineLength, qint64 firstLine, qint64 lines)
    : length(lineLength), lines(lines), line(firstLine), begin(data), next(data), end(data + size)
{
}

// Each further pixel of the file's four bytes repeats by one base-256 digit. For 640 pixels the
// rest is 639 = 2 × 256 + 127, two digits, so the line takes at least 4 + 2 × 4 = 12 bytes.
qint64 RgbeScanLines::minimumLineBytes(qint64 length)
{
    qint64 bytes = 4;
    for (qint64 rest = length - 1; rest > 0; rest >>= 8)
        bytes += 4;
    return bytes;
}

// Returns false so that a reader can record the reason and fail in one statement.
bool RgbeScanLines::damaged(const QString& what)
{
    why = what;
    return false;
}

bool RgbeScanLines::readLine(uchar* const planes[4])
{
    return anyLine<true>(planes);
}

// The null planes are never touched, because each write is made only when store is true.
bool RgbeScanLines::skipLine()
{
    return anyLine<false>(nullptr);
}

template <bool store>
bool RgbeScanLines::anyLine(uchar* const planes[4])
{
    // Counted before reading, so messages number the lines from 1 although firstLine counts from
    // 0.
    ++line;
    // With fewer than four bytes left the marker is not looked at; pixelLine then reports the
    // truncation.
    if (length >= minRunLengthLine && length <= maxRunLengthLine && end - next >= 4 && next[0] == 2 && next[1] == 2
        && !(next[2] & 0x80))
        return runLengthLine<store>(planes);
    return pixelLine<store>(planes);
}

template <bool store>
bool RgbeScanLines::runLengthLine(uchar* const planes[4])
{
    // High byte first: 2, 128 states 2 × 256 + 128 = 640 pixels.
    const int stated = next[2] << 8 | next[3];
    if (stated != length)
        return damaged(QObject::tr("Scan line %1 of %2 states %3 pixels instead of %4")
                           .arg(line)
                           .arg(lines)
                           .arg(stated)
                           .arg(length));
    next += 4;
    const auto truncated = [&] {
        return damaged(QObject::tr("The file ends within scan line %1 of %2").arg(line).arg(lines));
    };
    const auto overrun = [&] {
        return damaged(
            QObject::tr("A run in scan line %1 of %2 reaches beyond its %3 pixels").arg(line).arg(lines).arg(length));
    };
    // The planes follow one another, and each must be filled exactly: no run or literal may carry
    // over into the next.
    for (int c = 0; c < 4; ++c) {
        uchar* const out = store ? planes[c] : nullptr;
        qint64 j = 0;
        while (j < length) {
            if (next >= end)
                return truncated();
            // A count of 128 is still a literal of 128 bytes; 129 is a run of 1 and 255 a run of
            // 127, the longest.
            qint64 count = *next++;
            if (count > 128) {
                count -= 128;
                // Tested before anything is stored, which keeps the writes below inside the plane.
                if (count > length - j)
                    return overrun();
                if (next >= end)
                    return truncated();
                if (store)
                    std::memset(out + j, *next, size_t(count));
                ++next;
            } else {
                if (count == 0)
                    return damaged(QObject::tr("Scan line %1 of %2 holds a literal of no bytes").arg(line).arg(lines));
                if (count > length - j)
                    return overrun();
                if (count > end - next)
                    return truncated();
                if (store)
                    std::memcpy(out + j, next, size_t(count));
                next += count;
            }
            j += count;
        }
    }
    return true;
}

template <bool store>
bool RgbeScanLines::pixelLine(uchar* const planes[4])
{
    uchar* const r = store ? planes[0] : nullptr;
    uchar* const g = store ? planes[1] : nullptr;
    uchar* const b = store ? planes[2] : nullptr;
    uchar* const e = store ? planes[3] : nullptr;
    qint64 j = 0;
    int shift = 0;
    while (j < length) {
        if (end - next < 4)
            return damaged(QObject::tr("The file ends within scan line %1 of %2").arg(line).arg(lines));
        const uchar* p = next;
        next += 4;
        if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
            // Without this the copies below would read before the start of the planes.
            if (j == 0)
                return damaged(QObject::tr("Scan line %1 of %2 begins with a repetition, with no pixel to repeat")
                                   .arg(line)
                                   .arg(lines));
            // A count of 0 repeats nothing but still raises the shift, so 1, 1, 1, 0 followed by
            // 1, 1, 1, 1 repeats the pixel 256 times.
            if (p[3] != 0) {
                // From a shift of 16 on the count is over 65535, more than
                // any line has left after its first pixel.
                const qint64 count = qint64(p[3]) << shift;
                if (count > length - j)
                    return damaged(QObject::tr("A run in scan line %1 of %2 reaches beyond its %3 pixels")
                                       .arg(line)
                                       .arg(lines)
                                       .arg(length));
                if (store) {
                    // The source is the last pixel written, so successive repetitions extend the
                    // same pixel. After one pixel, counts of 127 and then 2 add 127 + 2 × 256 =
                    // 639, which completes a line of 640.
                    std::memset(r + j, r[j - 1], size_t(count));
                    std::memset(g + j, g[j - 1], size_t(count));
                    std::memset(b + j, b[j - 1], size_t(count));
                    std::memset(e + j, e[j - 1], size_t(count));
                }
                j += count;
            }
            // The cap keeps the shift defined however many repetitions of nothing follow one
            // another; 255 << 24 exceeds an int, hence the 64-bit count.
            shift = qMin(shift + 8, 24);
        } else {
            if (store) {
                r[j] = p[0];
                g[j] = p[1];
                b[j] = p[2];
                e[j] = p[3];
            }
            ++j;
            // An ordinary pixel ends the sequence, so the next repetition counts in ones again.
            shift = 0;
        }
    }
    return true;
}

}
