// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_CPUFEATURES_H
#define GM_CPUFEATURES_H

// What the processor offers the per-pixel kernels, detected in one place,
// and the one vocabulary through which every kernel family picks its code.
// Header-only, so that plug-ins use it without linking libGM_Api.
//
// A kernel family is written for a few instruction sets, its scalar
// reference always among them, and says which in a KernelFamily. Its entry
// points take the instruction set to run as their last argument, best() by
// default; one that the family or this processor lacks runs as best().
// Tests force each path by passing each of the family's isas in turn,
// skipping those that isAvailable() refuses.
//
// Vector code is written for x86-64 with GCC or clang (GM_X86), each vector
// function compiled for its own instruction set (GM_AVX2) whatever the
// build's baseline; other builds run the scalar references.

#if defined(__x86_64__) && defined(__GNUC__)
#define GM_X86 1
#include <cpuid.h>
#include <immintrin.h>
/// Compiles a function for Isa::Avx2. Call it only where its family's
/// isAvailable(Isa::Avx2) holds.
#define GM_AVX2 __attribute__((target("avx2,f16c")))
#endif

/// The instruction sets kernels are written for, each containing the ones
/// before it. Sse2 is the x86-64 baseline. Avx2 is AVX2 with F16C, which
/// every processor with AVX2 has, so that half-float conversions need no
/// level of their own. No kernel uses FMA: fused products round differently
/// and every path must give the scalar reference's bits.
enum class Isa { Scalar, Sse2, Avx2 };

/// The features of the processor the program runs on.
class CpuFeatures
{
public:
    bool sse2 = false;
    /// AVX2, with the system saving the 256-bit registers.
    bool avx2 = false;
    /// F16C, with the same condition.
    bool f16c = false;

    /// Detected on first use, once in each program and each plug-in.
    static const CpuFeatures& detected()
    {
        static const CpuFeatures features = detect();
        return features;
    }

    /// Whether code compiled for isa runs here.
    static bool runs(Isa isa)
    {
        const CpuFeatures& f = detected();
        switch (isa) {
        case Isa::Scalar:
            return true;
        case Isa::Sse2:
            return f.sse2;
        case Isa::Avx2:
            return f.sse2 && f.avx2 && f.f16c;
        }
        return false;
    }

private:
    static CpuFeatures detect()
    {
        CpuFeatures f;
#ifdef GM_X86
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
            return f;
        f.sse2 = edx & bit_SSE2;
        // The 256-bit instructions fault unless the system saves the SSE and
        // AVX register state (XCR0 bits 1 and 2) on context switches.
        bool ymmSaved = false;
        if ((ecx & bit_OSXSAVE) && (ecx & bit_AVX)) {
            unsigned xcr0 = 0, high = 0;
            __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
            ymmSaved = (xcr0 & 6u) == 6u;
        }
        f.f16c = ymmSaved && (ecx & bit_F16C);
        f.avx2 = ymmSaved && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2);
#endif
        return f;
    }
};

/// The instruction sets one kernel family is written for, Isa::Scalar among
/// them.
template <Isa... written>
struct KernelFamily
{
    static_assert(((written == Isa::Scalar) || ...), "a kernel family has its scalar reference");
    static constexpr Isa isas[] = { written... };

    /// Whether the family has isa and this processor runs it.
    static bool isAvailable(Isa isa) { return ((isa == written) || ...) && CpuFeatures::runs(isa); }

    /// The highest of the family's instruction sets that this processor runs.
    static Isa best()
    {
        static const Isa chosen = [] {
            Isa b = Isa::Scalar;
            for (Isa isa : isas)
                if (isa > b && isAvailable(isa))
                    b = isa;
            return b;
        }();
        return chosen;
    }

    /// What an entry point asked for isa runs: isa when available, else best().
    static Isa resolve(Isa isa) { return isAvailable(isa) ? isa : best(); }
};

#endif
