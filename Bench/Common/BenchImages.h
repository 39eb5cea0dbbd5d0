// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BENCH_BENCHIMAGES_H
#define GM_BENCH_BENCHIMAGES_H

// Images for the benchmarks, made on demand and kept for the whole run.

#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace GMBench {

/// Width and height for a size in megapixels, at a 3:2 aspect ratio
/// (24 MP is 6000 x 4000).
inline QSize sizeForMegapixels(int megapixels)
{
    switch (megapixels) {
    case 2:
        return QSize(1732, 1155);
    case 24:
        return QSize(6000, 4000);
    case 100:
        return QSize(12248, 8165);
    default:
        return QSize(megapixels * 1000, 1000);
    }
}

/// The sizes every figure is given at.
inline void megapixelSizes(benchmark::internal::Benchmark* b)
{
    b->Arg(2)->Arg(24)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
}

/// Runs the benchmarks the command line selects; for programs with a main of
/// their own (an application object, settings of the library).
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/// A synthetic Yxy image of that many megapixels, loaded once per run.
inline const HdrImage& syntheticImage(int megapixels)
{
    static QMap<int, std::shared_ptr<HdrImage>> images;
    static QTemporaryDir dir;
    static bool registered = false;
    if (!registered) {
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_BENCH_PLUGINS_DIR));
        registered = true;
    }
    auto it = images.find(megapixels);
    if (it == images.end()) {
        images.clear(); // keep one size in memory at a time
        const QSize size = sizeForMegapixels(megapixels);
        const QString path = dir.filePath(QStringLiteral("image%1.gmsyn").arg(megapixels));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) + " 7\n");
        file.close();
        it = images.insert(megapixels, std::make_shared<HdrImage>(path));
    }
    return **it;
}

}

#endif
