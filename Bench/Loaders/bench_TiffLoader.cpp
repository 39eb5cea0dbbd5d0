// SPDX-License-Identifier: BSD-3-Clause
// The TIFF loader through the registry beside libtiff's bare decoding of
// the same float file, strip by strip into one reused buffer. Each reports
// the peak resident memory of its loads. The files are made once and kept
// in a cache directory of the build tree across runs.

#include <BenchImages.h>
#include <Floors.h>
#include <PeakMemory.h>

#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// Part of every cached name, so that a change of content makes new files.
const char contentVersion[] = "v1";
// Rows a strip, as many writers of float TIFF choose.
const int stripRows = 16;

QString cachePath(const QString& name)
{
    QDir().mkpath(QStringLiteral(GM_BENCH_CACHE_DIR));
    return QDir(QStringLiteral(GM_BENCH_CACHE_DIR)).filePath(name);
}

// Smooth gradients over sixteen stops with a little noise and drifting tints.
void hdrPixel(int x, int y, const QSize& size, float rgb[3])
{
    const float u = float(x) / size.width();
    const float v = float(y) / size.height();
    const float luminance = std::exp2(16.0f * (0.6f * u + 0.4f * v) - 8.0f + std::sin(6.0f * v + 3.0f * u));
    const quint32 h = (quint32(x) * 0x9E3779B1u) ^ (quint32(y) * 0x85EBCA77u);
    const float noise = 1.0f + 0.04f * (float((h ^ (h >> 15)) & 0xffff) / 65536.0f - 0.5f);
    rgb[0] = luminance * noise * (0.7f + 0.3f * u);
    rgb[1] = luminance * noise * (0.8f + 0.2f * std::sin(5.0f * u));
    rgb[2] = luminance * noise * (1.0f - 0.5f * v);
}

// A float RGB file in strips, uncompressed or deflated with the
// floating-point predictor.
QString floatTiff(int megapixels, bool deflate)
{
    const QString path = cachePath(QStringLiteral("float%1-%2-%3.tif")
                                       .arg(megapixels)
                                       .arg(deflate ? QStringLiteral("deflate") : QStringLiteral("plain"))
                                       .arg(contentVersion));
    if (QFile::exists(path))
        return path;
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    const QString partial = path + QStringLiteral(".partial");
    TIFF* t = TIFFOpen(QFile::encodeName(partial).constData(), "w");
    if (!t)
        return QString();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(size.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(size.height()));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(32));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(stripRows));
    if (deflate) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
        TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_FLOATINGPOINT));
    }
    std::vector<float> row(size_t(size.width()) * 3);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            hdrPixel(x, y, size, &row[size_t(x) * 3]);
        if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0)
            break;
    }
    TIFFClose(t);
    QFile::rename(partial, path);
    return path;
}

// Floor: libtiff decodes every strip into one buffer reused for all of
// them, file opening included as in a load.
void bareStrips(benchmark::State& state, bool deflate)
{
    const QByteArray path = QFile::encodeName(floatTiff(int(state.range(0)), deflate));
    TIFFSetWarningHandler(nullptr);
    GMBench::resetPeakMemory();
    std::unique_ptr<uchar[]> buffer;
    tmsize_t bufferBytes = 0;
    for (auto _ : state) {
        TIFF* t = TIFFOpen(path.constData(), "r");
        if (!t) {
            state.SkipWithError("TIFFOpen failed");
            break;
        }
        const tmsize_t bytes = TIFFStripSize(t);
        if (bytes > bufferBytes) {
            buffer.reset(new uchar[size_t(bytes)]);
            bufferBytes = bytes;
        }
        const uint32_t strips = TIFFNumberOfStrips(t);
        for (uint32_t s = 0; s < strips; ++s)
            TIFFReadEncodedStrip(t, s, buffer.get(), bytes);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::ClobberMemory();
        TIFFClose(t);
    }
    state.counters["peak_MB"] = GMBench::peakMemoryMB();
}

void load(benchmark::State& state, bool deflate)
{
    static bool registered = false;
    if (!registered) {
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        registered = true;
    }
    const QString path = floatTiff(int(state.range(0)), deflate);
    GMBench::resetPeakMemory();
    for (auto _ : state) {
        HdrImage image(path);
        benchmark::DoNotOptimize(image[0]);
        benchmark::ClobberMemory();
    }
    state.counters["peak_MB"] = GMBench::peakMemoryMB();
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(2)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_Loaders_Floor_TiffReadStrips(benchmark::State& state)
{
    bareStrips(state, false);
}
BENCHMARK(BM_Loaders_Floor_TiffReadStrips)->Apply(sizes);

void BM_Loaders_TiffFloat(benchmark::State& state)
{
    load(state, false);
    GMBench::labelFloor(state, "BM_Loaders_Floor_TiffReadStrips", 1.3);
}
BENCHMARK(BM_Loaders_TiffFloat)->Apply(sizes);

void BM_Loaders_Floor_TiffReadDeflateStrips(benchmark::State& state)
{
    bareStrips(state, true);
}
BENCHMARK(BM_Loaders_Floor_TiffReadDeflateStrips)->Apply(sizes);

void BM_Loaders_TiffFloatDeflate(benchmark::State& state)
{
    load(state, true);
    GMBench::labelFloor(state, "BM_Loaders_Floor_TiffReadDeflateStrips", 1.3);
}
BENCHMARK(BM_Loaders_TiffFloatDeflate)->Apply(sizes);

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
