// The loaders through the registry, each beside its library's own decoding
// of the same file into fresh memory. The files are made once and kept in a
// cache directory of the build tree across runs.

#include <BenchImages.h>
#include <Floors.h>

#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <ImfArray.h>
#include <ImfHeader.h>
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

// A ZIP-compressed half RGBA scan-line file, written in strips.
QString exrFile(int megapixels)
{
    const QString path = cachePath(QStringLiteral("hdr%1-%2.exr").arg(megapixels).arg(contentVersion));
    if (QFile::exists(path))
        return path;
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    const int w = size.width(), h = size.height();
    const QString partial = path + QStringLiteral(".partial");
    {
        Imf::Header header(w, h, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
        Imf::RgbaOutputFile out(QFile::encodeName(partial).constData(), header, Imf::WRITE_RGBA,
                                Imf::globalThreadCount());
        const int strip = 256;
        std::vector<Imf::Rgba> pixels(size_t(w) * strip);
        for (int y0 = 0; y0 < h; y0 += strip) {
            const int rows = qMin(strip, h - y0);
            for (int i = 0; i < rows; ++i)
                for (int x = 0; x < w; ++x) {
                    float rgb[3];
                    hdrPixel(x, y0 + i, size, rgb);
                    pixels[size_t(i) * w + x] = Imf::Rgba(rgb[0], rgb[1], rgb[2], 1.0f);
                }
            const quintptr base = reinterpret_cast<quintptr>(pixels.data()) - quintptr(qint64(y0) * w) * sizeof(Imf::Rgba);
            out.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, size_t(w));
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
        const quintptr base = reinterpret_cast<quintptr>(&pixels[0][0])
            - quintptr(dw.min.x + qint64(dw.min.y) * w) * sizeof(Imf::Rgba);
        in.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, size_t(w));
        in.readPixels(dw.min.y, dw.max.y);
        benchmark::DoNotOptimize(&pixels[0][0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Loaders_Floor_ExrReadPixels)->Apply(GMBench::megapixelSizes);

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
