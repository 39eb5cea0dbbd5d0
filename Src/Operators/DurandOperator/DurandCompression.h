// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_DURANDCOMPRESSION_H
#define GM_DURANDCOMPRESSION_H

#include <CpuFeatures.h>

#include <QtGlobal>

/// The operator's per-pixel pass over one band, once the base is known:
///
///     Yout = 10^(s (base - top) + l - base) 2^EV,  l = log10(Y+ + 0.0001),
///
/// NaN where Y is not finite. Evaluated as log2 Yout = k + r + c, k + r
/// from durandLog2Parts and c = ((s - 1) base - s top) log2(10) + EV in
/// double, then 2^fraction by FastMath's exp2 in float and the whole stops
/// into the exponent: the result's error stays below 5e-7 relative at any
/// magnitude. The AVX2 path gives the scalar path's bits. At 24 MP on
/// every core (load average 9 from other work) the scalar loop took 118 ms
/// with floor and ldexp from libm, 76 ms without them, and the eight AVX2
/// lanes take 15 ms.
class DurandCompression
{
public:
    /// The instruction sets the passes are written for.
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// The filter's input: logs[j] = float(durandLogLuminance(in[3 j])) for
    /// j in [0, count), NaN where Y is not finite. On eight AVX2 lanes with
    /// the scalar path's bits: the scalar loop took as long as the grid's
    /// spread.
    static void logLuminances(const float* in, float* logs, qint64 count, Isa isa = Kernels::best());

    /// scale = s, top = the largest base, exposure = EV.
    DurandCompression(double scale, double top, double exposure);

    /// Writes Yout of in[3 j] with base[j] to out[3 j] for j in [0, count);
    /// the other floats of out are left as they are. out may be in.
    void map(const float* in, const float* base, float* out, qint64 count, Isa isa = Kernels::best()) const;

private:
    static void scalarLogs(const float* in, float* logs, qint64 count);
#ifdef GM_X86
    GM_AVX2 static void avx2Logs(const float* in, float* logs, qint64 count);
#endif
    void scalarMap(const float* in, const float* base, float* out, qint64 count) const;
#ifdef GM_X86
    GM_AVX2 void avx2Map(const float* in, const float* base, float* out, qint64 count) const;
#endif

    double slope; // (s - 1) log2(10)
    double offset; // EV - s top log2(10)
};

#endif
