// SPDX-License-Identifier: BSD-3-Clause
#include "RgbeHeader.h"

#include "RgbYxyConversion.h"

#include <ImfChromaticities.h>

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QObject>

#include <cmath>
#include <exception>

namespace GMLoaders {

namespace {

// As much of a line taken from the file as a message quotes.
QString quoted(const QByteArray& line)
{
    // The line's end is stripped before the length is measured, so it neither counts towards the
    // 80 bytes nor breaks the message. Latin-1 gives each byte one character, so even bytes that
    // are no valid text can be quoted.
    const int shown = 80;
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return text.size() > shown ? QString::fromLatin1(text.left(shown)) + QStringLiteral("...")
                               : QString::fromLatin1(text);
}

// The positive finite numbers of a value, exactly count of them; false when
// the value holds anything else.
bool positiveNumbers(const QByteArray& value, int count, double* numbers)
{
    // simplified() drops the line end and folds runs of blanks into one space, so "1.0   2.0\n"
    // gives two fields. An empty value still gives one field, an empty one, which the conversion
    // below refuses.
    const QList<QByteArray> fields = value.simplified().split(' ');
    if (fields.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        numbers[i] = fields[i].toDouble(&ok);
        if (!ok || !std::isfinite(numbers[i]) || numbers[i] <= 0)
            return false;
    }
    return true;
}

// Eight numbers in the order red, green, blue, white, an x and a y each. Unlike exposures they may
// be zero or negative; whether they make a colour space is left to convertible, which judges them
// after they are stored.
bool primaries(const QByteArray& value, Imf::Chromaticities& chromaticities)
{
    const QList<QByteArray> fields = value.simplified().split(' ');
    if (fields.size() != 8)
        return false;
    float v[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        v[i] = fields[i].toFloat(&ok);
        if (!ok || !std::isfinite(v[i]))
            return false;
    }
    chromaticities = Imf::Chromaticities(Imath::V2f(v[0], v[1]), Imath::V2f(v[2], v[3]), Imath::V2f(v[4], v[5]),
                                         Imath::V2f(v[6], v[7]));
    return GMLoaders::convertible(chromaticities);
}

// One axis of the resolution line: "-Y" and its size.
bool axis(const QByteArray& name, const QByteArray& size, char& letter, bool& decreasing, qint64& pixels)
{
    if (name.size() != 2 || (name[0] != '-' && name[0] != '+') || (name[1] != 'X' && name[1] != 'Y'))
        return false;
    // More digits than 18 could not be held; any size over 65536 is refused
    // for its size alone.
    if (size.isEmpty() || size.size() > 18)
        return false;
    // Digits only: toLongLong would also take a sign, which here belongs to the axis name.
    for (const char c : size)
        if (c < '0' || c > '9')
            return false;
    letter = name[1];
    decreasing = name[0] == '-';
    pixels = size.toLongLong();
    return true;
}

// Fills the geometry only once both axes have been read and differ, so "-Y 480 +Y 640" is refused
// with header untouched.
bool resolution(const QByteArray& line, RgbeHeader& header)
{
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() != 4)
        return false;
    char first = 0, second = 0;
    bool firstDecreasing = false, secondDecreasing = false;
    qint64 firstSize = 0, secondSize = 0;
    if (!axis(fields[0], fields[1], first, firstDecreasing, firstSize)
        || !axis(fields[2], fields[3], second, secondDecreasing, secondSize) || first == second)
        return false;
    // The first axis counts the scan lines, the second runs along them. "-Y 480 +X 640" gives rows
    // of 640 pixels, height 480; "+X 640 -Y 480" gives the same width and height, but 640 columns
    // of 480 pixels.
    header.rows = first == 'Y';
    header.yDecreasing = header.rows ? firstDecreasing : secondDecreasing;
    header.xDecreasing = header.rows ? secondDecreasing : firstDecreasing;
    header.height = header.rows ? firstSize : secondSize;
    header.width = header.rows ? secondSize : firstSize;
    return true;
}

} // namespace

// Every byte of the header is counted in consumed, so maxHeaderBytes bounds the lines together,
// not singly. After a refusal header may be partly filled and must not be used.
QString readRgbeHeader(QIODevice& file, RgbeHeader& header)
{
    header = RgbeHeader();
    QByteArray line = file.readLine(maxHeaderBytes);
    if (!line.startsWith("#?"))
        return QObject::tr("The file does not begin with the signature of a Radiance picture (#?RADIANCE, #?RGBE "
                           "or another #? line)");
    qint64 consumed = line.size();
    for (;;) {
        const qint64 left = maxHeaderBytes - consumed;
        // Qt reads one byte less than it is asked for.
        line = left > 0 ? file.readLine(left + 1) : QByteArray();
        consumed += line.size();
        // A line without its newline was cut short by the limit or by the end of the file;
        // consumed tells which. The empty line that stands for an exhausted limit also ends up
        // here.
        if (!line.endsWith('\n')) {
            if (consumed >= maxHeaderBytes)
                return QObject::tr("The header does not end within its first %1 bytes").arg(maxHeaderBytes);
            return QObject::tr("The file ends within its header");
        }
        if (line == "\n" || line == "\r\n")
            break;
        // A later FORMAT replaces an earlier one, while exposures and colour corrections
        // accumulate.
        if (line.startsWith("FORMAT=")) {
            const QByteArray format = line.mid(7).trimmed();
            if (format == "32-bit_rle_rgbe")
                header.xyz = false;
            else if (format == "32-bit_rle_xyze")
                header.xyz = true;
            else
                return QObject::tr("FORMAT=%1 is neither 32-bit_rle_rgbe nor 32-bit_rle_xyze").arg(quoted(format));
        } else if (line.startsWith("EXPOSURE=")) {
            double e = 0;
            // The product is tested as well as the factor: two exposures of 1e-200 are each
            // positive, but their product underflows to 0, and large ones can overflow to
            // infinity.
            if (!positiveNumbers(line.mid(9), 1, &e) || !std::isfinite(header.exposure * e) || header.exposure * e <= 0)
                return QObject::tr("%1 is no positive exposure").arg(quoted(line));
            header.exposure *= e;
        } else if (line.startsWith("COLORCORR=")) {
            double c[3];
            if (!positiveNumbers(line.mid(10), 3, c))
                return QObject::tr("%1 is not three positive colour corrections").arg(quoted(line));
            // Each channel keeps its own product, tested after each factor for the same overflow
            // and underflow as the exposure.
            for (int k = 0; k < 3; ++k) {
                header.colorCorrection[k] *= c[k];
                if (!std::isfinite(header.colorCorrection[k]) || header.colorCorrection[k] <= 0)
                    return QObject::tr("%1 is not three positive colour corrections").arg(quoted(line));
            }
        } else if (line.startsWith("PRIMARIES=")) {
            if (!primaries(line.mid(10), header.primaries))
                return QObject::tr("%1 are not the primaries and white point of a colour space").arg(quoted(line));
            header.hasPrimaries = true;
        }
    }
    // Axes, sizes and the spaces between them take a few dozen bytes.
    line = file.readLine(256);
    if (line.isEmpty())
        return QObject::tr("The file ends before its resolution line");
    // A missing newline means that the line was cut at 256 bytes or by the end of the file, so it
    // is refused even if its four fields would parse.
    if (!line.endsWith('\n') || !resolution(line, header))
        return QObject::tr("\"%1\" is no resolution line such as -Y 480 +X 640").arg(quoted(line));
    if (header.width == 0 || header.height == 0)
        return QObject::tr("%1 × %2 is an image without pixels").arg(header.width).arg(header.height);
    // The resolution line has been read with its newline, so the position is that of the first
    // scan line's first byte.
    header.dataOffset = file.pos();
    return QString();
}

}
