// SPDX-License-Identifier: BSD-3-Clause
#include "LdrYxyConversion.h"

namespace GMLoaders {

namespace {

// Converts pixels to Yxy, either from 32-bit words or from three float planes. For words, the
// requested instruction set is resolved first, then a loop over single pixels or one over eight at
// a time runs; the latter leaves its remainder to the former. Both round alike at each step, so
// where a row is split does not show in the result.
void scalar(const QRgb* src, Color* dst, std::size_t n)
{
    for (std::size_t x = 0; x < n; ++x)
        argbToYxy(src[x], dst[x]);
}

#ifdef GM_X86
// Row i of the matrix times (r, g, b), in the order of argbToYxy.
GM_AVX2 inline __m256 dot(const __m256 (&m)[3][3], int i, __m256 r, __m256 g, __m256 b)
{
    // Summed as (r + g) + b terms: float addition is not associative, so regrouping, or fusing a
    // multiply with an add, could change the last bit.
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[i][0], r), _mm256_mul_ps(m[i][1], g)),
                         _mm256_mul_ps(m[i][2], b));
}

GM_AVX2 void avx2(const QRgb* src, Color* dst, std::size_t n)
{
    __m256 m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            m[i][k] = _mm256_set1_ps(ldrToXyz[i][k]);
    const __m256i byte = _mm256_set1_epi32(0xff);
    const __m256 scale = _mm256_set1_ps(255.0f);
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        // A QRgb is 0xAARRGGBB: 0xff804020 gives 128, 64 and 32 here, each then divided by 255.
        const __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byte)), scale);
        const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byte)), scale);
        const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(p, byte)), scale);
        storeYxy8(dst + x, dot(m, 0, r, g, b), dot(m, 1, r, g, b), dot(m, 2, r, g, b));
    }
    // With n = 19 the loop converts 16 pixels and this the last 3.
    scalar(src + x, dst + x, n - x);
}
#endif

}

void argbPixelsToYxy(const QRgb* src, Color* dst, std::size_t n, Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return avx2(src, dst, n);
#endif
    default:
        return scalar(src, dst, n);
    }
}

void ldrPlanesToYxy(const float* r, const float* g, const float* b, Color* dst, std::size_t n)
{
    for (std::size_t x = 0; x < n; ++x)
        ldrRgbToYxy(r[x], g[x], b[x], dst[x]);
}

}
