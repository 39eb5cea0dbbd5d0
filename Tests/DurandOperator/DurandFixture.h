// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_DURANDFIXTURE_H
#define GM_TEST_DURANDFIXTURE_H

// The Durand operator as a host gets it, through the real operator
// registry, and the formulas it follows evaluated in double around the
// operator's own bilateral filter, which tst_DurandBilateral holds against
// a brute-force one.

#include "OperatorFixture.h"

#include <BilateralGrid.h>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace GMTest {

inline QString durandName()
{
    return QStringLiteral("Durand Bilateral");
}

inline ToneMappingOperatorPtr activateDurand()
{
    registerOperators();
    return operatorNamed(durandName(), Registry::LetsGo);
}

/// The settings of the panel, in its units.
struct DurandSettings
{
    int contrast = 5;
    double spatialPercent = 2.0;
    double rangeSigma = 0.4;
    int exposureTenths = 0;
};

/// The output luminances of a width x height image of these luminances:
/// the base from the filter on the logs, everything else in double.
inline QVector<double> durandReference(const QVector<float>& Ys, int width, const DurandSettings& s)
{
    const int height = width ? int(Ys.size() / width) : 0;
    std::vector<float> base(std::size_t(Ys.size()));
    for (int i = 0; i < Ys.size(); ++i)
        base[std::size_t(i)] = float(durandLogLuminance(Ys[i]));
    const double sigma = s.spatialPercent / 100.0 * std::max(width, height);
    BilateralGrid::filter(base.data(), width, height, sigma, s.rangeSigma);
    double top = -std::numeric_limits<double>::infinity(), bottom = -top;
    for (float b : base)
        if (std::isfinite(b)) {
            top = std::max(top, double(b));
            bottom = std::min(bottom, double(b));
        }
    const double scale = top > bottom ? std::log10(double(s.contrast)) / (top - bottom) : 0.0;
    QVector<double> out;
    for (int i = 0; i < Ys.size(); ++i) {
        const float Y = Ys[i];
        if (!std::isfinite(Y)) {
            out << std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        const double l = std::log10((Y > 0.0f ? double(Y) : 0.0) + 0.0001);
        const double b = base[std::size_t(i)];
        out << std::pow(10.0, scale * (b - top) + l - b) * std::exp2(s.exposureTenths / 10.0);
    }
    return out;
}

/// Within 1e-5, relative above 1; NaN only where NaN is expected.
inline int firstDurandMismatch(const QVector<float>& got, const QVector<double>& want)
{
    if (got.size() != want.size())
        return 0;
    for (int i = 0; i < got.size(); ++i)
        if (std::isnan(want[i]) ? !std::isnan(got[i]) : !closeTo(got[i], want[i]))
            return i;
    return -1;
}

/// An active operator, with its panel unless told otherwise, and spies on
/// both signals.
struct DurandPanel : OperatorFixture
{
    explicit DurandPanel(bool buildPanel = true) : OperatorFixture(activateDurand(), buildPanel) { }

    QSlider* contrast() const { return child<QSlider>("contrastSlider"); }
    QDoubleSpinBox* spatialSigma() const { return child<QDoubleSpinBox>("spatialSigmaSpinBox"); }
    QDoubleSpinBox* rangeSigma() const { return child<QDoubleSpinBox>("rangeSigmaSpinBox"); }
    QSlider* exposure() const { return child<QSlider>("exposureSlider"); }
    QLabel* contrastShown() const { return child<QLabel>("contrastValue"); }
    QLabel* exposureShown() const { return child<QLabel>("exposureValue"); }

    void set(const DurandSettings& s)
    {
        contrast()->setValue(s.contrast);
        spatialSigma()->setValue(s.spatialPercent);
        rangeSigma()->setValue(s.rangeSigma);
        exposure()->setValue(s.exposureTenths);
    }
};

}

Q_DECLARE_METATYPE(GMTest::DurandSettings)

#endif
