// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_EXRROWCONVERTER_H
#define GM_EXRROWCONVERTER_H

#include <CpuFeatures.h>

#include <half.h>

/// The per-row kernels behind the EXR writer: rows of an image into the
/// interleaved linear R, G, B samples that OpenEXR's frame buffer takes, as
/// float or half. A Yxy pixel goes through YxyToRgb, as HdrImage::toRgb
/// converts it; a float becomes the nearest half, ties to even, values past
/// the largest half infinite. Every kernel gives the same bits, NaN
/// included: a NaN becomes a quiet NaN keeping its sign and the top ten
/// bits of its payload, as the processor's conversion does.
class ExrRowConverter
{
public:
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// n pixels of Y, x, y (3n floats) through the XYZ-to-RGB matrix m into
    /// 3n floats R, G, B.
    static void yxyToFloat(const float* yxy, int n, const float (*m)[3], float* out, Isa isa = Kernels::best());
    /// The same into 3n halves.
    static void yxyToHalf(const float* yxy, int n, const float (*m)[3], Imath::half* out, Isa isa = Kernels::best());
    /// n floats into n halves.
    static void floatToHalf(const float* in, int n, Imath::half* out, Isa isa = Kernels::best());

    /// The half of one float, as every kernel rounds it.
    static Imath::half toHalf(float v);
};

#endif
