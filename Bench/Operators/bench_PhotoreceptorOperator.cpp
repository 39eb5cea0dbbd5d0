// SPDX-License-Identifier: BSD-3-Clause
// The photoreceptor operator end to end as a host drives it, beside the
// Reinhard global operator doing the same in the same run: its setImage
// (the copy, the RGB, the figures, a first result) and a tone map alone.

#include <Floors.h>
#include <OperatorRuns.h>

namespace {

const char* const reinhard = "Reinhard Global Operator";
const char* const photoreceptor = "Reinhard Photoreceptor";

void BM_ReinhardSetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, reinhard);
}
BENCHMARK(BM_ReinhardSetImage)->Apply(GMBench::megapixelSizes);

void BM_ReinhardToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, reinhard);
}
BENCHMARK(BM_ReinhardToneMap)->Apply(GMBench::megapixelSizes);

void BM_PhotoreceptorSetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, photoreceptor);
    GMBench::labelFloor(state, "BM_ReinhardSetImage", 1.5);
}
BENCHMARK(BM_PhotoreceptorSetImage)->Apply(GMBench::megapixelSizes);

void BM_PhotoreceptorToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, photoreceptor);
    GMBench::labelFloor(state, "BM_ReinhardToneMap", 2.0);
}
BENCHMARK(BM_PhotoreceptorToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
