// SPDX-License-Identifier: BSD-3-Clause
#include "GaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Columns the vertical pass takes at once: the 2 KB of each source row it
// reads, for the band's rows and both halos, stay in the core's L2 (at
// radius 46, scale 8, and 11 rows a band: about 200 KB) across the taps.
constexpr int tileWidth = 512;

// out[x] = w[0] centre[x] + sum over k = 1..R of w[k] (minus[k-1][x] +
// plus[k-1][x]), added in that order, for x in [begin, n).
void scalarSum(const float* centre, const float* const* minus, const float* const* plus, const float* w, int R,
               float* out, int begin, int n)
{
    // Starting at begin lets avx2Sum hand over just the columns its vector steps leave.
    for (int x = begin; x < n; ++x) {
        float acc = w[0] * centre[x];
        for (int k = 1; k <= R; ++k)
            acc = acc + w[k] * (minus[k - 1][x] + plus[k - 1][x]);
        out[x] = acc;
    }
}

#ifdef GM_X86

// One tap for eight pixels: the pair is added first, then weighted, then added to acc. Keep this
// grouping as in scalarSum, since another one rounds differently.
GM_AVX2 inline __m256 tap(__m256 acc, __m256 wk, const float* m, const float* p)
{
    return _mm256_add_ps(acc, _mm256_mul_ps(wk, _mm256_add_ps(_mm256_loadu_ps(m), _mm256_loadu_ps(p))));
}

// scalarSum on eight lanes, 32 pixels a step so that four sums are under
// way at once.
GM_AVX2 void avx2Sum(const float* centre, const float* const* minus, const float* const* plus, const float* w, int R,
                     float* out, int n)
{
    const __m256 w0 = _mm256_set1_ps(w[0]);
    int x = 0;
    // For n = 100, three steps here reach x = 96, the loop of eight has no room, and scalarSum
    // finishes columns 96 to 99.
    for (; x + 32 <= n; x += 32) {
        __m256 a0 = _mm256_mul_ps(w0, _mm256_loadu_ps(centre + x));
        __m256 a1 = _mm256_mul_ps(w0, _mm256_loadu_ps(centre + x + 8));
        __m256 a2 = _mm256_mul_ps(w0, _mm256_loadu_ps(centre + x + 16));
        __m256 a3 = _mm256_mul_ps(w0, _mm256_loadu_ps(centre + x + 24));
        for (int k = 1; k <= R; ++k) {
            const __m256 wk = _mm256_set1_ps(w[k]);
            const float* m = minus[k - 1] + x;
            const float* p = plus[k - 1] + x;
            a0 = tap(a0, wk, m, p);
            a1 = tap(a1, wk, m + 8, p + 8);
            a2 = tap(a2, wk, m + 16, p + 16);
            a3 = tap(a3, wk, m + 24, p + 24);
        }
        _mm256_storeu_ps(out + x, a0);
        _mm256_storeu_ps(out + x + 8, a1);
        _mm256_storeu_ps(out + x + 16, a2);
        _mm256_storeu_ps(out + x + 24, a3);
    }
    for (; x + 8 <= n; x += 8) {
        __m256 a = _mm256_mul_ps(w0, _mm256_loadu_ps(centre + x));
        for (int k = 1; k <= R; ++k)
            a = tap(a, _mm256_set1_ps(w[k]), minus[k - 1] + x, plus[k - 1] + x);
        _mm256_storeu_ps(out + x, a);
    }
    scalarSum(centre, minus, plus, w, R, out, x, n);
}

#endif

}

GaussianBlur::GaussianBlur(double sigma) : sigmaValue(sigma)
{
    // At least 1, so that even a tiny sigma keeps one pair of taps beside the centre.
    const int R = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<double> w(R + 1);
    double sum = 0.0;
    for (int k = 0; k <= R; ++k) {
        w[k] = std::exp(-double(k) * k / (2.0 * sigma * sigma));
        // w holds one side of the kernel, so each weight but the centre counts twice. For sigma 1,
        // R is 3, the sum is about 2.506 and taps[0] becomes about 0.399.
        sum += k ? 2.0 * w[k] : w[k];
    }
    taps.resize(R + 1);
    for (int k = 0; k <= R; ++k)
        taps[k] = float(w[k] / sum);
}

qint64 GaussianBlur::scratchFloats(int width, int rows) const
{
    // The vertical pass's rows, then one row with R extra floats at each end: 11 rows of 100 at
    // radius 3 take 1100 + 106 = 1206.
    return qint64(rows) * width + width + 2 * radius();
}

void GaussianBlur::blurRows(const float* plane, int width, int height, int first, int rows, float* out, float* scratch,
                            Isa isa) const
{
    const int R = radius();
    const float* w = taps.constData();
    float* vertical = scratch;
    float* padded = scratch + qint64(rows) * width;
    std::vector<const float*> minus(R), plus(R);
#ifdef GM_X86
    const bool avx2 = Kernels::resolve(isa) == Isa::Avx2;
#else
    (void)isa;
    const bool avx2 = false;
#endif
    // Reads minus and plus by reference, so each pass must point them at its own taps before
    // calling this.
    const auto sum = [&](const float* centre, float* o, int n) {
#ifdef GM_X86
        if (avx2) {
            avx2Sum(centre, minus.data(), plus.data(), w, R, o, n);
            return;
        }
#endif
        scalarSum(centre, minus.data(), plus.data(), w, R, o, 0, n);
    };

    for (int x0 = 0; x0 < width; x0 += tileWidth) {
        const int n = std::min(tileWidth, width - x0);
        for (int r = 0; r < rows; ++r) {
            const int y = first + r;
            for (int k = 1; k <= R; ++k) {
                // Rows outside the plane clamp to its first or last row, not to the band's: at y =
                // 1, k = 3 reads row 0. Adding x0 lets sum count from 0 within the tile.
                minus[k - 1] = plane + qint64(std::max(y - k, 0)) * width + x0;
                plus[k - 1] = plane + qint64(std::min(y + k, height - 1)) * width + x0;
            }
            sum(plane + qint64(y) * width + x0, vertical + qint64(r) * width + x0, n);
        }
    }

    // Set once, as every row is copied into the same padded buffer. At k = R, x = 0 reads
    // padded[0] and x = width - 1 reads its last float.
    for (int k = 1; k <= R; ++k) {
        minus[k - 1] = padded + R - k;
        plus[k - 1] = padded + R + k;
    }
    for (int r = 0; r < rows; ++r) {
        const float* row = vertical + qint64(r) * width;
        // The copy is needed because the rows in vertical are adjacent: reading past a row's end
        // there would blend in the next row instead of the repeated edge pixel.
        std::fill(padded, padded + R, row[0]);
        std::copy(row, row + width, padded + R);
        std::fill(padded + R + width, padded + 2 * R + width, row[width - 1]);
        sum(padded + R, out + qint64(r) * width, width);
    }
}
