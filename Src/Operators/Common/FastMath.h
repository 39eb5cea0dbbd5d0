// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORS_FASTMATH_H
#define GM_OPERATORS_FASTMATH_H

// log2 and exp2 in float for the operators' per-pixel kernels, as a scalar
// reference and as eight AVX2 lanes that give its bits lane by lane: both
// do the same IEEE operations in the same order, and no FMA is used
// (CpuFeatures.h). Each is within 3 ulp of the exact value over its
// domain, about 2e-7 relative; std::log2 and std::pow in double cost five
// to ten times as much per pixel, and the branch-free lanes do not round
// differently on any machine.
//
// Other functions follow by constants: ln x = log2(x) ln 2, log10 x =
// log2(x) log10 2, x^y = exp2(y log2 x). Header-only so that the kernels
// inline them into their loops.

#include <CpuFeatures.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace FastMath {

constexpr float sqrt2 = 1.41421356f;
constexpr float twoOverLn2 = 2.88539008f; // 2 / ln 2
constexpr float twoTo23 = 8388608.0f;
// 1.5 * 2^23: adding it rounds a float of magnitude below 2^22 to an integer.
constexpr float roundingShift = 12582912.0f;
// 2^r = e^(r ln 2) by Taylor to degree 7 for r in [-0.5, 0.5]: the
// coefficients (ln 2)^n / n!, leaving less than 3e-9.
constexpr float exp2Coefficients[] = { 1.52527338e-5f, 1.54035304e-4f, 1.33335581e-3f, 9.61812911e-3f,
                                       5.55041087e-2f, 2.40226507e-1f, 6.93147181e-1f, 1.0f };

inline std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOf(std::uint32_t b)
{
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

/// log2 x = k + r for finite x >= 0, k an integer (as a float) and r in
/// [-0.5, 0.5]: for kernels that keep the sum in double. x = 0 gives k =
/// -150, r = 0; subnormals are exact. Negative, infinite and NaN x give
/// unspecified values: mask them.
inline void log2Parts(float x, float& k, float& r)
{
    // x = m 2^k with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(f), f = (m -
    // 1) / (m + 1), |f| < 0.1716, by its series to f^9.
    const bool subnormal = x < FLT_MIN;
    x = subnormal ? x * twoTo23 : x;
    const std::uint32_t bits = bitsOf(x);
    std::int32_t e = std::int32_t(bits >> 23) - (subnormal ? 150 : 127);
    float m = floatOf((bits & 0x007FFFFFu) | 0x3F800000u);
    const bool high = m > sqrt2;
    m = high ? 0.5f * m : m;
    e = high ? e + 1 : e;
    const float f = (m - 1.0f) / (m + 1.0f);
    const float f2 = f * f;
    const float series = 1.0f + f2 * (1.0f / 3 + f2 * (1.0f / 5 + f2 * (1.0f / 7 + f2 * (1.0f / 9))));
    k = float(e);
    r = (f * twoOverLn2) * series;
}

/// log2 x for finite x >= 0 (0 gives -150); see log2Parts.
inline float log2(float x)
{
    float k, r;
    log2Parts(x, k, r);
    return k + r;
}

/// 2^y for y in [-126, 127]; y below (NaN too) gives 2^-126, above 2^127.
inline float exp2(float y)
{
    y = y > -126.0f ? y : -126.0f;
    y = y < 127.0f ? y : 127.0f;
    const float shifted = y + roundingShift;
    const float k = shifted - roundingShift;
    const float r = y - k; // exact
    float p = exp2Coefficients[0];
    for (int i = 1; i < 8; ++i)
        p = p * r + exp2Coefficients[i];
    const std::int32_t ki = std::int32_t(bitsOf(shifted) - bitsOf(roundingShift));
    return p * floatOf(std::uint32_t(ki + 127) << 23);
}

#ifdef GM_X86

#define GM_FASTMATH_AVX2 GM_AVX2 __attribute__((always_inline)) inline

/// log2Parts on eight lanes.
GM_FASTMATH_AVX2 void avx2Log2Parts(__m256 x, __m256& k, __m256& r)
{
    const __m256 subnormal = _mm256_cmp_ps(x, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ);
    x = _mm256_blendv_ps(x, _mm256_mul_ps(x, _mm256_set1_ps(twoTo23)), subnormal);
    const __m256i bits = _mm256_castps_si256(x);
    const __m256i bias =
        _mm256_blendv_epi8(_mm256_set1_epi32(127), _mm256_set1_epi32(150), _mm256_castps_si256(subnormal));
    __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), bias);
    __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
    const __m256 high = _mm256_cmp_ps(m, _mm256_set1_ps(sqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_ps(m, _mm256_mul_ps(_mm256_set1_ps(0.5f), m), high);
    // The mask is -1 where high: subtracting it adds 1.
    e = _mm256_sub_epi32(e, _mm256_castps_si256(high));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 f = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one));
    const __m256 f2 = _mm256_mul_ps(f, f);
    __m256 s = _mm256_add_ps(_mm256_set1_ps(1.0f / 7), _mm256_mul_ps(f2, _mm256_set1_ps(1.0f / 9)));
    s = _mm256_add_ps(_mm256_set1_ps(1.0f / 5), _mm256_mul_ps(f2, s));
    s = _mm256_add_ps(_mm256_set1_ps(1.0f / 3), _mm256_mul_ps(f2, s));
    s = _mm256_add_ps(one, _mm256_mul_ps(f2, s));
    k = _mm256_cvtepi32_ps(e);
    r = _mm256_mul_ps(_mm256_mul_ps(f, _mm256_set1_ps(twoOverLn2)), s);
}

/// log2 on eight lanes.
GM_FASTMATH_AVX2 __m256 avx2Log2(__m256 x)
{
    __m256 k, r;
    avx2Log2Parts(x, k, r);
    return _mm256_add_ps(k, r);
}

/// exp2 on eight lanes.
GM_FASTMATH_AVX2 __m256 avx2Exp2(__m256 y)
{
    // max and min return their second operand for a NaN first one: NaN
    // becomes -126 as in the scalar reference.
    y = _mm256_max_ps(y, _mm256_set1_ps(-126.0f));
    y = _mm256_min_ps(y, _mm256_set1_ps(127.0f));
    const __m256 shift = _mm256_set1_ps(roundingShift);
    const __m256 shifted = _mm256_add_ps(y, shift);
    const __m256 k = _mm256_sub_ps(shifted, shift);
    const __m256 r = _mm256_sub_ps(y, k);
    __m256 p = _mm256_set1_ps(exp2Coefficients[0]);
    for (int i = 1; i < 8; ++i)
        p = _mm256_add_ps(_mm256_mul_ps(p, r), _mm256_set1_ps(exp2Coefficients[i]));
    const __m256i ki = _mm256_sub_epi32(_mm256_castps_si256(shifted), _mm256_castps_si256(shift));
    const __m256i scale = _mm256_slli_epi32(_mm256_add_epi32(ki, _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(scale));
}

#endif

}

#endif
