// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_RGBESCANLINES_H
#define GM_RGBESCANLINES_H

#include <QString>
#include <QtGlobal>

#include <memory>

class QIODevice;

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
/// line's, and a file that ends within a line are damage: readLine says
/// which and where, and reading stops.
class RgbeScanLines
{
public:
    /// Lines of lineLength pixels (1 to 65536) from file, which stands at the
    /// first; lines is their number, for the messages.
    RgbeScanLines(QIODevice& file, int lineLength, qint64 lines);
    ~RgbeScanLines();

    RgbeScanLines(const RgbeScanLines&) = delete;
    RgbeScanLines& operator=(const RgbeScanLines&) = delete;

    /// The next line into planes[0..3], each of lineLength bytes. False when
    /// it is damaged; error() then says why.
    bool readLine(uchar* const planes[4]);
    QString error() const { return why; }

    /// The fewest bytes a line of length pixels can take: its first pixel
    /// and as many repetitions as the digits, base 256, of the rest.
    static qint64 minimumLineBytes(qint64 length);

private:
    // Makes at least n bytes available from next, fewer only at the end of
    // the file.
    void fill(qint64 n);
    bool runLengthLine(uchar* const planes[4]);
    bool pixelLine(uchar* const planes[4]);
    bool damaged(const QString& what);

    QIODevice& file;
    const int length;
    const qint64 lines;
    qint64 line = 0;
    std::unique_ptr<uchar[]> buffer;
    qint64 capacity;
    const uchar* next;
    const uchar* end;
    bool atEnd = false;
    QString why;
};

}

#endif
