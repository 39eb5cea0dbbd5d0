// SPDX-License-Identifier: BSD-3-Clause
// The PFM loader through the registry beside a plain read of the same file
// into fresh memory, with the memory each adds at its peak. The files are
// made once and kept in a cache directory of the build tree across runs.

#include <BenchImages.h>
#include <Floors.h>
#include <PeakMemory.h>

#include <HdrImage.h>
#include <ImageLoaderManager.h>
#include <PixelArray.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QString pfmFile(int megapixels)
{
    QDir().mkpath(QStringLiteral(GM_BENCH_CACHE_DIR));
    const QString path =
        QDir(QStringLiteral(GM_BENCH_CACHE_DIR)).filePath(QStringLiteral("hdr%1-v1.pfm").arg(megapixels));
    if (QFile::exists(path))
        return path;
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return path;
    file.write(QByteArray("PF\n") + QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height())
               + "\n-1.0\n");
    // Little-endian, as most writers store it; about fourteen stops of
    // smooth colour.
    std::vector<float> row(3 * size_t(size.width()));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const float u = float(x) / size.width(), v = float(y) / size.height();
            const float luminance = std::exp2(14.0f * u - 7.0f + 2.0f * std::sin(9.0f * v));
            row[3 * size_t(x)] = luminance * (0.6f + 0.4f * v);
            row[3 * size_t(x) + 1] = luminance;
            row[3 * size_t(x) + 2] = luminance * (1.0f - 0.5f * u);
        }
        file.write(reinterpret_cast<const char*>(row.data()), qint64(row.size() * sizeof(float)));
    }
    file.commit();
    return path;
}

// Runs body for each iteration and reports, as "peak MB", the most memory
// the process held above what it held before.
template <typename Body>
void measured(benchmark::State& state, Body body)
{
    GMBench::resetPeakMemory();
    const double before = GMBench::residentMemoryMB();
    for (auto _ : state)
        body();
    state.counters["peak MB"] = GMBench::peakMemoryMB() - before;
}

void pfmSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(2)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Floor of the PFM loader: the whole file read into a fresh buffer, with the
// pages the loader's own result gets, file opening included as in a load.
void BM_Loaders_Floor_PfmRead(benchmark::State& state)
{
    const QString path = pfmFile(int(state.range(0)));
    measured(state, [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            state.SkipWithError("cannot open the file");
            return;
        }
        const qint64 size = file.size();
        const std::unique_ptr<char[]> buffer(PixelArray::allocate<char>(size_t(size)));
        if (file.read(buffer.get(), size) != size)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Loaders_Floor_PfmRead)->Apply(pfmSizes);

void BM_Loaders_Pfm(benchmark::State& state)
{
    const QString path = pfmFile(int(state.range(0)));
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    measured(state, [&] {
        HdrImage image(path);
        benchmark::DoNotOptimize(image[0]);
        benchmark::ClobberMemory();
    });
    GMBench::labelFloor(state, "BM_Loaders_Floor_PfmRead", 1.3);
}
BENCHMARK(BM_Loaders_Pfm)->Apply(pfmSizes);

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every load writes a debug line; thousands of them would drown the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    return GMBench::runBenchmarks(argc, argv);
}
