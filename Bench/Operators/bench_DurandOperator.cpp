// SPDX-License-Identifier: BSD-3-Clause
// The Durand bilateral operator as a host drives it, beside the Reinhard
// operator in the same run: setImage (the copy, the logs, the bilateral
// grid and the first result), a tone map after a change of contrast or
// exposure (the base kept), and one after a change of a sigma (the filter
// again). The tone map has the global operators' goal beside the Reinhard
// operator's; setImage and the filter are held against the peer's time in
// scripts/bench-peers.

#include <Floors.h>
#include <OperatorRuns.h>

namespace {

const char* const durand = "Durand Bilateral";

void BM_Reinhard_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Reinhard Global Operator");
}
void BM_Durand_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, durand);
}
void BM_Reinhard_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, "Reinhard Global Operator");
}
void BM_Durand_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, durand);
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
}
// A change of the spatial sigma between 2 % and 2.5 %: the filter runs
// every time.
void BM_Durand_NewSigma(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = GMBench::newOperator(durand);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    op->setImage(&image);
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        QMetaObject::invokeMethod(op.data(), "updateSpatialSigma", Q_ARG(double, wide ? 2.5 : 2.0));
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Durand_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Reinhard_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Durand_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Durand_NewSigma)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
