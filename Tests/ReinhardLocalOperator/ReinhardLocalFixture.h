// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_REINHARDLOCALFIXTURE_H
#define GM_TEST_REINHARDLOCALFIXTURE_H

// The local photographic operator as a host gets it, through the real
// operator registry, and what it computes evaluated by plain loops in
// double: blurs as direct 2-D convolutions, the centre-surround walk and
// the curve.

#include "OperatorFixture.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QThreadPool>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace GMTest {

inline QString localName()
{
    return QStringLiteral("Reinhard Local Operator");
}

inline ToneMappingOperatorPtr activateLocal()
{
    registerOperators();
    return operatorNamed(localName(), Registry::LetsGo);
}

/// The plane blurred by the Gaussian of sigma truncated to the square of
/// radius ceil(3 sigma), normalised over it, edges extended: one 2-D sum
/// per pixel.
inline std::vector<double> directBlur(const std::vector<double>& plane, int width, int height, double sigma)
{
    const int R = std::max(1, int(std::ceil(3.0 * sigma)));
    std::vector<double> w((2 * R + 1) * (2 * R + 1));
    double total = 0.0;
    for (int i = -R; i <= R; ++i)
        for (int j = -R; j <= R; ++j)
            total += w[(i + R) * (2 * R + 1) + j + R] = std::exp(-(i * i + j * j) / (2.0 * sigma * sigma));
    std::vector<double> out(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double sum = 0.0;
            for (int i = -R; i <= R; ++i) {
                const int yy = std::clamp(y + i, 0, height - 1);
                for (int j = -R; j <= R; ++j)
                    sum += w[(i + R) * (2 * R + 1) + j + R] * plane[yy * width + std::clamp(x + j, 0, width - 1)];
            }
            out[y * width + x] = sum / total;
        }
    return out;
}

struct LocalParameters
{
    int key = 18; // hundredths
    double phi = 8.0;
    double epsilon = 0.05;
    int scales = 8;
    bool burnOut = false;
    double white = 0.0;
};

/// The reference's result: the output luminance, the chosen scale index
/// (-1 where Y is not finite) and whether some |V| the walk looked at was
/// within 1e-5 of epsilon, where float rounding may choose either way.
struct LocalReference
{
    std::vector<double> Yout;
    std::vector<int> scale;
    std::vector<bool> borderline;
};

inline LocalReference localReference(const QVector<float>& Ys, int width, const LocalParameters& p)
{
    const int height = int(Ys.size() / width);
    const double a = p.key / 100.0;
    const double average = logAverage(Ys);
    std::vector<double> L(Ys.size());
    for (int i = 0; i < Ys.size(); ++i)
        L[i] = a * (std::isfinite(Ys[i]) && Ys[i] > 0.0f ? double(Ys[i]) : 0.0) / average;
    std::vector<std::vector<double>> V1;
    for (int i = 0; i <= p.scales; ++i)
        V1.push_back(directBlur(L, width, height, std::pow(1.6, i) / (2.0 * std::sqrt(2.0))));

    LocalReference r{ std::vector<double>(L.size()), std::vector<int>(L.size()), std::vector<bool>(L.size(), false) };
    for (size_t j = 0; j < L.size(); ++j) {
        int m = 0;
        for (int i = 0; i < p.scales; ++i) {
            const double s = std::pow(1.6, i);
            const double v = (V1[i][j] - V1[i + 1][j]) / (std::exp2(p.phi) * a / (s * s) + V1[i][j]);
            if (std::fabs(std::fabs(v) - p.epsilon) < 1e-5)
                r.borderline[j] = true;
            if (!(std::fabs(v) < p.epsilon))
                break;
            m = i;
        }
        double y = L[j] / (1.0 + V1[m][j]);
        if (p.burnOut && p.white > 0.0)
            y *= 1.0 + L[j] / (p.white * p.white);
        const bool finite = std::isfinite(Ys[int(j)]);
        r.Yout[j] = finite ? y : std::numeric_limits<double>::quiet_NaN();
        r.scale[j] = finite ? m : -1;
    }
    return r;
}

/// The first pixel whose output is not within 1e-5 (relative above 1) of
/// the reference, borderline pixels left out, or -1; NaN must meet NaN.
inline int firstLocalMismatch(const QVector<float>& got, const LocalReference& want)
{
    if (size_t(got.size()) != want.Yout.size())
        return 0;
    for (int i = 0; i < got.size(); ++i) {
        if (want.borderline[i])
            continue;
        if (std::isnan(want.Yout[i]) ? !std::isnan(got[i]) : !closeTo(got[i], want.Yout[i]))
            return i;
    }
    return -1;
}

inline int borderlineCount(const LocalReference& r)
{
    return int(std::count(r.borderline.begin(), r.borderline.end(), true));
}

/// An active operator, with its panel unless told otherwise, and spies on
/// both signals.
struct LocalPanel : OperatorFixture
{
    explicit LocalPanel(bool buildPanel = true) : OperatorFixture(activateLocal(), buildPanel) { }

    QSlider* key() const { return child<QSlider>("keyValueSlider"); }
    QLabel* keyShown() const { return child<QLabel>("keyValue"); }
    QDoubleSpinBox* phi() const { return child<QDoubleSpinBox>("phiSpinBox"); }
    QDoubleSpinBox* epsilon() const { return child<QDoubleSpinBox>("epsilonSpinBox"); }
    QSpinBox* scales() const { return child<QSpinBox>("scalesSpinBox"); }
    QGroupBox* burnOut() const { return child<QGroupBox>("burnOutGroupBox"); }
    QDoubleSpinBox* white() const { return child<QDoubleSpinBox>("whiteValueSpinBox"); }

    /// The panel set to p as a host sets it, each change tone mapping.
    void set(const LocalParameters& p)
    {
        key()->setValue(p.key);
        phi()->setValue(p.phi);
        epsilon()->setValue(p.epsilon);
        scales()->setValue(p.scales);
        white()->setValue(p.white);
        burnOut()->setChecked(p.burnOut);
    }
};

}

#endif
