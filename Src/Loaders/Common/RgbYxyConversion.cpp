// SPDX-License-Identifier: BSD-3-Clause
#include "RgbYxyConversion.h"

#include <cmath>
#include <exception>

namespace GMLoaders {

// Converts linear RGB, as half RGBA, float planes or interleaved floats, to Yxy through a 4 x 4
// matrix, and XYZ planes without one. The public functions choose a kernel where there are two;
// the AVX2 ones bring their input into one register per channel, share rgbToYxy8, and pass the
// last n % 8 pixels to the scalar loop. The matrix comes from the caller, and the check here tells
// beforehand whether a set of chromaticities yields a finite one.
bool convertible(const Imf::Chromaticities& chromaticities)
{
    try {
        const Imath::M44f M = rgbToXyz(chromaticities);
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                if (!std::isfinite(M[i][k]))
                    return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

namespace {

// Imath's vector-times-matrix product and the division by w, for one pixel.
// w is 1 for finite channels and NaN for an infinite one, which makes the
// pixel black.
inline void rgbToYxy(float r, float g, float b, Color& dst, const Imath::M44f& M)
{
    // Column 3 of the matrix is (0, 0, 0, 1), so an infinite r contributes infinity * 0 = NaN. The
    // three quotients are then NaN too, and the s > 0 test in storeYxy fails.
    const float w = r * M[0][3] + g * M[1][3] + b * M[2][3] + M[3][3];
    const float X = (r * M[0][0] + g * M[1][0] + b * M[2][0] + M[3][0]) / w;
    const float Y = (r * M[0][1] + g * M[1][1] + b * M[2][1] + M[3][1]) / w;
    const float Z = (r * M[0][2] + g * M[1][2] + b * M[2][2] + M[3][2]) / w;
    storeYxy(dst, X, Y, Z);
}

// The matrix is copied so that the compiler knows the stores into dst leave
// it alone and keeps it in registers.
void scalar(const Imf::Rgba* src, Color* dst, std::size_t n, const Imath::M44f& M)
{
    const Imath::M44f m = M;
    for (std::size_t j = 0; j < n; ++j)
        rgbToYxy(src[j].r, src[j].g, src[j].b, dst[j], m);
}

void scalar(const float* r, const float* g, const float* b, Color* dst, std::size_t n, const Imath::M44f& M)
{
    const Imath::M44f m = M;
    for (std::size_t j = 0; j < n; ++j)
        rgbToYxy(r[j], g[j], b[j], dst[j], m);
}

void scalar(const float* rgb, Color* dst, std::size_t n, const Imath::M44f& M)
{
    const Imath::M44f m = M;
    for (std::size_t j = 0; j < n; ++j, rgb += 3)
        rgbToYxy(rgb[0], rgb[1], rgb[2], dst[j], m);
}

#ifdef GM_X86
// The matrix with each entry repeated across eight lanes, filled once per call so that the pixel
// loop does no broadcasting.
struct Matrix8
{
    __m256 m[4][4];
};

GM_AVX2 inline Matrix8 broadcast(const Imath::M44f& M)
{
    Matrix8 m;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            m.m[i][k] = _mm256_set1_ps(M[i][k]);
    return m;
}

// Row vector times column k of M, in Imath's order of terms.
GM_AVX2 inline __m256 dot(__m256 r, __m256 g, __m256 b, const Matrix8& m, int k)
{
    // The terms are added in the order of the scalar rgbToYxy, translation last; another grouping
    // could round differently and break the promise of equal bits.
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(r, m.m[0][k]), _mm256_mul_ps(g, m.m[1][k])),
                                       _mm256_mul_ps(b, m.m[2][k])),
                         m.m[3][k]);
}

// rgbToYxy for eight pixels.
GM_AVX2 inline void rgbToYxy8(__m256 r, __m256 g, __m256 b, Color* dst, const Matrix8& m)
{
    // All three components are divided by w, even though it is 1 for finite input, because the
    // division is what carries the NaN of an infinite channel into X, Y and Z.
    const __m256 w = dot(r, g, b, m, 3);
    storeYxy8(dst, _mm256_div_ps(dot(r, g, b, m, 0), w), _mm256_div_ps(dot(r, g, b, m, 1), w),
              _mm256_div_ps(dot(r, g, b, m, 2), w));
}

GM_AVX2 void avx2(const Imf::Rgba* src, Color* dst, std::size_t n, const Imath::M44f& M)
{
    const Matrix8 m = broadcast(M);
    // After the transposition below, lane 0 holds pixels 0, 2, 4, 6 and lane 1
    // pixels 1, 3, 5, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
        // An Rgba is four halves, 8 bytes, so each 128-bit load takes two pixels and four loads
        // make the eight. The loads are unaligned ones, so src may start at any pixel.
        const __m128i* p = reinterpret_cast<const __m128i*>(src + j);
        const __m256 v0 = _mm256_cvtph_ps(_mm_loadu_si128(p));
        const __m256 v1 = _mm256_cvtph_ps(_mm_loadu_si128(p + 1));
        const __m256 v2 = _mm256_cvtph_ps(_mm_loadu_si128(p + 2));
        const __m256 v3 = _mm256_cvtph_ps(_mm_loadu_si128(p + 3));
        // v0 holds pixels 0 and 1, v1 pixels 2 and 3, one to a lane. Interleaving their low halves
        // gives r0 r2 g0 g2 in lane 0 and r1 r3 g1 g3 in lane 1; the high halves give blue and
        // alpha likewise.
        const __m256 rg01 = _mm256_unpacklo_ps(v0, v1);
        const __m256 ba01 = _mm256_unpackhi_ps(v0, v1);
        const __m256 rg23 = _mm256_unpacklo_ps(v2, v3);
        const __m256 ba23 = _mm256_unpackhi_ps(v2, v3);
        // The shuffle joins the red pairs into r0 r2 r4 r6 | r1 r3 r5 r7, and order then
        // interleaves the lanes to r0 r1 r2 up to r7, matching dst.
        const __m256 r = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(1, 0, 1, 0)), order);
        const __m256 g = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 2, 3, 2)), order);
        // Takes the lower pair of each lane, the blue one; the upper pair is alpha, which is
        // dropped.
        const __m256 b = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(ba01, ba23, _MM_SHUFFLE(1, 0, 1, 0)), order);
        rgbToYxy8(r, g, b, dst + j, m);
    }
    scalar(src + j, dst + j, n - j, M);
}

GM_AVX2 void avx2(const float* r, const float* g, const float* b, Color* dst, std::size_t n, const Imath::M44f& M)
{
    const Matrix8 m = broadcast(M);
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8)
        rgbToYxy8(_mm256_loadu_ps(r + j), _mm256_loadu_ps(g + j), _mm256_loadu_ps(b + j), dst + j, m);
    // For n = 13 the loop stops at j = 8 and the last 5 pixels are done here, so nothing is read
    // or written past n.
    scalar(r + j, g + j, b + j, dst + j, n - j, M);
}
#endif

}

void halfRgbaToYxy(const Imf::Rgba* src, Color* dst, std::size_t n, const Imath::M44f& M, Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return avx2(src, dst, n, M);
#endif
    default:
        return scalar(src, dst, n, M);
    }
}

void rgbPlanesToYxy(const float* r, const float* g, const float* b, Color* dst, std::size_t n, const Imath::M44f& M,
                    Isa isa)
{
    switch (Kernels::resolve(isa)) {
#ifdef GM_X86
    case Isa::Avx2:
        return avx2(r, g, b, dst, n, M);
#endif
    default:
        return scalar(r, g, b, dst, n, M);
    }
}

// Interleaved floats have the scalar loop alone, so the Isa argument is unnamed and has no effect
// on the result.
void rgbPixelsToYxy(const float* rgb, Color* dst, std::size_t n, const Imath::M44f& M, Isa)
{
    scalar(rgb, dst, n, M);
}

void xyzPlanesToYxy(const float* X, const float* Y, const float* Z, Color* dst, std::size_t n)
{
    for (std::size_t j = 0; j < n; ++j)
        storeYxy(dst[j], X[j], Y[j], Z[j]);
}

}
