// SPDX-License-Identifier: BSD-3-Clause
#include "AgxRendering.h"

#include <FastMath.h>
#include <LinearRgb.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const double inset[3][3] = {
    { 0.842479062253094, 0.0784335999999992, 0.0792237451477643 },
    { 0.0423282422610123, 0.878468636469772, 0.0791661274605434 },
    { 0.0423756549057051, 0.0784336, 0.879142973793104 },
};
const double outset[3][3] = {
    { 1.19687900512017, -0.0980208811401368, -0.0990297440797205 },
    { -0.0528968517574562, 1.15190312990417, -0.0989611768448433 },
    { -0.0529716355144438, -0.0980434501171241, 1.15107367264116 },
};
const double luma[3] = { 0.2126, 0.7152, 0.0722 };

const double minEv = -12.47393;
const double maxEv = 4.026069;
const double evRange = 16.499999;
const double floorValue = 1e-10;

const double ln2 = 0.693147180559945309417232121458176568;
const double sqrt2 = 1.41421356237309504880168872420969808;

// log2 of a finite normal x > 0. x = m 2^k with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(f), f = (m - 1) / (m + 1), |f| < 0.1716, whose series to
// f^13 leaves less than 5e-13, at a quarter of std::log2's cost.
inline double log2Of(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    qint64 k = qint64(bits >> 52) - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    const bool high = m > sqrt2;
    m = high ? 0.5 * m : m;
    k = high ? k + 1 : k;
    const double f = (m - 1.0) / (m + 1.0);
    const double f2 = f * f;
    const double series =
        1.0 + f2 * (1.0 / 3 + f2 * (1.0 / 5 + f2 * (1.0 / 7 + f2 * (1.0 / 9 + f2 * (1.0 / 11 + f2 * (1.0 / 13))))));
    return double(k) + 2.0 * f * series * (1.0 / ln2);
}

inline double polynomial(double e)
{
    e = e > minEv ? e : minEv;
    e = e < maxEv ? e : maxEv;
    const double t = (e - minEv) * (1.0 / evRange);
    return (((((15.5 * t - 40.14) * t + 31.96) * t - 6.868) * t + 0.4298) * t + 0.1191) * t - 0.00232;
}

inline double exactSigmoid(double v)
{
    return polynomial(log2Of(v));
}

// FastMath's float log2 first: k + r, summed in double, is within 3e-7 of
// log2 v, which moves the sigmoid by less than 1e-8, at most 5e-6 of a
// result of magnitude 0.002 or more. Closer to 0, where the polynomial's
// terms cancel, the channels' ratios (the chromaticity of a near-black
// pixel) need the exact path. On the benchmarks' image over 20 stops the
// tone map takes a quarter less processor time than with the series alone.
// Above 2^16 the encoding has clamped long before, and the float stays
// finite.
const double fastAbove = 0.002;
const double capValue = 65536.0;

inline double sigmoid(double v)
{
    const double capped = v < capValue ? v : capValue;
    float k, r;
    FastMath::log2Parts(float(capped), k, r);
    const double s = polynomial(double(k) + double(r));
    return (s < 0.0 ? -s : s) < fastAbove ? exactSigmoid(v) : s;
}

// The display value back to linear light by the sRGB curve, in float: the
// result is a float, and the power's 2e-7 is far inside what a display
// value resolves.
inline float decoded(double d)
{
    d = d > 0.0 ? d : 0.0;
    d = d < 1.0 ? d : 1.0;
    const float f = float(d);
    const float linear = f * (1.0f / 12.92f);
    const float curve = FastMath::exp2(2.4f * FastMath::log2((f + 0.055f) * (1.0f / 1.055f)));
    return f <= 0.04045f ? linear : curve;
}

// Pixels per chunk: its RGB is written and converted to Yxy while it is in
// the first-level cache.
const qint64 chunk = 1024;

}

AgxRendering::AgxRendering(int exposureTenths, Look look) : exposure(std::exp2(exposureTenths / 10.0)), look(look)
{
    // The look's saturation about the luma, luma + sat (p - luma), as a
    // matrix S, and then the outset: mix = outset S.
    const double sat = look == Punchy ? 1.4 : look == Golden ? 0.8 : 1.0;
    double s[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s[r][c] = (r == c ? sat : 0.0) + (1.0 - sat) * luma[c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            mix[r][c] = outset[r][0] * s[0][c] + outset[r][1] * s[1][c] + outset[r][2] * s[2][c];
    const double golden[3] = { 1.0, 0.9, 0.5 };
    for (int c = 0; c < 3; ++c)
        slope[c] = look == Golden ? golden[c] : 1.0;
}

void AgxRendering::scalarPixels(const float* in, float* out, qint64 n) const
{
    const double k = exposure;
    const double(&a)[3][3] = inset;
    const double(&m)[3][3] = mix;
    for (qint64 j = 0; j < n; ++j) {
        // A NaN channel (the comparison fails) takes the floor as well.
        double c[3];
        for (int i = 0; i < 3; ++i) {
            const double v = double(in[3 * j + i]) * k;
            c[i] = v > floorValue ? v : floorValue;
        }
        double s[3];
        for (int i = 0; i < 3; ++i)
            s[i] = sigmoid(a[i][0] * c[0] + a[i][1] * c[1] + a[i][2] * c[2]);
        if (look == Punchy) {
            // v^1.25 in float, as the vector path takes it on eight lanes.
            for (double& v : s) {
                const float f = v > 0.0 ? float(v) : 0.0f;
                v = double(f * std::sqrt(std::sqrt(f)));
            }
        } else if (look == Golden) {
            for (int i = 0; i < 3; ++i) {
                const double v = s[i] * slope[i];
                s[i] = v > 0.0 ? double(FastMath::exp2(0.8f * FastMath::log2(float(v)))) : 0.0;
            }
        }
        for (int i = 0; i < 3; ++i)
            out[3 * j + i] = decoded(m[i][0] * s[0] + m[i][1] * s[1] + m[i][2] * s[2]);
    }
}

#ifdef GM_X86

namespace {

#define GM_AVX2_INLINE GM_AVX2 __attribute__((always_inline)) inline

GM_AVX2_INLINE __m256d avx2Log2(__m256d x)
{
    const __m256i bits = _mm256_castpd_si256(x);
    // The exponent field as a double: its bits as the low mantissa of 2^52.
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const __m256i field = _mm256_srli_epi64(bits, 52);
    const __m256d exponent =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(field, _mm256_castpd_si256(twoTo52))), twoTo52);
    __m256d k = _mm256_sub_pd(exponent, _mm256_set1_pd(1023.0));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                                    _mm256_set1_epi64x(0x3FF0000000000000ll)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d high = _mm256_cmp_pd(m, _mm256_set1_pd(sqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(_mm256_set1_pd(0.5), m), high);
    k = _mm256_blendv_pd(k, _mm256_add_pd(k, one), high);
    const __m256d f = _mm256_div_pd(_mm256_sub_pd(m, one), _mm256_add_pd(m, one));
    const __m256d f2 = _mm256_mul_pd(f, f);
    __m256d p = _mm256_set1_pd(1.0 / 13);
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 11), _mm256_mul_pd(f2, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 9), _mm256_mul_pd(f2, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 7), _mm256_mul_pd(f2, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 5), _mm256_mul_pd(f2, p));
    p = _mm256_add_pd(_mm256_set1_pd(1.0 / 3), _mm256_mul_pd(f2, p));
    p = _mm256_add_pd(one, _mm256_mul_pd(f2, p));
    const __m256d r = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), f), p), _mm256_set1_pd(1.0 / ln2));
    return _mm256_add_pd(k, r);
}

GM_AVX2_INLINE __m256d avx2Polynomial(__m256d e)
{
    e = _mm256_max_pd(e, _mm256_set1_pd(minEv));
    e = _mm256_min_pd(e, _mm256_set1_pd(maxEv));
    const __m256d t = _mm256_mul_pd(_mm256_sub_pd(e, _mm256_set1_pd(minEv)), _mm256_set1_pd(1.0 / evRange));
    const double c[] = { -40.14, 31.96, -6.868, 0.4298, 0.1191, -0.00232 };
    __m256d p = _mm256_set1_pd(15.5);
    for (double ci : c)
        p = _mm256_add_pd(_mm256_mul_pd(p, t), _mm256_set1_pd(ci));
    return p;
}

// sigmoid of four pixels' values in lo and four in hi.
GM_AVX2_INLINE void avx2Sigmoid(__m256d& lo, __m256d& hi)
{
    const __m256d cap = _mm256_set1_pd(capValue);
    const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_min_pd(lo, cap))),
                                          _mm256_cvtpd_ps(_mm256_min_pd(hi, cap)), 1);
    __m256 k, r;
    FastMath::avx2Log2Parts(f, k, r);
    const __m256d threshold = _mm256_set1_pd(fastAbove);
    __m256d* halves[2] = { &lo, &hi };
    for (int h = 0; h < 2; ++h) {
        const __m128 kh = h ? _mm256_extractf128_ps(k, 1) : _mm256_castps256_ps128(k);
        const __m128 rh = h ? _mm256_extractf128_ps(r, 1) : _mm256_castps256_ps128(r);
        __m256d s = avx2Polynomial(_mm256_add_pd(_mm256_cvtps_pd(kh), _mm256_cvtps_pd(rh)));
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), s);
        const __m256d small = _mm256_cmp_pd(magnitude, threshold, _CMP_LT_OQ);
        if (_mm256_movemask_pd(small))
            s = _mm256_blendv_pd(s, avx2Polynomial(avx2Log2(*halves[h])), small);
        *halves[h] = s;
    }
}

// decoded of four pixels' values in lo and four in hi.
GM_AVX2_INLINE __m256 avx2Decoded(__m256d lo, __m256d hi)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    lo = _mm256_min_pd(_mm256_max_pd(lo, zero), one);
    hi = _mm256_min_pd(_mm256_max_pd(hi, zero), one);
    const __m256 f = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1);
    const __m256 linear = _mm256_mul_ps(f, _mm256_set1_ps(1.0f / 12.92f));
    const __m256 y = _mm256_mul_ps(_mm256_add_ps(f, _mm256_set1_ps(0.055f)), _mm256_set1_ps(1.0f / 1.055f));
    const __m256 curve = FastMath::avx2Exp2(_mm256_mul_ps(_mm256_set1_ps(2.4f), FastMath::avx2Log2(y)));
    return _mm256_blendv_ps(curve, linear, _mm256_cmp_ps(f, _mm256_set1_ps(0.04045f), _CMP_LE_OQ));
}

GM_AVX2_INLINE __m256d avx2Row(const double* r, __m256d a, __m256d b, __m256d c)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(r[0]), a), _mm256_mul_pd(_mm256_set1_pd(r[1]), b)),
                         _mm256_mul_pd(_mm256_set1_pd(r[2]), c));
}

// The inset's values of four pixels, before the sigmoid.
GM_AVX2_INLINE void avx2Inset(const float* p, double exposure, __m256d (&v)[3])
{
    const __m256d k = _mm256_set1_pd(exposure);
    const __m256d floor = _mm256_set1_pd(floorValue);
    // [r0 g0 b0 r1] [g1 b1 r2 g2] [b2 r3 g3 b3] to the channels' lanes.
    const __m256d d0 = _mm256_cvtps_pd(_mm_loadu_ps(p));
    const __m256d d1 = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
    const __m256d d2 = _mm256_cvtps_pd(_mm_loadu_ps(p + 8));
    const __m256d r =
        _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(d0, d1, 0x4), d2, 0x2), _MM_SHUFFLE(1, 2, 3, 0));
    const __m256d g =
        _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(d1, d0, 0x2), d2, 0x4), _MM_SHUFFLE(2, 3, 0, 1));
    const __m256d b =
        _mm256_permute4x64_pd(_mm256_blend_pd(_mm256_blend_pd(d2, d1, 0x2), d0, 0x4), _MM_SHUFFLE(3, 0, 1, 2));
    const __m256d c0 = _mm256_max_pd(_mm256_mul_pd(r, k), floor);
    const __m256d c1 = _mm256_max_pd(_mm256_mul_pd(g, k), floor);
    const __m256d c2 = _mm256_max_pd(_mm256_mul_pd(b, k), floor);
    for (int i = 0; i < 3; ++i)
        v[i] = avx2Row(inset[i], c0, c1, c2);
}

}

// The outset's mix of four pixels' sigmoid values s.
GM_AVX2 void AgxRendering::avx2Mixed(__m256d (&s)[3], __m256d (&mixed)[3]) const
{
    for (int i = 0; i < 3; ++i)
        mixed[i] = avx2Row(mix[i], s[0], s[1], s[2]);
}

// The punchy look's v^1.25 of four pixels' sigmoid values in lo and four in
// hi, in float on eight lanes: the two roots are correctly rounded. Six
// float roots per eight pixels in place of twelve double ones: the look
// costs about a tenth more than none on the benchmarks' 24 MP image, a
// fifth with the double roots.
GM_AVX2 void AgxRendering::avx2Punchy(__m256d (&lo)[3], __m256d (&hi)[3]) const
{
    const __m256 zero = _mm256_setzero_ps();
    for (int i = 0; i < 3; ++i) {
        __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo[i])), _mm256_cvtpd_ps(hi[i]), 1);
        v = _mm256_max_ps(v, zero);
        const __m256 p = _mm256_mul_ps(v, _mm256_sqrt_ps(_mm256_sqrt_ps(v)));
        lo[i] = _mm256_cvtps_pd(_mm256_castps256_ps128(p));
        hi[i] = _mm256_cvtps_pd(_mm256_extractf128_ps(p, 1));
    }
}

// The golden look's power of four pixels' sigmoid values in lo and four in
// hi, in float: it keeps its relative accuracy down to FLT_MIN.
GM_AVX2 void AgxRendering::avx2Golden(__m256d (&lo)[3], __m256d (&hi)[3]) const
{
    const __m256d zero = _mm256_setzero_pd();
    for (int i = 0; i < 3; ++i) {
        const __m256d slopeI = _mm256_set1_pd(slope[i]);
        const __m256d vLo = _mm256_mul_pd(lo[i], slopeI);
        const __m256d vHi = _mm256_mul_pd(hi[i], slopeI);
        const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(vLo)), _mm256_cvtpd_ps(vHi), 1);
        const __m256 p = FastMath::avx2Exp2(_mm256_mul_ps(_mm256_set1_ps(0.8f), FastMath::avx2Log2(v)));
        lo[i] = _mm256_and_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(p)), _mm256_cmp_pd(vLo, zero, _CMP_GT_OQ));
        hi[i] = _mm256_and_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(p, 1)), _mm256_cmp_pd(vHi, zero, _CMP_GT_OQ));
    }
}

GM_AVX2 void AgxRendering::avx2Pixels(const float* in, float* out, qint64 n) const
{
    qint64 j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256d sLo[3], sHi[3], lo[3], hi[3];
        avx2Inset(in + 3 * j, exposure, sLo);
        avx2Inset(in + 3 * j + 12, exposure, sHi);
        for (int i = 0; i < 3; ++i)
            avx2Sigmoid(sLo[i], sHi[i]);
        if (look == Golden)
            avx2Golden(sLo, sHi);
        else if (look == Punchy)
            avx2Punchy(sLo, sHi);
        avx2Mixed(sLo, lo);
        avx2Mixed(sHi, hi);
        alignas(32) float o[3][8];
        for (int i = 0; i < 3; ++i)
            _mm256_store_ps(o[i], avx2Decoded(lo[i], hi[i]));
        float* q = out + 3 * j;
        for (int l = 0; l < 8; ++l) {
            q[3 * l] = o[0][l];
            q[3 * l + 1] = o[1][l];
            q[3 * l + 2] = o[2][l];
        }
    }
    scalarPixels(in + 3 * j, out + 3 * j, n - j);
}

#endif

void AgxRendering::render(const float* rgb, const float* hostYxy, float* yxy, qint64 count, Isa isa) const
{
    isa = Kernels::resolve(isa);
    for (qint64 begin = 0; begin < count; begin += chunk) {
        const qint64 n = qMin(chunk, count - begin);
        const float* in = rgb + 3 * begin;
        float* out = yxy + 3 * begin;
#ifdef GM_X86
        if (isa == Isa::Avx2)
            avx2Pixels(in, out, n);
        else
#endif
            scalarPixels(in, out, n);
        LinearRgb::toYxy(out, out, n, isa);
        const float* host = hostYxy + 3 * begin;
        for (qint64 j = 0; j < n; ++j) {
            if (in[3 * j] != in[3 * j]) {
                out[3 * j] = in[3 * j];
                out[3 * j + 1] = host[3 * j + 1];
                out[3 * j + 2] = host[3 * j + 2];
            }
        }
    }
}
