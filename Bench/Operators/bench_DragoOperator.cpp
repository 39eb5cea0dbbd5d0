// SPDX-License-Identifier: BSD-3-Clause
// The Drago operator as a host drives it, beside the Reinhard operator in
// the same run: setImage (the copy, the statistics, the first result) and a
// tone map after a change on the panel.

#include <Floors.h>
#include <OperatorRuns.h>

namespace {

void BM_Reinhard_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Reinhard Global Operator");
}
void BM_Drago_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Drago Adaptive Logarithmic");
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 1.5);
}
void BM_Reinhard_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, "Reinhard Global Operator");
}
void BM_Drago_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, "Drago Adaptive Logarithmic");
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Drago_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Reinhard_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Drago_ToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
