// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORS_IMAGESTATISTICS_H
#define GM_OPERATORS_IMAGESTATISTICS_H

#include <QtGlobal>

/// The figures of an image's luminance that the operators are defined by,
/// with Y+ = Y where Y is finite and above 0, and 0 otherwise.
///
/// Each figure is gathered band by band (Bands) in double and the bands are
/// combined in order, so it does not depend on the number of threads.
struct ImageStatistics
{
    /// N, the number of pixels.
    qint64 count = 0;
    /// exp(sum of ln(Y+ + 0.0001) / N), as the Reinhard operator computes
    /// it; 0 for no pixels.
    double logAverage = 0.0;
    /// The largest finite Y, or 0 when no Y is finite and above 0.
    float lumMax = 0.0f;
    /// The smallest Y+; 0 for no pixels.
    float lumMin = 0.0f;
    /// The mean of Y+; 0 for no pixels.
    double lumMean = 0.0;
    /// The mean of max(C, 0) of each channel of an RGB image, a channel that
    /// is not finite counting as 0; left at 0 by ofLuminance.
    double channelMean[3] = { 0.0, 0.0, 0.0 };

    /// The exposure in tenths of a stop that brings the log-average to 0.18,
    /// round(10 log2(0.18 / logAverage)), within [minimum, maximum]; 0 when
    /// there is no log-average (no pixels).
    int autoExposureTenths(int minimum, int maximum) const;

    /// The luminance figures of count pixels of three floats, Y being
    /// component Y of each.
    static ImageStatistics ofLuminance(const float* pixels, qint64 count, int Y);
    /// The same figures, and channelMean of rgb, which holds the same count
    /// pixels as linear RGB.
    static ImageStatistics ofLuminanceAndRgb(const float* pixels, const float* rgb, qint64 count, int Y);
};

#endif
