// SPDX-License-Identifier: BSD-3-Clause
#include "RgbeFixture.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using GMTest::RgbePixel;

// One plane run-length coded: runs of three or more equal bytes as runs of
// up to 127, the rest as literals of up to 128.
void codePlane(const std::vector<unsigned char>& plane, QByteArray& out)
{
    // The plane is cut from left to right into runs and literals: 5 5 5 5 7 8 becomes 132, 5 for
    // the run and then 2, 7, 8 for the literal. An empty plane gives no bytes.
    const size_t n = plane.size();
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 127 && plane[i + run] == plane[i])
            ++run;
        if (run >= 3) {
            // A count byte above 128 means a run, so 127 repeats give 255, the most a byte can
            // hold.
            out.append(char(128 + run)).append(char(plane[i]));
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < n && literal < 128) {
            const size_t j = i + literal;
            // The literal ends where three equal bytes begin. That cannot happen at its first
            // byte, since the run there was shorter than three, so the outer loop moves on by at
            // least one byte each time.
            if (j + 2 < n && plane[j] == plane[j + 1] && plane[j] == plane[j + 2])
                break;
            ++literal;
        }
        out.append(char(literal));
        for (size_t k = 0; k < literal; ++k)
            out.append(char(plane[i + k]));
        i += literal;
    }
}

void append(QByteArray& out, const RgbePixel& p)
{
    for (unsigned char c : p)
        out.append(char(c));
}

}

namespace GMTest {

RgbePixel toRgbe(float r, float g, float b)
{
    const float v = std::max(r, std::max(g, b));
    if (v < 1e-32f)
        return { 0, 0, 0, 0 };
    // frexp gives v as m * 2^e with m from 0.5 up to but not including 1, so the largest mantissa
    // falls in 128 to 255. For (1, 0.5, 0.25) e is 1, the factor 128 and the result 128, 64, 32,
    // 129.
    int e = 0;
    std::frexp(v, &e);
    const float f = std::ldexp(256.0f, -e);
    return { (unsigned char)(r * f), (unsigned char)(g * f), (unsigned char)(b * f), (unsigned char)(e + 128) };
}

float rgbeValue(const RgbePixel& p, int k)
{
    if (p[3] == 0)
        return 0.0f;
    // The half stands for the middle of the step that toRgbe cut down: mantissa 128 with exponent
    // 129 gives 128.5 / 128 = 1.00390625, not 1.
    return float(std::ldexp(p[k] + 0.5, p[3] - 128 - 8));
}

QByteArray rgbeLine(const std::vector<RgbePixel>& pixels, RgbeCoding coding)
{
    QByteArray out;
    const size_t n = pixels.size();
    switch (coding) {
    case RgbeCoding::Flat:
        for (const RgbePixel& p : pixels)
            append(out, p);
        break;
    case RgbeCoding::RunLength: {
        // The length goes into two bytes whose top bit must stay clear, as readers use it to
        // recognise this coding. A line of 300 pixels starts 2, 2, 1, 44.
        if (n < 8 || n > 0x7fff)
            throw std::invalid_argument("no run-length line of this length");
        out.append(char(2)).append(char(2)).append(char(n >> 8)).append(char(n & 0xff));
        for (int c = 0; c < 4; ++c) {
            std::vector<unsigned char> plane(n);
            for (size_t j = 0; j < n; ++j)
                plane[j] = pixels[j][c];
            codePlane(plane, out);
        }
        break;
    }
    case RgbeCoding::OldRuns: {
        size_t i = 0;
        while (i < n) {
            append(out, pixels[i]);
            // The pixel itself is already written, so only its further copies count; a pixel
            // without any gets no marker.
            size_t repeats = 0;
            while (i + 1 + repeats < n && pixels[i + 1 + repeats] == pixels[i])
                ++repeats;
            // The count's digits, base 256, lowest first: 256 repeats are
            // 1, 1, 1, 0 and then 1, 1, 1, 1.
            for (size_t rest = repeats; rest > 0; rest >>= 8)
                append(out, { 1, 1, 1, (unsigned char)(rest & 0xff) });
            i += 1 + repeats;
        }
        break;
    }
    }
    return out;
}

void RgbeFile::setUpright(const std::vector<RgbePixel>& pixels, int w, int h, const QByteArray& res)
{
    resolution = res;
    const QList<QByteArray> f = res.simplified().split(' ');
    // The four parts are axis, size, axis, size. The sizes are not compared with w and h, which
    // alone decide how many pixels are laid out.
    if (f.size() != 4)
        throw std::invalid_argument("a resolution line has two axes");
    const bool majorIsY = f[0].endsWith('Y');
    const bool majorUp = f[0].startsWith('+');
    const bool minorUp = f[2].startsWith('+');
    const int majorSize = majorIsY ? h : w;
    const int minorSize = majorIsY ? w : h;
    scanLines.assign(size_t(majorSize), std::vector<RgbePixel>(size_t(minorSize)));
    for (int s = 0; s < majorSize; ++s)
        for (int k = 0; k < minorSize; ++k) {
            // Radiance's coordinates: x from the left, y from the bottom.
            const int major = majorUp ? s : majorSize - 1 - s;
            const int minor = minorUp ? k : minorSize - 1 - k;
            const int x = majorIsY ? minor : major;
            const int y = majorIsY ? major : minor;
            scanLines[size_t(s)][size_t(k)] = pixels[size_t(h - 1 - y) * size_t(w) + size_t(x)];
        }
}

QByteArray RgbeFile::bytes() const
{
    QByteArray out = signature + '\n';
    for (const QByteArray& line : headerLines)
        out += line + '\n';
    out += '\n' + resolution + '\n';
    for (size_t s = 0; s < scanLines.size(); ++s) {
        // With the default run-length coding, rgbeLine throws for lines shorter than 8 pixels, so
        // narrow pictures need another coding.
        const RgbeCoding coding = codings.empty() ? RgbeCoding::Flat : codings[std::min(s, codings.size() - 1)];
        out += rgbeLine(scanLines[s], coding);
    }
    return out;
}

}
