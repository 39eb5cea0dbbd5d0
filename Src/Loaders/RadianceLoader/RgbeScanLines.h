// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_RGBESCANLINES_H
#define GM_RGBESCANLINES_H

#include <QString>
#include <QtGlobal>

namespace GMLoaders {

/// Reads the scan lines of a Radiance picture, one whole line at a time,
/// into four planes of bytes: the mantissas of the three channels and their
/// shared exponent.
///
/// Each line is read as its first bytes say, as the format's readers do: a
/// line of 8 to 32767 pixels that begins 2, 2, then its length in two bytes
/// (high first, below 32768) holds four planes run-length coded, each a
/// sequence of runs (a count above 128, minus 128, and one byte to repeat)
/// and literals (a count of 1 to 128 and that many bytes). Any other line
/// holds four bytes a pixel, where a pixel 1, 1, 1, n repeats the pixel
/// before it n times, n times 256 when it follows another such pixel, and so
/// on. A run or literal reaching beyond the line, a literal of 0 (no writer
/// makes one; it would let a line take any number of bytes), a repetition
/// with no pixel before it in its line, a stated length other than the
/// line's, and data that end within a line are damage: readLine and
/// skipLine say which and where, and reading stops.
class RgbeScanLines
{
public:
    /// Lines of lineLength pixels (1 to 65536) from the size bytes at data,
    /// which stay there while they are read; firstLine is the number, from
    /// 0, of the line at data, and lines the picture's lines in all, for the
    /// messages.
    RgbeScanLines(const uchar* data, qint64 size, int lineLength, qint64 firstLine, qint64 lines);

    RgbeScanLines(const RgbeScanLines&) = delete;
    RgbeScanLines& operator=(const RgbeScanLines&) = delete;

    /// The next line into planes[0..3], each of lineLength bytes. False when
    /// it is damaged; error() then says why.
    bool readLine(uchar* const planes[4]);
    /// Passes over the next line, finding all the damage readLine finds,
    /// with the same error, and storing nothing: a run-length coded line
    /// costs a step a run or literal.
    bool skipLine();
    /// How far from data the next line starts.
    qint64 position() const { return next - begin; }
    QString error() const { return why; }

    /// The fewest bytes a line of length pixels can take: its first pixel
    /// and as many repetitions as the digits, base 256, of the rest.
    static qint64 minimumLineBytes(qint64 length);
    /// The most it takes but for repetitions of nothing (1, 1, 1, 0), which
    /// no writer makes: run-length coded, two bytes a pixel in each plane
    /// after its four bytes of length.
    static qint64 mostLineBytes(qint64 length) { return 4 + 8 * length; }

private:
    template <bool store>
    bool anyLine(uchar* const planes[4]);
    template <bool store>
    bool runLengthLine(uchar* const planes[4]);
    template <bool store>
    bool pixelLine(uchar* const planes[4]);
    bool damaged(const QString& what);

    const int length;
    const qint64 lines;
    qint64 line;
    const uchar* const begin;
    const uchar* next;
    const uchar* const end;
    QString why;
};

}

#endif
