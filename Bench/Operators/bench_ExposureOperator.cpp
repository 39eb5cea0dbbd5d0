// SPDX-License-Identifier: BSD-3-Clause
// The exposure operator end to end as a host drives it, beside the Reinhard
// operator's setImage and tone map measured in the same run.

#include <BenchImages.h>
#include <Floors.h>

#include <ToneMappingOperatorManager.h>

#include <QMetaObject>

namespace {

ToneMappingOperatorPtr newOperator(const char* name)
{
    static bool registered = false;
    ToneMappingOperatorManager* manager = Singleton<ToneMappingOperatorManager>::instance();
    if (!registered) {
        manager->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
        registered = true;
    }
    manager->setActiveOperator(QString::fromLatin1(name));
    return manager->getActiveOperator();
}

// Without a panel, as a batch host runs it: the copy, the statistics and one
// tone map.
void setImage(benchmark::State& state, const char* name)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    ToneMappingOperatorPtr op = newOperator(name);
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
    ToneMappingOperatorPtr op = newOperator(name);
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
void BM_Reinhard_ToneMap(benchmark::State& state)
{
    toneMap(state, "Reinhard Global Operator");
}
void BM_Exposure_SetImage(benchmark::State& state)
{
    setImage(state, "Exposure");
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 1.5);
}
void BM_Exposure_ToneMap(benchmark::State& state)
{
    toneMap(state, "Exposure");
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Exposure_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Reinhard_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Exposure_ToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
