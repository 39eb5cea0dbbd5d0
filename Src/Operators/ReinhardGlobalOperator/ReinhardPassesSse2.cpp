// SPDX-License-Identifier: BSD-3-Clause
#include "ReinhardPassesInternal.h"

// The passes on SSE2, the x86-64 baseline: four pixels a step.

#ifdef GM_X86

namespace ReinhardPasses {

namespace {

// Component 0 of four pixels from the 12 floats a, b, c that hold them.
inline __m128 sse2Luminances(__m128 a, __m128 b, __m128 c)
{
    // The floats at 0, 3, 6 and 9 are wanted. t takes 6, 6 from b and 9, 9 from c; the second
    // shuffle joins 0 and 3 from a with one of each.
    const __m128 t = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));
    return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 3, 0));
}

// A bitwise blend, as SSE2 has no blend instruction. Each lane of the mask must be all ones or all
// zeros.
inline __m128d selectBits(__m128d mask, __m128d ifSet, __m128d ifClear)
{
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}

// clampedLuminance on four lanes: NaN fails both comparisons, infinity the second and negatives
// the first, and a cleared mask leaves +0.
inline __m128 sse2Clamped(__m128 Y)
{
    const __m128 finite = _mm_and_ps(_mm_cmpgt_ps(Y, _mm_setzero_ps()), _mm_cmple_ps(Y, _mm_set1_ps(FLT_MAX)));
    return _mm_and_ps(finite, Y);
}

// renormalise on two lanes, each adding to its own 64-bit sum. p must be positive, or the sign bit
// would be counted with the exponent.
inline __m128d sse2Renormalise(__m128d p, __m128i& biasedExponents)
{
    const __m128i bits = _mm_castpd_si128(p);
    biasedExponents = _mm_add_epi64(biasedExponents, _mm_srli_epi64(bits, 52));
    const __m128i mantissa = _mm_and_si128(bits, _mm_set1_epi64x(qint64(mantissaBits)));
    return _mm_castsi128_pd(_mm_or_si128(mantissa, _mm_set1_epi64x(qint64(oneBits))));
}

// The operations keep the order of scalarCurve. Multiplying by 1 / w2 instead of dividing would
// round differently and break the equality of the paths.
template <Curve curve>
inline __m128d sse2Curve(__m128d L, __m128d w2)
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d denominator = _mm_add_pd(one, L);
    if constexpr (curve == Curve::Plain) {
        return _mm_div_pd(L, denominator);
    } else if constexpr (curve == Curve::BurnOut) {
        return _mm_div_pd(_mm_mul_pd(L, _mm_add_pd(one, _mm_div_pd(L, w2))), denominator);
    } else {
        // A NaN L compares false and so takes the quotient, which stays NaN as in scalarCurve.
        const __m128d positive = _mm_cmpgt_pd(L, _mm_setzero_pd());
        return selectBits(positive, one, _mm_div_pd(L, denominator));
    }
}

// Two luminances from the low half of Y, as in scalarToneMap.
template <Curve curve>
inline __m128 sse2Map(__m128 Y, __m128d key, __m128d avLum, __m128d w2)
{
    // The trip through float is needed: the scalar path rounds L to float before the curve, and
    // skipping it would change the result's bits.
    const __m128d L = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(key, _mm_cvtps_pd(Y)), avLum)));
    return _mm_cvtpd_ps(sse2Curve<curve>(L, w2));
}

}

// Two chains of two lanes, four pixels each per step.
Product sse2Statistics(const float* Ys, qint64 count)
{
    const __m128d d = _mm_set1_pd(delta);
    __m128d p0 = _mm_set1_pd(1.0);
    __m128d p1 = _mm_set1_pd(1.0);
    __m128i exponents = _mm_setzero_si128();
    __m128 lumMax = _mm_setzero_ps();
    qint64 j = 0;
    // The six loads cover exactly the 24 floats of eight pixels, so nothing past the last pixel is
    // read.
    for (; j + 8 <= count; j += 8) {
        const float* p = Ys + 3 * j;
        const __m128 l0 = sse2Clamped(sse2Luminances(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8)));
        const __m128 l1 = sse2Clamped(sse2Luminances(_mm_loadu_ps(p + 12), _mm_loadu_ps(p + 16), _mm_loadu_ps(p + 20)));
        lumMax = _mm_max_ps(lumMax, _mm_max_ps(l0, l1));
        // Pixel 0 is paired with 2 and pixel 1 with 3, not with its neighbour as in
        // scalarStatistics, so the last bits of the logarithm sum may differ between the paths.
        const __m128d v0 =
            _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(l0), d), _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(l0, l0)), d));
        const __m128d v1 =
            _mm_mul_pd(_mm_add_pd(_mm_cvtps_pd(l1), d), _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(l1, l1)), d));
        p0 = sse2Renormalise(_mm_mul_pd(p0, v0), exponents);
        p1 = sse2Renormalise(_mm_mul_pd(p1, v1), exponents);
    }
    Product product;
    _mm_storeu_pd(product.mantissa, p0);
    _mm_storeu_pd(product.mantissa + 2, p1);
    qint64 e[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e), exponents);
    product.biasedExponents = e[0] + e[1];
    // Eight pixels cost four lane renormalisations, hence j / 2. For a count of 21, j ends at 16
    // with 8 steps, and logSum() takes off 8 biases; addTail gets the other 5 pixels.
    product.steps = j / 2;
    float m[4];
    _mm_storeu_ps(m, lumMax);
    for (float v : m)
        product.lumMax = v > product.lumMax ? v : product.lumMax;
    addTail(product, Ys + 3 * j, count - j);
    return product;
}

template <Curve curve>
void sse2ToneMap(const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    const __m128d k = _mm_set1_pd(key);
    const __m128d a = _mm_set1_pd(avLum);
    const __m128d w = _mm_set1_pd(w2);
    qint64 j = 0;
    for (; j + 4 <= count; j += 4) {
        const float* p = in + 3 * j;
        const __m128 Y = sse2Luminances(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8));
        // Each sse2Map returns two results in its low half; movelh puts them back in pixel order.
        const __m128 r = _mm_movelh_ps(sse2Map<curve>(Y, k, a, w), sse2Map<curve>(_mm_movehl_ps(Y, Y), k, a, w));
        sse2StoreLuminances(out + 3 * j, r);
    }
    // The last 0 to 3 pixels. As the scalar path gives the same bits, a pixel's result does not
    // depend on where a run is split.
    scalarToneMap<curve>(in + 3 * j, out + 3 * j, count - j, key, avLum, w2);
}

// The template's body is visible only here, so each curve that toneMapWith can ask for must be
// instantiated here, or the link fails.
template void sse2ToneMap<Curve::Plain>(const float*, float*, qint64, double, double, double);
template void sse2ToneMap<Curve::BurnOut>(const float*, float*, qint64, double, double, double);
template void sse2ToneMap<Curve::BurnOutWhite0>(const float*, float*, qint64, double, double, double);

}

#endif
