// SPDX-License-Identifier: BSD-3-Clause
// The whole job as a user runs it: gm-tonemap as a process, from a
// photograph-like ZIP-compressed half-float EXR to a PNG and to an EXR, with
// the child's peak resident memory beside its time.

#include <BenchImages.h>
#include <Floors.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// Part of the cached input's name, so that a change of content makes a new file.
const int inputVersion = 1;

QString cachePath(const QString& name)
{
    QDir().mkpath(QStringLiteral(GM_BENCH_CACHE_DIR));
    return QDir(QStringLiteral(GM_BENCH_CACHE_DIR)).filePath(name);
}

struct Child
{
    int status = -1;
    double peakMB = 0; // the child's largest resident set
};

Child run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return child;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return child;
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.peakMB = double(usage.ru_maxrss) / 1024;
    return child;
}

// The job's input, as scripts/bench-peers makes it: about five orders of
// magnitude of luminance and 1 % grain. Made once and kept in the cache.
QString jobInput(int megapixels)
{
    const QSize size = GMBench::sizeForMegapixels(megapixels);
    const QString path = cachePath(QStringLiteral("job%1-%2.exr").arg(megapixels).arg(inputVersion));
    if (QFileInfo::exists(path))
        return path;
    const QString partial = path + QStringLiteral(".part.exr");
    const Child made =
        run({ GM_MAKE_SAMPLE_EXE, "--size", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString(),
              "--grain", "0.01", QFile::encodeName(partial).toStdString() });
    if (made.status != 0 || !QFile::rename(partial, path))
        return QString();
    return path;
}

// GM_BENCH_TONEMAP names another gm-tonemap to time, such as an earlier
// build, for a before and after on the same machine.
std::string tonemapProgram()
{
    const QByteArray other = qgetenv("GM_BENCH_TONEMAP");
    return other.isEmpty() ? std::string(GM_TONEMAP_EXE) : other.toStdString();
}

void job(benchmark::State& state, const char* format)
{
    const QString input = jobInput(int(state.range(0)));
    if (input.isEmpty())
        return state.SkipWithError("gm-make-sample could not make the input");
    QTemporaryDir dir;
    const std::string output =
        QFile::encodeName(dir.filePath(QStringLiteral("out.") + QLatin1String(format))).toStdString();
    const std::vector<std::string> args = {
        tonemapProgram(), "-q", "-f", format, "-o", output, QFile::encodeName(input).toStdString()
    };
    double peakMB = 0;
    for (auto _ : state) {
        const Child child = run(args);
        if (child.status != 0)
            return state.SkipWithError("gm-tonemap failed");
        peakMB = std::max(peakMB, child.peakMB);
    }
    state.counters["peak_MB"] = peakMB;
    state.counters["output_MB"] = double(QFileInfo(QFile::decodeName(output.c_str())).size()) / (1 << 20);
}

void BM_TonemapJob_Png(benchmark::State& state)
{
    job(state, "png");
}
BENCHMARK(BM_TonemapJob_Png)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Goal beside the time: peak memory at most the PNG job's plus 10 %.
void BM_TonemapJob_Exr(benchmark::State& state)
{
    job(state, "exr");
    GMBench::labelFloor(state, "BM_TonemapJob_Png", 1.5);
}
BENCHMARK(BM_TonemapJob_Exr)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return GMBench::runBenchmarks(argc, argv);
}
