// SPDX-License-Identifier: BSD-3-Clause
// The viewer's work for each new result: what a slider release on the
// operator's panel sets off in the real window, up to the repaint, beside the
// operator's tone map alone, and the tone-curve sampling on its own.

#include <BenchImages.h>
#include <Floors.h>

#include <ComparisonTools.h>
#include <ImageView.h>
#include <LuminanceHistogram.h>
#include <MainWindow.h>

#include <OperatorBorrowing.h>
#include <ToneMappingOperatorManager.h>

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdint>
#include <memory>

namespace {

// Floor of a result's display: read 12 bytes a pixel, write 4 bytes a pixel
// into a fresh 8-bit image.
void BM_Floor_ViewerReadWriteRgb32(benchmark::State& state)
{
    const QSize size = GMBench::sizeForMegapixels(int(state.range(0)));
    GMBench::read12Write4(state, std::size_t(size.width()) * size.height());
}
BENCHMARK(BM_Floor_ViewerReadWriteRgb32)->Apply(GMBench::megapixelSizes);

void registerOperators()
{
    static const QStringList names =
        Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
    Q_UNUSED(names);
}

// A window with the real operator and a synthetic image of that size open.
struct Viewer
{
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    QSlider* slider = nullptr;
};

// Released in main, while the application object still exists.
std::unique_ptr<Viewer> v;

Viewer& viewer(int megapixels)
{
    static int open = 0;
    if (!v) {
        registerOperators();
        GMBench::syntheticImage(2); // registers the synthetic loader
        v = std::make_unique<Viewer>();
        v->window = std::make_unique<MainWindow>(QStringList{ QStringLiteral("Reinhard Global Operator") });
        v->window->resize(1600, 1000);
        v->window->show();
        // Until the window is exposed, Qt paints nothing.
        while (!v->window->windowHandle()->isExposed())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (open != megapixels) {
        const QSize size = GMBench::sizeForMegapixels(megapixels);
        const QString path = v->dir.filePath(QStringLiteral("view%1.gmsyn").arg(megapixels));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) + " 7\n");
        file.close();
        v->window->openFile(path);
        v->slider = v->window->operatorPanel()->findChild<QSlider*>(QStringLiteral("keyValueSlider"));
        open = megapixels;
        QApplication::processEvents();
    }
    return *v;
}

// The operator's tone map alone, as the slider release sets it off: the same
// operator, key value and image, with its panel but no window.
void BM_ViewerToneMap(benchmark::State& state)
{
    registerOperators();
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    QWidget panel;
    ToneMappingOperatorPtr op = OperatorBorrowing::borrow(QStringLiteral("Reinhard Global Operator"));
    if (!op)
        return state.SkipWithError("no Reinhard operator in " GM_OPERATORS_DIR);
    op->setupUi(&panel);
    op->setImage(&image);
    auto* slider = panel.findChild<QSlider*>(QStringLiteral("keyValueSlider"));
    int key = 20;
    for (auto _ : state) {
        slider->setSliderDown(true);
        slider->setValue(key);
        slider->setSliderDown(false);
        key = key == 20 ? 30 : 20;
    }
    OperatorBorrowing::release(op);
}
BENCHMARK(BM_ViewerToneMap)->Apply(GMBench::megapixelSizes);

// A slider release: the operator tone maps, the window converts the result
// for display, samples the tone curve, repaints the image and handles the
// events that follow (the histogram's repaint).
void BM_ViewerSliderRelease(benchmark::State& state)
{
    Viewer& v = viewer(int(state.range(0)));
    int key = 20;
    for (auto _ : state) {
        v.slider->setSliderDown(true);
        v.slider->setValue(key);
        v.slider->setSliderDown(false);
        v.window->imageView()->repaint();
        QApplication::processEvents();
        key = key == 20 ? 30 : 20;
    }
    GMBench::labelFloor(state, "BM_ViewerToneMap", 2.5);
}
BENCHMARK(BM_ViewerSliderRelease)->Apply(GMBench::megapixelSizes);

// A slider release with the clipping marks on: the marks of each result are
// one more pass over the display image.
void BM_ViewerSliderReleaseMarked(benchmark::State& state)
{
    Viewer& v = viewer(int(state.range(0)));
    QAction* marks = v.window->findChild<ComparisonTools*>()->clippingAction();
    marks->setChecked(true);
    int key = 20;
    for (auto _ : state) {
        v.slider->setSliderDown(true);
        v.slider->setValue(key);
        v.slider->setSliderDown(false);
        v.window->imageView()->repaint();
        QApplication::processEvents();
        key = key == 20 ? 30 : 20;
    }
    marks->setChecked(false);
    GMBench::labelFloor(state, "BM_ViewerSliderRelease", 1.5);
}
BENCHMARK(BM_ViewerSliderReleaseMarked)->Apply(GMBench::megapixelSizes);

// A new exposure of the image before tone mapping in the split view: the
// kept linear input scaled, encoded and repainted.
void BM_ViewerBeforeExposure(benchmark::State& state)
{
    Viewer& v = viewer(int(state.range(0)));
    auto* tools = v.window->findChild<ComparisonTools*>();
    tools->splitAction()->trigger();
    double ev = 1.0;
    for (auto _ : state) {
        tools->exposureBox()->setValue(ev);
        v.window->imageView()->repaint();
        QApplication::processEvents();
        ev = ev == 1.0 ? -1.0 : 1.0;
    }
    tools->splitAction()->trigger();
    GMBench::labelFloor(state, "BM_Floor_ViewerReadWriteRgb32", 3.0);
}
BENCHMARK(BM_ViewerBeforeExposure)->Apply(GMBench::megapixelSizes);

// Floor of the curve sampling: read 12 bytes and 2 bytes a pixel, add one value.
void BM_Floor_ViewerReadPixelsAndBins(benchmark::State& state)
{
    const QSize size = GMBench::sizeForMegapixels(int(state.range(0)));
    const std::size_t n = std::size_t(size.width()) * size.height();
    const std::vector<float> src = GMBench::pixelBuffer(n);
    const std::vector<quint16> bins(n, 1);
    for (auto _ : state) {
        double sum = 0.0;
        const float* s = src.data();
        for (std::size_t i = 0; i < n; ++i, s += 3)
            sum += s[0] * bins[i];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Floor_ViewerReadPixelsAndBins)->Apply(GMBench::megapixelSizes);

void BM_ViewerSampleCurve(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const LuminanceHistogram histogram(image);
    for (auto _ : state)
        benchmark::DoNotOptimize(histogram.sampleCurve(image));
    GMBench::labelFloor(state, "BM_Floor_ViewerReadPixelsAndBins", 2.0);
}
BENCHMARK(BM_ViewerSampleCurve)->Apply(GMBench::megapixelSizes);

// Once per opened file: one logarithm a pixel.
void BM_ViewerHistogram(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LuminanceHistogram(image));
}
BENCHMARK(BM_ViewerHistogram)->Apply(GMBench::megapixelSizes);

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int status = GMBench::runBenchmarks(argc, argv);
    v.reset();
    return status;
}
