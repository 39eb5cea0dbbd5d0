// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LOADERS_RGBYXYCONVERSION_H
#define GM_LOADERS_RGBYXYCONVERSION_H

#include "YxyKernels.h"

#include <ImathMatrix.h>
#include <ImfChromaticities.h>
#include <ImfRgba.h>

#include <cstddef>

namespace GMLoaders {

/// ITU-R BT.709 primaries with the D65 white point: what a file that declares
/// none of its own is taken to hold.
inline Imf::Chromaticities bt709Chromaticities()
{
    return Imf::Chromaticities(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.30f, 0.60f), Imath::V2f(0.15f, 0.06f),
                               Imath::V2f(0.3127f, 0.3290f));
}

/// The matrix the kernels below take for RGB with these primaries and white
/// point: OpenEXR's RGB-to-XYZ for a luminance of 1, so that every loader of
/// scene-linear RGB converts as the OpenEXR loader does, to the bit.
inline Imath::M44f rgbToXyz(const Imf::Chromaticities& chromaticities)
{
    return Imf::RGBtoXYZ(chromaticities, 1.0f);
}

/// Whether chromaticities give a usable conversion: the library refuses
/// primaries on one line (it throws), and a white point at y = 0, like other
/// degenerate values, leaves the matrix without finite entries. Loaders ask
/// before they take a file's chromaticities.
bool convertible(const Imf::Chromaticities& chromaticities);

/// Yxy of n half RGBA pixels: the row vector (r, g, b) times M as Imath
/// multiplies a three-component vector by a 4 x 4 matrix (dividing by w),
/// then Y, X / s, Y / s for s = X + Y + Z > 0 and black otherwise. Alpha is
/// not read. Every kernel gives the same bits.
void halfRgbaToYxy(const Imf::Rgba* src, Color* dst, std::size_t n, const Imath::M44f& M, Isa isa = Kernels::best());

/// The same conversion of n pixels held in three planes of floats, pixel j
/// being (r[j], g[j], b[j]); the planes may be one and the same. A pixel
/// gives the bits its channels give as half RGBA, whenever they are halves.
void rgbPlanesToYxy(const float* r, const float* g, const float* b, Color* dst, std::size_t n, const Imath::M44f& M,
                    Isa isa = Kernels::best());

/// The same conversion of n pixels of interleaved floats, pixel j being
/// (rgb[3j], rgb[3j + 1], rgb[3j + 2]), to the bit as rgbPlanesToYxy.
void rgbPixelsToYxy(const float* rgb, Color* dst, std::size_t n, const Imath::M44f& M, Isa isa = Kernels::best());

/// Yxy of n pixels of CIE XYZ held in three planes: Y, X / s, Y / s for
/// s = X + Y + Z > 0, black otherwise (NaN among them), as the conversions
/// above end.
void xyzPlanesToYxy(const float* X, const float* Y, const float* Z, Color* dst, std::size_t n);

}

#endif
