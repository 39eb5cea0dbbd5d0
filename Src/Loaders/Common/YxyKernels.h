// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LOADERS_YXYKERNELS_H
#define GM_LOADERS_YXYKERNELS_H

// What both loaders share on their way to Yxy: their kernel family, and
// the last step from X, Y, Z to stored Yxy triples.

#include <Color.h>
#include <CpuFeatures.h>

#include <QtGlobal>

#include <cstddef>

namespace GMLoaders {

/// The instruction sets of both loaders' row kernels.
using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

/// Yxy of one pixel from its X, Y, Z, black unless X + Y + Z > 0.
inline void storeYxy(Color& dst, float X, float Y, float Z)
{
    const float s = (X + Y) + Z;
    if (s > 0.0f)
        dst.set(Y, X / s, Y / s);
    else
        dst.set(0.0f, 0.0f, 0.0f);
}

#ifdef GM_X86
/// storeYxy for eight pixels at once, the same operations in the same order,
/// written to dst[0..7] as interleaved triples.
GM_AVX2 inline void storeYxy8(Color* dst, __m256 X, __m256 Y, __m256 Z)
{
    const __m256 s = _mm256_add_ps(_mm256_add_ps(X, Y), Z);
    const __m256 positive = _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 a = _mm256_and_ps(positive, Y);
    const __m256 b = _mm256_and_ps(positive, _mm256_div_ps(X, s));
    const __m256 c = _mm256_and_ps(positive, _mm256_div_ps(Y, s));
    // Output float n = 8k + p is component n % 3 of pixel n / 3. Each of a,
    // b, c is permuted once so that its pixels sit where the three output
    // vectors want them, and each output blends the three.
    const __m256 pa = _mm256_permutevar8x32_ps(a, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
    const __m256 pb = _mm256_permutevar8x32_ps(b, _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
    const __m256 pc = _mm256_permutevar8x32_ps(c, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
    float* out = reinterpret_cast<float*>(dst);
    _mm256_storeu_ps(out, _mm256_blend_ps(_mm256_blend_ps(pa, pb, 0x92), pc, 0x24));
    _mm256_storeu_ps(out + 8, _mm256_blend_ps(_mm256_blend_ps(pa, pb, 0x24), pc, 0x49));
    _mm256_storeu_ps(out + 16, _mm256_blend_ps(_mm256_blend_ps(pa, pb, 0x49), pc, 0x92));
}
#endif

}

#endif
