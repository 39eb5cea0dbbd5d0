// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_AGXFIXTURE_H
#define GM_TEST_AGXFIXTURE_H

// The AgX operator as a host gets it, through the real registry, and the
// rendering evaluated in double by the plain formulas, step by step, to
// hold its output against.

#include "OperatorFixture.h"

#include <Bt709.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace GMTest {

inline const QString agxName()
{
    return QStringLiteral("AgX");
}

inline void registerAgx()
{
    registerOperators();
    registerRawLoader();
}

inline ToneMappingOperatorPtr activateAgx()
{
    return operatorNamed(agxName(), Registry::KeepsActive);
}

enum Look { None = 0, Punchy = 1, Golden = 2 };

/// The display values, clamp(outset s) after the look, of linear RGB C.
inline void referenceDisplay(const float C[3], int tenths, int look, double d[3])
{
    static const double inset[3][3] = {
        { 0.842479062253094, 0.0784335999999992, 0.0792237451477643 },
        { 0.0423282422610123, 0.878468636469772, 0.0791661274605434 },
        { 0.0423756549057051, 0.0784336, 0.879142973793104 },
    };
    static const double outset[3][3] = {
        { 1.19687900512017, -0.0980208811401368, -0.0990297440797205 },
        { -0.0528968517574562, 1.15190312990417, -0.0989611768448433 },
        { -0.0529716355144438, -0.0980434501171241, 1.15107367264116 },
    };
    const double scale = std::pow(2.0, tenths / 10.0);
    double c[3], s[3];
    for (int i = 0; i < 3; ++i)
        c[i] = std::max(double(C[i]) * scale, 1e-10);
    for (int i = 0; i < 3; ++i) {
        const double v = inset[i][0] * c[0] + inset[i][1] * c[1] + inset[i][2] * c[2];
        const double e = std::min(std::max(std::log2(v), -12.47393), 4.026069);
        const double t = (e + 12.47393) / 16.499999;
        s[i] = 15.5 * std::pow(t, 6) - 40.14 * std::pow(t, 5) + 31.96 * std::pow(t, 4) - 6.868 * std::pow(t, 3)
            + 0.4298 * t * t + 0.1191 * t - 0.00232;
    }
    if (look != None) {
        const double slope[3] = { 1.0, look == Golden ? 0.9 : 1.0, look == Golden ? 0.5 : 1.0 };
        const double power = look == Golden ? 0.8 : 1.25;
        const double sat = look == Golden ? 0.8 : 1.4;
        for (int i = 0; i < 3; ++i)
            s[i] = std::pow(std::max(s[i] * slope[i], 0.0), power);
        const double luma = 0.2126 * s[0] + 0.7152 * s[1] + 0.0722 * s[2];
        for (double& v : s)
            v = luma + sat * (v - luma);
    }
    for (int i = 0; i < 3; ++i)
        d[i] = std::min(std::max(outset[i][0] * s[0] + outset[i][1] * s[1] + outset[i][2] * s[2], 0.0), 1.0);
}

/// The Yxy the operator gives for linear RGB C: the display values through
/// the sRGB curve undone, then to XYZ.
inline void referenceYxy(const float C[3], int tenths, int look, double out[3])
{
    double d[3];
    referenceDisplay(C, tenths, look, d);
    double rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = d[i] <= 0.04045 ? d[i] / 12.92 : std::pow((d[i] + 0.055) / 1.055, 2.4);
    double xyz[3];
    for (int r = 0; r < 3; ++r)
        xyz[r] = Bt709::toXyz[r][0] * rgb[0] + Bt709::toXyz[r][1] * rgb[1] + Bt709::toXyz[r][2] * rgb[2];
    const double sum = xyz[0] + xyz[1] + xyz[2];
    out[0] = sum > 0 ? xyz[1] : 0.0;
    out[1] = sum > 0 ? xyz[0] / sum : 0.0;
    out[2] = sum > 0 ? xyz[1] / sum : 0.0;
}

/// round(10 log2(0.18 / L)) within [-100, 100], L the log-average of Y+
/// summed in double.
inline int referenceAutoTenths(const HdrImage& image)
{
    const qint64 n = qint64(image.size().width()) * image.size().height();
    if (n == 0)
        return 0;
    const float* p = reinterpret_cast<const float*>(image[0]);
    double sum = 0.0;
    for (qint64 j = 0; j < n; ++j) {
        const double Y = p[3 * j];
        sum += std::log((std::isfinite(Y) && Y > 0.0 ? Y : 0.0) + 0.0001);
    }
    const double tenths = std::round(10.0 * std::log2(0.18 / std::exp(sum / double(n))));
    return int(std::min(std::max(tenths, -100.0), 100.0));
}

/// The image's linear RGB as the hosts convert it.
inline std::vector<float> linearRgbOf(const HdrImage& image)
{
    const std::unique_ptr<HdrImage> rgb(image.toRgb(Bt709::fromXyz));
    const qint64 n = qint64(image.size().width()) * image.size().height();
    const float* p = n ? reinterpret_cast<const float*>((*rgb)[0]) : nullptr;
    return std::vector<float>(p, p + 3 * n);
}

/// Empty when output is the rendering of input within 1e-5 (relative above
/// 1) in every pixel, a non-finite input Y giving NaN with the input's
/// chromaticity; otherwise the first pixel that is not.
inline QString mismatch(const HdrImage& input, const HdrImage& output, int tenths, int look)
{
    const std::vector<float> rgb = linearRgbOf(input);
    const qint64 n = qint64(input.size().width()) * input.size().height();
    if (output.size() != input.size() || output.colorSpace() != HdrImage::Yxy)
        return QStringLiteral("not a Yxy image of the input's size");
    const float* in = n ? reinterpret_cast<const float*>(input[0]) : nullptr;
    const float* out = n ? reinterpret_cast<const float*>(output[0]) : nullptr;
    for (qint64 j = 0; j < n; ++j) {
        const float* o = out + 3 * j;
        const auto describe = [&](double Y, double x, double y) {
            return QStringLiteral("pixel %1 (Yxy %2 %3 %4): %5 %6 %7, expected %8 %9 %10")
                .arg(j)
                .arg(double(in[3 * j]), 0, 'g', 9)
                .arg(double(in[3 * j + 1]), 0, 'g', 9)
                .arg(double(in[3 * j + 2]), 0, 'g', 9)
                .arg(double(o[0]), 0, 'g', 9)
                .arg(double(o[1]), 0, 'g', 9)
                .arg(double(o[2]), 0, 'g', 9)
                .arg(Y, 0, 'g', 9)
                .arg(x, 0, 'g', 9)
                .arg(y, 0, 'g', 9);
        };
        if (!std::isfinite(in[3 * j])) {
            if (!std::isnan(o[0]) || o[1] != in[3 * j + 1] || o[2] != in[3 * j + 2])
                return describe(std::numeric_limits<double>::quiet_NaN(), in[3 * j + 1], in[3 * j + 2]);
            continue;
        }
        double e[3];
        referenceYxy(&rgb[std::size_t(3 * j)], tenths, look, e);
        if (!closeTo(o[0], e[0]) || !closeTo(o[1], e[1]) || !closeTo(o[2], e[2]))
            return describe(e[0], e[1], e[2]);
    }
    return QString();
}

/// An active operator with its panel, an image and spies on both signals.
struct AgxPanel : OperatorFixture
{
    explicit AgxPanel(bool buildPanel = true) : OperatorFixture(activateAgx(), buildPanel) { }

    QSlider* slider() const { return child<QSlider>("exposureSlider"); }
    QLabel* exposureLabel() const { return child<QLabel>("exposureValue"); }
    QPushButton* autoButton() const { return child<QPushButton>("autoExposureButton"); }
    QComboBox* lookBox() const { return child<QComboBox>("lookComboBox"); }

    /// Empty when the output is the rendering of the image at these settings.
    QString mismatch(int tenths, int look) const
    {
        const HdrImage* out = op->getToneMappedImage();
        return out ? GMTest::mismatch(*image, *out, tenths, look) : QStringLiteral("no output");
    }
};

}

#endif
