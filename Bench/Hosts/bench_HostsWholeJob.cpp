// SPDX-License-Identifier: BSD-3-Clause
// The whole job, a ZIP-compressed half-float EXR to an sRGB PNG by the
// gm-tonemap process, beside the limits it cannot go below, each timed on
// its own and all of them one after another in the same run: the process's
// start with its plug-in scan, OpenEXR's own multi-threaded reading into a
// buffer that is reused, one read and write pass over the image on all
// cores, deflating the output's filtered rows on all cores, and writing the
// output file's bytes.

#include <BenchImages.h>
#include <Floors.h>

#include <OperatorBorrowing.h>
#include <PngWriter.h>
#include <ToneMappingOperatorManager.h>
#include <WorkerThreads.h>

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QWidget>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QString cachePath(const QString& name)
{
    QDir().mkpath(QStringLiteral(GM_BENCH_CACHE_DIR));
    return QDir(QStringLiteral(GM_BENCH_CACHE_DIR)).filePath(name);
}

// The peak resident set of a running process in MB, 0 once it has ended.
double peakOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Runs a program with its output discarded; its peak resident set in MB,
// or -1 when it failed. The peak is read from the running process: what
// wait4 reports also counts this process's own, from before the exec.
double run(const QStringList& command)
{
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    double peak = 0;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0)
            return -1;
        peak = std::max(peak, peakOf(pid));
        usleep(1000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return peak;
}

// GM_BENCH_BIN_DIR names another build's programs, to compare builds with
// the same limits.
QString binDir()
{
    const QString other = qEnvironmentVariable("GM_BENCH_BIN_DIR");
    return other.isEmpty() ? QStringLiteral(GM_BIN_DIR) : other;
}

QString tonemapExe()
{
    return binDir() + QStringLiteral("/gm-tonemap");
}

// The photograph-like scene of scripts/bench-peers at that size, made once
// and kept in the cache.
QString sampleExr(int megapixels)
{
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    const QString sizeText = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const QString path = cachePath(QStringLiteral("sample%1-grain.exr").arg(sizeText));
    if (!QFile::exists(path)) {
        const QString partial = path + QStringLiteral(".partial.exr");
        if (run({ binDir() + QStringLiteral("/gm-make-sample"), QStringLiteral("--size"), sizeText,
                  QStringLiteral("--grain"), QStringLiteral("0.01"), partial })
            < 0)
            return QString();
        QFile::rename(partial, path);
    }
    return path;
}

// What the job makes of the sample, made once: the rows the limits deflate
// and the bytes they write.
QString jobOutput(int megapixels)
{
    const QString in = sampleExr(megapixels);
    if (in.isEmpty())
        return QString();
    const QString out = cachePath(QStringLiteral("job%1.png").arg(megapixels));
    if (!QFile::exists(out) && run({ tonemapExe(), QStringLiteral("-q"), QStringLiteral("-o"), out, in }) < 0)
        return QString();
    return out;
}

// Everything the limits work on at one size, kept for one size at a time.
struct Limits
{
    int megapixels = 0;
    QByteArray exrPath;
    std::vector<Imf::Rgba> exrPixels; // reused by each read
    std::vector<float> image, copy; // 12 bytes a pixel, as the tone-mapped image
    std::vector<std::vector<uchar>> bands, compressed; // the output's filtered rows in the writer's bands
    size_t rowBytes = 0;
    QByteArray pngBytes;
    QString writtenPath;

    bool prepare(int mp)
    {
        if (megapixels == mp)
            return true;
        *this = Limits();
        const QString png = jobOutput(mp);
        if (png.isEmpty())
            return false;
        exrPath = QFile::encodeName(sampleExr(mp));
        QFile file(png);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        pngBytes = file.readAll();
        // Beyond Qt's default limit of 256 MB at 100 MP.
        QImageReader::setAllocationLimit(0);
        const QImage decoded = QImage::fromData(pngBytes, "png").convertToFormat(QImage::Format_RGB888);
        if (decoded.isNull())
            return false;
        const size_t width = size_t(decoded.width()), height = size_t(decoded.height());
        exrPixels.resize(width * height);
        image.assign(3 * width * height, 0.5f);
        copy.assign(3 * width * height, 0.0f);
        // The writer's bands: about a megabyte of rows, each with its filter
        // byte, Up filtered.
        rowBytes = 3 * width + 1;
        const size_t rowsPerBand = std::max<size_t>(1, (size_t(1) << 20) / rowBytes);
        for (size_t first = 0; first < height; first += rowsPerBand) {
            const size_t last = std::min(height, first + rowsPerBand);
            std::vector<uchar> band((last - first) * rowBytes);
            for (size_t r = first; r < last; ++r) {
                const uchar* row = decoded.constScanLine(int(r));
                const uchar* above = r > 0 ? decoded.constScanLine(int(r - 1)) : nullptr;
                uchar* out = band.data() + (r - first) * rowBytes;
                out[0] = 2;
                for (size_t i = 0; i < 3 * width; ++i)
                    out[1 + i] = uchar(row[i] - (above ? above[i] : 0));
            }
            bands.push_back(std::move(band));
        }
        compressed.resize(bands.size());
        for (size_t b = 0; b < bands.size(); ++b)
            compressed[b].resize(compressBound(uLong(bands[b].size())) + 64);
        writtenPath = cachePath(QStringLiteral("limit-write%1.png").arg(mp));
        megapixels = mp;
        return true;
    }

    void processStart() const { run({ tonemapExe(), QStringLiteral("--list-operators") }); }

    void readPixels()
    {
        Imf::RgbaInputFile in(exrPath.constData(), Imf::globalThreadCount());
        const Imath::Box2i dw = in.dataWindow();
        const qint64 w = dw.max.x - dw.min.x + 1;
        const quintptr base =
            reinterpret_cast<quintptr>(exrPixels.data()) - quintptr(dw.min.x + dw.min.y * w) * sizeof(Imf::Rgba);
        in.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, size_t(w));
        in.readPixels(dw.min.y, dw.max.y);
        benchmark::DoNotOptimize(exrPixels.data());
        benchmark::ClobberMemory();
    }

    void memoryPass()
    {
        const size_t n = image.size();
        const int pieces = WorkerThreads::count() * 4;
        WorkerThreads::forEach(pieces, [&](int p) {
            const float* s = image.data() + n * size_t(p) / size_t(pieces);
            float* d = copy.data() + n * size_t(p) / size_t(pieces);
            const size_t m = n * size_t(p + 1) / size_t(pieces) - n * size_t(p) / size_t(pieces);
            for (size_t i = 0; i < m; ++i)
                d[i] = s[i] + 1.0f;
        });
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }

    // The writer's settings: level 1, raw deflate, each band run-length
    // matched or Huffman coded alone as its first row calls for.
    void deflateRows()
    {
        WorkerThreads::forEach(int(bands.size()), [&](int b) {
            std::vector<uchar>& in = bands[size_t(b)];
            size_t repeats = 0;
            for (size_t i = 3; i < rowBytes; ++i)
                repeats += in[i] == in[i - 1] && in[i] == in[i - 2];
            z_stream z = {};
            deflateInit2(&z, 1, Z_DEFLATED, -15, 8, repeats * 5 > (rowBytes - 1) * 3 ? Z_RLE : Z_HUFFMAN_ONLY);
            std::vector<uchar>& out = compressed[size_t(b)];
            z.next_in = in.data();
            z.avail_in = uInt(in.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, Z_SYNC_FLUSH);
            deflateEnd(&z);
        });
        benchmark::DoNotOptimize(compressed.data());
    }

    // As the output file is written: a new file, unbuffered, in pieces of
    // the size of a compressed band, then renamed into place.
    void writeFile() const
    {
        QSaveFile file(writtenPath);
        file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const qint64 piece = qint64(1) << 19;
        for (qint64 at = 0; at < pngBytes.size(); at += piece)
            file.write(pngBytes.constData() + at, std::min(piece, pngBytes.size() - at));
        file.commit();
    }
};

Limits& limits()
{
    static Limits l;
    return l;
}

bool prepare(benchmark::State& state)
{
    Imf::setGlobalThreadCount(WorkerThreads::count());
    if (!limits().prepare(int(state.range(0)))) {
        state.SkipWithError("cannot make the sample or run gm-tonemap");
        return false;
    }
    return true;
}

// Each limit on its own, then all of them in turn: the floor of the job.
template <void (Limits::*limit)()>
void limitBenchmark(benchmark::State& state)
{
    if (!prepare(state))
        return;
    for (auto _ : state)
        (limits().*limit)();
}

void BM_WholeJob_Limit_ProcessStart(benchmark::State& state)
{
    if (!prepare(state))
        return;
    for (auto _ : state)
        limits().processStart();
}
BENCHMARK(BM_WholeJob_Limit_ProcessStart)->Apply(GMBench::megapixelSizes);

BENCHMARK_TEMPLATE(limitBenchmark, &Limits::readPixels)
    ->Name("BM_WholeJob_Limit_ExrReadPixels")
    ->Apply(GMBench::megapixelSizes);
BENCHMARK_TEMPLATE(limitBenchmark, &Limits::memoryPass)
    ->Name("BM_WholeJob_Limit_MemoryPass")
    ->Apply(GMBench::megapixelSizes);
BENCHMARK_TEMPLATE(limitBenchmark, &Limits::deflateRows)
    ->Name("BM_WholeJob_Limit_Deflate")
    ->Apply(GMBench::megapixelSizes);

void BM_WholeJob_Limit_FileWrite(benchmark::State& state)
{
    if (!prepare(state))
        return;
    for (auto _ : state)
        limits().writeFile();
    QFile::remove(limits().writtenPath);
}
BENCHMARK(BM_WholeJob_Limit_FileWrite)->Apply(GMBench::megapixelSizes);

void BM_WholeJob_Floor_Limits(benchmark::State& state)
{
    if (!prepare(state))
        return;
    Limits& l = limits();
    for (auto _ : state) {
        l.processStart();
        l.readPixels();
        l.memoryPass();
        l.deflateRows();
        l.writeFile();
    }
    QFile::remove(l.writtenPath);
}
BENCHMARK(BM_WholeJob_Floor_Limits)->Apply(GMBench::megapixelSizes);

// The job as scripts/bench-peers times it, to a file of that extension,
// with the process's peak memory (its peak resident set, sampled every
// millisecond), its time a pixel and the output's size.
void timeJob(benchmark::State& state, const char* extension, const QStringList& options = QStringList())
{
    if (!prepare(state))
        return;
    const QString in = sampleExr(int(state.range(0)));
    const QString out = cachePath(QStringLiteral("job-timed%1.%2").arg(state.range(0)).arg(QLatin1String(extension)));
    double peak = 0;
    for (auto _ : state) {
        const double mb = run(QStringList{ tonemapExe(), QStringLiteral("-q") } + options
                              + QStringList{ QStringLiteral("-o"), out, in });
        if (mb < 0)
            return state.SkipWithError("gm-tonemap failed");
        peak = std::max(peak, mb);
    }
    state.counters["output_MB"] = double(QFileInfo(out).size()) / (1 << 20);
    QFile::remove(out);
    const QSize size = GMBench::sizeForMegapixels(int(state.range(0)));
    state.counters["peak_MB"] = peak;
    state.counters["s_per_pixel"] =
        benchmark::Counter(double(size.width()) * size.height(),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WholeJob_ExrToPng(benchmark::State& state)
{
    timeJob(state, "png");
    GMBench::labelFloor(state, "BM_WholeJob_Floor_Limits", 1.25);
}
BENCHMARK(BM_WholeJob_ExrToPng)->Apply(GMBench::megapixelSizes);

// The same job to a ZIP-compressed float EXR. Goals: at most 1.5 times the
// PNG job, and a peak at most the PNG job's plus a tenth.
void BM_WholeJob_ExrToExr(benchmark::State& state)
{
    timeJob(state, "exr");
    GMBench::labelFloor(state, "BM_WholeJob_ExrToPng", 1.5);
}
BENCHMARK(BM_WholeJob_ExrToExr)->Apply(GMBench::megapixelSizes);

// The same job to a half EXR as --depth half writes it (PIZ), with
// the same goals.
void BM_WholeJob_ExrToHalfExr(benchmark::State& state)
{
    timeJob(state, "exr", { QStringLiteral("--depth"), QStringLiteral("half") });
    GMBench::labelFloor(state, "BM_WholeJob_ExrToPng", 1.5);
}
BENCHMARK(BM_WholeJob_ExrToHalfExr)->Apply(GMBench::megapixelSizes);

// The PNG writer on the job's own image, the sample tone mapped by the
// Reinhard operator through the registry, written to /dev/null: the stage
// that BM_WholeJob_Limit_Deflate and BM_WholeJob_Limit_FileWrite bound.
void BM_WholeJob_PngWrite(benchmark::State& state)
{
    const QString path = sampleExr(int(state.range(0)));
    if (path.isEmpty())
        return state.SkipWithError("cannot make the sample");
    static const bool registered = [] {
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
        return true;
    }();
    Q_UNUSED(registered);
    Imf::setGlobalThreadCount(WorkerThreads::count());
    const HdrImage image(path);
    QWidget panel;
    ToneMappingOperatorPtr op = OperatorBorrowing::borrow(QStringLiteral("Reinhard Global Operator"));
    if (!op)
        return state.SkipWithError("no Reinhard operator in " GM_OPERATORS_DIR);
    op->setupUi(&panel);
    op->setImage(&image);
    const HdrImage* result = op->getToneMappedImage();
    QFile sink(QStringLiteral("/dev/null"));
    sink.open(QIODevice::WriteOnly);
    for (auto _ : state)
        PngWriter::write(*result, &sink);
}
BENCHMARK(BM_WholeJob_PngWrite)->Apply(GMBench::megapixelSizes);

}
