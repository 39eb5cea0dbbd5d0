// SPDX-License-Identifier: BSD-3-Clause
// The photoreceptor operator end to end as a host drives it, beside the
// Reinhard global operator doing the same in the same run: its setImage
// (the copy, the RGB, the figures, a first result) and a tone map alone.

#include <BenchImages.h>
#include <Floors.h>

#include <ToneMappingOperatorManager.h>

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
    ToneMappingOperatorPtr op = manager->getActiveOperator();
    manager->setActiveOperator(QString());
    return op;
}

// Without a panel, as a batch host runs it.
void setImage(benchmark::State& state, const char* name)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = newOperator(name);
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
    const ToneMappingOperatorPtr op = newOperator(name);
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

const char* const reinhard = "Reinhard Global Operator";
const char* const photoreceptor = "Reinhard Photoreceptor";

void BM_ReinhardSetImage(benchmark::State& state)
{
    setImage(state, reinhard);
}
BENCHMARK(BM_ReinhardSetImage)->Apply(GMBench::megapixelSizes);

void BM_ReinhardToneMap(benchmark::State& state)
{
    toneMap(state, reinhard);
}
BENCHMARK(BM_ReinhardToneMap)->Apply(GMBench::megapixelSizes);

void BM_PhotoreceptorSetImage(benchmark::State& state)
{
    setImage(state, photoreceptor);
    GMBench::labelFloor(state, "BM_ReinhardSetImage", 1.5);
}
BENCHMARK(BM_PhotoreceptorSetImage)->Apply(GMBench::megapixelSizes);

void BM_PhotoreceptorToneMap(benchmark::State& state)
{
    toneMap(state, photoreceptor);
    GMBench::labelFloor(state, "BM_ReinhardToneMap", 2.0);
}
BENCHMARK(BM_PhotoreceptorToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
