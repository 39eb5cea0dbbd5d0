// SPDX-License-Identifier: BSD-3-Clause
// The Reinhard operator's two passes beside the floors of their access
// patterns, and the operator end to end as a host drives it.

#include <BenchImages.h>
#include <Floors.h>

#include <Bands.h>
#include <PixelArray.h>
#include <ReinhardPasses.h>

#include <ToneMappingOperatorManager.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

using ReinhardPasses::Kernels;

std::size_t pixelCount(const benchmark::State& state)
{
    const QSize size = GMBench::sizeForMegapixels(int(state.range(0)));
    return std::size_t(size.width()) * size.height();
}

const float* pixelsOf(const HdrImage& image)
{
    return reinterpret_cast<const float*>(image[0]);
}

bool skipUnavailable(benchmark::State& state, Isa isa)
{
    if (Kernels::isAvailable(isa))
        return false;
    state.SkipWithError("instruction set not available on this CPU");
    return true;
}

// Floor of the statistics: read component 0 of every pixel, at stride 3,
// adding its bits up as integers so that the loop vectorises.
void BM_Floor_StridedRead(benchmark::State& state)
{
    const std::size_t n = pixelCount(state);
    const std::vector<float> buffer = GMBench::pixelBuffer(n);
    for (auto _ : state) {
        std::uint32_t sum = 0;
        const float* p = buffer.data();
        for (std::size_t j = 0; j < n; ++j) {
            std::uint32_t bits;
            std::memcpy(&bits, p + 3 * j, sizeof bits);
            sum += bits;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Floor_StridedRead)->Apply(GMBench::megapixelSizes);

// Floor of the tone map: read component 0 of every input pixel, write
// component 0 of the output pixel, at stride 3, with one addition between.
void BM_Floor_StridedReadModifyWrite(benchmark::State& state)
{
    const std::size_t n = pixelCount(state);
    const std::vector<float> in = GMBench::pixelBuffer(n);
    std::vector<float> out = GMBench::pixelBuffer(n);
    for (auto _ : state) {
        const float* src = in.data();
        float* dst = out.data();
        for (std::size_t j = 0; j < n; ++j)
            dst[3 * j] = src[3 * j] + 1.0f;
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor_StridedReadModifyWrite)->Apply(GMBench::megapixelSizes);

// Floor of setImage: the output copy plus the statistics' strided read.
void BM_Floor_CopyAndStridedRead(benchmark::State& state)
{
    const std::size_t n = pixelCount(state);
    const std::vector<float> src = GMBench::pixelBuffer(n);
    for (auto _ : state) {
        std::unique_ptr<float[]> dst(new float[3 * n]);
        std::memcpy(dst.get(), src.data(), 3 * n * sizeof(float));
        std::uint32_t sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            std::uint32_t bits;
            std::memcpy(&bits, src.data() + 3 * j, sizeof bits);
            sum += bits;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor_CopyAndStridedRead)->Apply(GMBench::megapixelSizes);

// All-core floor of setImage: one read and one write pass over the image,
// the source copied band by band on every core into a fresh array that is
// allocated as an image's pixels are, so that its pages are faulted in by
// the threads that write them.
void BM_Floor_ReadWritePassAllCores(benchmark::State& state)
{
    const std::size_t n = pixelCount(state);
    const std::vector<float> src = GMBench::pixelBuffer(n);
    for (auto _ : state) {
        std::unique_ptr<float[]> dst(PixelArray::allocate<float>(3 * n));
        float* d = dst.get();
        Bands::run(qint64(n), [&](qint64, qint64 begin, qint64 end) {
            std::memcpy(d + 3 * begin, src.data() + 3 * begin, std::size_t(end - begin) * 3 * sizeof(float));
        });
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor_ReadWritePassAllCores)->Apply(GMBench::megapixelSizes);

// All-core floor of toneMap(): the strided read-modify-write above, band by
// band on every core.
void BM_Floor_StridedReadModifyWriteAllCores(benchmark::State& state)
{
    const std::size_t n = pixelCount(state);
    const std::vector<float> in = GMBench::pixelBuffer(n);
    std::vector<float> out = GMBench::pixelBuffer(n);
    for (auto _ : state) {
        const float* src = in.data();
        float* dst = out.data();
        Bands::run(qint64(n), [&](qint64, qint64 begin, qint64 end) {
            for (qint64 j = begin; j < end; ++j)
                dst[3 * j] = src[3 * j] + 1.0f;
        });
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor_StridedReadModifyWriteAllCores)->Apply(GMBench::megapixelSizes);

void statistics(benchmark::State& state, Isa isa)
{
    if (skipUnavailable(state, isa))
        return;
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const qint64 n = qint64(image.size().width()) * image.size().height();
    for (auto _ : state) {
        ReinhardPasses::LuminanceStatistics stats = ReinhardPasses::luminanceStatistics(pixelsOf(image), n, 0, isa);
        benchmark::DoNotOptimize(stats);
    }
    GMBench::labelFloor(state, "BM_Floor_StridedRead", 1.5);
}
// One name per path, with the size as the only argument, as the report
// pairs a benchmark with its floor by that argument.
void BM_Statistics(benchmark::State& state)
{
    statistics(state, Kernels::best());
}
void BM_Statistics_Sse2(benchmark::State& state)
{
    statistics(state, Isa::Sse2);
}
void BM_Statistics_Scalar(benchmark::State& state)
{
    statistics(state, Isa::Scalar);
}
BENCHMARK(BM_Statistics)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Statistics_Sse2)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_Statistics_Scalar)->Apply(GMBench::megapixelSizes);

void toneMapPass(benchmark::State& state, bool burnOut, Isa isa)
{
    if (skipUnavailable(state, isa))
        return;
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    const qint64 n = qint64(image.size().width()) * image.size().height();
    std::vector<float> out(pixelsOf(image), pixelsOf(image) + 3 * n);
    const ReinhardPasses::LuminanceStatistics stats = ReinhardPasses::luminanceStatistics(pixelsOf(image), n, 0);
    const double avLum = std::exp(stats.logSum / double(n));
    const double white = stats.lumMax / 4.0;
    for (auto _ : state) {
        ReinhardPasses::toneMapLuminance(pixelsOf(image), out.data(), n, 0, 0.18f, avLum, burnOut, white * white, isa);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    GMBench::labelFloor(state, "BM_Floor_StridedReadModifyWrite", 1.25);
}
void BM_ToneMapPass(benchmark::State& state)
{
    toneMapPass(state, false, Kernels::best());
}
void BM_ToneMapPass_Sse2(benchmark::State& state)
{
    toneMapPass(state, false, Isa::Sse2);
}
void BM_ToneMapPass_Scalar(benchmark::State& state)
{
    toneMapPass(state, false, Isa::Scalar);
}
void BM_ToneMapPass_BurnOut(benchmark::State& state)
{
    toneMapPass(state, true, Kernels::best());
}
BENCHMARK(BM_ToneMapPass)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_ToneMapPass_Sse2)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_ToneMapPass_Scalar)->Apply(GMBench::megapixelSizes);
BENCHMARK(BM_ToneMapPass_BurnOut)->Apply(GMBench::megapixelSizes);

ToneMappingOperatorPtr reinhard()
{
    static bool registered = false;
    ToneMappingOperatorManager* manager = Singleton<ToneMappingOperatorManager>::instance();
    if (!registered) {
        manager->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
        registered = true;
    }
    manager->setActiveOperator(QStringLiteral("Reinhard Global Operator"));
    return manager->getActiveOperator();
}

// The operator without a panel, which a batch host would not build: the copy,
// the statistics and one tone map, on every core.
void BM_SetImage(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    ToneMappingOperatorPtr op = reinhard();
    if (!op) {
        state.SkipWithError("Reinhard operator not found");
        return;
    }
    for (auto _ : state) {
        op->setImage(&image);
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
    GMBench::labelFloor(state, "BM_Floor_ReadWritePassAllCores", 1.5);
}
BENCHMARK(BM_SetImage)->Apply(GMBench::megapixelSizes);

void BM_OperatorToneMap(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    ToneMappingOperatorPtr op = reinhard();
    if (!op) {
        state.SkipWithError("Reinhard operator not found");
        return;
    }
    op->setImage(&image);
    for (auto _ : state) {
        QMetaObject::invokeMethod(op.data(), "toneMap");
        benchmark::DoNotOptimize(op->getToneMappedImage());
    }
    GMBench::labelFloor(state, "BM_Floor_StridedReadModifyWriteAllCores", 1.25);
}
BENCHMARK(BM_OperatorToneMap)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
