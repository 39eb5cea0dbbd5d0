// SPDX-License-Identifier: BSD-3-Clause
// The local operator as a host drives it, beside the global Reinhard
// operator's setImage in the same run: setImage (the statistics, the blurs'
// plane and the first result), a tone map after a change of phi, which walks
// the scales again, and one after a change of the key, which does not. They
// walk eight scales (nine blurs); twelve scales, the panel's largest, stand
// beside the eight.
//
// The global operator's setImage is a few passes over memory, the local
// operator's work is the blurs' arithmetic (about 270 multiply-adds a pixel
// at eight scales): the goals are the ratios measured on 15 cores with a
// margin, so that a slower blur or a lost band split shows.

#include <Floors.h>
#include <OperatorRuns.h>

namespace {

const char* const local = "Reinhard Local Operator";

void BM_Reinhard_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Reinhard Global Operator");
}
void BM_ReinhardLocal_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, local);
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 15.0);
}
// A tone map after a change of phi, which walks the scales again.
void runWalk(benchmark::State& state, int scales)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = GMBench::newOperator(local);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    op->setImage(&image);
    QMetaObject::invokeMethod(op.data(), "updateScales", Q_ARG(int, scales));
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        QMetaObject::invokeMethod(op.data(), "updatePhi", Q_ARG(double, odd ? 8.5 : 8.0));
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
}

void BM_ReinhardLocal_ToneMap(benchmark::State& state)
{
    runWalk(state, 8);
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 12.0);
}
void BM_ReinhardLocal_ToneMapTwelveScales(benchmark::State& state)
{
    runWalk(state, 12);
    GMBench::labelFloor(state, "BM_ReinhardLocal_ToneMap", 6.0);
}
// A tone map after a change of the key or the burn-out, which keeps each
// pixel's scale.
void BM_ReinhardLocal_ToneMapKey(benchmark::State& state)
{
    GMBench::runToneMap(state, local);
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 2.0);
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_ReinhardLocal_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_ReinhardLocal_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_ReinhardLocal_ToneMapTwelveScales)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_ReinhardLocal_ToneMapKey)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
