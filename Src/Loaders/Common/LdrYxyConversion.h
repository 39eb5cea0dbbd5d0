// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LDRYXYCONVERSION_H
#define GM_LDRYXYCONVERSION_H

#include "YxyKernels.h"

#include <QRgb>

#include <cstddef>

namespace GMLoaders {

/// Rows of X, Y, Z as weights of r, g, b.
constexpr float ldrToXyz[3][3] = {
    { 0.5141364f, 0.3238786f, 0.16036376f },
    { 0.265068f, 0.67023426f, 0.06409157f },
    { 0.0241188f, 0.1228178f, 0.84442663f },
};

/// Yxy of one pixel of channels in [0, 1]: times the fixed matrix, then Y,
/// X / s, Y / s for s = X + Y + Z > 0 and black otherwise.
inline void ldrRgbToYxy(float r, float g, float b, Color& dst)
{
    const auto& m = ldrToXyz;
    storeYxy(dst, m[0][0] * r + m[0][1] * g + m[0][2] * b, m[1][0] * r + m[1][1] * g + m[1][2] * b,
             m[2][0] * r + m[2][1] * g + m[2][2] * b);
}

/// ldrRgbToYxy of each byte over 255. Alpha is not read.
inline void argbToYxy(QRgb p, Color& dst)
{
    // byte / 255.0f: the same float as byte / 255.0 narrowed, for every byte.
    ldrRgbToYxy(float(qRed(p)) / 255.0f, float(qGreen(p)) / 255.0f, float(qBlue(p)) / 255.0f, dst);
}

/// argbToYxy of n pixels; every kernel gives the same bits.
void argbPixelsToYxy(const QRgb* src, Color* dst, std::size_t n, Isa isa = Kernels::best());

/// The same conversion of n pixels whose channels are already scaled to
/// [0, 1] and held in three planes (which may be one and the same), for
/// samples of more than 8 bits: a byte over 255 gives argbToYxy's bits.
void ldrPlanesToYxy(const float* r, const float* g, const float* b, Color* dst, std::size_t n);

}

#endif
