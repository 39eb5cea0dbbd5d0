// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_REINHARDFIXTURE_H
#define GM_TEST_REINHARDFIXTURE_H

// The Reinhard operator as a host gets it: through the real operator
// registry, with its panel built into a widget and its signals counted.

#include "OperatorFixture.h"

#include <QByteArray>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QTest>
#include <QVector>

#include <cmath>

namespace GMTest {

inline const QString reinhardName()
{
    return QStringLiteral("Reinhard Global Operator");
}

inline ToneMappingOperatorPtr activateReinhard()
{
    return operatorNamed(reinhardName(), Registry::KeepsActive);
}

// The operator's expected curves, in the precisions it promises: the
// log-average (OperatorFixture.h) in double, L stored as a float, the curve
// in double.
inline float scaled(float Y, float key, double avLum)
{
    return float(double(key) * double(Y) / avLum);
}

inline float plainCurve(float L)
{
    return float(double(L) / (1.0 + double(L)));
}

inline float burnOutCurve(float L, float white)
{
    const double w2 = double(white * white);
    return float(double(L) * (1.0 + double(L) / w2) / (1.0 + double(L)));
}

/// The outputs for every luminance; white <= 0 with burn-out on maps every
/// positive L to 1 and the rest by the plain curve.
inline QVector<float> expectedOutputs(const QVector<float>& luminances, float key, bool burnOut, float white)
{
    const double avLum = logAverage(luminances);
    QVector<float> out;
    for (float Y : luminances) {
        const float L = scaled(Y, key, avLum);
        if (!burnOut)
            out << plainCurve(L);
        else if (white > 0.0f)
            out << burnOutCurve(L, white);
        else
            out << (L > 0.0f ? 1.0f : plainCurve(L));
    }
    return out;
}

/// Bit-for-bit equality that counts two NaNs as equal.
inline bool sameFloats(const QVector<float>& a, const QVector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

inline QByteArray describe(const QVector<float>& values)
{
    QByteArray text;
    for (float v : values)
        text += QByteArray::number(v, 'g', 9) + ' ';
    return text;
}

/// An active operator with its panel, an image and spies on both signals.
struct ReinhardPanel : OperatorFixture
{
    explicit ReinhardPanel(bool buildPanel = true) : OperatorFixture(activateReinhard(), buildPanel) { }

    QSlider* slider() const { return child<QSlider>("keyValueSlider"); }
    QLabel* keyDisplay() const { return child<QLabel>("keyValue"); }
    QDoubleSpinBox* keyBox() const { return child<QDoubleSpinBox>("keyValueSpinBox"); }
    QGroupBox* burnOutBox() const { return child<QGroupBox>("burnOutGroupBox"); }
    QDoubleSpinBox* whiteBox() const { return child<QDoubleSpinBox>("whiteValueSpinBox"); }
    QPushButton* okButton() const { return child<QPushButton>("whiteValueOkButton"); }
};

}

#endif
