// SPDX-License-Identifier: BSD-3-Clause
#include "DurandCompression.h"

#include "BilateralGrid.h"

#include <FastMath.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Takes the luminance out of three-float pixels, first as log10 values for the bilateral filter,
// later together with the filtered base to give the compressed luminance. Both passes exist as a
// scalar loop and an eight-lane AVX2 loop; the public functions choose between them through
// Kernels::resolve, and the AVX2 loops leave their last pixels to the scalar ones. The two
// versions have to keep the same operations, grouping and precision, so a change to one needs the
// same change in the other.
const double log2Of10 = 3.32192809488736235;
// Adding it rounds a double of magnitude below 2^51 to an integer.
const double roundingShift = 6755399441055744.0; // 1.5 * 2^52

// 2^e for the log2 of a finite pixel's result: the fraction by the float
// exp2, the whole stops into the exponent (by ldexp only past a normal
// float's exponents).
inline float exp2Of(double e)
{
    // Adding and subtracting the shift rounds to the nearest integer, so the fraction stays within
    // -0.5 to 0.5: e = 2.3 gives 2 and 0.3, e = -1.7 gives -2 and 0.3. The parentheses matter,
    // since a regrouped sum would cancel the shift and round nothing.
    const double whole = (e + roundingShift) - roundingShift;
    const float fraction = FastMath::exp2(float(e - whole));
    // These are the exponents of normal floats, stored as 1 to 254 after adding 127. A whole of 3
    // becomes 130 in the exponent field, which is the float 8.
    if (whole >= -126.0 && whole <= 127.0)
        return fraction * FastMath::floatOf(std::uint32_t(int(whole) + 127) << 23);
    // The clamp keeps the conversion to int in range. It costs no accuracy, because 300 stops
    // already take the fraction to infinity or zero.
    return std::ldexp(fraction, int(std::clamp(whole, -300.0, 300.0)));
}

}

void DurandCompression::scalarLogs(const float* in, float* logs, qint64 count)
{
    for (qint64 j = 0; j < count; ++j)
        logs[j] = float(durandLogLuminance(in[3 * j]));
}

#ifdef GM_X86

GM_AVX2 void DurandCompression::avx2Logs(const float* in, float* logs, qint64 count)
{
    const __m256d log10Of2 = _mm256_set1_pd(0.30102999566398120);
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const float* q = in + 3 * j;
        const __m256 y = _mm256_setr_ps(q[0], q[3], q[6], q[9], q[12], q[15], q[18], q[21]);
        // Ordered comparisons are false for NaN, so NaN and both infinities clear their lane in
        // the mask.
        const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(y, _mm256_set1_ps(-FLT_MAX), _CMP_GE_OQ),
                                            _mm256_cmp_ps(y, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
        // The mask turns negative and NaN lanes into +0, so the logarithm below gets at least
        // 0.0001.
        const __m256 yp = _mm256_and_ps(_mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_GT_OQ), y);
        __m256 k, r;
        FastMath::avx2Log2Parts(_mm256_add_ps(yp, _mm256_set1_ps(0.0001f)), k, r);
        __m128 halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128 kh = h ? _mm256_extractf128_ps(k, 1) : _mm256_castps256_ps128(k);
            const __m128 rh = h ? _mm256_extractf128_ps(r, 1) : _mm256_castps256_ps128(r);
            // Four lanes at a time are widened, so that k + r and the product are formed in double
            // and rounded to float once.
            halves[h] =
                _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(_mm256_cvtps_pd(kh), _mm256_cvtps_pd(rh)), log10Of2));
        }
        const __m256 l = _mm256_insertf128_ps(_mm256_castps128_ps256(halves[0]), halves[1], 1);
        _mm256_storeu_ps(logs + j,
                         _mm256_blendv_ps(_mm256_set1_ps(std::numeric_limits<float>::quiet_NaN()), l, finite));
    }
    // The 0 to 7 pixels left over: a count of 19 takes two steps of eight and leaves 3 here.
    scalarLogs(in + 3 * j, logs + j, count - j);
}

#endif

void DurandCompression::logLuminances(const float* in, float* logs, qint64 count, Isa isa)
{
#ifdef GM_X86
    if (Kernels::resolve(isa) == Isa::Avx2) {
        avx2Logs(in, logs, count);
        return;
    }
#endif
    (void)isa;
    scalarLogs(in, logs, count);
}

// Gathers all terms that do not depend on the pixel. With scale 0.5, top 2 and exposure 1, slope
// is -1.661 and offset -2.322; a pixel whose log and base are both 2 has a log2 of 6.644, and
// 6.644 - 3.322 - 2.322 = 1 gives 2^1, the exposure alone.
DurandCompression::DurandCompression(double scale, double top, double exposure)
    : slope((scale - 1.0) * log2Of10), offset(exposure - scale * top * log2Of10)
{
}

void DurandCompression::scalarMap(const float* in, const float* base, float* out, qint64 count) const
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (qint64 j = 0; j < count; ++j) {
        const float y = in[3 * j];
        // Written as a negated range test so that NaN, which fails both comparisons, is caught
        // too. The base of such a pixel is not read.
        if (!(y >= -FLT_MAX && y <= FLT_MAX)) {
            out[3 * j] = nan;
            continue;
        }
        float k, r;
        durandLog2Parts(y, k, r);
        out[3 * j] = exp2Of(double(k) + double(r) + (slope * double(base[j]) + offset));
    }
}

#ifdef GM_X86

GM_AVX2 void DurandCompression::avx2Map(const float* in, const float* base, float* out, qint64 count) const
{
    const __m256d slopeD = _mm256_set1_pd(slope), offsetD = _mm256_set1_pd(offset);
    const __m256d shift = _mm256_set1_pd(roundingShift);
    const __m256d lowest = _mm256_set1_pd(-126.0), highest = _mm256_set1_pd(127.0);
    qint64 j = 0;
    for (; j + 8 <= count; j += 8) {
        const float* q = in + 3 * j;
        const __m256 y = _mm256_setr_ps(q[0], q[3], q[6], q[9], q[12], q[15], q[18], q[21]);
        const __m256 finite = _mm256_and_ps(_mm256_cmp_ps(y, _mm256_set1_ps(-FLT_MAX), _CMP_GE_OQ),
                                            _mm256_cmp_ps(y, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ));
        const __m256 yp = _mm256_and_ps(_mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_GT_OQ), y);
        __m256 k, r;
        FastMath::avx2Log2Parts(_mm256_add_ps(yp, _mm256_set1_ps(0.0001f)), k, r);
        const __m256 b = _mm256_loadu_ps(base + j);
        __m128 fractions[2];
        __m256d wholes[2];
        // One flag covers all eight lanes. Nothing is written until it is known, so the scalar
        // fallback still finds its input intact when out is in.
        bool normal = _mm256_movemask_ps(finite) == 0xFF;
        for (int h = 0; h < 2; ++h) {
            const __m128 kh = h ? _mm256_extractf128_ps(k, 1) : _mm256_castps256_ps128(k);
            const __m128 rh = h ? _mm256_extractf128_ps(r, 1) : _mm256_castps256_ps128(r);
            const __m128 bh = h ? _mm256_extractf128_ps(b, 1) : _mm256_castps256_ps128(b);
            const __m256d c = _mm256_add_pd(_mm256_mul_pd(slopeD, _mm256_cvtps_pd(bh)), offsetD);
            const __m256d e = _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(kh), _mm256_cvtps_pd(rh)), c);
            const __m256d whole = _mm256_sub_pd(_mm256_add_pd(e, shift), shift);
            fractions[h] = _mm256_cvtpd_ps(_mm256_sub_pd(e, whole));
            wholes[h] = whole;
            const __m256d inRange =
                _mm256_and_pd(_mm256_cmp_pd(whole, lowest, _CMP_GE_OQ), _mm256_cmp_pd(whole, highest, _CMP_LE_OQ));
            normal = normal && _mm256_movemask_pd(inRange) == 0xF;
        }
        if (!normal) {
            // A non-finite pixel or a result past a normal float's
            // exponents among these eight: the scalar path takes them.
            scalarMap(q, base + j, out + 3 * j, 8);
            continue;
        }
        const __m256 fraction =
            FastMath::avx2Exp2(_mm256_insertf128_ps(_mm256_castps128_ps256(fractions[0]), fractions[1], 1));
        // The values are already whole numbers, so this conversion is exact.
        const __m128i low = _mm256_cvtpd_epi32(wholes[0]), high = _mm256_cvtpd_epi32(wholes[1]);
        const __m256i stops = _mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1);
        const __m256 scale =
            _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(stops, _mm256_set1_epi32(127)), 23));
        alignas(32) float o[8];
        _mm256_store_ps(o, _mm256_mul_ps(fraction, scale));
        float* w = out + 3 * j;
        // The results go out one by one to every third float, which leaves the two floats between
        // them untouched.
        for (int l = 0; l < 8; ++l)
            w[3 * l] = o[l];
    }
    scalarMap(in + 3 * j, base + j, out + 3 * j, count - j);
}

#endif

void DurandCompression::map(const float* in, const float* base, float* out, qint64 count, Isa isa) const
{
#ifdef GM_X86
    if (Kernels::resolve(isa) == Isa::Avx2) {
        avx2Map(in, base, out, count);
        return;
    }
#endif
    (void)isa;
    scalarMap(in, base, out, count);
}
