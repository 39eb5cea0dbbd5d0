// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PIXELLANES_H
#define GM_PIXELLANES_H

#include <CpuFeatures.h>

/// Eight pixels of three interleaved floats (24 floats) into one AVX2
/// register per component, and back, for the hosts' row kernels. Each
/// 128-bit lane holds four pixels, twelve floats. Header-only.
namespace PixelLanes {

#ifdef GM_X86

/// p[0..23] to c0, c1, c2: component k of pixel j in lane j of ck.
GM_AVX2 inline void load8(const float* p, __m256& c0, __m256& c1, __m256& c2)
{
    const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(p + 12), 1);
    const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 4)), _mm_loadu_ps(p + 16), 1);
    const __m256 c = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p + 8)), _mm_loadu_ps(p + 20), 1);
    const __m256 bc = _mm256_shuffle_ps(b, c, _MM_SHUFFLE(2, 1, 3, 2));
    const __m256 ab = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 2, 1));
    c0 = _mm256_shuffle_ps(a, bc, _MM_SHUFFLE(2, 0, 3, 0));
    c1 = _mm256_shuffle_ps(ab, bc, _MM_SHUFFLE(3, 1, 2, 0));
    c2 = _mm256_shuffle_ps(ab, c, _MM_SHUFFLE(3, 0, 3, 1));
}

/// The inverse of load8: the 24 interleaved floats of c0, c1, c2, in order
/// in v0, v1, v2.
GM_AVX2 inline void interleave8(__m256 c0, __m256 c1, __m256 c2, __m256& v0, __m256& v1, __m256& v2)
{
    const __m256 rg = _mm256_shuffle_ps(c0, c1, _MM_SHUFFLE(2, 0, 2, 0)); // r0 r2 g0 g2
    const __m256 br = _mm256_shuffle_ps(c2, c0, _MM_SHUFFLE(3, 1, 2, 0)); // b0 b2 r1 r3
    const __m256 gb = _mm256_shuffle_ps(c1, c2, _MM_SHUFFLE(3, 1, 3, 1)); // g1 g3 b1 b3
    const __m256 a = _mm256_shuffle_ps(rg, br, _MM_SHUFFLE(2, 0, 2, 0)); // r0 g0 b0 r1
    const __m256 m = _mm256_shuffle_ps(gb, rg, _MM_SHUFFLE(3, 1, 2, 0)); // g1 b1 r2 g2
    const __m256 e = _mm256_shuffle_ps(br, gb, _MM_SHUFFLE(3, 1, 3, 1)); // b2 r3 g3 b3
    v0 = _mm256_permute2f128_ps(a, m, 0x20);
    v1 = _mm256_permute2f128_ps(e, a, 0x30);
    v2 = _mm256_permute2f128_ps(m, e, 0x31);
}

#endif

}

#endif
