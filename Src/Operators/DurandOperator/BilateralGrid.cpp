// SPDX-License-Identifier: BSD-3-Clause
#include "BilateralGrid.h"

#include <Bands.h>
#include <FastMath.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Cells a sigma where the budget allows: against a brute-force filter on
// small images, one cell a sigma left errors up to 4.9e-2 in log10 units
// (12 % of the range sigma), two up to 1.1e-2; the grid stays small either
// way, the work per pixel the same.
const double cellsPerSigma = 2.0;

bool isFinite(float v)
{
    return v >= -FLT_MAX && v <= FLT_MAX;
}

// The blur's sigma in cells for k cells a sigma: the spread and the
// read-back each add a tent's variance, 1/6 cell squared.
double blurSigma(double k)
{
    return std::sqrt(std::max(k * k - 1.0 / 3.0, 0.0));
}

std::vector<double> gaussian(double sigma)
{
    if (!(sigma > 0.0))
        return { 1.0 };
    const int radius = int(std::ceil(3.0 * sigma));
    std::vector<double> k(std::size_t(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[std::size_t(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& w : k)
        w /= sum;
    return k;
}

// One axis of the grid: a coordinate u goes to cell floor(u / cell), and
// the last cell is there for the interpolation's upper neighbour.
struct Axis
{
    double cell = 1.0;
    qint64 cells = 2;

    Axis(double extent, double c) : cell(c), cells(qint64(std::floor(extent / c)) + 2) { }
};

// The grid is (y, x, value) with the value fastest; each cell holds the sum
// of weight times value and the sum of weight, side by side.
struct Grid
{
    qint64 nx, ny, nz;
    std::unique_ptr<double[]> cells;

    Grid(qint64 nx, qint64 ny, qint64 nz) : nx(nx), ny(ny), nz(nz), cells(new double[std::size_t(2 * nx * ny * nz)]())
    {
    }
    qint64 index(qint64 x, qint64 y, qint64 z) const { return ((y * nx + x) * nz + z) * 2; }
};

// Blurs every line of n cells along one axis: line l starts at (l /
// inner) * outerStride + l % inner cells and steps by stride cells.
void blurLines(Grid& grid, qint64 n, qint64 stride, qint64 inner, qint64 outerStride, qint64 lines,
               const std::vector<double>& kernel)
{
    const qint64 radius = qint64(kernel.size() / 2);
    if (radius == 0 || n < 2)
        return;
    double* cells = grid.cells.get();
    const qint64 linesPerBand = std::max<qint64>(1, 8192 / n);
    Bands::run(lines, linesPerBand, [&](qint64, qint64 begin, qint64 end) {
        std::vector<double> line(std::size_t(2 * n));
        for (qint64 l = begin; l < end; ++l) {
            double* start = cells + 2 * ((l / inner) * outerStride + l % inner);
            for (qint64 i = 0; i < n; ++i) {
                line[std::size_t(2 * i)] = start[2 * i * stride];
                line[std::size_t(2 * i + 1)] = start[2 * i * stride + 1];
            }
            for (qint64 i = 0; i < n; ++i) {
                double num = 0.0, den = 0.0;
                const qint64 from = std::max<qint64>(0, i - radius), to = std::min(n - 1, i + radius);
                for (qint64 j = from; j <= to; ++j) {
                    const double w = kernel[std::size_t(j - i + radius)];
                    num += w * line[std::size_t(2 * j)];
                    den += w * line[std::size_t(2 * j + 1)];
                }
                start[2 * i * stride] = num;
                start[2 * i * stride + 1] = den;
            }
        }
    });
}

}

BilateralGrid::Range BilateralGrid::filter(float* values, int width, int height, double sigmaSpatial, double sigmaRange)
{
    const qint64 w = width, h = height, count = w * h;
    Range range;
    if (count <= 0)
        return range;

    // The values' span, for the value axis.
    std::vector<Range> parts(std::size_t(Bands::count(count)));
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        Range r;
        for (qint64 i = begin; i < end; ++i) {
            const float v = values[i];
            if (!isFinite(v))
                continue;
            r.lowest = r.any ? std::min(r.lowest, v) : v;
            r.highest = r.any ? std::max(r.highest, v) : v;
            r.any = true;
        }
        parts[std::size_t(band)] = r;
    });
    for (const Range& r : parts) {
        if (!r.any)
            continue;
        range.lowest = range.any ? std::min(range.lowest, r.lowest) : r.lowest;
        range.highest = range.any ? std::max(range.highest, r.highest) : r.highest;
        range.any = true;
    }
    if (!range.any)
        return range;
    const double lo = range.lowest;
    const double span = double(range.highest) - lo;

    // Two cells a sigma, then fewer along the values, then in space, until
    // the grid fits its budget; past one cell a sigma (tens of decades at
    // the smallest sigmas) the value axis, then space, gets coarser still,
    // the tents alone then making the kernel.
    double kSpatial = cellsPerSigma, kRange = cellsPerSigma;
    Axis ax(w - 1, sigmaSpatial / kSpatial), ay(h - 1, sigmaSpatial / kSpatial), az(span, sigmaRange / kRange);
    // In double: at sigmas far below a pixel the product passes 2^63.
    auto gridCells = [&] { return double(ax.cells) * double(ay.cells) * double(az.cells); };
    while (gridCells() > double(maxCells)) {
        if (kRange > 1.0)
            kRange = std::max(1.0, kRange / 1.1);
        else if (kSpatial > 1.0)
            kSpatial = std::max(1.0, kSpatial / 1.1);
        else if (az.cells > 2)
            kRange /= 1.1;
        else
            kSpatial /= 1.1;
        ax = Axis(w - 1, sigmaSpatial / kSpatial);
        ay = Axis(h - 1, sigmaSpatial / kSpatial);
        az = Axis(span, sigmaRange / kRange);
    }
    const qint64 nx = ax.cells, ny = ay.cells, nz = az.cells;

    // Where each column and row falls.
    std::vector<qint64> ix(static_cast<std::size_t>(w)), iy(static_cast<std::size_t>(h));
    std::vector<double> tx(static_cast<std::size_t>(w)), ty(static_cast<std::size_t>(h));
    for (qint64 x = 0; x < w; ++x) {
        const double u = double(x) / ax.cell;
        ix[std::size_t(x)] = std::min<qint64>(qint64(u), nx - 2);
        tx[std::size_t(x)] = u - double(ix[std::size_t(x)]);
    }
    for (qint64 y = 0; y < h; ++y) {
        const double u = double(y) / ay.cell;
        iy[std::size_t(y)] = std::min<qint64>(qint64(u), ny - 2);
        ty[std::size_t(y)] = u - double(iy[std::size_t(y)]);
    }
    const double invCellZ = 1.0 / az.cell;
    auto zOf = [&](double v, qint64& iz, double& tz) {
        const double u = (v - lo) * invCellZ;
        iz = std::min<qint64>(qint64(u), nz - 2);
        tz = u - double(iz);
    };

    // The spread: the rows between grid rows g and g + 1 go, in row order,
    // to a pair of planes of their own; grid row g is then the lower plane
    // of g plus the upper plane of g - 1. No two threads add to one cell,
    // and every sum is made in the same order for any number of threads.
    const qint64 plane = 2 * nx * nz;
    const qint64 intervals = ny - 1;
    std::vector<qint64> firstRow(std::size_t(intervals + 1), h);
    for (qint64 y = h - 1; y >= 0; --y)
        firstRow[std::size_t(iy[std::size_t(y)])] = y;
    for (qint64 g = intervals - 1; g >= 0; --g)
        firstRow[std::size_t(g)] = std::min(firstRow[std::size_t(g)], firstRow[std::size_t(g + 1)]);
    std::unique_ptr<double[]> planes(new double[std::size_t(2 * plane * intervals)]());
    Bands::run(intervals, 1, [&](qint64 g, qint64, qint64) {
        double* lower = planes.get() + 2 * plane * g;
        double* upper = lower + plane;
        for (qint64 y = firstRow[std::size_t(g)]; y < firstRow[std::size_t(g + 1)]; ++y) {
            const double wy1 = ty[std::size_t(y)], wy0 = 1.0 - wy1;
            const float* row = values + y * w;
            for (qint64 x = 0; x < w; ++x) {
                const float v = row[x];
                if (!isFinite(v))
                    continue;
                qint64 iz;
                double tz;
                zOf(v, iz, tz);
                const double wx1 = tx[std::size_t(x)], wx0 = 1.0 - wx1;
                const double a = wx0 * (1.0 - tz), b = wx0 * tz, c = wx1 * (1.0 - tz), d = wx1 * tz;
                const qint64 at = 2 * (ix[std::size_t(x)] * nz + iz);
                const qint64 next = 2 * nz;
                double* p[2] = { lower + at, upper + at };
                const double wy[2] = { wy0, wy1 };
                for (int k = 0; k < 2; ++k) {
                    double* q = p[k];
                    const double s = wy[k];
                    const double sa = s * a, sb = s * b, sc = s * c, sd = s * d;
                    q[0] += sa * v;
                    q[1] += sa;
                    q[2] += sb * v;
                    q[3] += sb;
                    q[next] += sc * v;
                    q[next + 1] += sc;
                    q[next + 2] += sd * v;
                    q[next + 3] += sd;
                }
            }
        }
    });
    Grid grid(nx, ny, nz);
    Bands::run(ny, 1, [&](qint64 g, qint64, qint64) {
        double* out = grid.cells.get() + grid.index(0, g, 0);
        const double* lower = g < intervals ? planes.get() + 2 * plane * g : nullptr;
        const double* upper = g > 0 ? planes.get() + 2 * plane * (g - 1) + plane : nullptr;
        for (qint64 i = 0; i < plane; ++i)
            out[i] = (lower ? lower[i] : 0.0) + (upper ? upper[i] : 0.0);
    });
    planes.reset();

    // The blur, one axis after the other.
    const std::vector<double> spatialKernel = gaussian(blurSigma(kSpatial));
    blurLines(grid, nz, 1, 1, nz, nx * ny, gaussian(blurSigma(kRange)));
    blurLines(grid, nx, nz, nz, nx * nz, ny * nz, spatialKernel);
    blurLines(grid, ny, nx * nz, nx * nz, 0, nx * nz, spatialKernel);

    // The read-back, with the filtered values' span.
    std::vector<Range> results(std::size_t(Bands::count(count)));
    const double* cells = grid.cells.get();
    const qint64 dz = 2, dx = 2 * nz, dy = 2 * nx * nz;
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        Range r;
        qint64 y = begin / w, x = begin % w;
        for (qint64 i = begin; i < end; ++i) {
            const float v = values[i];
            if (isFinite(v)) {
                qint64 iz;
                double tz;
                zOf(v, iz, tz);
                const double wx = tx[std::size_t(x)], wy = ty[std::size_t(y)];
                const double* c = cells + 2 * ((iy[std::size_t(y)] * nx + ix[std::size_t(x)]) * nz + iz);
                double num = 0.0, den = 0.0;
                for (int k = 0; k < 8; ++k) {
                    const double weight =
                        ((k & 4) ? wy : 1.0 - wy) * ((k & 2) ? wx : 1.0 - wx) * ((k & 1) ? tz : 1.0 - tz);
                    const double* q = c + ((k & 4) ? dy : 0) + ((k & 2) ? dx : 0) + ((k & 1) ? dz : 0);
                    num += weight * q[0];
                    den += weight * q[1];
                }
                // Every finite value adds to the cells around it, so den
                // is above 0 but for an underflow of the far tails.
                const float f = den > 0.0 ? float(num / den) : v;
                values[i] = f;
                r.lowest = r.any ? std::min(r.lowest, f) : f;
                r.highest = r.any ? std::max(r.highest, f) : f;
                r.any = true;
            }
            if (++x == w) {
                x = 0;
                ++y;
            }
        }
        results[std::size_t(band)] = r;
    });
    range = Range();
    for (const Range& r : results) {
        if (!r.any)
            continue;
        range.lowest = range.any ? std::min(range.lowest, r.lowest) : r.lowest;
        range.highest = range.any ? std::max(range.highest, r.highest) : r.highest;
        range.any = true;
    }
    return range;
}
