// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_PHOTORECEPTORFIXTURE_H
#define GM_TEST_PHOTORECEPTORFIXTURE_H

// The photoreceptor operator as a host gets it, from the registry with its
// panel in a widget, and the formulas evaluated in double by plain loops to
// judge its results by.

#include "RawImage.h"

#include <Bt709.h>
#include <HdrImage.h>
#include <ToneMappingOperatorManager.h>

#include <QCheckBox>
#include <QLabel>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QString>
#include <QTest>
#include <QVector>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

namespace GMTest {

inline QString photoreceptorName()
{
    return QStringLiteral("Reinhard Photoreceptor");
}

inline void registerOperators()
{
    Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
}

// A new operator of the registry's, which then holds no reference to it.
inline ToneMappingOperatorPtr newPhotoreceptor()
{
    ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
    registry->setActiveOperator(photoreceptorName());
    ToneMappingOperatorPtr op = registry->getActiveOperator();
    registry->setActiveOperator(QString());
    return op;
}

/// The panel's parameters as the sliders hold them.
struct Parameters
{
    int intensity = 0; // f x 10
    int contrast = 30; // m x 100, used when automatic is off
    bool automatic = true;
    int chromatic = 0; // c x 100
    int light = 100; // a x 100
};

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
inline QString compareResult(const HdrImage& in, const HdrImage& out, const Expected& expected)
{
    if (out.size() != in.size() || out.colorSpace() != HdrImage::Yxy)
        return QStringLiteral("size or colour space differ");
    const int width = in.size().width();
    for (size_t j = 0; j < expected.nonFinite.size(); ++j) {
        const Color& i = in[int(j / width)][int(j % width)];
        const Color& o = out[int(j / width)][int(j % width)];
        if (expected.nonFinite[j]) {
            if (!std::isnan(o[0]) || o[1] != i[1] || o[2] != i[2])
                return QString("pixel %1: (%2, %3, %4) for a non-finite Y").arg(j).arg(o[0]).arg(o[1]).arg(o[2]);
            continue;
        }
        const double Y = o[0], x = o[1], y = o[2];
        const double got[3] = { y > 0 ? x * Y / y : 0.0, Y, y > 0 ? (1 - x - y) * Y / y : 0.0 };
        for (int r = 0; r < 3; ++r) {
            const double want = expected.xyz[3 * j + r];
            if (!(std::fabs(got[r] - want) <= 1e-5 * std::fmax(1.0, std::fabs(want))))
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

/// An operator with its panel built into a widget and both signals counted.
struct Photoreceptor
{
    explicit Photoreceptor(bool withPanel = true)
        : op(newPhotoreceptor()), messages(op.data(), SIGNAL(message(QString))),
          updates(op.data(), SIGNAL(imageUpdated()))
    {
        if (withPanel)
            op->setupUi(&panel);
    }

    template <typename T>
    T* child(const char* name) const
    {
        return panel.findChild<T*>(QLatin1String(name));
    }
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
    void clearSpies()
    {
        messages.clear();
        updates.clear();
    }

    QWidget panel;
    ToneMappingOperatorPtr op;
    QSignalSpy messages;
    QSignalSpy updates;
};

/// A Yxy image of the given (Y, x, y) triples, width pixels a row.
inline std::unique_ptr<HdrImage> yxyImage(const QVector<float>& triples, int width)
{
    return makeImage(width, int(triples.size() / 3 / width), HdrImage::Yxy, triples);
}

}

#endif
