// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BILATERALGRID_H
#define GM_BILATERALGRID_H

#include <FastMath.h>

#include <QtGlobal>

#include <cfloat>
#include <limits>

/// The bilateral filter of an image of values (log luminances), Gaussian in
/// space with sigmaSpatial pixels and in value with sigmaRange, computed on
/// a bilateral grid: the values are spread by linear interpolation into a
/// grid of cells half a sigma wide in each of the three dimensions (x, y
/// and value) as sums of weight and of weight times value, the grid is
/// blurred by a separable Gaussian, and each pixel reads its result back by
/// trilinear interpolation of the two sums. The blur's sigma, sqrt(4 - 1/3)
/// cells, makes up for the spread and the read-back, each a tent of
/// variance 1/6 cell squared, so that the whole kernel has the variance of
/// the Gaussian asked for.
///
/// The work per pixel does not depend on the sigmas: at 24 megapixels with
/// the spatial sigma at 2 % of the larger side the grid has about 200,000
/// cells for five decades of luminance and the filter runs in tens of
/// milliseconds on every core, where a window of 3 sigmas either way would
/// weigh about 5 x 10^5 neighbours a pixel.
///
/// Every pass runs in bands on Qt's global pool with a fixed partition and
/// sums in double in a fixed order: the same bits for any number of
/// threads.
class BilateralGrid
{
public:
    /// The smallest and largest filtered value; any is false when no value
    /// was finite.
    struct Range
    {
        bool any = false;
        float lowest = 0.0f;
        float highest = 0.0f;
    };

    /// The grid's cells are not allowed to pass this: the value sampling
    /// gets coarser first (down to one cell a sigma), then the spatial one,
    /// then both beyond: the planes of the spread and the grid then take
    /// at most 96 MB.
    static constexpr qint64 maxCells = qint64(1) << 21;

    /// Replaces each of width x height values (row by row) by its filtered
    /// value. Values that are not finite take no part and stay as they are.
    /// sigmaSpatial and sigmaRange must be above 0.
    static Range filter(float* values, int width, int height, double sigmaSpatial, double sigmaRange);
};

/// log2(Y+ + 0.0001) = k + r, Y+ = Y where Y is finite and above 0, else 0,
/// k an integer and r in [-0.5, 0.5] by FastMath's log2Parts (an absolute
/// error below 3e-8 whatever the magnitude); unspecified where Y is not
/// finite.
inline void durandLog2Parts(float y, float& k, float& r)
{
    FastMath::log2Parts((y > 0.0f ? y : 0.0f) + 0.0001f, k, r);
}

/// log10(Y+ + 0.0001) in double from durandLog2Parts; NaN where Y is not
/// finite.
inline double durandLogLuminance(float y)
{
    if (!(y >= -FLT_MAX && y <= FLT_MAX))
        return std::numeric_limits<double>::quiet_NaN();
    float k, r;
    durandLog2Parts(y, k, r);
    return (double(k) + double(r)) * 0.30102999566398120; // log10(2)
}

#endif
