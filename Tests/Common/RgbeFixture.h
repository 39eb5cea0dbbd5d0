// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_RGBEFIXTURE_H
#define GM_TEST_RGBEFIXTURE_H

// Small Radiance pictures written for the tests: any header, any resolution
// line, and each scan line flat, run-length coded or with the old runs.

#include <QByteArray>
#include <QList>

#include <array>
#include <vector>

namespace GMTest {

/// Three mantissas and their shared exponent, as stored.
using RgbePixel = std::array<unsigned char, 4>;

enum class RgbeCoding {
    Flat, // four bytes a pixel
    RunLength, // 2, 2, length, then four planes of runs and literals
    OldRuns, // four bytes a pixel, repetitions as 1, 1, 1, count
};

/// float RGB as writers store it: the exponent of the largest channel and
/// mantissas cut down to 8 bits; black below 1e-32.
RgbePixel toRgbe(float r, float g, float b);

/// Channel k (0 to 2) of a pixel by the format's rule: 0 for exponent 0,
/// otherwise (mantissa + 0.5) / 256 · 2^(exponent − 128).
float rgbeValue(const RgbePixel& p, int k);

/// One scan line in the given coding.
QByteArray rgbeLine(const std::vector<RgbePixel>& pixels, RgbeCoding coding);

struct RgbeFile
{
    QByteArray signature = "#?RADIANCE";
    /// Between the signature and the empty line, each without its newline.
    QList<QByteArray> headerLines = { "FORMAT=32-bit_rle_rgbe" };
    QByteArray resolution; // "-Y 3 +X 5", without its newline
    std::vector<std::vector<RgbePixel>> scanLines;
    /// The coding of each scan line; the last one given goes on for the rest.
    std::vector<RgbeCoding> codings = { RgbeCoding::RunLength };

    /// The scan lines of an upright image of w x h pixels, row-major from the
    /// top left, for the resolution line given: its first axis names the
    /// scan lines, its second the pixels along each, "-" from the top (Y)
    /// or the right (X), "+" from the bottom or the left.
    void setUpright(const std::vector<RgbePixel>& pixels, int w, int h, const QByteArray& resolution);

    QByteArray bytes() const;
};

}

#endif
