// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_EXPOSUREFIXTURE_H
#define GM_TEST_EXPOSUREFIXTURE_H

// The exposure operator as a host gets it: through the real operator
// registry, with its panel built into a widget and its signals counted, and
// the operator's result worked out again in double precision.

#include "OperatorFixture.h"

#include <QByteArray>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QVector>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace GMTest {

inline const QString exposureName()
{
    return QStringLiteral("Exposure");
}

/// A new operator, which the registry then holds no reference to.
inline ToneMappingOperatorPtr newExposure()
{
    return operatorNamed(exposureName(), Registry::LetsGo);
}

inline double logAverage(const HdrImage& image)
{
    return logAverage(luminancesOf(image));
}

/// round(10 log2(0.18 / log-average)) within the slider's range.
inline int autoTenths(const HdrImage& image)
{
    const double t = std::round(10.0 * std::log2(0.18 / logAverage(image)));
    return int(std::fmax(-100.0, std::fmin(100.0, t)));
}

/// Why out is not in exposed by tenths / 10 stops, or empty: every Y within
/// 1e-5 (relative above 1) of Y 2^EV in double, NaN where Y is not finite,
/// x and y the input's to the bit.
inline QByteArray exposureMismatch(const HdrImage& in, const HdrImage* out, int tenths)
{
    if (!out)
        return "no result";
    if (out->size() != in.size() || out->colorSpace() != in.colorSpace())
        return "size or colour space differ";
    const double factor = std::exp2(tenths / 10.0);
    const int Y = in.YIndex();
    for (int r = 0; r < in.size().height(); ++r)
        for (int c = 0; c < in.size().width(); ++c) {
            const Color& a = in[r][c];
            const Color& b = (*out)[r][c];
            const auto where = [&] {
                return "pixel " + QByteArray::number(r) + "," + QByteArray::number(c) + " at "
                    + QByteArray::number(tenths) + " tenths: ";
            };
            for (int k = 0; k < 3; ++k)
                if (k != Y && std::memcmp(&a[k], &b[k], sizeof(float)) != 0)
                    return where() + "chromaticity changed";
            const double y = a[Y];
            const double got = b[Y];
            if (!std::isfinite(y)) {
                if (!std::isnan(got))
                    return where() + "Y " + QByteArray::number(y) + " gave " + QByteArray::number(got);
                continue;
            }
            const double want = y * factor;
            // Beyond the float range the formula's value is infinite in float.
            const bool ok =
                std::fabs(want) > std::numeric_limits<float>::max() ? got == double(float(want)) : closeTo(got, want);
            if (!ok)
                return where() + "Y " + QByteArray::number(y, 'g', 9) + " gave " + QByteArray::number(got, 'g', 9)
                    + ", want " + QByteArray::number(want, 'g', 17);
        }
    return QByteArray();
}

/// An operator with its panel (unless told otherwise) and spies on both
/// signals.
struct ExposurePanel : OperatorFixture
{
    explicit ExposurePanel(bool buildPanel = true) : OperatorFixture(newExposure(), buildPanel) { }

    QSlider* slider() const { return child<QSlider>("exposureSlider"); }
    QLabel* valueShown() const { return child<QLabel>("exposureValue"); }
    QPushButton* autoButton() const { return child<QPushButton>("autoExposureButton"); }

    QByteArray mismatch(int tenths) const { return exposureMismatch(*image, op->getToneMappedImage(), tenths); }
};

/// A Yxy image of the given luminances whose chromaticity differs from pixel
/// to pixel, so that a pass writing the wrong component shows.
inline std::unique_ptr<HdrImage> makeExposureImage(const QVector<float>& luminances, int width)
{
    QVector<float> values;
    values.reserve(3 * luminances.size());
    for (int i = 0; i < luminances.size(); ++i)
        values << luminances[i] << 0.2f + 0.001f * float(i % 211) << 0.25f + 0.0007f * float(i % 173);
    return makeImage(width, int(luminances.size() / width), HdrImage::Yxy, values);
}

}

#endif
