// SPDX-License-Identifier: BSD-3-Clause
// The exposure operator end to end as a host drives it, beside the Reinhard
// operator's setImage and tone map measured in the same run.

#include <Floors.h>
#include <OperatorRuns.h>

namespace {

void BM_Reinhard_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Reinhard Global Operator");
}
void BM_Reinhard_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, "Reinhard Global Operator");
}
void BM_Exposure_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Exposure");
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 1.5);
}
void BM_Exposure_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, "Exposure");
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Exposure_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Reinhard_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Exposure_ToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
