// SPDX-License-Identifier: BSD-3-Clause
// The AgX operator's setImage and tone map beside the Reinhard operator's,
// its floor, in the same run, as a host drives both.

#include <BenchImages.h>
#include <Floors.h>

#include <ToneMappingOperatorManager.h>

#include <QApplication>
#include <QComboBox>
#include <QWidget>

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
    return manager->getActiveOperator();
}

// Without a panel, as a batch host would: the copies, the statistics and
// one tone map.
void setImage(benchmark::State& state, const char* name, const char* floor, double goal)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    ToneMappingOperatorPtr op = activate(name);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    for (auto _ : state) {
        op->setImage(&image);
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
    if (floor)
        GMBench::labelFloor(state, floor, goal);
}

// One tone map after a change on the panel; look is the AgX look's index.
void toneMap(benchmark::State& state, const char* name, int look, const char* floor, double goal)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    ToneMappingOperatorPtr op = activate(name);
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    QWidget panel;
    op->setupUi(&panel);
    op->setImage(&image);
    if (look > 0)
        panel.findChild<QComboBox*>(QStringLiteral("lookComboBox"))->setCurrentIndex(look);
    for (auto _ : state) {
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
    if (floor)
        GMBench::labelFloor(state, floor, goal);
}

void BM_Reinhard_SetImage(benchmark::State& state)
{
    setImage(state, "Reinhard Global Operator", nullptr, 0);
}
void BM_Reinhard_ToneMap(benchmark::State& state)
{
    toneMap(state, "Reinhard Global Operator", 0, nullptr, 0);
}
void BM_Agx_SetImage(benchmark::State& state)
{
    setImage(state, "AgX", "BM_Reinhard_SetImage", 1.5);
}
void BM_Agx_ToneMap(benchmark::State& state)
{
    toneMap(state, "AgX", 0, "BM_Reinhard_ToneMap", 2.0);
}
void BM_Agx_ToneMap_Punchy(benchmark::State& state)
{
    toneMap(state, "AgX", 1, "BM_Reinhard_ToneMap", 2.0);
}
void BM_Agx_ToneMap_Golden(benchmark::State& state)
{
    toneMap(state, "AgX", 2, "BM_Reinhard_ToneMap", 2.0);
}
BENCHMARK(BM_Reinhard_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Agx_SetImage)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Reinhard_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Agx_ToneMap)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Agx_ToneMap_Punchy)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Agx_ToneMap_Golden)->Apply(GMBench::megapixelSizes);

}

int main(int argc, char** argv)
{
    // The panel's widgets need an application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return GMBench::runBenchmarks(argc, argv);
}
