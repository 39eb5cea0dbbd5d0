// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FATTAL_COLOURRATIO_H
#define GM_FATTAL_COLOURRATIO_H

#include <CpuFeatures.h>

#include <QtGlobal>

/// The gradient domain operator's last pass over one band: the new
/// luminance Yout = 2^((I - top) log2 e) and each linear RGB channel as
///
///     C out = (C+ / Y)^s Yout = 2^(s (log2 C+ - log2 Y) + (I - top) log2 e),
///
/// 0 where C+ is 0, Yout on every channel where Y is finite but not above 0
/// (a grey pixel), and 0 on every channel where Y is not finite (the
/// operator marks those pixels itself). C+ = C where C is finite and above
/// 0, else 0.
///
/// In float by FastMath's log2 and exp2 (within 3 ulp each); exp2 stops at
/// 2^127, so a pixel far above the percentile stays finite. The AVX2 path,
/// eight pixels a step, gives the scalar path's bits: 10 ns a pixel on one
/// core of this loaded machine, where std::pow and std::exp took 17 to 30.
/// The scalar path (46 ns) is the reference and the fallback.
class ColourRatio
{
public:
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// yxy: the input pixels (Y first), rgb: their linear RGB, I: the
    /// solution, one float a pixel; out: count RGB pixels. out may be rgb.
    static void apply(const float* yxy, const float* rgb, const float* I, float top, float saturation, float* out,
                      qint64 count, Isa isa = Kernels::best());
};

#endif
