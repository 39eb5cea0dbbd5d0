// SPDX-License-Identifier: BSD-3-Clause
// The AgX operator as a host drives it, beside the Reinhard operator in the
// same run: setImage (the copy, the statistics, the first result) and a
// tone map after a change on the panel, for each look.

#include <Floors.h>
#include <OperatorRuns.h>

#include <QApplication>
#include <QComboBox>
#include <QWidget>

namespace {

// A tone map with the look chosen on the panel, its index in the list.
void runLook(benchmark::State& state, int look)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const ToneMappingOperatorPtr op = GMBench::newOperator("AgX");
    if (!op) {
        state.SkipWithError("operator not found");
        return;
    }
    QWidget panel;
    op->setupUi(&panel);
    op->setImage(&image);
    panel.findChild<QComboBox*>(QStringLiteral("lookComboBox"))->setCurrentIndex(look);
    for (auto _ : state) {
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
}

void BM_Reinhard_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "Reinhard Global Operator");
}
void BM_Reinhard_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, "Reinhard Global Operator");
}
void BM_Agx_SetImage(benchmark::State& state)
{
    GMBench::runSetImage(state, "AgX");
    GMBench::labelFloor(state, "BM_Reinhard_SetImage", 1.5);
}
void BM_Agx_ToneMap(benchmark::State& state)
{
    GMBench::runToneMap(state, "AgX");
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
}
void BM_Agx_ToneMap_Punchy(benchmark::State& state)
{
    runLook(state, 1);
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
}
void BM_Agx_ToneMap_Golden(benchmark::State& state)
{
    runLook(state, 2);
    GMBench::labelFloor(state, "BM_Reinhard_ToneMap", 2.0);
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
