// SPDX-License-Identifier: BSD-3-Clause
#include "GradientAttenuation.h"

#include <Bands.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

// One level of the pyramid, its values row by row without padding, so pixel (x, y) is at y * width
// + x.
struct Level
{
    int width = 0;
    int height = 0;
    Plane values;
};

// Rows in a band: about one Bands::size of pixels, whatever the width.
qint64 rowsPerBand(int width)
{
    // At least one row, even when a row is longer than a band, and no division by 0 for an empty
    // width.
    return std::max<qint64>(1, Bands::size / std::max(width, 1));
}

// Calls work(y0, y1) on bands of rows of a plane width wide.
template <typename Work>
void overRows(int width, int height, const Work& work)
{
    Bands::run(height, rowsPerBand(width), [&](qint64, qint64 begin, qint64 end) { work(int(begin), int(end)); });
}

inline float orZero(float v)
{
    // Only NaN is replaced; an infinity passes through.
    return std::isnan(v) ? 0.0f : v;
}

// Repeats the edge pixel for an index outside 0..n - 1; n must be at least 1.
inline int clampIndex(int i, int n)
{
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

// The next level: blurred by [1 4 6 4 1] / 16 each way, every second pixel.
Level reduce(const Level& fine)
{
    const int w = fine.width, h = fine.height;
    Level coarse;
    // Rounded up, so a width of 5 keeps pixels 0, 2 and 4, and an index 2x is always inside the
    // finer level.
    coarse.width = (w + 1) / 2;
    coarse.height = (h + 1) / 2;
    const int cw = coarse.width;
    // Across first, on every row, then down on every second one.
    Plane across(size_t(cw) * h);
    overRows(w, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* row = fine.values.data() + size_t(y) * w;
            float* out = across.data() + size_t(y) * cw;
            for (int x = 0; x < cw; ++x) {
                const int c = 2 * x;
                // The weights add up to 16, so a flat area keeps its value. The centre needs no
                // clamp, unlike its neighbours.
                out[x] = (row[clampIndex(c - 2, w)] + row[clampIndex(c + 2, w)]
                          + 4.0f * (row[clampIndex(c - 1, w)] + row[clampIndex(c + 1, w)]) + 6.0f * row[c])
                    * (1.0f / 16.0f);
            }
        }
    });
    coarse.values.resize(size_t(cw) * coarse.height);
    // Each output row reads up to five rows of across, some written by other bands, so the pass
    // across has to be complete before this one starts.
    overRows(cw, coarse.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const int c = 2 * y;
            const float* r[5];
            for (int d = -2; d <= 2; ++d)
                r[d + 2] = across.data() + size_t(clampIndex(c + d, h)) * cw;
            float* out = coarse.values.data() + size_t(y) * cw;
            for (int x = 0; x < cw; ++x)
                out[x] = (r[0][x] + r[4][x] + 4.0f * (r[1][x] + r[3][x]) + 6.0f * r[2][x]) * (1.0f / 16.0f);
        }
    });
    return coarse;
}

// |gk| of every pixel of a level.
Plane gradientNorms(const Level& level, int k)
{
    const int w = level.width, h = level.height;
    // The two pixels of a central difference are 2 apart on level k, which is 2^(k + 1) pixels of
    // level 0: the scale is 1/2, 1/4, 1/8 for k = 0, 1, 2.
    const float scale = 1.0f / float(2 << k);
    Plane norms(size_t(w) * h);
    overRows(w, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* up = level.values.data() + size_t(clampIndex(y - 1, h)) * w;
            const float* row = level.values.data() + size_t(y) * w;
            const float* down = level.values.data() + size_t(clampIndex(y + 1, h)) * w;
            float* out = norms.data() + size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                const float gx = (row[clampIndex(x + 1, w)] - row[clampIndex(x - 1, w)]) * scale;
                const float gy = (down[x] - up[x]) * scale;
                out[x] = std::sqrt(gx * gx + gy * gy);
            }
        }
    });
    return norms;
}

// Level 0 from H. A NaN (a pixel without a luminance) takes the value of
// the pixel left of it, or of the first one right of it that has one, so
// that the pyramid sees no edge there; a row without any value takes the
// row above, or the darkest value. Copied in bands of rows.
void copyFillingGaps(const float* H, Level& level)
{
    const int w = level.width, h = level.height;
    level.values.resize(size_t(w) * h);
    float* v = level.values.data();
    // Chars and not vector<bool>, whose packed bits would make bands write to the same memory at
    // once.
    std::vector<char> empty(static_cast<size_t>(h), 0);
    overRows(w, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* in = H + size_t(y) * w;
            float* row = v + size_t(y) * w;
            int first = 0;
            // A row NaN, NaN, 3, NaN, 5 becomes 3, 3, 3, 3, 5: the gap at the start is filled from
            // the right, later ones from the left.
            while (first < w && std::isnan(in[first]))
                ++first;
            if (first == w) {
                empty[size_t(y)] = 1;
                continue;
            }
            for (int x = 0; x < first; ++x)
                row[x] = in[first];
            // in[first] is not NaN, so row[x - 1] is read only for x > first and has been written
            // by then.
            for (int x = first; x < w; ++x)
                row[x] = std::isnan(in[x]) ? row[x - 1] : in[x];
        }
    });
    // Done after the bands, on one thread and from the top down: the row above may belong to
    // another band, or be an empty one that was itself just filled.
    for (int y = 0; y < h; ++y)
        if (empty[size_t(y)])
            for (int x = 0; x < w; ++x)
                v[size_t(y) * w + x] = y > 0 ? v[size_t(y - 1) * w + x] : std::log(0.0001f);
}

double meanOf(const Plane& values, int width, int height)
{
    const qint64 band = rowsPerBand(width);
    // Rounded up for a shorter last band. The run below must use the same band size, as its band
    // number is the index here.
    std::vector<double> partial(static_cast<size_t>((height + band - 1) / band), 0.0);
    Bands::run(height, band, [&](qint64 b, qint64 begin, qint64 end) {
        double sum = 0.0;
        for (qint64 i = begin * width; i < end * width; ++i)
            sum += values[size_t(i)];
        partial[size_t(b)] = sum;
    });
    double sum = 0.0;
    for (double p : partial)
        sum += p;
    return sum / (double(width) * height);
}

}

Plane GradientAttenuation::factors(const float* H, int width, int height, double alphaFactor, double beta)
{
    if (width <= 0 || height <= 0)
        return {};
    std::vector<Level> pyramid(1);
    pyramid[0].width = width;
    pyramid[0].height = height;
    copyFillingGaps(H, pyramid[0]);
    // 500 x 300 gives 250 x 150, 125 x 75 and 63 x 38, four levels in all; an image with a side
    // below 64 has only its own level.
    while (std::min(pyramid.back().width, pyramid.back().height) >= 64)
        pyramid.push_back(reduce(pyramid.back()));

    Plane combined; // Phik+1
    // From the coarsest level to the finest, as each one multiplies its factors by those combined
    // so far.
    for (int k = int(pyramid.size()) - 1; k >= 0; --k) {
        const Level& level = pyramid[size_t(k)];
        const int w = level.width, h = level.height;
        Plane norms = gradientNorms(level, k);
        const double alpha = alphaFactor * 0.1 * meanOf(norms, w, h);
        const float floorNorm = float(0.1 * alpha);
        // On a level without any gradient alpha is 0: the inverse is set to 0 instead of dividing,
        // and phi stays 1 below.
        const float invAlpha = alpha > 0.0 ? float(1.0 / alpha) : 0.0f;
        // Negative for a beta below 1, so that a larger gradient gets a smaller factor.
        const float exponent = float(beta - 1.0);
        // A width of 0 stands for the coarsest level, which has nothing to upsample.
        const int cw = k + 1 < int(pyramid.size()) ? pyramid[size_t(k) + 1].width : 0;
        const int ch = k + 1 < int(pyramid.size()) ? pyramid[size_t(k) + 1].height : 0;
        // The norms are overwritten by Phik, row by row.
        overRows(w, h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                // Overwriting is possible because a factor needs the norm of its own pixel only;
                // its neighbours are read from combined.
                float* out = norms.data() + size_t(y) * w;
                const float* c0 = nullptr;
                const float* c1 = nullptr;
                float fy = 0.0f;
                if (cw) {
                    // An even row lies on a coarse row and an odd one halfway between two: y = 5
                    // takes half each of rows 2 and 3, or row 2 twice if that is the last.
                    const int cy = y / 2;
                    c0 = combined.data() + size_t(cy) * cw;
                    c1 = combined.data() + size_t(std::min(cy + 1, ch - 1)) * cw;
                    fy = (y & 1) ? 0.5f : 0.0f;
                }
                for (int x = 0; x < w; ++x) {
                    float phi = 1.0f;
                    if (alpha > 0.0)
                        phi = std::pow(std::max(out[x], floorNorm) * invAlpha, exponent);
                    if (cw) {
                        const int cx = x / 2, cx1 = std::min(cx + 1, cw - 1);
                        const float fx = (x & 1) ? 0.5f : 0.0f;
                        const float top = c0[cx] + fx * (c0[cx1] - c0[cx]);
                        const float bottom = c1[cx] + fx * (c1[cx1] - c1[cx]);
                        phi *= top + fy * (bottom - top);
                    }
                    out[x] = phi;
                }
            }
        });
        // The move also releases the coarser level's factors, which the loop above has finished
        // reading.
        combined = std::move(norms);
        // Only the values go; the next finer level still reads this one's width and height.
        pyramid[size_t(k)].values = Plane(); // no longer needed
    }
    return combined;
}

void GradientAttenuation::divergence(const float* H, const float* phi, int width, int height, float* div)
{
    const int w = width, h = height;
    overRows(w, h, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            // This H is the caller's, with its NaNs unfilled, which is why the differences below
            // go through orZero.
            const float* row = H + size_t(y) * w;
            const float* p = phi + size_t(y) * w;
            const float* upRow = y > 0 ? row - w : nullptr;
            const float* upPhi = y > 0 ? p - w : nullptr;
            const float* downRow = y + 1 < h ? row + w : nullptr;
            float* out = div + size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                // Gx(x) - Gx(x - 1) + Gy(y) - Gy(y - 1), G being 0 past the edges.
                // A difference with a NaN end (a pixel without a luminance)
                // counts as 0.
                float d = 0.0f;
                // Each difference is added at one pixel and subtracted at the next, so the
                // divergence sums to 0 up to rounding, as Neumann boundaries require. With phi = 1
                // a row 0, 1, 3 gives 1, 1, -2. A NaN difference drops out at both its ends, which
                // keeps the balance.
                if (x + 1 < w)
                    d += orZero((row[x + 1] - row[x]) * p[x]);
                if (x > 0)
                    d -= orZero((row[x] - row[x - 1]) * p[x - 1]);
                // The weight is that of the upper pixel of the pair, so the subtraction below
                // takes its factor from the row above.
                if (downRow)
                    d += orZero((downRow[x] - row[x]) * p[x]);
                if (upRow)
                    d -= orZero((row[x] - upRow[x]) * upPhi[x]);
                out[x] = d;
            }
        }
    });
}
