// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PHOTORECEPTORRESPONSE_H
#define GM_PHOTORECEPTORRESPONSE_H

#include <CpuFeatures.h>
#include <ImageStatistics.h>

#include <QtGlobal>

/// The photoreceptor model of Reinhard and Devlin (2005) on linear RGB: each
/// channel C+ responds as V = C+ / (C+ + (f' Ia)^m), Ia adapting between the
/// pixel and the image mean, and the responses are stretched over [0, 1].
class PhotoreceptorResponse
{
public:
    /// The instruction sets the response pass is written for; every path
    /// gives the scalar one's bits.
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// The panel's parameters.
    struct Settings
    {
        /// f, the overall intensity; f' = exp(-f).
        double intensity = 0.0;
        /// m when automaticContrast is off.
        double contrast = 0.3;
        bool automaticContrast = true;
        /// c, 0 adapting to luminance, 1 to each channel.
        double chromatic = 0.0;
        /// a, 0 adapting to the image mean, 1 to the pixel.
        double light = 1.0;
    };

    /// m = 0.3 + 0.7 k^1.4 for the key k = (lmax - lav) / (lmax - lmin) of
    /// the image's logarithmic luminances, k = 0 when lmax = lmin.
    static double automaticContrast(const ImageStatistics& statistics);
    /// The m that settings give on an image of these statistics.
    static double contrastOf(const Settings& settings, const ImageStatistics& statistics);

    /// rgb[j] from yxy[j] for count pixels, LinearRgb::fromYxy's bits on
    /// every instruction set; one band's worth, on the calling thread.
    static void linearRgb(const float* yxy, float* rgb, qint64 count, Isa isa = Kernels::best());

    /// out[j] = the Yxy of the stretched responses V' of the count pixels
    /// yxy[j], whose linear RGB is rgb[j] and whose figures are statistics
    /// (ImageStatistics::ofLuminanceAndRgb). The stretch runs over every
    /// channel of the pixels with a finite Y; a pixel whose Y is not finite
    /// gets (NaN, x, y) with x and y its own. out must not overlap yxy or
    /// rgb. Two passes in bands (Bands), the same bits on any number of
    /// threads and on every instruction set.
    static void apply(const float* yxy, const float* rgb, float* out, qint64 count, const ImageStatistics& statistics,
                      const Settings& settings, Isa isa = Kernels::best());
};

#endif
