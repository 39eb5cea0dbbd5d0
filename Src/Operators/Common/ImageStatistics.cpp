// SPDX-License-Identifier: BSD-3-Clause
#include "ImageStatistics.h"

#include "Bands.h"

#include <ReinhardPasses.h>

#include <QVector>

#include <cmath>
#include <limits>

namespace {

struct BandFigures
{
    double logSum = 0.0;
    float lumMax = 0.0f;
    // Infinity is neutral for the minimum, so the first pixel's value replaces it.
    float lumMin = std::numeric_limits<float>::infinity();
    double lumSum = 0.0;
    double channelSum[3] = { 0.0, 0.0, 0.0 };
};

// NaN, infinities, negatives and zero all become 0, so one bad pixel cannot spoil a sum.
inline float positive(float v)
{
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

ImageStatistics gather(const float* pixels, const float* rgb, qint64 count, int Y)
{
    // Sized before the pass, with one element per band, so that the threads write to separate
    // elements and need no lock.
    QVector<BandFigures> bands(Bands::count(count));
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        BandFigures& f = bands[band];
        // The log-average as the Reinhard operator forms it, so that every
        // operator starts from the same number.
        const ReinhardPasses::LuminanceStatistics s =
            ReinhardPasses::luminanceStatistics(pixels + 3 * begin, end - begin, Y);
        f.logSum = s.logSum;
        f.lumMax = s.lumMax;
        // Points at component Y of the band's first pixel; a step of 3 floats then reaches the
        // same component of the next one.
        const float* p = pixels + 3 * begin + Y;
        float lumMin = f.lumMin;
        double lumSum = 0.0;
        for (qint64 j = 0, n = end - begin; j < n; ++j) {
            const float y = positive(p[3 * j]);
            lumMin = y < lumMin ? y : lumMin;
            lumSum += y;
        }
        f.lumMin = lumMin;
        f.lumSum = lumSum;
        if (rgb) {
            const float* c = rgb + 3 * begin;
            double r = 0.0, g = 0.0, b = 0.0;
            for (qint64 j = 0, n = end - begin; j < n; ++j) {
                r += positive(c[3 * j]);
                g += positive(c[3 * j + 1]);
                b += positive(c[3 * j + 2]);
            }
            f.channelSum[0] = r;
            f.channelSum[1] = g;
            f.channelSum[2] = b;
        }
    });

    ImageStatistics s;
    s.count = count;
    // Returns the zero defaults before the divisions by count and before the infinite starting
    // minimum could reach the result.
    if (count == 0)
        return s;
    double logSum = 0.0, lumSum = 0.0, channelSum[3] = { 0.0, 0.0, 0.0 };
    float lumMin = std::numeric_limits<float>::infinity();
    // Floating-point sums depend on their order, so the bands are added by index and not as they
    // finish.
    for (const BandFigures& f : bands) {
        logSum += f.logSum;
        lumSum += f.lumSum;
        for (int c = 0; c < 3; ++c)
            channelSum[c] += f.channelSum[c];
        s.lumMax = f.lumMax > s.lumMax ? f.lumMax : s.lumMax;
        lumMin = f.lumMin < lumMin ? f.lumMin : lumMin;
    }
    s.logAverage = std::exp(logSum / double(count));
    s.lumMin = lumMin;
    s.lumMean = lumSum / double(count);
    for (int c = 0; c < 3; ++c)
        s.channelMean[c] = channelSum[c] / double(count);
    return s;
}

}

ImageStatistics ImageStatistics::ofLuminance(const float* pixels, qint64 count, int Y)
{
    return gather(pixels, nullptr, count, Y);
}

ImageStatistics ImageStatistics::ofLuminanceAndRgb(const float* pixels, const float* rgb, qint64 count, int Y)
{
    return gather(pixels, rgb, count, Y);
}

int ImageStatistics::autoExposureTenths(int minimum, int maximum) const
{
    // Written as a negation so that a NaN average is caught as well; 0 is then bounded too, so a
    // minimum of 5 gives 5.
    if (!(logAverage > 0.0) || !std::isfinite(logAverage))
        return qBound(minimum, 0, maximum);
    // An average of 0.045 is a quarter of 0.18: log2(4) = 2 stops, giving 20 tenths; 0.72 gives
    // -20.
    const double tenths = std::round(10.0 * std::log2(0.18 / logAverage));
    // Bounded while still a double, so that the conversion to int only sees a value between the
    // two limits.
    return int(qBound(double(minimum), tenths, double(maximum)));
}
