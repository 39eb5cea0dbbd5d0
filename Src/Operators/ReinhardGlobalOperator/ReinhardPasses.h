// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_REINHARDPASSES_H
#define GM_REINHARDPASSES_H

// The operator's two per-pixel passes over a run of pixels of three floats,
// as plain functions so that benchmarks and tests can run them directly.

#include <CpuFeatures.h>

#include <QtGlobal>

namespace ReinhardPasses {

/// The instruction sets the passes are written for.
using Kernels = KernelFamily<Isa::Scalar, Isa::Sse2, Isa::Avx2>;

struct LuminanceStatistics
{
    /// Sum of ln(max(Y, 0) + 0.0001) in double, non-finite Y counting as 0.
    double logSum;
    /// The largest finite Y, or 0.
    float lumMax;
};

/// Statistics of component Y of count pixels starting at pixels. The vector
/// paths serve Y = 0 (Yxy); other components take the scalar path.
LuminanceStatistics luminanceStatistics(const float* pixels, qint64 count, int Y, Isa isa = Kernels::best());

/// Writes curve(L), L = float(key * Yin / avLum), into component Y of count
/// pixels of out; the other components of out are left as they are. The
/// curve is L / (1 + L), or with burn-out L * (1 + L / lumWhite2) / (1 + L),
/// where lumWhite2 <= 0 maps every positive L to 1. Every path gives the
/// same bits.
void toneMapLuminance(const float* in, float* out, qint64 count, int Y, double key, double avLum, bool burnOut,
                      double lumWhite2, Isa isa = Kernels::best());

}

#endif
