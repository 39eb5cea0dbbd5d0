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

const double sqrt2 = 1.41421356237309504880168872420969808;

// The sigmoid s(t) = 15.5 t^6 - 40.14 t^5 + 31.96 t^4 - 6.868 t^3 + 0.4298
// t^2 + 0.1191 t - 0.00232 of t = (log2 v - minEv) / evRange, written as s
// = w q(t), w = log2(v / v0) / evRange, v0 its zero crossing (about 2.2e-4)
// and q the quotient of s by (t - t0): q has no zero on [0, 1], so a
// relative error in w is one in s, and a near-black pixel keeps its
// channels' ratios, its chromaticity, without a second, exact logarithm
// for the pixels near v0, which a quarter of the four-pixel groups took
// over 20 stops: 20 ns a pixel on one thread in place of 23 to 29.
// log2(v / v0) = k + log2 m is taken with k and m from v / v0 in
// double, m - 1 and m + 1 exactly, and only their quotient and the series
// in float on eight lanes: within 3e-7 of itself everywhere, also where k
// = 0 and m is close to 1.
struct Sigmoid
{
    double invV0; // 1 / v0
    double t0; // t at v0
    double lowW; // w at minEv
    double highW; // w at maxEv
    double q[6]; // q's coefficients, t^5 first

    Sigmoid()
    {
        typedef long double Ld;
        const Ld c[7] = { 15.5L, -40.14L, 31.96L, -6.868L, 0.4298L, 0.1191L, -0.00232L };
        const auto value = [&c](Ld t, Ld& derivative) {
            Ld p = c[0], d = 0.0L;
            for (int i = 1; i < 7; ++i) {
                d = d * t + p;
                p = p * t + c[i];
            }
            derivative = d;
            return p;
        };
        Ld t = 0.02L;
        for (int i = 0; i < 8; ++i) {
            Ld d;
            const Ld p = value(t, d);
            t -= p / d;
        }
        // v0 rounded through its inverse, and t0 from that rounded v0, so
        // that w is 0 where s is.
        invV0 = double(std::exp2l(-(Ld(minEv) + Ld(evRange) * t)));
        const Ld e0 = -std::log2l(Ld(invV0));
        const Ld exactT0 = (e0 - Ld(minEv)) / Ld(evRange);
        t0 = double(exactT0);
        lowW = double((Ld(minEv) - e0) / Ld(evRange));
        highW = double((Ld(maxEv) - e0) / Ld(evRange));
        // Synthetic division by (t - t0); the remainder, s(t0), is below
        // 1e-19.
        Ld b = c[0];
        q[0] = double(b);
        for (int i = 1; i < 6; ++i) {
            b = b * exactT0 + c[i];
            q[i] = double(b);
        }
    }
};

const Sigmoid& sigmoidConstants()
{
    static const Sigmoid constants;
    return constants;
}

// v / v0 = m 2^k, m in [sqrt(1/2), sqrt(2)): k, m - 1 and m + 1.
inline void scaledParts(double v, const Sigmoid& g, double& k, double& below, double& above)
{
    const double x = v * g.invV0;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    k = double(qint64(bits >> 52) - 1023);
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    const bool high = m > sqrt2;
    m = high ? 0.5 * m : m;
    k = high ? k + 1.0 : k;
    below = m - 1.0;
    above = m + 1.0;
}

// log2 m = 2 atanh(f) / ln 2, f = (m - 1) / (m + 1), |f| < 0.1716, by its
// series to f^9, in float.
inline float log2Mantissa(float below, float above)
{
    const float f = below / above;
    const float f2 = f * f;
    const float series = 1.0f + f2 * (1.0f / 3 + f2 * (1.0f / 5 + f2 * (1.0f / 7 + f2 * (1.0f / 9))));
    return (f * FastMath::twoOverLn2) * series;
}

// s from k and log2 m, w clamped as the encoding clamps log2 v.
inline double sigmoidOf(double k, float log2m, const Sigmoid& g)
{
    double w = (k + double(log2m)) * (1.0 / evRange);
    w = w > g.lowW ? w : g.lowW;
    w = w < g.highW ? w : g.highW;
    const double t = w + g.t0;
    double p = g.q[0];
    for (int i = 1; i < 6; ++i)
        p = p * t + g.q[i];
    return w * p;
}

inline double sigmoid(double v, const Sigmoid& g)
{
    double k, below, above;
    scaledParts(v, g, k, below, above);
    return sigmoidOf(k, log2Mantissa(float(below), float(above)), g);
}

// The display value back to linear light by the sRGB curve, in float: the
// result is a float, and the power's 2e-7 is far inside what a display
// value resolves.
inline float decoded(float f)
{
    f = f > 0.0f ? f : 0.0f;
    f = f < 1.0f ? f : 1.0f;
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
            mix[r][c] = float(outset[r][0] * s[0][c] + outset[r][1] * s[1][c] + outset[r][2] * s[2][c]);
    const double golden[3] = { 1.0, 0.9, 0.5 };
    for (int c = 0; c < 3; ++c)
        slope[c] = float(look == Golden ? golden[c] : 1.0);
}

void AgxRendering::scalarPixels(const float* in, float* out, qint64 n) const
{
    const double k = exposure;
    const double(&a)[3][3] = inset;
    const float(&m)[3][3] = mix;
    const Sigmoid& g = sigmoidConstants();
    for (qint64 j = 0; j < n; ++j) {
        // A NaN channel (the comparison fails) takes the floor as well.
        double c[3];
        for (int i = 0; i < 3; ++i) {
            const double v = double(in[3 * j + i]) * k;
            c[i] = v > floorValue ? v : floorValue;
        }
        float s[3];
        for (int i = 0; i < 3; ++i)
            s[i] = float(sigmoid(a[i][0] * c[0] + a[i][1] * c[1] + a[i][2] * c[2], g));
        if (look == Punchy) {
            for (float& v : s) {
                v = v > 0.0f ? v : 0.0f;
                v = v * std::sqrt(std::sqrt(v));
            }
        } else if (look == Golden) {
            for (int i = 0; i < 3; ++i) {
                const float v = s[i] * slope[i];
                s[i] = v > 0.0f ? FastMath::exp2(0.8f * FastMath::log2(v)) : 0.0f;
            }
        }
        for (int i = 0; i < 3; ++i)
            out[3 * j + i] = decoded(m[i][0] * s[0] + m[i][1] * s[1] + m[i][2] * s[2]);
    }
}

#ifdef GM_X86

namespace {

#define GM_AVX2_INLINE GM_AVX2 __attribute__((always_inline)) inline

// scaledParts of four values: k, m - 1 and m + 1, the last two in float.
GM_AVX2_INLINE void avx2ScaledParts(__m256d v, const Sigmoid& g, __m256d& k, __m128& below, __m128& above)
{
    const __m256d x = _mm256_mul_pd(v, _mm256_set1_pd(g.invV0));
    const __m256i bits = _mm256_castpd_si256(x);
    // The exponent field as a double: its bits as the low mantissa of 2^52.
    const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
    const __m256i field = _mm256_srli_epi64(bits, 52);
    const __m256d exponent =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(field, _mm256_castpd_si256(twoTo52))), twoTo52);
    k = _mm256_sub_pd(exponent, _mm256_set1_pd(1023.0));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFll)),
                                                    _mm256_set1_epi64x(0x3FF0000000000000ll)));
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d high = _mm256_cmp_pd(m, _mm256_set1_pd(sqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_pd(m, _mm256_mul_pd(_mm256_set1_pd(0.5), m), high);
    k = _mm256_blendv_pd(k, _mm256_add_pd(k, one), high);
    below = _mm256_cvtpd_ps(_mm256_sub_pd(m, one));
    above = _mm256_cvtpd_ps(_mm256_add_pd(m, one));
}

// log2Mantissa on eight lanes.
GM_AVX2_INLINE __m256 avx2Log2Mantissa(__m256 below, __m256 above)
{
    const __m256 f = _mm256_div_ps(below, above);
    const __m256 f2 = _mm256_mul_ps(f, f);
    __m256 s = _mm256_add_ps(_mm256_set1_ps(1.0f / 7), _mm256_mul_ps(f2, _mm256_set1_ps(1.0f / 9)));
    s = _mm256_add_ps(_mm256_set1_ps(1.0f / 5), _mm256_mul_ps(f2, s));
    s = _mm256_add_ps(_mm256_set1_ps(1.0f / 3), _mm256_mul_ps(f2, s));
    s = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(f2, s));
    return _mm256_mul_ps(_mm256_mul_ps(f, _mm256_set1_ps(FastMath::twoOverLn2)), s);
}

// sigmoidOf on four lanes.
GM_AVX2_INLINE __m256d avx2SigmoidOf(__m256d k, __m128 log2m, const Sigmoid& g)
{
    __m256d w = _mm256_mul_pd(_mm256_add_pd(k, _mm256_cvtps_pd(log2m)), _mm256_set1_pd(1.0 / evRange));
    w = _mm256_max_pd(w, _mm256_set1_pd(g.lowW));
    w = _mm256_min_pd(w, _mm256_set1_pd(g.highW));
    const __m256d t = _mm256_add_pd(w, _mm256_set1_pd(g.t0));
    __m256d p = _mm256_set1_pd(g.q[0]);
    for (int i = 1; i < 6; ++i)
        p = _mm256_add_pd(_mm256_mul_pd(p, t), _mm256_set1_pd(g.q[i]));
    return _mm256_mul_pd(w, p);
}

// sigmoid of four pixels' values in lo and four in hi.
GM_AVX2_INLINE void avx2Sigmoid(__m256d& lo, __m256d& hi, const Sigmoid& g)
{
    __m256d kLo, kHi;
    __m128 belowLo, aboveLo, belowHi, aboveHi;
    avx2ScaledParts(lo, g, kLo, belowLo, aboveLo);
    avx2ScaledParts(hi, g, kHi, belowHi, aboveHi);
    const __m256 log2m = avx2Log2Mantissa(_mm256_insertf128_ps(_mm256_castps128_ps256(belowLo), belowHi, 1),
                                          _mm256_insertf128_ps(_mm256_castps128_ps256(aboveLo), aboveHi, 1));
    lo = avx2SigmoidOf(kLo, _mm256_castps256_ps128(log2m), g);
    hi = avx2SigmoidOf(kHi, _mm256_extractf128_ps(log2m, 1), g);
}

// decoded of eight pixels' values.
GM_AVX2_INLINE __m256 avx2Decoded(__m256 f)
{
    f = _mm256_min_ps(_mm256_max_ps(f, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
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

// The outset's mix of eight pixels' sigmoid values s.
GM_AVX2 void AgxRendering::avx2Mixed(const __m256 (&s)[3], __m256 (&mixed)[3]) const
{
    for (int i = 0; i < 3; ++i)
        mixed[i] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(mix[i][0]), s[0]),
                                               _mm256_mul_ps(_mm256_set1_ps(mix[i][1]), s[1])),
                                 _mm256_mul_ps(_mm256_set1_ps(mix[i][2]), s[2]));
}

// The punchy look's v^1.25 of eight pixels' sigmoid values: the two roots
// are correctly rounded.
GM_AVX2 void AgxRendering::avx2Punchy(__m256 (&s)[3]) const
{
    for (int i = 0; i < 3; ++i) {
        const __m256 v = _mm256_max_ps(s[i], _mm256_setzero_ps());
        s[i] = _mm256_mul_ps(v, _mm256_sqrt_ps(_mm256_sqrt_ps(v)));
    }
}

// The golden look's power of eight pixels' sigmoid values: it keeps its
// relative accuracy down to FLT_MIN.
GM_AVX2 void AgxRendering::avx2Golden(__m256 (&s)[3]) const
{
    for (int i = 0; i < 3; ++i) {
        const __m256 v = _mm256_mul_ps(s[i], _mm256_set1_ps(slope[i]));
        const __m256 p = FastMath::avx2Exp2(_mm256_mul_ps(_mm256_set1_ps(0.8f), FastMath::avx2Log2(v)));
        s[i] = _mm256_and_ps(p, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
    }
}

GM_AVX2 void AgxRendering::avx2Pixels(const float* in, float* out, qint64 n) const
{
    const Sigmoid& g = sigmoidConstants();
    qint64 j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256d sLo[3], sHi[3];
        avx2Inset(in + 3 * j, exposure, sLo);
        avx2Inset(in + 3 * j + 12, exposure, sHi);
        // The sigmoid's values to float on eight lanes: they are within
        // 3e-7 of themselves already, and the looks, the mix and the clamp
        // keep that in float at half the double lanes' work.
        __m256 s[3], mixed[3];
        for (int i = 0; i < 3; ++i) {
            avx2Sigmoid(sLo[i], sHi[i], g);
            s[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(sLo[i])), _mm256_cvtpd_ps(sHi[i]), 1);
        }
        if (look == Golden)
            avx2Golden(s);
        else if (look == Punchy)
            avx2Punchy(s);
        avx2Mixed(s, mixed);
        alignas(32) float o[3][8];
        for (int i = 0; i < 3; ++i)
            _mm256_store_ps(o[i], avx2Decoded(mixed[i]));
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
