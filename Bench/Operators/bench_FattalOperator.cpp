// SPDX-License-Identifier: BSD-3-Clause
// The gradient domain operator as a host drives it, beside the Reinhard
// operator in the same run: setImage (the copy, the pyramid, the solve and
// the first result), a change of beta (the pyramid and the solve again) and
// a change of the percentile or the saturation (the last pass alone).

#include <Floors.h>
#include <OperatorRuns.h>

namespace {

const char* const fattal = "Fattal Gradient Domain";

void BM_Reinhard_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Reinhard Global Operator");
}
void BM_Fattal_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, fattal);
}
void BM_Fattal_BetaChange(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = GMBench::newOperator(fattal);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    op->setImage(&image);
    bool low = true;
    for (auto _ : state) {
        QMetaObject::invokeMethod(op.data(), "updateBeta", Q_ARG(double, low ? 0.8 : 0.85));
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
        low = !low;
    }
}
void BM_Fattal_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, fattal);
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Fattal_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Fattal_BetaChange)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Fattal_ToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
