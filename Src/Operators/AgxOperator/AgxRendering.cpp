// SPDX-License-Identifier: BSD-3-Clause
#include "AgxRendering.h"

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
// f^13 leaves less than 5e-13. std::log2 and std::pow cost four times as
// much for the nine of them a pixel needs.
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

// 2^y for y in [-1022, 0]: 2^k for the nearest integer k, times e^(r ln 2)
// by Taylor to degree 11 (|r ln 2| <= 0.35, less than 1e-14).
inline double exp2Of(double y)
{
    y = y > -1022.0 ? y : -1022.0;
    const double round = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
    const double k = (y + round) - round;
    const double x = (y - k) * ln2;
    double p = 1.0 / 39916800;
    p = p * x + 1.0 / 3628800;
    p = p * x + 1.0 / 362880;
    p = p * x + 1.0 / 40320;
    p = p * x + 1.0 / 5040;
    p = p * x + 1.0 / 720;
    p = p * x + 1.0 / 120;
    p = p * x + 1.0 / 24;
    p = p * x + 1.0 / 6;
    p = p * x + 0.5;
    p = p * x + 1.0;
    p = p * x + 1.0;
    const std::uint64_t bits = std::uint64_t(qint64(k) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

inline double sigmoid(double v)
{
    double e = log2Of(v);
    e = e > minEv ? e : minEv;
    e = e < maxEv ? e : maxEv;
    const double t = (e - minEv) / evRange;
    return (((((15.5 * t - 40.14) * t + 31.96) * t - 6.868) * t + 0.4298) * t + 0.1191) * t - 0.00232;
}

// The display value back to linear light by the sRGB curve.
inline double decoded(double d)
{
    d = d > 0.0 ? d : 0.0;
    d = d < 1.0 ? d : 1.0;
    return d <= 0.04045 ? d / 12.92 : exp2Of(2.4 * log2Of((d + 0.055) / 1.055));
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

void AgxRendering::render(const float* rgb, const float* hostYxy, float* yxy, qint64 count) const
{
    const double k = exposure;
    const double(&a)[3][3] = inset;
    const double(&m)[3][3] = mix;
    for (qint64 begin = 0; begin < count; begin += chunk) {
        const qint64 n = qMin(chunk, count - begin);
        const float* in = rgb + 3 * begin;
        float* out = yxy + 3 * begin;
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
                for (double& v : s) {
                    v = v > 0.0 ? v : 0.0;
                    v = v * std::sqrt(std::sqrt(v)); // v^1.25
                }
            } else if (look == Golden) {
                for (int i = 0; i < 3; ++i) {
                    const double v = s[i] * slope[i];
                    s[i] = v > 0.0 ? exp2Of(0.8 * log2Of(v)) : 0.0;
                }
            }
            for (int i = 0; i < 3; ++i)
                out[3 * j + i] = float(decoded(m[i][0] * s[0] + m[i][1] * s[1] + m[i][2] * s[2]));
        }
        LinearRgb::toYxy(out, out, n);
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
