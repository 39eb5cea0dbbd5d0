// SPDX-License-Identifier: BSD-3-Clause
// The Drago operator as a host drives it, beside the Reinhard operator in
// the same run: setImage (the copy, the statistics, the first result) and a
// tone map after a change on the panel.

#include <BenchImages.h>
#include <Floors.h>

#include <ToneMappingOperatorManager.h>

namespace {

ToneMappingOperatorPtr activate(const char* name)
{
    static bool registered = false;
    ToneMappingOperatorManager* manager = Singleton<ToneMappingOperatorManager>::instance();
    if (!registered) {
        manager->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
        registered = true;
    }
    manager->setActiveOperator(QString::fromLatin1(name));
    ToneMappingOperatorPtr op = manager->getActiveOperator();
    manager->setActiveOperator(QString());
    return op;
}

// Without a panel, as a batch host runs an operator.
void setImage(benchmark::State& state, const char* name)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = activate(name);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    for (auto _ : state) {
        op->setImage(&image);
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
}

void toneMap(benchmark::State& state, const char* name)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = activate(name);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    op->setImage(&image);
    for (auto _ : state) {
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
}

void BM_Reinhard_SetImage(benchmark::State& state)
{
    setImage(state, "Reinhard Global Operator");
}
void BM_Drago_SetImage(benchmark::State& state)
{
    setImage(state, "Drago Adaptive Logarithmic");
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 1.5);
}
void BM_Reinhard_ToneMap(benchmark::State& state)
{
    toneMap(state, "Reinhard Global Operator");
}
void BM_Drago_ToneMap(benchmark::State& state)
{
    toneMap(state, "Drago Adaptive Logarithmic");
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Drago_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Reinhard_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Drago_ToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
