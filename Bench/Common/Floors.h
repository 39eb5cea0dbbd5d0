// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BENCH_FLOORS_H
#define GM_BENCH_FLOORS_H

// The floors: plain loops over buffers of the same size and stride as the
// hot path they stand beside, doing no arithmetic worth the name. A hot path
// names its floor in its label, "vs <floor> <= <goal ratio>", and
// scripts/bench prints the ratio of the two times measured in the same run.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace GMBench {

/// A buffer of n pixels of three floats, written once so that its pages
/// exist before the clock runs.
inline std::vector<float> pixelBuffer(std::size_t n, float value = 0.5f)
{
    return std::vector<float>(3 * n, value);
}

/// One thread reads 12 bytes a pixel and writes 4 bytes a pixel into a fresh
/// array, as a conversion to an 8-bit image does into a new QImage.
inline void read12Write4(benchmark::State& state, std::size_t n)
{
    const std::vector<float> src = pixelBuffer(n);
    for (auto _ : state) {
        std::unique_ptr<std::uint32_t[]> dst(new std::uint32_t[n]);
        const float* s = src.data();
        std::uint32_t* d = dst.get();
        for (std::size_t i = 0; i < n; ++i, s += 3) {
            std::uint32_t a, b, c;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + 1, 4);
            std::memcpy(&c, s + 2, 4);
            d[i] = a ^ b ^ c;
        }
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
}

inline void labelFloor(benchmark::State& state, const char* floor, double goal)
{
    state.SetLabel(std::string("vs ") + floor + " <= " + std::to_string(goal).substr(0, 4));
}

}

#endif
