// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORS_LINEARRGB_H
#define GM_OPERATORS_LINEARRGB_H

#include <QtGlobal>

/// Conversions between an operator's Yxy pixels and linear RGB with the
/// BT.709 primaries and the D65 white, by the matrices the hosts use for
/// their output (Bt709.h), for operators defined on RGB. Pixels are three
/// floats each; the passes are plain loops for one band at a time.
class LinearRgb
{
public:
    /// rgb[j] from yxy[j] for count pixels, as HdrImage::toRgb converts with
    /// Bt709::fromXyz, to the bit.
    static void fromYxy(const float* yxy, float* rgb, qint64 count);
    /// yxy[j] from rgb[j]: X, Y, Z by Bt709::toXyz, then (Y, X / s, Y / s)
    /// for s = X + Y + Z > 0 and (0, 0, 0) otherwise, NaN among them. yxy
    /// may be rgb.
    static void toYxy(const float* rgb, float* yxy, qint64 count);
};

#endif
