// SPDX-License-Identifier: BSD-3-Clause
#include "DragoCurve.h"

#include <FastMath.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Lw from here on takes log2(Y+) + log2(scale): 1 + Lw is Lw in float.
const float bigLw = 8388608.0f; // 2^23
// 1 / ln 2: for tiny Lw, ln(1 + Lw) is Lw, so log2(1 + Lw) is Lw times this.
const float invLn2 = 1.44269504f;

}

// The test for black is negated so that a NaN product, such as 0 times an infinite scale, counts
// as black too.
DragoCurve::DragoCurve(double scale, float lumMax, double p)
    : black(!(double(lumMax) * scale > 0.0)), scale(scale), log2Scale(float(std::log2(scale))),
      log2Max(FastMath::log2(lumMax)), p(float(p)), logMax(float(std::log10(double(lumMax) * scale + 1.0)))
{
    // log2Max by the same function as log2(Y+), so that Y = Lmax gives a
    // power of exactly 1.
}

// The loop computes each case and picks at the end, as avx2Map must. A change to an expression
// here needs the same change there, since avx2Map hands its last pixels to this loop and one band
// can mix both.
void DragoCurve::scalarMap(const float* in, float* out, qint64 count) const
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (qint64 j = 0; j < count; ++j) {
        const float y = in[3 * j];
        // Both comparisons are false for NaN, and one of them fails for either infinity.
        const bool finite = y >= -FLT_MAX && y <= FLT_MAX;
        const bool positive = finite && y > 0.0f;
        const float yp = positive ? y : 0.0f;
        const float ly = FastMath::log2(yp);
        // Lw in double: Y+ scale may pass FLT_MAX or fall below FLT_MIN.
        const float lwf = float(double(yp) * scale);
        // Negated, so that a NaN would count as big, as _CMP_NLT_UQ has it in avx2Map.
        const bool big = !(lwf < bigLw);
        const float lw = big ? 0.0f : lwf;
        const float u = 1.0f + lw;
        // lw / (u - 1) makes up for the rounding of u. At Lw = 1e-8, u rounds to 1 and the
        // quotient would divide by 0, so Lw / ln 2 = 1.44e-8 is taken instead.
        const float small = u == 1.0f ? lw * invLn2 : FastMath::log2(u) * (lw / (u - 1.0f));
        const float numerator = big ? ly + log2Scale : small;
        // With p = 1 and Y = Lmax / 4 the power is 2^-2 = 0.25, and the denominator below is
        // log2(4) = 2.
        const float power = positive ? FastMath::exp2(p * (ly - log2Max)) : 0.0f;
        const float denominator = FastMath::log2(2.0f + 8.0f * power);
        // Numerator and denominator are both in log2, so the factor to ln cancels. For Y = Lmax
        // and Lwmax = 9 this is log2(10) / (1 * log2(10)) = 1.
        const float v = numerator / (logMax * denominator);
        out[3 * j] = finite ? (black ? 0.0f : v) : nan;
    }
}

#ifdef GM_X86

GM_AVX2 void DragoCurve::avx2Map(const float* in, float* out, qint64 count) const
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256d scaleD = _mm256_set1_pd(scale);
    const __m256 nan = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
    // An all-ones mask keeps v as it is; the zero mask turns each finite lane into 0, as black
    // does in scalarMap.
    const __m256 keep = black ? zero : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const float* q = in + 3 * j;
        const __m256 y = _mm256_setr_ps(q[0], q[3], q[6], q[9], q[12], q[15], q[18], q[21]);
        const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(y, _mm256_set1_ps(-FLT_MAX), _CMP_GE_OQ),
                                            _mm256_cmp_ps(y, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
        const __m256 positive = _mm256_and_ps(finite, _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
        const __m256 yp = _mm256_and_ps(positive, y);
        const __m256 ly = FastMath::avx2Log2(yp);
        // Widened to double four lanes at a time, so that the product is rounded to float once, as
        // in scalarMap.
        const __m256d lwLow = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(yp)), scaleD);
        const __m256d lwHigh = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(yp, 1)), scaleD);
        const __m256 lwf =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lwLow)), _mm256_cvtpd_ps(lwHigh), 1);
        const __m256 big = _mm256_cmp_ps(lwf, _mm256_set1_ps(bigLw), _CMP_NLT_UQ);
        const __m256 lw = _mm256_andnot_ps(big, lwf);
        const __m256 u = _mm256_add_ps(one, lw);
        const __m256 tiny = _mm256_mul_ps(lw, _mm256_set1_ps(invLn2));
        // Lanes where u is 1 divide by 0 here; the blend below replaces them with tiny.
        const __m256 general = _mm256_mul_ps(FastMath::avx2Log2(u), _mm256_div_ps(lw, _mm256_sub_ps(u, one)));
        const __m256 small = _mm256_blendv_ps(general, tiny, _mm256_cmp_ps(u, one, _CMP_EQ_OQ));
        const __m256 numerator = _mm256_blendv_ps(small, _mm256_add_ps(ly, _mm256_set1_ps(log2Scale)), big);
        const __m256 power = _mm256_and_ps(
            positive, FastMath::avx2Exp2(_mm256_mul_ps(_mm256_set1_ps(p), _mm256_sub_ps(ly, _mm256_set1_ps(log2Max)))));
        const __m256 denominator =
            FastMath::avx2Log2(_mm256_add_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(_mm256_set1_ps(8.0f), power)));
        const __m256 v =
            _mm256_and_ps(keep, _mm256_div_ps(numerator, _mm256_mul_ps(_mm256_set1_ps(logMax), denominator)));
        // Stored aside first, because only every third float of out may be written.
        alignas(32) float o[8];
        _mm256_store_ps(o, _mm256_blendv_ps(nan, v, finite));
        float* w = out + 3 * j;
        for (int l = 0; l < 8; ++l)
            w[3 * l] = o[l];
    }
    // The remaining 0 to 7 pixels; for count below 8 this is the whole band.
    scalarMap(in + 3 * j, out + 3 * j, count - j);
}

#endif

void DragoCurve::map(const float* in, float* out, qint64 count, Isa isa) const
{
#ifdef GM_X86
    if (Kernels::resolve(isa) == Isa::Avx2) {
        avx2Map(in, out, count);
        return;
    }
#endif
    (void)isa;
    scalarMap(in, out, count);
}
