// SPDX-License-Identifier: BSD-3-Clause
#include "LuminanceHistogram.h"

#include <WorkerThreads.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Below this many pixels one thread is quicker than starting others.
const qint64 parallelPixels = 1 << 18;

}

LuminanceHistogram::LuminanceHistogram(const HdrImage& input, int bins)
    : counts(qBound(1, bins, 65535), 0), width(input.size().width()), height(input.size().height())
{
    const qint64 pixels = qint64(width) * height;
    const int n = counts.size();
    pixelBins.assign(std::size_t(pixels), quint16(n));
    if (!input.hasY()) {
        excludedCount = pixels;
        return;
    }
    const int Y = input.YIndex();
    const float maxFloat = std::numeric_limits<float>::max();
    float minPositive = maxFloat, maxValue = 0.0f;
    for (int r = 0; r < height; ++r) {
        const float* p = &input[r][0][Y];
        for (int c = 0; c < width; ++c, p += 3) {
            const float v = *p;
            if (v > 0.0f && v <= maxFloat) {
                minPositive = v < minPositive ? v : minPositive;
                maxValue = v > maxValue ? v : maxValue;
            }
        }
    }
    if (maxValue == 0.0f) {
        excludedCount = pixels;
        return;
    }
    lo = std::log10(double(minPositive));
    hi = std::log10(double(maxValue));
    // One value only: a decade around it, so that it lands in the middle.
    if (hi - lo < 1e-6) {
        lo -= 0.5;
        hi += 0.5;
    }
    const double scale = n / (hi - lo);
    qint64 kept = 0;
    for (int r = 0; r < height; ++r) {
        const float* p = &input[r][0][Y];
        quint16* bin = pixelBins.data() + qint64(r) * width;
        for (int c = 0; c < width; ++c, p += 3) {
            const float v = *p;
            if (v > 0.0f && v <= maxFloat) {
                const int b = int((std::log10(double(v)) - lo) * scale);
                bin[c] = quint16(b < n ? b : n - 1);
                ++counts[bin[c]];
                ++kept;
            }
        }
    }
    excludedCount = pixels - kept;
}

QVector<double> LuminanceHistogram::sampleCurve(const HdrImage& output,
                                                const std::function<void(int row)>& alongside) const
{
    const int n = counts.size();
    if (n == 0 || output.size() != QSize(width, height)
        || (output.colorSpace() != HdrImage::Yxy && output.colorSpace() != HdrImage::RGB))
        return QVector<double>();
    // The rows go in bands of a fixed height, each summed into its own slots
    // on whichever thread takes it, the bands then added in their order: the
    // curve is the same for any number of threads. One thread took 26 ms at
    // 24 MP. The last slot gathers the excluded pixels, so that the loop
    // needs no test.
    const std::size_t slotCount = std::size_t(n) + 1;
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    std::vector<double> bandSums(slotCount * std::size_t(bands), 0.0);
    const bool yxy = output.colorSpace() == HdrImage::Yxy;
    const auto sumBand = [&](int band) {
        double* sum = bandSums.data() + slotCount * std::size_t(band);
        const int last = std::min(height, (band + 1) * rowsPerBand);
        for (int r = band * rowsPerBand; r < last; ++r) {
            if (alongside)
                alongside(r);
            const float* p = &output[r][0][0];
            const quint16* bin = pixelBins.data() + qint64(r) * width;
            if (yxy) {
                for (int c = 0; c < width; ++c, p += 3)
                    sum[bin[c]] += p[0];
            } else {
                for (int c = 0; c < width; ++c, p += 3)
                    sum[bin[c]] += 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
            }
        }
    };
    if (bands > 1 && qint64(width) * height >= parallelPixels)
        WorkerThreads::forEach(bands, sumBand);
    else
        for (int b = 0; b < bands; ++b)
            sumBand(b);
    std::vector<double> sums(slotCount, 0.0);
    for (int b = 0; b < bands; ++b) {
        const double* sum = bandSums.data() + slotCount * std::size_t(b);
        for (std::size_t i = 0; i < slotCount; ++i)
            sums[i] += sum[i];
    }
    QVector<double> curve(n);
    for (int b = 0; b < n; ++b)
        curve[b] = counts[b] > 0 ? sums[b] / double(counts[b]) : std::numeric_limits<double>::quiet_NaN();
    return curve;
}
