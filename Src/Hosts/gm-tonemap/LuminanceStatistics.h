// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LUMINANCESTATISTICS_H
#define GM_LUMINANCESTATISTICS_H

#include <HdrImage.h>

#include <QCoreApplication>

/// Figures about the luminance of an image, in one pass over its pixels.
class LuminanceStatistics
{
    Q_DECLARE_TR_FUNCTIONS(LuminanceStatistics)

public:
    /// Throws Exception for an image without a luminance component.
    explicit LuminanceStatistics(const HdrImage& image);

    /// Smallest and largest finite luminance; 0 when no value is finite.
    double minimum() const { return minLum; }
    double maximum() const { return maxLum; }
    /// exp of the mean of ln(max(Y, 0) + 0.0001), the tone-mapping
    /// operators' log-average; a value that is not finite counts as 0.
    double logAverage() const { return logAv; }
    /// log2 of the largest over the smallest positive finite luminance; 0
    /// without positive values.
    double dynamicRangeStops() const { return stops; }
    /// Pixels whose luminance is infinite or not a number.
    qint64 nonFinite() const { return nonFiniteCount; }

private:
    double minLum = 0.0;
    double maxLum = 0.0;
    double logAv = 0.0;
    double stops = 0.0;
    qint64 nonFiniteCount = 0;
};

#endif
