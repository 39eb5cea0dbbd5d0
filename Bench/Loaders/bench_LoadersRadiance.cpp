// SPDX-License-Identifier: BSD-3-Clause
// The Radiance loader through the registry beside a bare run-length decode
// of the same file's scan lines into one reused line buffer. Each reports
// the peak resident memory of its runs. The files are made once and kept in
// a cache directory of the build tree across runs.

#include <BenchImages.h>
#include <Floors.h>
#include <PeakMemory.h>

#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <ImfThreading.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Part of every cached name, so that a change of content makes new files.
const char contentVersion[] = "v1";

QString cachePath(const QString& name)
{
    QDir().mkpath(QStringLiteral(GM_BENCH_CACHE_DIR));
    return QDir(QStringLiteral(GM_BENCH_CACHE_DIR)).filePath(name);
}

// A photograph-like scene: a sky gradient over about five orders of
// magnitude with a sun, a darker ground, and grain that leaves the
// mantissas few runs, as in a rendered or merged picture.
void scenePixel(int x, int y, int w, int h, float rgb[3])
{
    const float u = float(x) / w, v = float(y) / h;
    const float dx = u - 0.7f, dy = v - 0.2f;
    float luminance = v < 0.6f ? std::exp2(6.0f - 8.0f * v) : 0.05f + 0.2f * u;
    luminance += 5000.0f * std::exp(-(dx * dx + dy * dy) * 4000.0f);
    const quint32 hash = (quint32(x) * 2654435761u) ^ (quint32(y) * 2246822519u);
    const float grain = 1.0f + 0.03f * (float(hash >> 20) / 4096.0f - 0.5f);
    rgb[0] = luminance * grain * (0.8f + 0.2f * u);
    rgb[1] = luminance * grain * 0.9f;
    rgb[2] = luminance * grain * (1.1f - 0.3f * v);
}

void appendPlane(const unsigned char* plane, int n, QByteArray& out)
{
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 127 && plane[i + run] == plane[i])
            ++run;
        if (run >= 4) {
            out.append(char(128 + run)).append(char(plane[i]));
            i += run;
            continue;
        }
        int start = i;
        while (i < n && i - start < 128
               && !(i + 3 < n && plane[i] == plane[i + 1] && plane[i] == plane[i + 2] && plane[i] == plane[i + 3]))
            ++i;
        out.append(char(i - start)).append(reinterpret_cast<const char*>(plane + start), i - start);
    }
}

// Run-length coded RGBE, -Y h +X w, written a line at a time.
QString rgbeFile(int megapixels)
{
    const QString path = cachePath(QStringLiteral("hdr%1-%2.hdr").arg(megapixels).arg(contentVersion));
    if (QFile::exists(path))
        return path;
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    const int w = size.width(), h = size.height();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return path;
    file.write(QStringLiteral("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %1 +X %2\n").arg(h).arg(w).toLatin1());
    std::vector<unsigned char> planes(4 * size_t(w));
    QByteArray line;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float rgb[3];
            scenePixel(x, y, w, h, rgb);
            int e = 0;
            std::frexp(std::max(rgb[0], std::max(rgb[1], rgb[2])), &e);
            const float f = std::ldexp(256.0f, -e);
            for (int k = 0; k < 3; ++k)
                planes[size_t(k) * w + x] = (unsigned char)(rgb[k] * f);
            planes[3 * size_t(w) + x] = (unsigned char)(e + 128);
        }
        line.clear();
        line.append(char(2)).append(char(2)).append(char(w >> 8)).append(char(w & 0xff));
        for (int k = 0; k < 4; ++k)
            appendPlane(planes.data() + size_t(k) * w, w, line);
        file.write(line);
    }
    file.commit();
    return path;
}

// The floor: the file read in blocks of 1 MB into one reused buffer and
// each scan line's four planes run-length decoded into one reused line
// buffer, trusting the file.
void BM_Loaders_Floor_RgbeRunLength(benchmark::State& state)
{
    const QString path = rgbeFile(int(state.range(0)));
    const QSize size = GMBench::sizeForMegapixels(int(state.range(0)));
    const int w = size.width();
    std::vector<unsigned char> line(4 * size_t(w));
    // A line takes at most 4 + 8 w bytes.
    const qint64 block = 1 << 20;
    std::vector<unsigned char> buffer(size_t(block + 8 * w + 4));
    GMBench::resetPeakMemory();
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the file");
            break;
        }
        file.readLine();
        file.readLine();
        file.readLine();
        file.readLine();
        unsigned char* const begin = buffer.data();
        const unsigned char* p = begin;
        const unsigned char* end = begin;
        for (int y = 0; y < size.height(); ++y) {
            if (end - p < 8 * w + 4) {
                const qint64 kept = end - p;
                std::memmove(begin, p, size_t(kept));
                p = begin;
                end = begin + kept + qMax<qint64>(0, file.read(reinterpret_cast<char*>(begin + kept), block));
            }
            p += 4;
            for (int k = 0; k < 4; ++k) {
                unsigned char* out = line.data() + size_t(k) * w;
                unsigned char* const lineEnd = out + w;
                while (out < lineEnd) {
                    int count = *p++;
                    if (count > 128) {
                        count -= 128;
                        std::memset(out, *p++, size_t(count));
                    } else {
                        std::memcpy(out, p, size_t(count));
                        p += count;
                    }
                    out += count;
                }
            }
            benchmark::DoNotOptimize(line.data());
        }
    }
    state.counters["peak_MB"] = GMBench::peakMemoryMB();
}
BENCHMARK(BM_Loaders_Floor_RgbeRunLength)->Apply(GMBench::megapixelSizes);

void BM_Loaders_Rgbe(benchmark::State& state)
{
    const QString path = rgbeFile(int(state.range(0)));
    static bool registered = false;
    if (!registered) {
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        registered = true;
    }
    GMBench::resetPeakMemory();
    for (auto _ : state) {
        HdrImage image(path);
        benchmark::DoNotOptimize(image[0]);
        benchmark::ClobberMemory();
    }
    state.counters["peak_MB"] = GMBench::peakMemoryMB();
    GMBench::labelFloor(state, "BM_Loaders_Floor_RgbeRunLength", 1.5);
}
BENCHMARK(BM_Loaders_Rgbe)->Apply(GMBench::megapixelSizes);

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every load writes a debug line; thousands of them would drown the table.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    // As gm-tonemap does: one thread per core in OpenEXR's pool, which the
    // loader converts its strips on.
    Imf::setGlobalThreadCount(QThread::idealThreadCount());
    return GMBench::runBenchmarks(argc, argv);
}
