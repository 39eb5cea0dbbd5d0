// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PHOTORECEPTORRESPONSEINTERNAL_H
#define GM_PHOTORECEPTORRESPONSEINTERNAL_H

// What the paths of the response pass share: its constants, and the scalar
// arithmetic every vector path repeats lane by lane, operation for
// operation, so that each gives the scalar path's bits.

#include <CpuFeatures.h>
#include <FastMath.h>

#include <QtGlobal>

#include <limits>

namespace PhotoreceptorPass {

/// What the response needs, in the precision it runs in:
/// V = C+ / (C+ + (f' Ia)^m) = 1 / (1 + 2^z) with
/// z = m log2(Ia) - log2(C+) + log2(f'^m), which neither overflows nor
/// underflows before the quotient does, whatever the scale of the image.
struct Response
{
    float m;
    float log2fm;
    // Ia = a c C+ + a (1 - c) Y+ + (1 - a) (c Cav + (1 - c) Lav).
    float pixelChannel;
    float pixelLuminance;
    float global[3];
};

/// The responses' range over the pixels with a finite Y.
struct Range
{
    float low = std::numeric_limits<float>::infinity();
    float high = -std::numeric_limits<float>::infinity();
};

// z of a pixel with Ia = 0: below exp2's floor of -126, so V = 1.
constexpr float noAdaptation = -1000.0f;

inline float positive(float v)
{
    return v > 0.0f && v < std::numeric_limits<float>::infinity() ? v : 0.0f;
}

/// The response of one channel C whose pixel's Y+ is luminance.
inline float response(float C, float luminance, float global, const Response& r)
{
    const float Cp = positive(C);
    const float Ia = r.pixelChannel * Cp + r.pixelLuminance * luminance + global;
    const float adapted = Ia > 0.0f ? r.m * FastMath::log2(Ia) : noAdaptation;
    const float z = adapted - FastMath::log2(Cp) + r.log2fm;
    // Beyond exp2's clamp of z to [-126, 127] V is 0 or 1 to far below a
    // float's precision.
    return Cp > 0.0f ? 1.0f / (1.0f + FastMath::exp2(z)) : 0.0f;
}

/// The responses V of n pixels into out, widening range by those of pixels
/// with a finite Y.
void respondScalar(const float* yxy, const float* rgb, float* out, qint64 n, const Response& r, Range& range);
#ifdef GM_X86
void respondAvx2(const float* yxy, const float* rgb, float* out, qint64 n, const Response& r, Range& range);
/// LinearRgb::fromYxy's bits, eight pixels a step.
void linearRgbAvx2(const float* yxy, float* rgb, qint64 n);
#endif

}

#endif
