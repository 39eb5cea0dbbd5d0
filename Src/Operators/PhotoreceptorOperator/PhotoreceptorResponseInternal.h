// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PHOTORECEPTORRESPONSEINTERNAL_H
#define GM_PHOTORECEPTORRESPONSEINTERNAL_H

// What the paths of the response pass share: its constants, and the scalar
// arithmetic every vector path repeats lane by lane, operation for
// operation, so that each gives the scalar path's bits.

#include <CpuFeatures.h>

#include <QtGlobal>

#include <cfloat>
#include <cstdint>
#include <cstring>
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

// log2(x) = e + log2(s), s in [sqrt(1/2), sqrt(2)), by the series of
// 2 atanh(t) / ln 2 in t = (s - 1) / (s + 1), |t| < 0.172, to t^9: the
// rest is below 1e-9.
constexpr float log2C1 = 2.88539008f;
constexpr float log2C3 = 0.961796694f;
constexpr float log2C5 = 0.577078016f;
constexpr float log2C7 = 0.412198583f;
constexpr float log2C9 = 0.320598898f;
constexpr float sqrt2 = 1.41421356f;
constexpr float subnormalScale = 16777216.0f; // 2^24

// 2^f for f in [-1/2, 1/2] by its Taylor series to f^7: the rest is below
// 6e-9.
constexpr float exp2C1 = 0.693147181f;
constexpr float exp2C2 = 0.240226507f;
constexpr float exp2C3 = 0.0555041087f;
constexpr float exp2C4 = 0.00961812911f;
constexpr float exp2C5 = 0.00133335581f;
constexpr float exp2C6 = 0.000154035304f;
constexpr float exp2C7 = 1.52527338e-05f;
// Beyond +-126 the response is 0 or 1 to far below a float's precision.
constexpr float exponentLimit = 126.0f;
// Adding it rounds z, |z| <= 126, to the nearest integer, the same way on
// every path.
constexpr float roundingMagic = 12582912.0f; // 1.5 * 2^23
// z of a pixel with Ia = 0: below the limit, so V = 1.
constexpr float noAdaptation = -1000.0f;

inline std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline float floatOf(std::uint32_t b)
{
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

/// log2(x) for finite x >= 0, subnormals included; -151 for 0.
inline float log2Of(float x)
{
    const bool subnormal = x < FLT_MIN;
    const std::uint32_t bits = bitsOf(subnormal ? x * subnormalScale : x);
    float s = floatOf((bits & 0x007fffffu) | 0x3f800000u);
    std::int32_t e = std::int32_t(bits >> 23) - (subnormal ? 127 + 24 : 127);
    const bool upper = s > sqrt2;
    s = upper ? s * 0.5f : s;
    e = upper ? e + 1 : e;
    const float t = (s - 1.0f) / (s + 1.0f);
    const float t2 = t * t;
    return float(e) + t * (log2C1 + t2 * (log2C3 + t2 * (log2C5 + t2 * (log2C7 + t2 * log2C9))));
}

/// 2^z for z clamped to [-126, 126].
inline float exp2Of(float z)
{
    z = z < exponentLimit ? z : exponentLimit;
    z = z > -exponentLimit ? z : -exponentLimit;
    const float rounded = z + roundingMagic;
    const float n = rounded - roundingMagic;
    const float f = z - n;
    const std::int32_t power = std::int32_t(bitsOf(rounded)) - std::int32_t(bitsOf(roundingMagic));
    const float p =
        1.0f + f * (exp2C1 + f * (exp2C2 + f * (exp2C3 + f * (exp2C4 + f * (exp2C5 + f * (exp2C6 + f * exp2C7))))));
    return p * floatOf(std::uint32_t(power + 127) << 23);
}

inline float positive(float v)
{
    return v > 0.0f && v < std::numeric_limits<float>::infinity() ? v : 0.0f;
}

/// The response of one channel C whose pixel's Y+ is luminance.
inline float response(float C, float luminance, float global, const Response& r)
{
    const float Cp = positive(C);
    const float Ia = r.pixelChannel * Cp + r.pixelLuminance * luminance + global;
    const float adapted = Ia > 0.0f ? r.m * log2Of(Ia) : noAdaptation;
    const float z = adapted - log2Of(Cp) + r.log2fm;
    return Cp > 0.0f ? 1.0f / (1.0f + exp2Of(z)) : 0.0f;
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
