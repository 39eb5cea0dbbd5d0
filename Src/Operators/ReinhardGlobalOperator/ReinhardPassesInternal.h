// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_REINHARDPASSESINTERNAL_H
#define GM_REINHARDPASSESINTERNAL_H

// What the passes' files, one for each instruction set, share: the pieces
// of the scalar reference that the vector paths finish their tails with,
// and every path's entry points.

#include "ReinhardPasses.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ReinhardPasses {

constexpr double delta = 0.0001;
constexpr std::uint64_t mantissaBits = 0x000FFFFFFFFFFFFFull;
constexpr std::uint64_t oneBits = 0x3FF0000000000000ull; // 1.0: exponent at its bias
constexpr int exponentBias = 1023;
constexpr double ln2 = 0.693147180559945309417232121458176568;

// Negative, NaN and infinite luminances count as 0, so that one such pixel
// spoils only its own output.
inline double clampedLuminance(float y)
{
    return (y > 0.0f && y <= FLT_MAX) ? double(y) : 0.0;
}

// The statistics do not take one logarithm per pixel: they multiply the
// values lum + delta together in double lanes and take one logarithm per
// lane at the end. After every step the product's exponent goes into an
// integer sum and its mantissa is put back into [1, 2); a step multiplies by
// two values in [1e-4, 2^128], so the product never overflows or underflows,
// and ln(product) = ln(mantissa) + (exponent sum) * ln 2 carries only the
// rounding of the multiplications, about 1e-16 relative per pixel.
struct Product
{
    double mantissa[4] = { 1.0, 1.0, 1.0, 1.0 };
    qint64 biasedExponents = 0; // summed over every step of every lane
    qint64 steps = 0; // renormalisations, summed over the lanes
    double tailSum = 0.0; // plain logarithms of the pixels left over
    float lumMax = 0.0f;

    double logSum() const
    {
        double sum = 0.0;
        for (double m : mantissa)
            sum += std::log(m);
        const double exponent = double(biasedExponents - steps * exponentBias);
        return sum + exponent * ln2 + tailSum;
    }
};

// The pixels a vector loop leaves over, with one plain logarithm each.
inline void addTail(Product& product, const float* Ys, qint64 count)
{
    for (qint64 j = 0; j < count; ++j) {
        const double lum = clampedLuminance(Ys[3 * j]);
        product.tailSum += std::log(lum + delta);
        const float l = float(lum);
        product.lumMax = l > product.lumMax ? l : product.lumMax;
    }
}

enum class Curve { Plain, BurnOut, BurnOutWhite0 };

// L is a float; the curve is evaluated in double from it.
template <Curve curve>
inline double scalarCurve(double L, double w2)
{
    if constexpr (curve == Curve::Plain)
        return L / (1.0 + L);
    else if constexpr (curve == Curve::BurnOut)
        return L * (1.0 + L / w2) / (1.0 + L);
    else
        return L > 0.0 ? 1.0 : L / (1.0 + L);
}

template <Curve curve>
inline void scalarToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    for (qint64 j = 0; j < count; ++j) {
        const float L = float(key * in[3 * j] / avLum);
        out[3 * j] = float(scalarCurve<curve>(double(L), w2));
    }
}

#ifdef GM_X86
// The vector paths. Each reads component 0 of count pixels of three floats
// from Ys or in, and writes component 0 of out. They do the scalar path's
// IEEE operations in the same order, lane by lane, so the tone map gives the
// same bits on every path.
Product sse2Statistics(const float* Ys, qint64 count);
template <Curve curve>
void sse2ToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2);

GM_AVX2 Product avx2Statistics(const float* Ys, qint64 count);
template <Curve curve>
GM_AVX2 void avx2ToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2);

// Writes r0..r3 into component 0 of the four pixels at p. Single stores
// cost less than loading, blending and storing the pixels whole.
inline void sse2StoreLuminances(float* p, __m128 r)
{
    _mm_store_ss(p, r);
    _mm_store_ss(p + 3, _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(p + 6, _mm_movehl_ps(r, r));
    _mm_store_ss(p + 9, _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3)));
}
#endif

}

#endif
