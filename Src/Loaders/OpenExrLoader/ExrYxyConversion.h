// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_EXRYXYCONVERSION_H
#define GM_EXRYXYCONVERSION_H

#include "../Common/YxyKernels.h"

#include <ImathMatrix.h>
#include <ImfRgba.h>

#include <cstddef>

namespace GMLoaders {

/// Yxy of n half RGBA pixels: the row vector (r, g, b) times M as Imath
/// multiplies a three-component vector by a 4 x 4 matrix (dividing by w),
/// then Y, X / s, Y / s for s = X + Y + Z > 0 and black otherwise. Alpha is
/// not read. Every kernel gives the same bits.
void exrPixelsToYxy(const Imf::Rgba* src, Color* dst, std::size_t n, const Imath::M44f& M, Isa isa = Kernels::best());

/// The same conversion of n pixels held in three planes of floats, pixel j
/// being (r[j], g[j], b[j]); the planes may be one and the same. A pixel
/// gives the bits its channels give as half RGBA, whenever they are halves.
void exrPlanesToYxy(const float* r, const float* g, const float* b, Color* dst, std::size_t n, const Imath::M44f& M,
                    Isa isa = Kernels::best());

}

#endif
