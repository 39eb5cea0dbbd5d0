// SPDX-License-Identifier: BSD-3-Clause
#include "ReinhardPassesInternal.h"

// The scalar reference of the passes, and the choice of path. The vector
// paths are in ReinhardPassesSse2.cpp and ReinhardPassesAvx2.cpp.

namespace ReinhardPasses {

namespace {

// Moves the exponent of p into the running sum and returns p with its mantissa in [1, 2). The
// shift yields the exponent alone because p is positive and its sign bit is 0. For example, p = 6
// = 1.5 * 2^2 adds 1025 and returns 1.5.
inline double renormalise(double p, qint64& biasedExponents)
{
    std::uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    biasedExponents += qint64(bits >> 52);
    bits = (bits & mantissaBits) | oneBits;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// A single chain, kept in mantissa[0]; the other three stay 1 and add ln 1 = 0 in logSum().
Product scalarStatistics(const float* Ys, qint64 count)
{
    Product product;
    double p = 1.0;
    qint64 j = 0;
    for (; j + 2 <= count; j += 2) {
        const double a = clampedLuminance(Ys[3 * j]);
        const double b = clampedLuminance(Ys[3 * j + 3]);
        p = renormalise(p * ((a + delta) * (b + delta)), product.biasedExponents);
        const float m = float(a) > float(b) ? float(a) : float(b);
        product.lumMax = m > product.lumMax ? m : product.lumMax;
    }
    product.mantissa[0] = p;
    // One renormalisation for two pixels: a count of 5 leaves j = 4, 2 steps and one pixel for
    // addTail.
    product.steps = j / 2;
    addTail(product, Ys + 3 * j, count - j);
    return product;
}

// Turns the run-time isa into a call of one instantiation. Without GM_X86 every value takes the
// scalar path.
template <Curve curve>
void toneMapWith(Isa isa, const float* in, float* out, qint64 count, double key, double avLum, double w2)
{
    switch (isa) {
#ifdef GM_X86
    case Isa::Avx2:
        return avx2ToneMap<curve>(in, out, count, key, avLum, w2);
    case Isa::Sse2:
        return sse2ToneMap<curve>(in, out, count, key, avLum, w2);
#endif
    default:
        return scalarToneMap<curve>(in, out, count, key, avLum, w2);
    }
}

}

// A count of 0 gives a logSum of 0 and a lumMax of 0.
LuminanceStatistics luminanceStatistics(const float* pixels, qint64 count, int Y, Isa isa)
{
    const float* Ys = pixels + Y;
    // The vector paths read whole pixels, luminance first.
    isa = Y == 0 ? Kernels::resolve(isa) : Isa::Scalar;
    Product product;
    switch (isa) {
#ifdef GM_X86
    case Isa::Avx2:
        product = avx2Statistics(Ys, count);
        break;
    case Isa::Sse2:
        product = sse2Statistics(Ys, count);
        break;
#endif
    default:
        product = scalarStatistics(Ys, count);
        break;
    }
    return { product.logSum(), product.lumMax };
}

void toneMapLuminance(const float* in, float* out, qint64 count, int Y, double key, double avLum, bool burnOut,
                      double lumWhite2, Isa isa)
{
    // With Y = 1, a vector load of four pixels would start one float late and end one float past
    // the last of them.
    isa = Y == 0 ? Kernels::resolve(isa) : Isa::Scalar;
    in += Y;
    out += Y;
    // The curve is chosen once for the whole run, so the pixel loops carry no test of burnOut or
    // lumWhite2.
    if (!burnOut)
        toneMapWith<Curve::Plain>(isa, in, out, count, key, avLum, lumWhite2);
    else if (lumWhite2 > 0.0)
        toneMapWith<Curve::BurnOut>(isa, in, out, count, key, avLum, lumWhite2);
    else
        // A white value of 0 burns out every positive luminance; the curve
        // would divide by zero.
        toneMapWith<Curve::BurnOutWhite0>(isa, in, out, count, key, avLum, lumWhite2);
}

}
