// SPDX-License-Identifier: BSD-3-Clause
#include "PhotoreceptorResponseInternal.h"

#include <Bt709.h>
#include <LinearRgb.h>
#include <YxyToRgb.h>

// The response pass on AVX2: eight pixels a step, taken as three vectors of
// eight consecutive channels, so that the pixels need no reordering; each
// lane repeats the scalar path's operations.

#ifdef GM_X86

#define GM_AVX2_INLINE GM_AVX2 __attribute__((always_inline)) inline

namespace PhotoreceptorPass {

namespace {

// Converts Yxy to RGB and computes the responses eight pixels at a time, as 24 interleaved floats
// in three vectors. linearRgbAvx2 gathers each component into pixel order for the conversion and
// scatters it back, whereas respondAvx2 keeps the interleaved order and spreads each pixel's Y
// over its three channels. Both finish the last n mod 8 pixels with scalar code. The helpers
// mirror positive and response, and their order of operations must match for the bits to agree.
GM_AVX2_INLINE __m256 positiveOf(__m256 v)
{
    const __m256 inside =
        _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ),
                      _mm256_cmp_ps(v, _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ));
    return _mm256_and_ps(v, inside);
}

GM_AVX2_INLINE __m256 select(__m256 mask, __m256 yes, __m256 no)
{
    return _mm256_blendv_ps(no, yes, mask);
}

// response() on eight channels, Y their pixels' luminances as stored.
GM_AVX2_INLINE __m256 response8(__m256 C, __m256 luminance, __m256 global, const Response& r)
{
    const __m256 Cp = positiveOf(C);
    const __m256 Ia = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(r.pixelChannel), Cp),
                                                  _mm256_mul_ps(_mm256_set1_ps(r.pixelLuminance), luminance)),
                                    global);
    const __m256 zero = _mm256_setzero_ps();
    // Both sides are computed for every lane, so the logarithm of an Ia of 0 is taken too and then
    // dropped by the mask.
    const __m256 adapted =
        select(_mm256_cmp_ps(Ia, zero, _CMP_GT_OQ), _mm256_mul_ps(_mm256_set1_ps(r.m), FastMath::avx2Log2(Ia)),
               _mm256_set1_ps(noAdaptation));
    // Same grouping as the scalar sum; adding in another order could round differently and change
    // the bits.
    const __m256 z = _mm256_add_ps(_mm256_sub_ps(adapted, FastMath::avx2Log2(Cp)), _mm256_set1_ps(r.log2fm));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 V = _mm256_div_ps(one, _mm256_add_ps(one, FastMath::avx2Exp2(z)));
    // Clears lanes without a positive finite channel to 0, whatever the logarithm of 0 put into V.
    return _mm256_and_ps(V, _mm256_cmp_ps(Cp, zero, _CMP_GT_OQ));
}

GM_AVX2_INLINE __m256 lanes(float a, float b, float c)
{
    return _mm256_setr_ps(a, b, c, a, b, c, a, b);
}

}

GM_AVX2 void linearRgbAvx2(const float* yxy, float* rgb, qint64 n)
{
    // Lane l of the three vectors of eight pixels holds component (8 k + l)
    // mod 3; blending takes each component's lanes from all three, and a
    // permutation puts them in pixel order (and back for the result).
    const __m256i order = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    // orderX and backG undo each other, while order and orderY are their own inverses and serve
    // both ways.
    const __m256i orderX = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    const __m256i orderY = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
    const __m256i backG = _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2);
    const YxyToRgb convert(Bt709::fromXyz);
    const qint64 whole = n / 8 * 8;
    for (qint64 j = 0; j < whole; j += 8) {
        const float* p = yxy + 3 * j;
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8), c = _mm256_loadu_ps(p + 16);
        // Y sits at every third float from 0 to 21: lanes 0, 3, 6 of a, lanes 1, 4, 7 of b (0x92)
        // and lanes 2, 5 of c (0x24). The blend holds pixels 0, 3, 6, 1, 4, 7, 2, 5, which order
        // sorts.
        const __m256 Y = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24), order);
        const __m256 x = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49), orderX);
        const __m256 y = _mm256_permutevar8x32_ps(_mm256_blend_ps(_mm256_blend_ps(a, b, 0x49), c, 0x92), orderY);
        __m256 r, g, bl;
        convert.eight(Y, x, y, r, g, bl);
        const __m256 rs = _mm256_permutevar8x32_ps(r, order);
        const __m256 gs = _mm256_permutevar8x32_ps(g, backG);
        const __m256 bs = _mm256_permutevar8x32_ps(bl, orderY);
        float* q = rgb + 3 * j;
        _mm256_storeu_ps(q, _mm256_blend_ps(_mm256_blend_ps(rs, gs, 0x92), bs, 0x24));
        _mm256_storeu_ps(q + 8, _mm256_blend_ps(_mm256_blend_ps(rs, gs, 0x24), bs, 0x49));
        _mm256_storeu_ps(q + 16, _mm256_blend_ps(_mm256_blend_ps(rs, gs, 0x49), bs, 0x92));
    }
    LinearRgb::fromYxy(yxy + 3 * whole, rgb + 3 * whole, n - whole);
}

GM_AVX2 void respondAvx2(const float* yxy, const float* rgb, float* out, qint64 n, const Response& r, Range& range)
{
    // The channel of lane l of vector k is (8 k + l) mod 3.
    const __m256 global[3] = { lanes(r.global[0], r.global[1], r.global[2]),
                               lanes(r.global[2], r.global[0], r.global[1]),
                               lanes(r.global[1], r.global[2], r.global[0]) };
    // Component 0 of each lane's pixel, from the three vectors of Yxy.
    const __m256i first = _mm256_setr_epi32(0, 0, 0, 3, 3, 3, 6, 6);
    // Floats 8 to 15 belong to pixels 2, 3, 3, 3, 4, 4, 4, 5; pixel 2's Y is still in lane 6 of a,
    // so mask 0xfe takes lane 0 from a and the rest from b.
    const __m256i second = _mm256_setr_epi32(6, 1, 1, 1, 4, 4, 4, 7);
    const __m256i third = _mm256_setr_epi32(7, 7, 2, 2, 2, 5, 5, 5);
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 low = _mm256_set1_ps(range.low), high = _mm256_set1_ps(range.high);
    const qint64 whole = n / 8 * 8;
    for (qint64 j = 0; j < whole; j += 8) {
        const float* p = yxy + 3 * j;
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8), c = _mm256_loadu_ps(p + 16);
        const __m256 Y[3] = {
            _mm256_permutevar8x32_ps(a, first),
            _mm256_blend_ps(_mm256_permutevar8x32_ps(a, second), _mm256_permutevar8x32_ps(b, second), 0xfe),
            _mm256_blend_ps(_mm256_permutevar8x32_ps(b, third), _mm256_permutevar8x32_ps(c, third), 0xfc),
        };
        for (int k = 0; k < 3; ++k) {
            const __m256 V = response8(_mm256_loadu_ps(rgb + 3 * j + 8 * k), positiveOf(Y[k]), global[k], r);
            _mm256_storeu_ps(out + 3 * j + 8 * k, V);
            // Tests the stored Y, not its positive part: a negative finite Y adapts as 0 yet still
            // counts, as in the scalar path. With the sign bit cleared one comparison rejects both
            // infinities, and NaN fails it too.
            const __m256 counted = _mm256_cmp_ps(_mm256_and_ps(Y[k], magnitude), infinity, _CMP_LT_OQ);
            // Uncounted lanes become the infinity that cannot move the bound.
            low = _mm256_min_ps(low, select(counted, V, infinity));
            high = _mm256_max_ps(high, select(counted, V, _mm256_sub_ps(_mm256_setzero_ps(), infinity)));
        }
    }
    float lows[8], highs[8];
    _mm256_storeu_ps(lows, low);
    _mm256_storeu_ps(highs, high);
    for (int l = 0; l < 8; ++l) {
        range.low = lows[l] < range.low ? lows[l] : range.low;
        range.high = highs[l] > range.high ? highs[l] : range.high;
    }
    // For n = 21, whole is 16 and the last 5 pixels take the scalar path, widening the same range.
    respondScalar(yxy + 3 * whole, rgb + 3 * whole, out + 3 * whole, n - whole, r, range);
}

}

#endif
