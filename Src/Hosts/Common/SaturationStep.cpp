// SPDX-License-Identifier: BSD-3-Clause
#include "SaturationStep.h"

#include "SrgbConverter.h"
#include "WorkerThreads.h"

#include <Bt709.h>

#include <algorithm>
#include <cmath>

namespace {

// Three pow() calls a pixel: the rows are shared among threads in strips of
// this many pixels or more, as the sRGB conversion shares them.
const qint64 stripPixels = 1 << 16;

void saturateRow(const Color* in, Color* out, int width, float s)
{
    const float* const y = Bt709::toXyz[1];
    for (int x = 0; x < width; ++x) {
        const Color& p = in[x];
        const float Y = y[0] * p[0] + y[1] * p[1] + y[2] * p[2];
        if (!(Y > 0.0f) || !std::isfinite(Y)) {
            out[x] = p;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            out[x][c] = Y * std::pow(std::max(p[c], 0.0f) / Y, s);
    }
}

// Rows of in into out (which may be in), shared among threads.
void saturate(const HdrImage& in, HdrImage* out, double s)
{
    const int width = in.size().width();
    const int height = in.size().height();
    if (width <= 0 || height <= 0)
        return;
    const int rowsPerStrip = int(std::max<qint64>(1, stripPixels / width));
    const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    WorkerThreads::forEach(strips, [&](int strip) {
        const int end = std::min(height, (strip + 1) * rowsPerStrip);
        for (int r = strip * rowsPerStrip; r < end; ++r)
            saturateRow(in[r], (*out)[r], width, float(s));
    });
}

}

std::unique_ptr<HdrImage> SaturationStep::apply(const HdrImage& image, double s)
{
    // An RGB result is read once and written once: copying it first, as
    // toLinearRgb does, cost a single-threaded pass of 36 ms at 24 MP.
    if (image.colorSpace() == HdrImage::RGB && !keepsImage(s)) {
        auto out = std::make_unique<HdrImage>(image.size(), HdrImage::RGB);
        saturate(image, out.get(), s);
        return out;
    }
    std::unique_ptr<HdrImage> rgb = SrgbConverter::toLinearRgb(image);
    applyInPlace(rgb.get(), s);
    return rgb;
}

void SaturationStep::applyInPlace(HdrImage* rgb, double s)
{
    if (!keepsImage(s))
        saturate(*rgb, rgb, s);
}
