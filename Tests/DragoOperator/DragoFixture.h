// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_DRAGOFIXTURE_H
#define GM_TEST_DRAGOFIXTURE_H

// The Drago operator as a host gets it, through the real operator registry,
// and the formulas it follows evaluated in double by plain loops.

#include "OperatorFixture.h"

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QVector>

#include <cmath>
#include <limits>
#include <memory>

namespace GMTest {

inline QString dragoName()
{
    return QStringLiteral("Drago Adaptive Logarithmic");
}

inline ToneMappingOperatorPtr activateDrago()
{
    registerOperators();
    return operatorNamed(dragoName(), Registry::LetsGo);
}

inline double positivePart(float Y)
{
    return std::isfinite(Y) && Y > 0.0f ? double(Y) : 0.0;
}

/// The output luminances for the input luminances at bias b and exposure
/// ev, every figure in double.
inline QVector<double> dragoReference(const QVector<float>& Ys, double b, double ev)
{
    double lmax = 0.0;
    for (float Y : Ys)
        if (std::isfinite(Y) && Y > lmax)
            lmax = Y;
    const double average = logAverage(Ys);
    const double lwMax = lmax * std::pow(2.0, ev) / average;
    const double p = std::log(b) / std::log(0.5);
    QVector<double> out;
    for (float Y : Ys) {
        const double lw = positivePart(Y) * std::pow(2.0, ev) / average;
        if (!std::isfinite(Y))
            out << std::numeric_limits<double>::quiet_NaN();
        else if (lwMax == 0.0)
            out << 0.0;
        else
            out << std::log1p(lw) / (std::log10(lwMax + 1.0) * std::log(2.0 + 8.0 * std::pow(lw / lwMax, p)));
    }
    return out;
}

/// Within 1e-5, relative above 1; NaN only where NaN is expected.
inline bool closeToReference(float got, double want)
{
    if (std::isnan(want))
        return std::isnan(got);
    return closeTo(got, want);
}

/// The index of the first output that is not close to its reference, or -1.
inline int firstMismatch(const QVector<float>& got, const QVector<double>& want)
{
    if (got.size() != want.size())
        return 0;
    for (int i = 0; i < got.size(); ++i)
        if (!closeToReference(got[i], want[i]))
            return i;
    return -1;
}

/// An active operator, with its panel unless told otherwise, and spies on
/// both signals.
struct DragoPanel : OperatorFixture
{
    explicit DragoPanel(bool buildPanel = true) : OperatorFixture(activateDrago(), buildPanel) { }

    QSlider* bias() const { return child<QSlider>("biasSlider"); }
    QSlider* exposure() const { return child<QSlider>("exposureSlider"); }
    QLabel* biasShown() const { return child<QLabel>("biasValue"); }
    QLabel* exposureShown() const { return child<QLabel>("exposureValue"); }
};

}

#endif
