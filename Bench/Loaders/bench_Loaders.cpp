// SPDX-License-Identifier: BSD-3-Clause
// The loaders through the registry, each beside its library's own decoding
// of the same file into fresh memory. The files are made once and kept in a
// cache directory of the build tree across runs.

#include <BenchImages.h>
#include <Floors.h>

#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Raised for the floors exactly as the 8-bit loader raises it.
const int readerAllocationLimit = 1024;

// Part of every cached name, so that a change of content makes new files.
const char contentVersion[] = "v2";

QString cachePath(const QString& name)
{
    QDir().mkpath(QStringLiteral(GM_BENCH_CACHE_DIR));
    return QDir(QStringLiteral(GM_BENCH_CACHE_DIR)).filePath(name);
}

quint32 hashNoise(quint32 x, quint32 y)
{
    quint32 h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Smooth gradients over sixteen stops (about five orders of magnitude), with
// a few per cent of noise and tints that drift across the frame.
void hdrPixel(int x, int y, const QSize& size, float rgb[3])
{
    const float u = float(x) / size.width();
    const float v = float(y) / size.height();
    const float luminance = std::exp2(16.0f * (0.6f * u + 0.4f * v) - 8.0f + std::sin(6.0f * v + 3.0f * u));
    const float noise = 1.0f + 0.04f * (float(hashNoise(quint32(x), quint32(y)) >> 8) / 16777216.0f - 0.5f);
    rgb[0] = luminance * noise * (0.7f + 0.3f * u);
    rgb[1] = luminance * noise * (0.8f + 0.2f * std::sin(5.0f * u));
    rgb[2] = luminance * noise * (1.0f - 0.5f * v);
}

// A ZIP-compressed RGBA scan-line file of half or float channels, written in
// strips.
QString exrFile(int megapixels, Imf::PixelType type = Imf::HALF)
{
    const QString path = cachePath(QStringLiteral("hdr%1%2-%3.exr")
                                       .arg(megapixels)
                                       .arg(type == Imf::FLOAT ? QStringLiteral("-float") : QString())
                                       .arg(contentVersion));
    if (QFile::exists(path))
        return path;
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    const int w = size.width(), h = size.height();
    const QString partial = path + QStringLiteral(".partial");
    {
        Imf::Header header(w, h, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
        const char* names[] = { "R", "G", "B", "A" };
        for (const char* name : names)
            header.channels().insert(name, Imf::Channel(type));
        Imf::OutputFile out(QFile::encodeName(partial).constData(), header, Imf::globalThreadCount());
        const int strip = 256;
        // Four interleaved channels of the file's type.
        const size_t channelSize = type == Imf::FLOAT ? sizeof(float) : sizeof(half);
        std::vector<char> pixels(size_t(w) * strip * 4 * channelSize);
        for (int y0 = 0; y0 < h; y0 += strip) {
            const int rows = qMin(strip, h - y0);
            for (int i = 0; i < rows; ++i)
                for (int x = 0; x < w; ++x) {
                    float rgba[4] = { 0, 0, 0, 1.0f };
                    hdrPixel(x, y0 + i, size, rgba);
                    char* p = &pixels[(size_t(i) * w + x) * 4 * channelSize];
                    for (int k = 0; k < 4; ++k) {
                        if (type == Imf::FLOAT) {
                            std::memcpy(p + k * channelSize, &rgba[k], channelSize);
                        } else {
                            const half v(rgba[k]);
                            std::memcpy(p + k * channelSize, &v, channelSize);
                        }
                    }
                }
            Imf::FrameBuffer frameBuffer;
            for (int k = 0; k < 4; ++k) {
                const quintptr base = reinterpret_cast<quintptr>(pixels.data() + k * channelSize)
                    - quintptr(qint64(y0) * w) * 4 * channelSize;
                frameBuffer.insert(
                    names[k],
                    Imf::Slice(type, reinterpret_cast<char*>(base), 4 * channelSize, 4 * channelSize * size_t(w)));
            }
            out.setFrameBuffer(frameBuffer);
            out.writePixels(rows);
        }
    }
    QFile::rename(partial, path);
    return path;
}

// An 8-bit picture: the HDR content through a simple curve, so that both
// formats compress like a photograph rather than like a test pattern.
QString ldrFile(int megapixels, const char* format)
{
    const QString path = cachePath(QStringLiteral("ldr%1-%2.%3").arg(megapixels).arg(contentVersion).arg(format));
    if (QFile::exists(path))
        return path;
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            float rgb[3];
            hdrPixel(x, y, size, rgb);
            // Sensor-like grain of a few levels on each channel.
            const quint32 grain = hashNoise(quint32(y), quint32(x));
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = qBound(0, int(255.0f * rgb[k] / (1.0f + rgb[k]) + 0.5f) + int((grain >> (8 * k)) & 15) - 8, 255);
            line[x] = qRgb(c[0], c[1], c[2]);
        }
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, format))
        file.commit();
    return path;
}

void registerLoaders()
{
    static bool registered = false;
    if (!registered) {
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        registered = true;
    }
}

// Floor of the EXR loader: the library's own reading of the whole data
// window into a fresh half RGBA array, file opening included as in a load.
void BM_Loaders_Floor_ExrReadPixels(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(exrFile(int(state.range(0))));
    for (auto _ : state) {
        Imf::RgbaInputFile in(path.constData(), Imf::globalThreadCount());
        const Imath::Box2i dw = in.dataWindow();
        const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
        Imf::Array2D<Imf::Rgba> pixels(h, w);
        const quintptr base =
            reinterpret_cast<quintptr>(&pixels[0][0]) - quintptr(dw.min.x + qint64(dw.min.y) * w) * sizeof(Imf::Rgba);
        in.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, size_t(w));
        in.readPixels(dw.min.y, dw.max.y);
        benchmark::DoNotOptimize(&pixels[0][0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Loaders_Floor_ExrReadPixels)->Apply(GMBench::megapixelSizes);

// Floor of the EXR loader for float files: the library's own reading of the
// whole data window's R, G and B into fresh float planes, file opening
// included as in a load.
void BM_Loaders_Floor_ExrReadFloat(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(exrFile(int(state.range(0)), Imf::FLOAT));
    for (auto _ : state) {
        Imf::InputFile in(path.constData(), Imf::globalThreadCount());
        const Imath::Box2i dw = in.header().dataWindow();
        const size_t w = size_t(dw.max.x - dw.min.x + 1), n = w * size_t(dw.max.y - dw.min.y + 1);
        std::unique_ptr<float[]> planes(new float[3 * n]);
        Imf::FrameBuffer frameBuffer;
        const char* names[] = { "R", "G", "B" };
        for (int k = 0; k < 3; ++k) {
            const quintptr base = reinterpret_cast<quintptr>(planes.get() + k * n)
                - quintptr(dw.min.x + qint64(dw.min.y) * qint64(w)) * sizeof(float);
            frameBuffer.insert(names[k],
                               Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base), sizeof(float), sizeof(float) * w));
        }
        in.setFrameBuffer(frameBuffer);
        in.readPixels(dw.min.y, dw.max.y);
        benchmark::DoNotOptimize(planes.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Loaders_Floor_ExrReadFloat)->Apply(GMBench::megapixelSizes);

void loadThroughRegistry(benchmark::State& state, const QString& path)
{
    registerLoaders();
    for (auto _ : state) {
        HdrImage image(path);
        benchmark::DoNotOptimize(image[0]);
        benchmark::ClobberMemory();
    }
}

void BM_Loaders_Exr(benchmark::State& state)
{
    loadThroughRegistry(state, exrFile(int(state.range(0))));
    GMBench::labelFloor(state, "BM_Loaders_Floor_ExrReadPixels", 1.5);
}
BENCHMARK(BM_Loaders_Exr)->Apply(GMBench::megapixelSizes);

void BM_Loaders_ExrFloat(benchmark::State& state)
{
    loadThroughRegistry(state, exrFile(int(state.range(0)), Imf::FLOAT));
    GMBench::labelFloor(state, "BM_Loaders_Floor_ExrReadFloat", 1.5);
}
BENCHMARK(BM_Loaders_ExrFloat)->Apply(GMBench::megapixelSizes);

void qImageLoad(benchmark::State& state, const QString& path)
{
    QImageReader::setAllocationLimit(readerAllocationLimit);
    for (auto _ : state) {
        QImage image;
        if (!image.load(path, nullptr)) {
            state.SkipWithError("QImage::load failed");
            break;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Loaders_Floor_QImageLoadPng(benchmark::State& state)
{
    qImageLoad(state, ldrFile(int(state.range(0)), "png"));
}
BENCHMARK(BM_Loaders_Floor_QImageLoadPng)->Apply(GMBench::megapixelSizes);

void BM_Loaders_Png(benchmark::State& state)
{
    loadThroughRegistry(state, ldrFile(int(state.range(0)), "png"));
    GMBench::labelFloor(state, "BM_Loaders_Floor_QImageLoadPng", 1.15);
}
BENCHMARK(BM_Loaders_Png)->Apply(GMBench::megapixelSizes);

void BM_Loaders_Floor_QImageLoadJpeg(benchmark::State& state)
{
    qImageLoad(state, ldrFile(int(state.range(0)), "jpg"));
}
BENCHMARK(BM_Loaders_Floor_QImageLoadJpeg)->Apply(GMBench::megapixelSizes);

void BM_Loaders_Jpeg(benchmark::State& state)
{
    loadThroughRegistry(state, ldrFile(int(state.range(0)), "jpg"));
    GMBench::labelFloor(state, "BM_Loaders_Floor_QImageLoadJpeg", 1.15);
}
BENCHMARK(BM_Loaders_Jpeg)->Apply(GMBench::megapixelSizes);

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every load writes a debug line; thousands of them would drown the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    // As the hosts do: one decoding thread per core for the library.
    Imf::setGlobalThreadCount(QThread::idealThreadCount());
    return GMBench::runBenchmarks(argc, argv);
}
