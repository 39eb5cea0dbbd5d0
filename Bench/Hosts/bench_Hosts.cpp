// SPDX-License-Identifier: BSD-3-Clause
// The hosts' output path: the display conversion, PNG writing, and what a
// viewer does after a slider release (a tone map, then the conversion).

#include <BenchImages.h>
#include <Floors.h>

#include <OperatorBorrowing.h>
#include <PngWriter.h>
#include <SrgbConverter.h>
#include <ToneMappingOperatorManager.h>

#include <QApplication>
#include <QFile>
#include <QImageWriter>
#include <QMetaObject>
#include <QWidget>

#include <cstring>
#include <memory>

namespace {

// Floor of the display conversion: one thread reads 12 bytes and writes 4
// bytes a pixel into a fresh array, as toSrgbImage does into a new QImage.
void BM_Floor_Read12Write4(benchmark::State& state)
{
    const QSize size = GMBench::sizeForMegapixels(int(state.range(0)));
    GMBench::read12Write4(state, std::size_t(size.width()) * size.height());
}
BENCHMARK(BM_Floor_Read12Write4)->Apply(GMBench::megapixelSizes);

void BM_ToSrgbImage(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    for (auto _ : state) {
        QImage out = SrgbConverter::toSrgbImage(image);
        benchmark::DoNotOptimize(out.constBits());
    }
    GMBench::labelFloor(state, "BM_Floor_Read12Write4", 1.0);
}
BENCHMARK(BM_ToSrgbImage)->Apply(GMBench::megapixelSizes);

// Floor of PNG writing: the same writer with zlib's stored blocks and no
// filter, so the conversion, the copies and the checksums without the
// compression itself.
void BM_Floor_PngStored(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    QFile sink(QStringLiteral("/dev/null"));
    sink.open(QIODevice::WriteOnly);
    for (auto _ : state)
        PngWriter::write(image, &sink, 0, PngWriter::None);
}
BENCHMARK(BM_Floor_PngStored)->Apply(GMBench::megapixelSizes);

// The benchmark image is noise, the hardest case for deflate.
void BM_PngWrite(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    QFile sink(QStringLiteral("/dev/null"));
    sink.open(QIODevice::WriteOnly);
    for (auto _ : state)
        PngWriter::write(image, &sink);
    GMBench::labelFloor(state, "BM_Floor_PngStored", 6.0);
}
BENCHMARK(BM_PngWrite)->Apply(GMBench::megapixelSizes);

// What writing a PNG cost before: the display image through Qt's writer at
// its default settings. Not at 100 MP, where one run takes minutes.
void BM_PngWriteQtDefault(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    QFile sink(QStringLiteral("/dev/null"));
    sink.open(QIODevice::WriteOnly);
    for (auto _ : state) {
        QImageWriter writer(&sink, "png");
        writer.write(SrgbConverter::toSrgbImage(image));
    }
}
BENCHMARK(BM_PngWriteQtDefault)->Arg(2)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The viewer after a slider release: the real Reinhard operator, through
// the registry, with its panel; the image is set once.
struct Viewer
{
    QWidget panel;
    ToneMappingOperatorPtr op;

    explicit Viewer(const HdrImage& image)
    {
        ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
        static const QStringList names = registry->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
        Q_UNUSED(names);
        op = OperatorBorrowing::borrow(QStringLiteral("Reinhard Global Operator"));
        if (op) {
            op->setupUi(&panel);
            op->setImage(&image);
        }
    }
    bool toneMap() { return QMetaObject::invokeMethod(op.data(), "toneMap", Qt::DirectConnection); }
};

void BM_ViewerToneMap(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    Viewer viewer(image);
    if (!viewer.op)
        return state.SkipWithError("no Reinhard operator in " GM_OPERATORS_DIR);
    for (auto _ : state)
        viewer.toneMap();
}
BENCHMARK(BM_ViewerToneMap)->Apply(GMBench::megapixelSizes);

void BM_ViewerToneMapAndDisplay(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    Viewer viewer(image);
    if (!viewer.op)
        return state.SkipWithError("no Reinhard operator in " GM_OPERATORS_DIR);
    for (auto _ : state) {
        viewer.toneMap();
        QImage shown = SrgbConverter::toSrgbImage(*viewer.op->getToneMappedImage());
        benchmark::DoNotOptimize(shown.constBits());
    }
    GMBench::labelFloor(state, "BM_ViewerToneMap", 2.0);
}
BENCHMARK(BM_ViewerToneMapAndDisplay)->Apply(GMBench::megapixelSizes);

}

int main(int argc, char** argv)
{
    // The operator's panel needs widgets; nothing is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return GMBench::runBenchmarks(argc, argv);
}
