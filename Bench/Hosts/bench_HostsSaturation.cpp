// SPDX-License-Identifier: BSD-3-Clause
// The saturation step after the operator, beside a plain copy of the result:
// it reads and writes each pixel once as the copy does, and adds three pow()
// calls a pixel on all cores.

#include <BenchImages.h>
#include <Floors.h>

#include <SaturationStep.h>
#include <SrgbConverter.h>

#include <memory>

namespace {

// A tone-mapped result is linear RGB, most often.
const HdrImage& rgbImage(int megapixels)
{
    static std::unique_ptr<HdrImage> rgb;
    static int made = 0;
    if (made != megapixels) {
        rgb.reset();
        rgb = SrgbConverter::toLinearRgb(GMBench::syntheticImage(megapixels));
        made = megapixels;
    }
    return *rgb;
}

// Floor: a copy of the RGB result, 12 bytes a pixel read and written.
void BM_Floor_RgbCopy(benchmark::State& state)
{
    const HdrImage& image = rgbImage(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<HdrImage> copy = SrgbConverter::toLinearRgb(image);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_Floor_RgbCopy)->Apply(GMBench::megapixelSizes);

void BM_Saturation(benchmark::State& state)
{
    const HdrImage& image = rgbImage(int(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<HdrImage> out = SaturationStep::apply(image, 0.7);
        benchmark::DoNotOptimize(out.get());
    }
    GMBench::labelFloor(state, "BM_Floor_RgbCopy", 6.0);
}
BENCHMARK(BM_Saturation)->Apply(GMBench::megapixelSizes);

}
