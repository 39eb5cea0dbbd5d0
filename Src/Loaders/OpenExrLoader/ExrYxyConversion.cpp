/*
 * Turns half-float RGBA pixels into Yxy by multiplying each by a 4 x 4 matrix, dividing by w and
 * handing X, Y, Z to the shared store helpers. exrPixelsToYxy picks the loop; the vector loop
 * takes blocks of eight pixels and leaves the rest to the scalar one. Both must therefore round
 * alike, or a pixel's bits would depend on its place in the run.
 */
#include "ExrYxyConversion.h"

namespace GMLoaders {

namespace {

void baseline(const Imf::Rgba* src, Color* dst, std::size_t n, const Imath::M44f& M)
{
    // Writes through dst cannot change these locals, so M need not be reloaded for each pixel.
    const float m00 = M[0][0], m01 = M[0][1], m02 = M[0][2], m03 = M[0][3];
    const float m10 = M[1][0], m11 = M[1][1], m12 = M[1][2], m13 = M[1][3];
    const float m20 = M[2][0], m21 = M[2][1], m22 = M[2][2], m23 = M[2][3];
    const float m30 = M[3][0], m31 = M[3][1], m32 = M[3][2], m33 = M[3][3];
    for (std::size_t j = 0; j < n; ++j) {
        const float r = src[j].r;
        const float g = src[j].g;
        const float b = src[j].b;
        // w is 1 for finite channels and NaN for an infinite one, which
        // makes the pixel black.
        const float w = r * m03 + g * m13 + b * m23 + m33;
        const float X = (r * m00 + g * m10 + b * m20 + m30) / w;
        const float Y = (r * m01 + g * m11 + b * m21 + m31) / w;
        const float Z = (r * m02 + g * m12 + b * m22 + m32) / w;
        storeYxy(dst[j], X, Y, Z);
    }
}

#ifdef GM_LOADERS_X86
// Row vector times column k of M, in Imath's order of terms.
__attribute__((target("avx2"))) inline __m256 dot(__m256 r, __m256 g, __m256 b, const __m256 (&m)[4][4], int k)
{
    // Float addition is not associative: this grouping matches the scalar loop's left-to-right
    // sums, and a fused multiply-add would round differently.
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, m[0][k]), _mm256_mul_ps(g, m[1][k])), _mm256_mul_ps(b, m[2][k])),
        m[3][k]);
}

// The CPU must have AVX2 and F16C; nothing here checks for them.
__attribute__((target("avx2,f16c"))) void avx2(const Imf::Rgba* src, Color* dst, std::size_t n,
                                                const Imath::M44f& M)
{
    __m256 m[4][4];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            m[i][k] = _mm256_set1_ps(M[i][k]);
    // After the transposition below, lane 0 holds pixels 0, 2, 4, 6 and lane 1
    // pixels 1, 3, 5, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t j = 0;
    // For n = 19, blocks start at 0 and 8, and j ends at 16. Writing the test as j <= n - 8 would
    // wrap for n below 8.
    for (; j + 8 <= n; j += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(src + j);
        // Each load takes two pixels of four halves, one per lane, from an address that need not
        // be aligned.
        const __m256 v0 = _mm256_cvtph_ps(_mm_loadu_si128(p));
        const __m256 v1 = _mm256_cvtph_ps(_mm_loadu_si128(p + 1));
        const __m256 v2 = _mm256_cvtph_ps(_mm_loadu_si128(p + 2));
        const __m256 v3 = _mm256_cvtph_ps(_mm_loadu_si128(p + 3));
        // Lane 0 becomes r0 r2 g0 g2, lane 1 r1 r3 g1 g3.
        const __m256 rg01 = _mm256_unpacklo_ps(v0, v1);
        const __m256 ba01 = _mm256_unpackhi_ps(v0, v1);
        const __m256 rg23 = _mm256_unpacklo_ps(v2, v3);
        const __m256 ba23 = _mm256_unpackhi_ps(v2, v3);
        // The shuffle gives r0 r2 r4 r6 | r1 r3 r5 r7, which order restores to r0 to r7.
        const __m256 r = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(1, 0, 1, 0)), order);
        const __m256 g = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 2, 3, 2)), order);
        const __m256 b = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(1, 0, 1, 0)), order);
        const __m256 w = dot(r, g, b, m, 3);
        storeYxy8(dst + j, _mm256_div_ps(dot(r, g, b, m, 0), w), _mm256_div_ps(dot(r, g, b, m, 1), w),
                  _mm256_div_ps(dot(r, g, b, m, 2), w));
    }
    // Converts the last 0 to 7 pixels.
    baseline(src + j, dst + j, n - j, M);
}
#endif

}

void exrPixelsToYxy(const Imf::Rgba* src, Color* dst, std::size_t n, const Imath::M44f& M, Kernel kernel)
{
#ifdef GM_LOADERS_X86
    if (kernel == Kernel::Avx2) {
        avx2(src, dst, n, M);
        return;
    }
#endif
    // Also serves an Avx2 request in builds without the x86 code.
    baseline(src, dst, n, M);
}

}
