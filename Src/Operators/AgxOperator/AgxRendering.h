// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_AGXRENDERING_H
#define GM_AGXRENDERING_H

#include <CpuFeatures.h>

#include <QtGlobal>

/// The filmic display rendering of linear BT.709 RGB, one band of pixels at
/// a time: exposure, the inset matrix, a log2 encoding of [-12.47393,
/// 4.026069] stops, the sixth-degree sigmoid, a look, the outset matrix, the
/// clamp to [0, 1], and the sRGB curve undone so that the hosts' own
/// encoding gives the rendered display values back.
///
/// The inset and the sigmoid are done in double but the encoding's
/// logarithm, whose mantissa's series is taken in float on eight lanes from
/// an exact m - 1 and m + 1 of v / v0, v0 the sigmoid's zero: the sigmoid
/// is that logarithm times a polynomial without a zero on the encoding's
/// range, so it keeps its relative accuracy (some 3e-7) also where it
/// crosses 0, and a near-black pixel keeps its chromaticity. From there on
/// (the look, the outset, the clamp and the sRGB curve, with FastMath's
/// float log2 and exp2 for the powers) float keeps that accuracy. The AVX2
/// path does the scalar path's IEEE operations in the same order, eight
/// pixels at a time, and gives its bits.
class AgxRendering
{
public:
    enum Look { None = 0, Punchy = 1, Golden = 2 };

    /// The instruction sets the rendering is written for.
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// exposureTenths is EV x 10.
    AgxRendering(int exposureTenths, Look look);

    /// Writes count Yxy pixels to yxy from count linear RGB pixels. A pixel
    /// whose red is NaN (setImage marks a non-finite input Y so) gets a NaN
    /// Y and the chromaticity of hostYxy, the host's Yxy pixels; no other
    /// pixel depends on it. No allocation.
    void render(const float* rgb, const float* hostYxy, float* yxy, qint64 count, Isa isa = Kernels::best()) const;

private:
    // Linear RGB to the sRGB-decoded display RGB, count pixels.
    void scalarPixels(const float* rgb, float* out, qint64 count) const;
#ifdef GM_X86
    GM_AVX2 void avx2Punchy(__m256 (&s)[3]) const;
    GM_AVX2 void avx2Golden(__m256 (&s)[3]) const;
    GM_AVX2 void avx2Mixed(const __m256 (&s)[3], __m256 (&mixed)[3]) const;
    GM_AVX2 void avx2Pixels(const float* rgb, float* out, qint64 count) const;
#endif

    double exposure;
    Look look;
    // The look's saturation and the outset in one matrix: both are linear.
    float mix[3][3];
    float slope[3];
};

#endif
