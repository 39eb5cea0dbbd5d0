// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LUMINANCEHISTOGRAM_H
#define GM_LUMINANCEHISTOGRAM_H

#include <HdrImage.h>

#include <QVector>

#include <functional>

#include <vector>

/// A histogram of an image's luminance over log10 of its positive finite
/// values, and the tone curve an operator applied to it, sampled from the
/// operator's result: per bin, the mean output luminance of the input
/// pixels in that bin. This works for any operator, whatever its curve.
class LuminanceHistogram
{
public:
    static constexpr int defaultBins = 256;
    /// sampleCurve sums the rows in bands of this many, each band on its
    /// own, and adds the bands' sums in order. With the display conversion
    /// alongside, bands of 64 rows left the threads' last round uneven.
    static constexpr int rowsPerBand = 16;

    /// An empty histogram: no bins, no pixels.
    LuminanceHistogram() = default;
    /// Bins the luminance of input. Pixels whose luminance is not positive
    /// or not finite are counted in excluded() only; so is every pixel of
    /// an image without a luminance component.
    explicit LuminanceHistogram(const HdrImage& input, int bins = defaultBins);

    int binCount() const { return counts.size(); }
    const QVector<qint64>& binCounts() const { return counts; }
    qint64 excluded() const { return excludedCount; }
    /// The log10 luminance range the bins cover, in equal steps.
    double lowLog10() const { return lo; }
    double highLog10() const { return hi; }

    /// Per bin, the mean luminance of output over the pixels of that bin; NaN
    /// for an empty bin. output is the tone-mapped image of the binned input:
    /// same size, in Yxy (its Y) or RGB (BT.709 luminance). Otherwise, and
    /// for an empty histogram, the result is empty.
    ///
    /// alongside(r), when given, runs for every row r of output on the
    /// thread that sums that row, just before it does, so that other work on
    /// the same pixels (the window's display conversion) finds them in
    /// cache; a row's calls never overlap. It runs for no row when the
    /// result is empty. The curve is the same with or without it.
    QVector<double> sampleCurve(const HdrImage& output,
                                const std::function<void(int row)>& alongside = std::function<void(int)>()) const;

private:
    QVector<qint64> counts;
    qint64 excludedCount = 0;
    double lo = 0.0;
    double hi = 0.0;
    int width = 0;
    int height = 0;
    // Each input pixel's bin, row-major; excluded pixels hold binCount().
    std::vector<quint16> pixelBins;
};

#endif
