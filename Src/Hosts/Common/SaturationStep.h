// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_SATURATIONSTEP_H
#define GM_SATURATIONSTEP_H

#include <HdrImage.h>

#include <memory>

/// The colourfulness of a tone-mapped image, set after any operator: each
/// linear BT.709 component C of a pixel of luminance Y becomes
/// Y * (C / Y)^S. S = 1 keeps the image; S = 0 makes it grey; between the
/// two it tames the oversaturation of global operators, which keep each
/// pixel's chromaticity while they compress its luminance.
class SaturationStep
{
public:
    static constexpr double minimum = 0.0;
    static constexpr double maximum = 2.0;

    /// True when S leaves every pixel as it is, so that the step is skipped
    /// (and its copy of the image never made).
    static bool keepsImage(double s) { return s == 1.0; }

    /// The image in linear BT.709 RGB with the saturation S applied. A pixel
    /// whose luminance is not positive and finite is kept as it is; a
    /// negative component (outside the gamut) counts as 0.
    static std::unique_ptr<HdrImage> apply(const HdrImage& image, double s);

    /// Applies S to a linear RGB image in place.
    static void applyInPlace(HdrImage* rgb, double s);
};

#endif
