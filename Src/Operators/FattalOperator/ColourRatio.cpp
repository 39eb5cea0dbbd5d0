// SPDX-License-Identifier: BSD-3-Clause
#include "ColourRatio.h"

#include <FastMath.h>

#include <cfloat>

namespace {

// Rebuilds linear RGB from a solution in natural logs, scaling each channel's ratio to the old
// luminance by the saturation. The work is done on base 2 logs, so the power and the product
// become a multiplication and an addition before one exp2. apply picks the AVX2 or the scalar
// loop; both treat special pixels by the same rules and must change together.
const float log2e = 1.44269504f;

void scalarApply(const float* yxy, const float* rgb, const float* I, float top, float s, float* out, qint64 count)
{
    for (qint64 j = 0; j < count; ++j) {
        const float y = yxy[3 * j];
        const bool finite = y >= -FLT_MAX && y <= FLT_MAX;
        const bool positive = finite && y > 0.0f;
        // A luminance that is not usable is replaced by 1, whose log is 0, so log2 gets only
        // positive finite input.
        const float logY = FastMath::log2(positive ? y : 1.0f);
        const float logOut = (I[j] - top) * log2e;
        for (int c = 0; c < 3; ++c) {
            const float v = rgb[3 * j + c];
            const bool lit = v > 0.0f && v <= FLT_MAX;
            const float shade = positive ? s * (FastMath::log2(lit ? v : 1.0f) - logY) : 0.0f;
            const float o = FastMath::exp2(shade + logOut);
            // An unlit channel of a pixel with positive luminance becomes 0, while a grey pixel
            // keeps o, which has no shade term.
            out[3 * j + c] = finite && (lit || !positive) ? o : 0.0f;
        }
    }
}

#ifdef GM_X86

// Every third float from q, eight of them: element loads, which this
// machine's processor runs faster than a gather.
GM_AVX2 inline __m256 strided(const float* q)
{
    return _mm256_setr_ps(q[0], q[3], q[6], q[9], q[12], q[15], q[18], q[21]);
}

GM_AVX2 void avx2Apply(const float* yxy, const float* rgb, const float* I, float top, float s, float* out, qint64 count)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 big = _mm256_set1_ps(FLT_MAX);
    const __m256 sv = _mm256_set1_ps(s);
    const __m256 topv = _mm256_set1_ps(top);
    const __m256 e = _mm256_set1_ps(log2e);
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m256 y = strided(yxy + 3 * j);
        const __m256 finite =
            _mm256_and_ps(_mm256_cmp_ps(y, _mm256_set1_ps(-FLT_MAX), _CMP_GE_OQ), _mm256_cmp_ps(y, big, _CMP_LE_OQ));
        const __m256 positive = _mm256_and_ps(finite, _mm256_cmp_ps(y, zero, _CMP_GT_OQ));
        const __m256 logY = FastMath::avx2Log2(_mm256_blendv_ps(one, y, positive));
        const __m256 logOut = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(I + j), topv), e);
        alignas(32) float o[3][8];
        for (int c = 0; c < 3; ++c) {
            const __m256 v = strided(rgb + 3 * j + c);
            const __m256 lit = _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GT_OQ), _mm256_cmp_ps(v, big, _CMP_LE_OQ));
            const __m256 logV = FastMath::avx2Log2(_mm256_blendv_ps(one, v, lit));
            const __m256 shade = _mm256_and_ps(positive, _mm256_mul_ps(sv, _mm256_sub_ps(logV, logY)));
            const __m256 result = FastMath::avx2Exp2(_mm256_add_ps(shade, logOut));
            // The scalar condition as a mask: lit lanes, or finite ones whose luminance is not
            // positive.
            const __m256 keep = _mm256_and_ps(finite, _mm256_or_ps(lit, _mm256_andnot_ps(positive, finite)));
            _mm256_store_ps(o[c], _mm256_and_ps(keep, result));
        }
        // Written only after all three channels are read, since out may be rgb.
        float* w = out + 3 * j;
        for (int l = 0; l < 8; ++l) {
            w[3 * l] = o[0][l];
            w[3 * l + 1] = o[1][l];
            w[3 * l + 2] = o[2][l];
        }
    }
    // Finishes the last 0 to 7 pixels.
    scalarApply(yxy + 3 * j, rgb + 3 * j, I + j, top, s, out + 3 * j, count - j);
}

#endif

}

void ColourRatio::apply(const float* yxy, const float* rgb, const float* I, float top, float saturation, float* out,
                        qint64 count, Isa isa)
{
#ifdef GM_X86
    if (Kernels::resolve(isa) == Isa::Avx2) {
        avx2Apply(yxy, rgb, I, top, saturation, out, count);
        return;
    }
#endif
    (void)isa;
    scalarApply(yxy, rgb, I, top, saturation, out, count);
}
