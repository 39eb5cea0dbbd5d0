// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_SRGBROWENCODER_H
#define GM_SRGBROWENCODER_H

#include <CpuFeatures.h>

#include <QtGlobal>

/// The per-row kernels behind SrgbConverter: linear or Yxy floats straight
/// to 8-bit sRGB, 0xffRRGGBB per pixel. Every kernel gives the same bits as
/// HdrImage::toRgb followed by SrgbConverter::encode on each component.
class SrgbRowEncoder
{
public:
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// n pixels of Y, x, y (3n floats) through the XYZ-to-RGB matrix m, in
    /// toRgb's arithmetic, then encoded.
    static void encodeYxy(const float* yxy, int n, const float (*m)[3], quint32* out, Isa isa = Kernels::best());
    /// n pixels of linear R, G, B (3n floats), encoded.
    static void encodeRgb(const float* rgb, int n, quint32* out, Isa isa = Kernels::best());

    /// PNG's Up filter of a row of encoded pixels (0xffRRGGBB) given the row
    /// above: 3n bytes R, G, B, each less the byte above it, modulo 256. out
    /// must have room for 4 bytes beyond the 3n that the vector path may
    /// overwrite.
    static void upFilterRgb24(const quint32* row, const quint32* above, int n, uchar* out, Isa isa = Kernels::best());

    /// The 8-bit code of a linear value.
    static int encode(float linear);
};

#endif
