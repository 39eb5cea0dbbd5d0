// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORS_LINEARRGB_H
#define GM_OPERATORS_LINEARRGB_H

#include <CpuFeatures.h>

#include <QtGlobal>

/// Conversions between an operator's Yxy pixels and linear RGB with the
/// BT.709 primaries and the D65 white, by the matrices the hosts use for
/// their output (Bt709.h), for operators defined on RGB. Pixels are three
/// floats each; the passes are loops for one band at a time, the AVX2 path
/// eight pixels a step with the scalar path's bits.
class LinearRgb
{
public:
    /// The instruction sets the conversions are written for.
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// rgb[j] from yxy[j] for count pixels, as HdrImage::toRgb converts with
    /// Bt709::fromXyz, to the bit.
    static void fromYxy(const float* yxy, float* rgb, qint64 count, Isa isa = Kernels::best());
    /// yxy[j] from rgb[j]: X, Y, Z by Bt709::toXyz, then (Y, X / s, Y / s)
    /// for s = X + Y + Z > 0 and (0, 0, 0) otherwise, NaN among them. yxy
    /// may be rgb.
    static void toYxy(const float* rgb, float* yxy, qint64 count, Isa isa = Kernels::best());
};

#endif
