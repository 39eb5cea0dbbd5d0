// SPDX-License-Identifier: BSD-3-Clause
#include "LinearRgb.h"

#include <Bt709.h>
#include <YxyToRgb.h>

namespace {

// Converts whole images on the scalar path and also the last pixels, fewer than eight, that
// avx2FromYxy leaves over.
void scalarFromYxy(const float* yxy, float* rgb, qint64 count)
{
    const YxyToRgb convert(Bt709::fromXyz);
    for (qint64 j = 0; j < count; ++j)
        convert.pixel(yxy + 3 * j, rgb + 3 * j);
}

void scalarToYxy(const float* rgb, float* yxy, qint64 count)
{
    const float(&m)[3][3] = Bt709::toXyz;
    for (qint64 j = 0; j < count; ++j) {
        // All three channels are read before anything is written, so rgb and yxy may be the same
        // buffer.
        const float r = rgb[3 * j], g = rgb[3 * j + 1], b = rgb[3 * j + 2];
        const float X = m[0][0] * r + m[0][1] * g + m[0][2] * b;
        const float Y = m[1][0] * r + m[1][1] * g + m[1][2] * b;
        const float Z = m[2][0] * r + m[2][1] * g + m[2][2] * b;
        const float s = X + Y + Z;
        // False for a NaN sum as well as for zero or a negative one; such a pixel becomes 0, 0, 0
        // instead of carrying the quotient. X = Y = Z = 1 gives s = 3 and the pixel 1, 1/3, 1/3.
        const bool valid = s > 0.0f;
        yxy[3 * j] = valid ? Y : 0.0f;
        yxy[3 * j + 1] = valid ? X / s : 0.0f;
        yxy[3 * j + 2] = valid ? Y / s : 0.0f;
    }
}

#ifdef GM_X86

#define GM_AVX2_INLINE GM_AVX2 __attribute__((always_inline)) inline

// Component c of eight pixels; the compiler's inserts cost less than the
// divisions they feed.
GM_AVX2_INLINE __m256 avx2Component(const float* p, int c)
{
    // With c at most 2 the last float read is number 23, the end of the eighth pixel.
    p += c;
    return _mm256_setr_ps(p[0], p[3], p[6], p[9], p[12], p[15], p[18], p[21]);
}

GM_AVX2_INLINE void avx2Store(float* p, __m256 a, __m256 b, __m256 c)
{
    // AVX2 has no scattered store, so the lanes go through an aligned buffer and are interleaved
    // from there; p itself needs no 32-byte alignment.
    alignas(32) float o[3][8];
    _mm256_store_ps(o[0], a);
    _mm256_store_ps(o[1], b);
    _mm256_store_ps(o[2], c);
    for (int l = 0; l < 8; ++l) {
        p[3 * l] = o[0][l];
        p[3 * l + 1] = o[1][l];
        p[3 * l + 2] = o[2][l];
    }
}

// One matrix row times eight pixels, summed as (m0 r + m1 g) + m2 b, the order in which
// scalarToYxy adds. Another grouping could round differently from the scalar path.
GM_AVX2_INLINE __m256 avx2Row(const float* m, __m256 r, __m256 g, __m256 b)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(m[0]), r), _mm256_mul_ps(_mm256_set1_ps(m[1]), g)),
                         _mm256_mul_ps(_mm256_set1_ps(m[2]), b));
}

GM_AVX2 void avx2FromYxy(const float* yxy, float* rgb, qint64 count)
{
    const YxyToRgb convert(Bt709::fromXyz);
    qint64 j = 0;
    // Runs only while eight whole pixels remain: of 19 pixels, 16 are done here and 3 by the
    // scalar call below.
    for (; j + 8 <= count; j += 8) {
        const float* p = yxy + 3 * j;
        __m256 r, g, b;
        convert.eight(avx2Component(p, 0), avx2Component(p, 1), avx2Component(p, 2), r, g, b);
        avx2Store(rgb + 3 * j, r, g, b);
    }
    scalarFromYxy(yxy + 3 * j, rgb + 3 * j, count - j);
}

GM_AVX2 void avx2ToYxy(const float* rgb, float* yxy, qint64 count)
{
    const float(&m)[3][3] = Bt709::toXyz;
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const float* p = rgb + 3 * j;
        const __m256 r = avx2Component(p, 0), g = avx2Component(p, 1), b = avx2Component(p, 2);
        const __m256 X = avx2Row(m[0], r, g, b);
        const __m256 Y = avx2Row(m[1], r, g, b);
        const __m256 Z = avx2Row(m[2], r, g, b);
        const __m256 s = _mm256_add_ps(_mm256_add_ps(X, Y), Z);
        // The ordered comparison is false for NaN, as in the scalar test. The division is done in
        // all lanes, and the mask then clears the quotients of those whose sum is not above 0.
        const __m256 valid = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GT_OQ);
        avx2Store(yxy + 3 * j, _mm256_and_ps(valid, Y), _mm256_and_ps(valid, _mm256_div_ps(X, s)),
                  _mm256_and_ps(valid, _mm256_div_ps(Y, s)));
    }
    scalarToYxy(rgb + 3 * j, yxy + 3 * j, count - j);
}

#endif

}

void LinearRgb::fromYxy(const float* yxy, float* rgb, qint64 count, Isa isa)
{
#ifdef GM_X86
    // Branches on what resolve returns, not on the requested isa itself.
    if (Kernels::resolve(isa) == Isa::Avx2)
        return avx2FromYxy(yxy, rgb, count);
#endif
    (void)isa;
    scalarFromYxy(yxy, rgb, count);
}

void LinearRgb::toYxy(const float* rgb, float* yxy, qint64 count, Isa isa)
{
#ifdef GM_X86
    if (Kernels::resolve(isa) == Isa::Avx2)
        return avx2ToYxy(rgb, yxy, count);
#endif
    (void)isa;
    scalarToYxy(rgb, yxy, count);
}
