#ifndef GM_SRGBROWENCODER_H
#define GM_SRGBROWENCODER_H

#include <QtGlobal>

/// The per-row kernels behind SrgbConverter: linear or Yxy floats straight
/// to 8-bit sRGB, 0xffRRGGBB per pixel. Every kernel gives the same bits as
/// HdrImage::toRgb followed by SrgbConverter::encode on each component.
class SrgbRowEncoder
{
public:
    enum Kernel { Baseline, Avx2 };

    /// Avx2 when this processor has it, otherwise Baseline.
    static Kernel bestKernel();
    static bool supported(Kernel kernel);

    /// n pixels of Y, x, y (3n floats) through the XYZ-to-RGB matrix m, in
    /// toRgb's arithmetic, then encoded.
    static void encodeYxy(Kernel kernel, const float* yxy, int n, const float (*m)[3], quint32* out);
    /// n pixels of linear R, G, B (3n floats), encoded.
    static void encodeRgb(Kernel kernel, const float* rgb, int n, quint32* out);

    /// The 8-bit code of a linear value.
    static int encode(float linear);
};

#endif
