// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_YXYTORGB_H
#define GM_YXYTORGB_H

#include "CpuFeatures.h"

/// The arithmetic of HdrImage::toRgb for a Yxy pixel, written once for the
/// library and for hosts that convert straight into output of their own, so
/// that every road gives the same bits. Header-only.
class YxyToRgb
{
public:
    /// matrix maps CIE XYZ to RGB, row-major, in the form toRgb takes. It is
    /// copied: stores of the results then cannot alias it, and the compiler
    /// keeps it in registers across a loop.
    explicit YxyToRgb(const float (*matrix)[3])
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = matrix[r][c];
    }

    /// yxy[0..2] = Y, x, y to rgb[0..2]. X = (x * Y) / y and Z = X / x - X - Y
    /// when Y, x and y are all above 0 (NaN is not), otherwise X = Z = 0;
    /// Y passes as stored. Component r is 0 + M[r][0] X + M[r][1] Y +
    /// M[r][2] Z, from left to right, in single precision.
    void pixel(const float* yxy, float* rgb) const
    {
        const float Y = yxy[0], x = yxy[1], y = yxy[2];
        float X = 0.0f, Z = 0.0f;
        if (Y > 0.0f && x > 0.0f && y > 0.0f) {
            X = (x * Y) / y;
            Z = X / x - X - Y;
        }
        // The sums start from +0: a row whose three products are all -0
        // (a negative entry times X = 0) gives +0, not -0.
        rgb[0] = 0.0f + m[0][0] * X + m[0][1] * Y + m[0][2] * Z;
        rgb[1] = 0.0f + m[1][0] * X + m[1][1] * Y + m[1][2] * Z;
        rgb[2] = 0.0f + m[2][0] * X + m[2][1] * Y + m[2][2] * Z;
    }

#ifdef GM_X86
    /// pixel() for eight pixels, one in each lane: the same IEEE operations
    /// in the same order, and none fused, so each lane gets pixel()'s bits.
    GM_AVX2 void eight(__m256 Y, __m256 x, __m256 y, __m256& r, __m256& g, __m256& b) const
    {
        const __m256 zero = _mm256_setzero_ps();
        const __m256 valid =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(Y, zero, _CMP_GT_OQ), _mm256_cmp_ps(x, zero, _CMP_GT_OQ)),
                          _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
        const __m256 X0 = _mm256_div_ps(_mm256_mul_ps(x, Y), y);
        const __m256 Z0 = _mm256_sub_ps(_mm256_sub_ps(_mm256_div_ps(X0, x), X0), Y);
        const __m256 X = _mm256_and_ps(X0, valid);
        const __m256 Z = _mm256_and_ps(Z0, valid);
        r = row(m[0], X, Y, Z);
        g = row(m[1], X, Y, Z);
        b = row(m[2], X, Y, Z);
    }
#endif

private:
#ifdef GM_X86
    GM_AVX2 static __m256 row(const float* mr, __m256 X, __m256 Y, __m256 Z)
    {
        __m256 s = _mm256_add_ps(_mm256_setzero_ps(), _mm256_mul_ps(_mm256_set1_ps(mr[0]), X));
        s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(mr[1]), Y));
        return _mm256_add_ps(s, _mm256_mul_ps(_mm256_set1_ps(mr[2]), Z));
    }
#endif

    float m[3][3];
};

#endif
