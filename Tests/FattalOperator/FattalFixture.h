// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_FATTALFIXTURE_H
#define GM_TEST_FATTALFIXTURE_H

// The gradient domain operator as a host gets it, and the whole method
// evaluated in double by plain loops: the pyramid by a full 5 x 5 kernel,
// the Poisson equation by Gaussian elimination on its matrix.

#include "OperatorFixture.h"

#include <Bt709.h>

#include <QDoubleSpinBox>
#include <QScopedPointer>
#include <QString>
#include <QThreadPool>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace GMTest {

inline QString fattalName()
{
    return QStringLiteral("Fattal Gradient Domain");
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

/// A plane of doubles, row by row.
struct Grid
{
    int width = 0;
    int height = 0;
    std::vector<double> v;
    double& at(int x, int y) { return v[size_t(y) * width + x]; }
    double at(int x, int y) const { return v[size_t(y) * width + x]; }
    /// Clamped to the edges.
    double edge(int x, int y) const { return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)); }
};

template <typename Floats>
Grid gridOf(const Floats& values, int width, int height)
{
    Grid g{ width, height, std::vector<double>(values.begin(), values.end()) };
    return g;
}

/// Phi by the definition: pyramid by the 5 x 5 binomial kernel with edges
/// repeated and every second pixel kept while the smaller side is at least
/// 64, (alpha / |g|) (|g| / alpha)^beta with |g| at least alpha / 10 at each level,
/// combined by bilinear interpolation from the coarsest.
inline Grid referenceFactors(Grid H, double alphaFactor, double beta)
{
    // Gaps (NaN) filled from the left, or from the first value right of them.
    for (int y = 0; y < H.height; ++y) {
        int first = 0;
        while (first < H.width && std::isnan(H.at(first, y)))
            ++first;
        for (int x = 0; x < H.width; ++x) {
            if (first == H.width)
                H.at(x, y) = y > 0 ? H.at(x, y - 1) : std::log(double(0.0001f));
            else if (x < first)
                H.at(x, y) = H.at(first, y);
            else if (std::isnan(H.at(x, y)))
                H.at(x, y) = H.at(x - 1, y);
        }
    }
    std::vector<Grid> levels{ H };
    const double k5[5] = { 1 / 16.0, 4 / 16.0, 6 / 16.0, 4 / 16.0, 1 / 16.0 };
    while (std::min(levels.back().width, levels.back().height) >= 64) {
        const Grid& f = levels.back();
        Grid c{ (f.width + 1) / 2, (f.height + 1) / 2, {} };
        c.v.resize(size_t(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                double s = 0.0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        s += k5[dy + 2] * k5[dx + 2] * f.edge(2 * x + dx, 2 * y + dy);
                c.at(x, y) = s;
            }
        levels.push_back(c);
    }
    Grid combined;
    for (int k = int(levels.size()) - 1; k >= 0; --k) {
        const Grid& L = levels[size_t(k)];
        Grid norm = L;
        double sum = 0.0;
        for (int y = 0; y < L.height; ++y)
            for (int x = 0; x < L.width; ++x) {
                const double gx = (L.edge(x + 1, y) - L.edge(x - 1, y)) / std::pow(2.0, k + 1);
                const double gy = (L.edge(x, y + 1) - L.edge(x, y - 1)) / std::pow(2.0, k + 1);
                norm.at(x, y) = std::hypot(gx, gy);
                sum += norm.at(x, y);
            }
        const double alpha = alphaFactor * 0.1 * sum / (double(L.width) * L.height);
        Grid phi = L;
        for (int y = 0; y < L.height; ++y)
            for (int x = 0; x < L.width; ++x) {
                double p = 1.0;
                if (alpha > 0.0) {
                    const double g = std::max(norm.at(x, y), 0.1 * alpha);
                    p = (alpha / g) * std::pow(g / alpha, beta);
                }
                if (combined.width) {
                    const double cx = x / 2.0, cy = y / 2.0;
                    const int x0 = int(cx), y0 = int(cy);
                    const double fx = cx - x0, fy = cy - y0;
                    const double top = (1 - fx) * combined.edge(x0, y0) + fx * combined.edge(x0 + 1, y0);
                    const double bottom = (1 - fx) * combined.edge(x0, y0 + 1) + fx * combined.edge(x0 + 1, y0 + 1);
                    p *= (1 - fy) * top + fy * bottom;
                }
                phi.at(x, y) = p;
            }
        combined = phi;
    }
    return combined;
}

/// div of G = Phi times the forward differences of H, 0 across the edges
/// and where either end is NaN.
inline Grid referenceDivergence(const Grid& H, const Grid& phi)
{
    auto gx = [&](int x, int y) {
        if (x < 0 || x + 1 >= H.width)
            return 0.0;
        const double d = (H.at(x + 1, y) - H.at(x, y)) * phi.at(x, y);
        return std::isnan(d) ? 0.0 : d;
    };
    auto gy = [&](int x, int y) {
        if (y < 0 || y + 1 >= H.height)
            return 0.0;
        const double d = (H.at(x, y + 1) - H.at(x, y)) * phi.at(x, y);
        return std::isnan(d) ? 0.0 : d;
    };
    Grid div = H;
    for (int y = 0; y < H.height; ++y)
        for (int x = 0; x < H.width; ++x)
            div.at(x, y) = gx(x, y) - gx(x - 1, y) + gy(x, y) - gy(x, y - 1);
    return div;
}

/// The solution of mean 0 of lap u = f - mean f: the 5-point Laplacian
/// with Neumann edges written out as a matrix, its first equation replaced
/// by u0 = 0 (the system less its mean is consistent, so any one equation
/// follows from the others), solved by Gaussian elimination. The matrix is
/// kept by its band of width 2 w + 1, outside which it is zero and stays
/// so; it is weakly diagonally dominant, so no pivoting is needed.
inline Grid directNeumannSolve(const Grid& f)
{
    const int w = f.width, h = f.height, n = w * h;
    double mean = 0.0;
    for (double v : f.v)
        mean += v;
    mean /= n;
    const int band = w;
    const int stride = 2 * band + 1;
    std::vector<double> A(size_t(n) * stride, 0.0), b(n);
    auto at = [&](int r, int c) -> double& { return A[size_t(r) * stride + (c - r + band)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            b[i] = f.v[i] - mean;
            const int neighbours[4][2] = { { x - 1, y }, { x + 1, y }, { x, y - 1 }, { x, y + 1 } };
            for (const auto& nb : neighbours)
                if (nb[0] >= 0 && nb[0] < w && nb[1] >= 0 && nb[1] < h) {
                    at(i, nb[1] * w + nb[0]) += 1.0;
                    at(i, i) -= 1.0;
                }
        }
    for (int c = 0; c <= std::min(band, n - 1); ++c)
        at(0, c) = 0.0;
    at(0, 0) = 1.0;
    b[0] = 0.0;
    for (int c = 0; c < n; ++c)
        for (int r = c + 1; r <= std::min(c + band, n - 1); ++r) {
            const double m = at(r, c) / at(c, c);
            if (m == 0.0)
                continue;
            for (int k = c; k <= std::min(c + band, n - 1); ++k)
                at(r, k) -= m * at(c, k);
            b[r] -= m * b[c];
        }
    Grid u = f;
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k <= std::min(r + band, n - 1); ++k)
            s -= at(r, k) * u.v[k];
        u.v[r] = s / at(r, r);
    }
    double uMean = 0.0;
    for (double v : u.v)
        uMean += v;
    uMean /= n;
    for (double& v : u.v)
        v -= uMean;
    return u;
}

/// The panel's parameters.
struct Parameters
{
    double alpha = 1.0;
    double beta = 0.85;
    double percentile = 99.5;
    double saturation = 0.8;
};

inline Parameters with(double alpha, double beta, double percentile, double saturation)
{
    return Parameters{ alpha, beta, percentile, saturation };
}

/// The result in linear RGB, in double, of each pixel of a Yxy image; NaN
/// where Y is not finite.
inline std::vector<double> referenceResult(const HdrImage& image, const Parameters& p)
{
    const int w = image.size().width(), h = image.size().height();
    Grid H{ w, h, std::vector<double>(size_t(w) * h) };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double Y = image[y][x][0];
            H.at(x, y) = std::isfinite(Y) ? std::log((Y > 0 ? Y : 0.0) + double(0.0001f)) : NAN;
        }
    const Grid I = directNeumannSolve(referenceDivergence(H, referenceFactors(H, p.alpha, p.beta)));
    std::vector<double> finite;
    for (int j = 0; j < w * h; ++j)
        if (!std::isnan(H.v[j]))
            finite.push_back(I.v[j]);
    std::sort(finite.begin(), finite.end());
    double top = 0.0;
    if (!finite.empty()) {
        const long rank =
            std::clamp(long(std::ceil(p.percentile / 100.0 * finite.size())) - 1, 0L, long(finite.size()) - 1);
        top = finite[size_t(rank)];
    }
    QScopedPointer<HdrImage> rgb(image.toRgb(Bt709::fromXyz));
    std::vector<double> out(3 * size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t j = size_t(y) * w + x;
            const double Y = image[y][x][0];
            for (int c = 0; c < 3; ++c) {
                const double C = (*rgb)[y][x][c];
                const double Cp = std::isfinite(C) && C > 0 ? C : 0.0;
                const double yOut = std::exp(I.v[j] - top);
                double v = NAN;
                if (std::isfinite(Y))
                    v = Y > 0 ? (Cp > 0 ? std::pow(Cp / Y, p.saturation) * yOut : 0.0) : yOut;
                out[3 * j + c] = v;
            }
        }
    return out;
}

/// Empty when the result matches within tolerance (relative above 1) in
/// linear RGB, NaN only where Y was not finite and with its x and y kept;
/// otherwise the first pixel that does not.
inline QString compareResult(const HdrImage& in, const HdrImage& out, const std::vector<double>& want,
                             double tolerance = 1e-4)
{
    if (out.size() != in.size() || out.colorSpace() != HdrImage::Yxy)
        return QStringLiteral("size or colour space differ");
    QScopedPointer<HdrImage> rgb(out.toRgb(Bt709::fromXyz));
    const int w = in.size().width();
    for (size_t j = 0; j < want.size() / 3; ++j) {
        const int x = int(j % w), y = int(j / w);
        if (std::isnan(want[3 * j])) {
            const Color& o = out[y][x];
            if (!std::isnan(o[0]) || o[1] != in[y][x][1] || o[2] != in[y][x][2])
                return QString("pixel %1: (%2, %3, %4) for a non-finite Y").arg(j).arg(o[0]).arg(o[1]).arg(o[2]);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const double got = (*rgb)[y][x][c], expected = want[3 * j + c];
            if (!(std::fabs(got - expected) <= tolerance * std::max(1.0, std::fabs(expected))))
                return QString("pixel %1 channel %2: %3, expected %4")
                    .arg(j)
                    .arg(c)
                    .arg(got, 0, 'g', 9)
                    .arg(expected, 0, 'g', 9);
        }
    }
    return QString();
}

/// (Y, x, y) triples of a log-normal luminance and random chromaticities
/// inside the gamut.
inline QVector<float> randomScene(int n, unsigned seed, float spread = 2.0f)
{
    std::mt19937 random(seed);
    std::lognormal_distribution<float> luminance(0.0f, spread);
    std::uniform_real_distribution<float> x(0.25f, 0.45f), y(0.28f, 0.42f);
    QVector<float> p;
    p.reserve(3 * n);
    for (int j = 0; j < n; ++j)
        p << luminance(random) << x(random) << y(random);
    return p;
}

inline std::unique_ptr<HdrImage> yxyImage(const QVector<float>& triples, int width)
{
    return makeImage(width, int(triples.size() / 3 / width), HdrImage::Yxy, triples);
}

/// An operator from the registry, with its panel unless told otherwise.
struct Fattal : OperatorFixture
{
    explicit Fattal(bool withPanel = true)
        : OperatorFixture((registerOperators(), operatorNamed(fattalName(), Registry::LetsGo)), withPanel)
    {
    }

    QDoubleSpinBox* alpha() const { return child<QDoubleSpinBox>("alphaSpinBox"); }
    QDoubleSpinBox* beta() const { return child<QDoubleSpinBox>("betaSpinBox"); }
    QDoubleSpinBox* percentile() const { return child<QDoubleSpinBox>("percentileSpinBox"); }
    QDoubleSpinBox* saturation() const { return child<QDoubleSpinBox>("saturationSpinBox"); }

    /// The parameters through the operator's slots, then one tone map.
    void set(const Parameters& p)
    {
        QMetaObject::invokeMethod(op.data(), "updateAlpha", Q_ARG(double, p.alpha));
        QMetaObject::invokeMethod(op.data(), "updateBeta", Q_ARG(double, p.beta));
        QMetaObject::invokeMethod(op.data(), "updatePercentile", Q_ARG(double, p.percentile));
        QMetaObject::invokeMethod(op.data(), "updateSaturation", Q_ARG(double, p.saturation));
        toneMap();
    }
};

}

Q_DECLARE_METATYPE(GMTest::Parameters)

#endif
