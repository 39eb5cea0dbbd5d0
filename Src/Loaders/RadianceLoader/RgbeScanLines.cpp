// SPDX-License-Identifier: BSD-3-Clause
#include "RgbeScanLines.h"

#include <QIODevice>
#include <QObject>

#include <cstring>

namespace GMLoaders {

namespace {

// Lines of this many pixels may be run-length coded.
const int minRunLengthLine = 8;
const int maxRunLengthLine = 0x7fff;

// The most bytes a line takes: run-length coded, two bytes a pixel in each
// plane (literals of one, or runs of one) after its four bytes of length;
// in pixels, four bytes a pixel unless repetitions of nothing pad it out.
qint64 mostLineBytes(qint64 length)
{
    return 4 + 8 * length;
}

}

RgbeScanLines::RgbeScanLines(QIODevice& file, int lineLength, qint64 lines)
    : file(file), length(lineLength), lines(lines), capacity(qMax<qint64>(1 << 20, 2 * mostLineBytes(lineLength)))
{
    buffer.reset(new uchar[size_t(capacity)]);
    next = end = buffer.get();
}

RgbeScanLines::~RgbeScanLines() = default;

qint64 RgbeScanLines::minimumLineBytes(qint64 length)
{
    qint64 bytes = 4;
    for (qint64 rest = length - 1; rest > 0; rest >>= 8)
        bytes += 4;
    return bytes;
}

void RgbeScanLines::fill(qint64 n)
{
    if (end - next >= n || atEnd)
        return;
    const qint64 kept = end - next;
    std::memmove(buffer.get(), next, size_t(kept));
    next = buffer.get();
    end = next + kept;
    while (end - next < n) {
        const qint64 got = file.read(reinterpret_cast<char*>(const_cast<uchar*>(end)), capacity - (end - next));
        if (got <= 0) {
            atEnd = true;
            return;
        }
        end += got;
    }
}

bool RgbeScanLines::damaged(const QString& what)
{
    why = what;
    return false;
}

bool RgbeScanLines::readLine(uchar* const planes[4])
{
    ++line;
    fill(mostLineBytes(length));
    if (length >= minRunLengthLine && length <= maxRunLengthLine && end - next >= 4 && next[0] == 2 && next[1] == 2
        && !(next[2] & 0x80))
        return runLengthLine(planes);
    return pixelLine(planes);
}

bool RgbeScanLines::runLengthLine(uchar* const planes[4])
{
    const int stated = next[2] << 8 | next[3];
    if (stated != length)
        return damaged(QObject::tr("Scan line %1 of %2 states %3 pixels instead of %4")
                           .arg(line)
                           .arg(lines)
                           .arg(stated)
                           .arg(length));
    next += 4;
    // fill made the most bytes a line may take available, so a line that
    // finds fewer is cut short by the end of the file.
    const auto truncated = [&] {
        return damaged(QObject::tr("The file ends within scan line %1 of %2").arg(line).arg(lines));
    };
    const auto overrun = [&] {
        return damaged(
            QObject::tr("A run in scan line %1 of %2 reaches beyond its %3 pixels").arg(line).arg(lines).arg(length));
    };
    for (int c = 0; c < 4; ++c) {
        uchar* out = planes[c];
        uchar* const outEnd = out + length;
        while (out < outEnd) {
            if (next >= end)
                return truncated();
            qint64 count = *next++;
            if (count > 128) {
                count -= 128;
                if (count > outEnd - out)
                    return overrun();
                if (next >= end)
                    return truncated();
                std::memset(out, *next++, size_t(count));
            } else {
                if (count == 0)
                    return damaged(QObject::tr("Scan line %1 of %2 holds a literal of no bytes").arg(line).arg(lines));
                if (count > outEnd - out)
                    return overrun();
                if (count > end - next)
                    return truncated();
                std::memcpy(out, next, size_t(count));
                next += count;
            }
            out += count;
        }
    }
    return true;
}

bool RgbeScanLines::pixelLine(uchar* const planes[4])
{
    uchar* const r = planes[0];
    uchar* const g = planes[1];
    uchar* const b = planes[2];
    uchar* const e = planes[3];
    qint64 j = 0;
    int shift = 0;
    while (j < length) {
        if (end - next < 4) {
            fill(4 * (length - j) + 4);
            if (end - next < 4)
                return damaged(QObject::tr("The file ends within scan line %1 of %2").arg(line).arg(lines));
        }
        const uchar* p = next;
        next += 4;
        if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
            if (j == 0)
                return damaged(QObject::tr("Scan line %1 of %2 begins with a repetition, with no pixel to repeat")
                                   .arg(line)
                                   .arg(lines));
            if (p[3] != 0) {
                // From a shift of 16 on the count is over 65535, more than
                // any line has left after its first pixel.
                const qint64 count = qint64(p[3]) << shift;
                if (count > length - j)
                    return damaged(QObject::tr("A run in scan line %1 of %2 reaches beyond its %3 pixels")
                                       .arg(line)
                                       .arg(lines)
                                       .arg(length));
                std::memset(r + j, r[j - 1], size_t(count));
                std::memset(g + j, g[j - 1], size_t(count));
                std::memset(b + j, b[j - 1], size_t(count));
                std::memset(e + j, e[j - 1], size_t(count));
                j += count;
            }
            shift = qMin(shift + 8, 24);
        } else {
            r[j] = p[0];
            g[j] = p[1];
            b[j] = p[2];
            e[j] = p[3];
            ++j;
            shift = 0;
        }
    }
    return true;
}

}
