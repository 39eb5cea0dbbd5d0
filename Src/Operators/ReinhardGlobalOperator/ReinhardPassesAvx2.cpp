// SPDX-License-Identifier: BSD-3-Clause
#include "ReinhardPassesInternal.h"

// The passes on AVX2: eight pixels a step.

#ifdef GM_X86

// The helpers are inlined into the loops whatever the compiler's estimate.
#define GM_AVX2_INLINE GM_AVX2 __attribute__((always_inline)) inline

namespace ReinhardPasses {

namespace {

// AVX2: eight pixels as two 128-bit halves of four pixels each, so that the
// in-lane shuffles of the SSE2 path serve unchanged.
GM_AVX2_INLINE __m256 avx2Load(const float* p)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 12), 1);
}

// Component 0 of pixels 0-3 in the low half, of pixels 4-7 in the high half.
GM_AVX2_INLINE __m256 avx2Luminances(const float* p)
{
    const __m256 a = avx2Load(p);
    const __m256 b = avx2Load(p + 4);
    const __m256 c = avx2Load(p + 8);
    const __m256 t = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
    return _mm256_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 3, 0));
}

GM_AVX2_INLINE void avx2StoreLuminances(float* p, __m128 low, __m128 high)
{
    sse2StoreLuminances(p, low);
    sse2StoreLuminances(p + 12, high);
}

GM_AVX2_INLINE __m256 avx2Clamped(__m256 Y)
{
    const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(Y, _mm256_setzero_ps(), _CMP_GT_OQ),
                                        _mm256_cmp_ps(Y, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
    return _mm256_and_ps(finite, Y);
}

GM_AVX2_INLINE __m256d avx2Renormalise(__m256d p, __m256i& biasedExponents)
{
    const __m256i bits = _mm256_castpd_si256(p);
    biasedExponents = _mm256_add_epi64(biasedExponents, _mm256_srli_epi64(bits, 52));
    const __m256i mantissa = _mm256_and_si256(bits, _mm256_set1_epi64x(qint64(mantissaBits)));
    return _mm256_castsi256_pd(_mm256_or_si256(mantissa, _mm256_set1_epi64x(qint64(oneBits))));
}

// The product of lum + delta over the eight pixels in l, in four lanes.
GM_AVX2_INLINE __m256d avx2Factors(__m256 l)
{
    const __m256d d = _mm256_set1_pd(delta);
    const __m256d low = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(l)), d);
    const __m256d high = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(l, 1)), d);
    return _mm256_mul_pd(low, high);
}

template <Curve curve>
GM_AVX2_INLINE __m256d avx2Curve(__m256d L, __m256d w2)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d denominator = _mm256_add_pd(one, L);
    if constexpr (curve == Curve::Plain) {
        return _mm256_div_pd(L, denominator);
    } else if constexpr (curve == Curve::BurnOut) {
        return _mm256_div_pd(_mm256_mul_pd(L, _mm256_add_pd(one, _mm256_div_pd(L, w2))), denominator);
    } else {
        const __m256d positive = _mm256_cmp_pd(L, _mm256_setzero_pd(), _CMP_GT_OQ);
        return _mm256_blendv_pd(_mm256_div_pd(L, denominator), one, positive);
    }
}

template <Curve curve>
GM_AVX2_INLINE __m128 avx2Map(__m128 Y, __m256d key, __m256d avLum, __m256d w2)
{
    const __m256d L = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_mul_pd(key, _mm256_cvtps_pd(Y)), avLum)));
    return _mm256_cvtpd_ps(avx2Curve<curve>(L, w2));
}

}

// Two chains of four lanes, eight pixels each per step.
GM_AVX2 Product avx2Statistics(const float* Ys, qint64 count)
{
    __m256d p0 = _mm256_set1_pd(1.0);
    __m256d p1 = _mm256_set1_pd(1.0);
    __m256i exponents = _mm256_setzero_si256();
    __m256 lumMax = _mm256_setzero_ps();
    qint64 j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m256 l0 = avx2Clamped(avx2Luminances(Ys + 3 * j));
        const __m256 l1 = avx2Clamped(avx2Luminances(Ys + 3 * j + 24));
        lumMax = _mm256_max_ps(lumMax, _mm256_max_ps(l0, l1));
        p0 = avx2Renormalise(_mm256_mul_pd(p0, avx2Factors(l0)), exponents);
        p1 = avx2Renormalise(_mm256_mul_pd(p1, avx2Factors(l1)), exponents);
    }
    Product product;
    // The two chains fold into four lanes; their mantissas' product lies in
    // [1, 4) and needs no renormalising.
    qint64 e[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(e), exponents);
    product.biasedExponents = e[0] + e[1] + e[2] + e[3];
    product.steps = j / 2;
    _mm256_storeu_pd(product.mantissa, _mm256_mul_pd(p0, p1));
    float m[8];
    _mm256_storeu_ps(m, lumMax);
    for (float v : m)
        product.lumMax = v > product.lumMax ? v : product.lumMax;
    addTail(product, Ys + 3 * j, count - j);
    return product;
}

template <Curve curve>
GM_AVX2 void avx2ToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    const __m256d k = _mm256_set1_pd(key);
    const __m256d a = _mm256_set1_pd(avLum);
    const __m256d w = _mm256_set1_pd(w2);
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 Y = avx2Luminances(in + 3 * j);
        const __m128 low = avx2Map<curve>(_mm256_castps256_ps128(Y), k, a, w);
        const __m128 high = avx2Map<curve>(_mm256_extractf128_ps(Y, 1), k, a, w);
        avx2StoreLuminances(out + 3 * j, low, high);
    }
    scalarToneMap<curve>(in + 3 * j, out + 3 * j, count - j, key, avLum, w2);
}

template void avx2ToneMap<Curve::Plain>(const float*, float*, qint64, double, double, double);
template void avx2ToneMap<Curve::BurnOut>(const float*, float*, qint64, double, double, double);
template void avx2ToneMap<Curve::BurnOutWhite0>(const float*, float*, qint64, double, double, double);

}

#endif
