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

void saturateRow(Color* row, int width, float s)
{
    const float* const y = Bt709::toXyz[1];
    for (int x = 0; x < width; ++x) {
        Color& p = row[x];
        const float Y = y[0] * p[0] + y[1] * p[1] + y[2] * p[2];
        if (!(Y > 0.0f) || !std::isfinite(Y))
            continue;
        for (int c = 0; c < 3; ++c)
            p[c] = Y * std::pow(std::max(p[c], 0.0f) / Y, s);
    }
}

}

std::unique_ptr<HdrImage> SaturationStep::apply(const HdrImage& image, double s)
{
    std::unique_ptr<HdrImage> rgb = SrgbConverter::toLinearRgb(image);
    applyInPlace(rgb.get(), s);
    return rgb;
}

void SaturationStep::applyInPlace(HdrImage* rgb, double s)
{
    if (keepsImage(s))
        return;
    const int width = rgb->size().width();
    const int height = rgb->size().height();
    if (width <= 0 || height <= 0)
        return;
    const int rowsPerStrip = int(std::max<qint64>(1, stripPixels / width));
    const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    WorkerThreads::forEach(strips, [&](int strip) {
        const int end = std::min(height, (strip + 1) * rowsPerStrip);
        for (int r = strip * rowsPerStrip; r < end; ++r)
            saturateRow((*rgb)[r], width, float(s));
    });
}
