#ifndef GM_BENCH_FLOORS_H
#define GM_BENCH_FLOORS_H

// The floors: plain loops over buffers of the same size and stride as the
// hot path they stand beside, doing no arithmetic worth the name. A hot path
// names its floor in its label, "vs <floor> <= <goal ratio>", and
// scripts/bench prints the ratio of the two times measured in the same run.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace GMBench {

/// A buffer of n pixels of three floats, written once so that its pages
/// exist before the clock runs.
inline std::vector<float> pixelBuffer(std::size_t n, float value = 0.5f)
{
    return std::vector<float>(3 * n, value);
}

inline void labelFloor(benchmark::State& state, const char* floor, double goal)
{
    state.SetLabel(std::string("vs ") + floor + " <= " + std::to_string(goal).substr(0, 4));
}

}

#endif
