// SPDX-License-Identifier: BSD-3-Clause
#include <BenchImages.h>
#include <Floors.h>

#include <memory>

namespace {

// Times toRgb with an identity matrix beside a bare copy of equally many pixels, so their ratio
// shows what the conversion costs beyond moving memory.
const float identity[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };

// Floor of toRgb: read 12 bytes a pixel, write 12 bytes a pixel into a fresh
// array, as toRgb does.
void BM_Floor_CopyToFresh(benchmark::State& state)
{
    const QSize size = GMBench::sizeForMegapixels(int(state.range(0)));
    const std::size_t n = std::size_t(size.width()) * size.height();
    const std::vector<float> src = GMBench::pixelBuffer(n);
    for (auto _ : state) {
        // Allocated inside the loop so that each pass pays for new memory; new float[] leaves it
        // uninitialised, which avoids an extra write pass.
        std::unique_ptr<float[]> dst(new float[3 * n]);
        std::memcpy(dst.get(), src.data(), 3 * n * sizeof(float));
        benchmark::DoNotOptimize(dst.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Floor_CopyToFresh)->Apply(GMBench::megapixelSizes);

void BM_ToRgb(benchmark::State& state)
{
    const HdrImage& image = GMBench::syntheticImage(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<HdrImage> rgb(image.toRgb(identity));
        benchmark::DoNotOptimize(rgb.get());
    }
    // Yields "vs BM_Floor_CopyToFresh <= 1.50"; the name must match the floor registered above.
    GMBench::labelFloor(state, "BM_Floor_CopyToFresh", 1.5);
}
BENCHMARK(BM_ToRgb)->Apply(GMBench::megapixelSizes);

}

BENCHMARK_MAIN();
