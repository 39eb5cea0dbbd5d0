// SPDX-License-Identifier: BSD-3-Clause
// The saturation step after tone mapping, pixel by pixel against
// Y * (C / Y)^S in linear BT.709 light.

#include <HdrImage.h>
#include <SaturationStep.h>
#include <SrgbConverter.h>

#include <QtTest>

#include <cmath>

namespace {

// The weights add up to 1 within about 5e-8, so a grey pixel's luminance is its own value: 0.25,
// 0.25, 0.25 gives 0.25.
double luminance(double r, double g, double b)
{
    return 0.212638995 * r + 0.715168671 * g + 0.0721922869 * b;
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-5 for an expected
// 0.3, 1e-4 for 10. A NaN on either side makes the comparison false, so it never counts as close.
bool closeTo(double actual, double expected)
{
    return std::fabs(actual - expected) <= 1e-5 * std::max(1.0, std::fabs(expected));
}

}

// One test computes single pixels by the formula in double precision; the other runs a whole image
// and compares it with a separate conversion to linear RGB.
class tst_SaturationStep : public QObject
{
    Q_OBJECT

private slots:
    void pixels_data()
    {
        QTest::addColumn<double>("s");
        QTest::addColumn<QVector<float>>("in");
        QTest::addColumn<QVector<float>>("out"); // empty: by the formula
        // With S = 0 each ratio becomes 1 and only Y is left: 0.1701 + 0.1430 + 0.0036, so about
        // 0.317 in all three components.
        QTest::newRow("colour, grey") << 0.0 << QVector<float>{ 0.8f, 0.2f, 0.05f } << QVector<float>();
        QTest::newRow("colour, less") << 0.6 << QVector<float>{ 0.8f, 0.2f, 0.05f } << QVector<float>();
        QTest::newRow("colour, more") << 2.0 << QVector<float>{ 0.1f, 0.3f, 0.9f } << QVector<float>();
        // C / Y is 1 for a grey, and 1 to any power is 1.
        QTest::newRow("grey stays grey") << 1.8 << QVector<float>{ 0.25f, 0.25f, 0.25f } << QVector<float>();
        // Outside the gamut: the negative component counts as 0.
        QTest::newRow("negative component") << 0.5 << QVector<float>{ 0.9f, 0.3f, -0.1f } << QVector<float>();
        // Nothing to scale by: kept as they are.
        QTest::newRow("black") << 0.0 << QVector<float>{ 0.0f, 0.0f, 0.0f } << QVector<float>{ 0.0f, 0.0f, 0.0f };
        // Y is about -0.163 here. S = 0 would turn a scaled pixel grey, so components that come
        // back unchanged show that it was left alone.
        QTest::newRow("negative luminance")
            << 0.0 << QVector<float>{ -0.5f, -0.1f, 0.2f } << QVector<float>{ -0.5f, -0.1f, 0.2f };
        QTest::newRow("not a number") << 0.0 << QVector<float>{ NAN, 0.5f, 0.5f } << QVector<float>{ NAN, 0.5f, 0.5f };
    }
    void pixels()
    {
        QFETCH(double, s);
        QFETCH(QVector<float>, in);
        QFETCH(QVector<float>, out);
        HdrImage image(QSize(1, 1), HdrImage::RGB);
        image[0][0].set(in[0], in[1], in[2]);
        const std::unique_ptr<HdrImage> got = SaturationStep::apply(image, s);
        QCOMPARE(got->colorSpace(), HdrImage::RGB);
        const double Y = luminance(in[0], in[1], in[2]);
        for (int c = 0; c < 3; ++c) {
            const double v = (*got)[0][0][c];
            if (!out.isEmpty()) {
                // Pixels that are kept have to come back exactly, not just closely. NaN equals
                // nothing, itself included, so it needs its own test.
                QVERIFY2(std::isnan(out[c]) ? std::isnan(v) : v == out[c], qPrintable(QString::number(c)));
                continue;
            }
            // The component is clamped at 0 but Y is taken from the pixel as given. For 0.9, 0.3,
            // -0.1 that is Y = 0.399 and a blue of 0; unclamped, a negative ratio to the power 0.5
            // would be NaN.
            const double expected = Y * std::pow(std::max(double(in[c]), 0.0) / Y, s);
            QVERIFY2(closeTo(v, expected), qPrintable(QString("%1: %2, expected %3").arg(c).arg(v).arg(expected)));
        }
        // At S = 0 the three components have to be equal to the last bit, which is stricter than
        // the tolerance above.
        if (s == 0.0 && out.isEmpty())
            QVERIFY((*got)[0][0][0] == (*got)[0][0][1] && (*got)[0][0][1] == (*got)[0][0][2]);
    }

    // A Yxy result (as some operators give) is saturated as linear RGB, and
    // every row of an image larger than one strip is done.
    void yxyImageInStrips()
    {
        const int width = 300, height = 500;
        // The values change with both row and column, so rows that are swapped or left out show as
        // a wrong luminance.
        HdrImage yxy(QSize(width, height), HdrImage::Yxy);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                yxy[r][c].set(0.01f + 0.001f * c, 0.25f + 0.0002f * r, 0.3f + 0.0001f * c);
        const std::unique_ptr<HdrImage> rgb = SrgbConverter::toLinearRgb(yxy);
        // S = 0 makes the expected result simple: every component is the luminance of the pixel
        // converted to linear RGB.
        const std::unique_ptr<HdrImage> got = SaturationStep::apply(yxy, 0.0);
        QCOMPARE(got->colorSpace(), HdrImage::RGB);
        // Steps of 7 and 13 look at 72 rows by 24 columns, enough to hit a skipped strip of seven
        // rows or more.
        for (int r = 0; r < height; r += 7)
            for (int c = 0; c < width; c += 13) {
                const Color& p = (*rgb)[r][c];
                const float Y = float(luminance(p[0], p[1], p[2]));
                for (int k = 0; k < 3; ++k)
                    QVERIFY2(closeTo((*got)[r][c][k], Y), qPrintable(QString("row %1 column %2").arg(r).arg(c)));
            }
    }
};

QTEST_GUILESS_MAIN(tst_SaturationStep)
#include "tst_SaturationStep.moc"
