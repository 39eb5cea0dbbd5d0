// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_PHOTORECEPTORFIXTURE_H
#define GM_TEST_PHOTORECEPTORFIXTURE_H

// The photoreceptor operator as a host gets it, from the registry with its
// panel in a widget, and the formulas evaluated in double by plain loops to
// judge its results by.

#include "OperatorFixture.h"

#include <Bt709.h>

#include <QCheckBox>
#include <QLabel>
#include <QScopedPointer>
#include <QSlider>
#include <QString>
#include <QTest>
#include <QVector>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace GMTest {

inline QString photoreceptorName()
{
    return QStringLiteral("Reinhard Photoreceptor");
}

// A new operator of the registry's, which then holds no reference to it.
inline ToneMappingOperatorPtr newPhotoreceptor()
{
    return operatorNamed(photoreceptorName(), Registry::LetsGo);
}

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

/// The panel's parameters as the sliders hold them.
struct Parameters
{
    int intensity = 0; // f x 10
    int contrast = 30; // m x 100, used when automatic is off
    bool automatic = true;
    int chromatic = 0; // c x 100
    int light = 100; // a x 100
};

}

Q_DECLARE_METATYPE(GMTest::Parameters)

namespace GMTest {

/// The result the formulas give each pixel, as CIE XYZ in double, and the
/// pixels whose Y is not finite (their result is NaN and the input's x, y).
struct Expected
{
    std::vector<double> xyz;
    std::vector<bool> nonFinite;
    double contrast = 0.0; // the m used
};

inline double positive(double v)
{
    return std::isfinite(v) && v > 0.0 ? v : 0.0;
}

inline Expected expectedResult(const HdrImage& image, const Parameters& p)
{
    const int width = image.size().width();
    const size_t n = size_t(width) * image.size().height();
    // Linear RGB by the library's own conversion, as the hosts write it.
    QScopedPointer<HdrImage> rgbImage(image.toRgb(Bt709::fromXyz));
    std::vector<double> Y(n), C(3 * n);
    for (size_t j = 0; j < n; ++j) {
        const Color& yxy = image[int(j / width)][int(j % width)];
        const Color& rgb = (*rgbImage)[int(j / width)][int(j % width)];
        Y[j] = yxy[0];
        for (int c = 0; c < 3; ++c)
            C[3 * j + c] = positive(rgb[c]);
    }

    double logSum = 0.0, lumSum = 0.0, lumMax = 0.0, lumMin = INFINITY, channelSum[3] = { 0, 0, 0 };
    for (size_t j = 0; j < n; ++j) {
        const double y = positive(Y[j]);
        logSum += std::log(y + 0.0001);
        lumSum += y;
        lumMin = std::fmin(lumMin, y);
        if (std::isfinite(Y[j]))
            lumMax = std::fmax(lumMax, Y[j]);
        for (int c = 0; c < 3; ++c)
            channelSum[c] += C[3 * j + c];
    }
    const double lav = std::log(std::exp(logSum / double(n)));
    const double lmax = std::log(lumMax + 0.0001), lmin = std::log(lumMin + 0.0001);
    const double k = lmax == lmin ? 0.0 : (lmax - lav) / (lmax - lmin);
    Expected e;
    e.contrast = p.automatic ? 0.3 + 0.7 * std::pow(k, 1.4) : p.contrast / 100.0;
    const double m = e.contrast;
    const double f = std::exp(-p.intensity / 10.0);
    const double a = p.light / 100.0, c = p.chromatic / 100.0;
    const double Lav = lumSum / double(n);

    std::vector<double> V(3 * n);
    double Vmin = INFINITY, Vmax = -INFINITY;
    for (size_t j = 0; j < n; ++j) {
        for (int ch = 0; ch < 3; ++ch) {
            const double Cp = C[3 * j + ch];
            const double Cav = channelSum[ch] / double(n);
            const double Ia = a * (c * Cp + (1 - c) * positive(Y[j])) + (1 - a) * (c * Cav + (1 - c) * Lav);
            const double s = std::pow(f * Ia, m);
            const double v = Cp == 0.0 && s == 0.0 ? 0.0 : Cp / (Cp + s);
            V[3 * j + ch] = v;
            if (std::isfinite(Y[j])) {
                Vmin = std::fmin(Vmin, v);
                Vmax = std::fmax(Vmax, v);
            }
        }
    }
    e.xyz.resize(3 * n);
    e.nonFinite.resize(n);
    for (size_t j = 0; j < n; ++j) {
        e.nonFinite[j] = !std::isfinite(Y[j]);
        double v[3];
        for (int ch = 0; ch < 3; ++ch)
            v[ch] = Vmax == Vmin ? 0.0 : (V[3 * j + ch] - Vmin) / (Vmax - Vmin);
        for (int r = 0; r < 3; ++r)
            e.xyz[3 * j + r] = double(Bt709::toXyz[r][0]) * v[0] + double(Bt709::toXyz[r][1]) * v[1]
                + double(Bt709::toXyz[r][2]) * v[2];
        if (e.xyz[3 * j] + e.xyz[3 * j + 1] + e.xyz[3 * j + 2] <= 0.0)
            e.xyz[3 * j] = e.xyz[3 * j + 1] = e.xyz[3 * j + 2] = 0.0;
    }
    return e;
}

/// Empty when out matches expected for in within 1e-5 (relative above 1),
/// compared as XYZ; otherwise the first pixel that does not.
inline QString compareResult(const HdrImage& in, const float* out, const Expected& expected)
{
    const int width = in.size().width();
    for (size_t j = 0; j < expected.nonFinite.size(); ++j) {
        const Color& i = in[int(j / width)][int(j % width)];
        const float* o = out + 3 * j;
        if (expected.nonFinite[j]) {
            if (!std::isnan(o[0]) || o[1] != i[1] || o[2] != i[2])
                return QString("pixel %1: (%2, %3, %4) for a non-finite Y").arg(j).arg(o[0]).arg(o[1]).arg(o[2]);
            continue;
        }
        const double Y = o[0], x = o[1], y = o[2];
        const double got[3] = { y > 0 ? x * Y / y : 0.0, Y, y > 0 ? (1 - x - y) * Y / y : 0.0 };
        for (int r = 0; r < 3; ++r) {
            const double want = expected.xyz[3 * j + r];
            if (!closeTo(got[r], want))
                return QString("pixel %1, XYZ component %2: %3, expected %4 (output %5 %6 %7)")
                    .arg(j)
                    .arg(r)
                    .arg(got[r], 0, 'g', 9)
                    .arg(want, 0, 'g', 9)
                    .arg(Y, 0, 'g', 9)
                    .arg(x, 0, 'g', 9)
                    .arg(y, 0, 'g', 9);
        }
    }
    return QString();
}

inline QString compareResult(const HdrImage& in, const HdrImage& out, const Expected& expected)
{
    if (out.size() != in.size() || out.colorSpace() != HdrImage::Yxy)
        return QStringLiteral("size or colour space differ");
    return compareResult(in, reinterpret_cast<const float*>(out[0]), expected);
}

/// An operator with its panel built into a widget and both signals counted.
struct Photoreceptor : OperatorFixture
{
    explicit Photoreceptor(bool withPanel = true) : OperatorFixture(newPhotoreceptor(), withPanel) { }

    QSlider* intensity() const { return child<QSlider>("intensitySlider"); }
    QSlider* contrast() const { return child<QSlider>("contrastSlider"); }
    QCheckBox* automatic() const { return child<QCheckBox>("autoContrastCheckBox"); }
    QSlider* chromatic() const { return child<QSlider>("chromaticSlider"); }
    QSlider* light() const { return child<QSlider>("lightSlider"); }
    QString shown(const char* label) const { return child<QLabel>(label)->text(); }

    /// Sets the panel as a host's setValue does, each change tone mapping.
    void set(const Parameters& p)
    {
        intensity()->setValue(p.intensity);
        automatic()->setChecked(p.automatic);
        if (!p.automatic)
            contrast()->setValue(p.contrast);
        chromatic()->setValue(p.chromatic);
        light()->setValue(p.light);
    }
};

/// Eight (Y, x, y) colours over five orders of magnitude, each of a
/// different chromaticity.
inline QVector<float> scene()
{
    return { 0.5f,   0.64f, 0.33f, 3.0f,  0.3f,  0.6f,  40.0f, 0.15f, 0.06f, 0.01f,  0.3127f, 0.329f,
             120.0f, 0.45f, 0.41f, 0.08f, 0.25f, 0.28f, 1.0f,  0.35f, 0.36f, 900.0f, 0.4f,    0.3f };
}

// n pixels of a log-normal luminance and a random chromaticity inside the
// BT.709 gamut, with some zero, negative and non-finite ones among them.
inline QVector<float> randomScene(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::lognormal_distribution<float> luminance(0.0f, 2.5f);
    std::uniform_real_distribution<float> x(0.25f, 0.45f), y(0.28f, 0.42f);
    QVector<float> p;
    p.reserve(3 * n);
    for (int j = 0; j < n; ++j)
        p << luminance(random) << x(random) << y(random);
    const float odd[] = { 0.0f, -2.0f, NaN, Inf, -Inf };
    for (int k = 0; k < 5; ++k)
        p[3 * (k * 9973 % n)] = odd[k];
    return p;
}

inline Parameters with(int intensity, int contrast, bool automatic, int chromatic, int light)
{
    Parameters p;
    p.intensity = intensity;
    p.contrast = contrast;
    p.automatic = automatic;
    p.chromatic = chromatic;
    p.light = light;
    return p;
}

/// A Yxy image of the given (Y, x, y) triples, width pixels a row.
inline std::unique_ptr<HdrImage> yxyImage(const QVector<float>& triples, int width)
{
    return makeImage(width, int(triples.size() / 3 / width), HdrImage::Yxy, triples);
}

/// The rows of the formulas' tables: pixels, width, parameters.
inline void addFormulaRows()
{
    QTest::addColumn<QVector<float>>("pixels");
    QTest::addColumn<int>("width");
    QTest::addColumn<Parameters>("parameters");
    const Parameters defaults;
    QTest::newRow("one pixel") << QVector<float>{ 5.0f, 0.4f, 0.35f } << 1 << defaults;
    QTest::newRow("one black pixel") << QVector<float>{ 0.0f, 0.3127f, 0.329f } << 1 << defaults;
    QVector<float> equal;
    for (int j = 0; j < 6; ++j)
        equal << 2.0f << 0.5f << 0.4f;
    QTest::newRow("equal pixels") << equal << 3 << defaults;
    QTest::newRow("equal pixels, adapted to the mean") << equal << 3 << with(0, 30, true, 60, 0);
    QTest::newRow("zero, negative, NaN, infinities")
        << (QVector<float>{ 0.0f, 0.3127f, 0.329f, -2.0f, 0.3f, 0.3f, NaN, 0.25f, 0.3f, Inf, 0.4f, 0.4f, -Inf, 0.3f,
                            0.3f }
            + scene())
        << 13 << defaults;
    // Every finite pixel responds well above 0: a NaN pixel counted in
    // the stretch with a response of 0 would pull every result down.
    QTest::newRow("bright pixels beside a NaN")
        << QVector<float>{ 50.0f, 0.3f, 0.35f, NaN, 0.3f, 0.3f, 80.0f, 0.35f, 0.3f, 65.0f, 0.31f, 0.33f } << 2
        << with(0, 30, true, 100, 100);
    QTest::newRow("only zeros") << QVector<float>(12, 0.0f) << 2 << defaults;
    QTest::newRow("only non-finite") << QVector<float>{ NaN, 0.3f, 0.3f, Inf, 0.2f, 0.4f } << 2 << defaults;
    QTest::newRow("huge and tiny, brightest intensity")
        << QVector<float>{ 3e38f, 0.3f, 0.35f, 1e-30f, 0.4f, 0.3f, 2e37f, 0.64f, 0.33f, 1.0f, 0.3f, 0.6f } << 4
        << with(-80, 100, false, 50, 50);
    QTest::newRow("huge and tiny, darkest intensity")
        << QVector<float>{ 3e38f, 0.3f, 0.35f, 1e-30f, 0.4f, 0.3f, 2e37f, 0.64f, 0.33f, 1.0f, 0.3f, 0.6f } << 4
        << with(80, 30, false, 0, 100);
    QTest::newRow("scene, defaults") << scene() << 4 << defaults;
    QTest::newRow("scene, intensity -8") << scene() << 4 << with(-80, 30, true, 0, 100);
    QTest::newRow("scene, intensity 8") << scene() << 4 << with(80, 30, true, 0, 100);
    QTest::newRow("scene, contrast 1") << scene() << 4 << with(0, 100, false, 0, 100);
    QTest::newRow("scene, contrast 0.3") << scene() << 4 << with(0, 30, false, 0, 100);
    QTest::newRow("scene, chromatic 1") << scene() << 4 << with(0, 30, true, 100, 100);
    QTest::newRow("scene, light 0") << scene() << 4 << with(0, 30, true, 0, 0);
    QTest::newRow("scene, chromatic 0.4, light 0.7") << scene() << 4 << with(-25, 55, false, 40, 70);
    QTest::newRow("scene, chromatic 1, light 0") << scene() << 4 << with(33, 30, true, 100, 0);
    const int width = 1000;
    QTest::newRow("random, several bands") << randomScene(width * 200, 7) << width << with(12, 30, true, 35, 80);
}

}

#endif
