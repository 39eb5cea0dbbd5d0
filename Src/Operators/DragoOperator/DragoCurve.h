// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_DRAGOCURVE_H
#define GM_DRAGOCURVE_H

#include <CpuFeatures.h>

#include <QtGlobal>

/// The operator's per-pixel pass over one band of luminances:
///
///     Yout = ln(Lw + 1) / (log10(Lwmax + 1) ln(2 + 8 (Lw / Lwmax)^p)),
///
/// Lw = Y+ scale, with Y+ = Y where Y is finite and above 0, else 0; NaN
/// where Y is not finite; 0 for every finite Y when Lwmax is not above 0.
///
/// Evaluated in float by FastMath's log2 and exp2 (well within 1e-5
/// of the formula in double, relative above 1): ln(Lw + 1) from log2(u) Lw / (u -
/// 1), u = 1 + Lw rounded, so that small Lw keep their digits, and from
/// log2(Y+) + log2(scale) once Lw passes 2^23; the power from log2(Y+) -
/// log2(Lmax), so that Lw never overflows a float. The AVX2 path gives the
/// scalar path's bits.
class DragoCurve
{
public:
    /// The instruction sets the pass is written for.
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// scale = 2^EV / Lav, lumMax the largest finite Y, p = ln(b) / ln(0.5).
    DragoCurve(double scale, float lumMax, double p);

    /// Writes Yout of in[3 j] to out[3 j] for j in [0, count); the other
    /// floats of out are left as they are. out may be in.
    void map(const float* in, float* out, qint64 count, Isa isa = Kernels::best()) const;

private:
    void scalarMap(const float* in, float* out, qint64 count) const;
#ifdef GM_X86
    GM_AVX2 void avx2Map(const float* in, float* out, qint64 count) const;
#endif

    bool black;
    double scale;
    float log2Scale;
    float log2Max;
    float p;
    float logMax; // log10(Lwmax + 1)
};

#endif
