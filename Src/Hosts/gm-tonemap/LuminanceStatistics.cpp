// SPDX-License-Identifier: BSD-3-Clause
#include "LuminanceStatistics.h"

#include <Exceptions.h>

#include <cmath>
#include <limits>

// Computes all the figures here, so that the accessors only return them. The extremes start at
// opposite infinities, which the first finite value replaces, and a field keeps its 0 when no
// pixel provides a value for it.
LuminanceStatistics::LuminanceStatistics(const HdrImage& image)
{
    if (!image.hasY())
        throw Exception(tr("the image has no luminance component"));
    const int width = image.size().width();
    const int height = image.size().height();
    const int Y = image.YIndex();
    const double delta = 0.0001;
    const double logDelta = std::log(delta);
    const double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf, minPositive = inf, logSum = 0.0;
    qint64 bad = 0;
    for (int r = 0; r < height; ++r) {
        const float* p = &image[r][0][Y];
        // The components of a pixel lie side by side, three floats each, so this step reaches the
        // next pixel's luminance.
        for (int c = 0; c < width; ++c, p += 3) {
            const double v = *p;
            if (!std::isfinite(v)) {
                ++bad;
                logSum += logDelta;
                continue;
            }
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            if (v > 0.0 && v < minPositive)
                minPositive = v;
            logSum += std::log((v > 0.0 ? v : 0.0) + delta);
        }
    }
    const qint64 count = qint64(width) * height;
    nonFiniteCount = bad;
    if (count > 0)
        logAv = std::exp(logSum / double(count));
    if (bad < count) {
        minLum = lo;
        maxLum = hi;
    }
    // A positive value exists here, so maxLum is at least minPositive and the result is not
    // negative: 0.5 and 8 give log2(16) = 4 stops.
    if (minPositive < inf)
        stops = std::log2(maxLum / minPositive);
}
