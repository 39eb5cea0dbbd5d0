// SPDX-License-Identifier: BSD-3-Clause
// The response pass on each instruction set it is written for: against a
// double evaluation of the formulas, and the scalar path's bits on every
// other, in whole vectors and in the pixels left over.

#include "PhotoreceptorFixture.h"

#include <ImageStatistics.h>
#include <IsaRows.h>
#include <LinearRgb.h>
#include <PhotoreceptorResponse.h>

#include <QtTest>

#include <cstring>

using namespace GMTest;

namespace {

// Turns slider units into the units of the formulas: intensity -12 becomes -1.2, and chromatic 30
// and light 60 become 0.3 and 0.6.
PhotoreceptorResponse::Settings settingsOf(const Parameters& p)
{
    PhotoreceptorResponse::Settings s;
    s.intensity = p.intensity / 10.0;
    s.contrast = p.contrast / 100.0;
    s.automaticContrast = p.automatic;
    s.chromatic = p.chromatic / 100.0;
    s.light = p.light / 100.0;
    return s;
}

// Runs the stages by hand: Yxy to linear RGB, statistics over both, then the response. Only the
// response is given isa; the two stages before it are called the same way each time, so a
// difference between two results comes from the response.
std::vector<float> applied(const HdrImage& image, const Parameters& p, Isa isa)
{
    // Widened before the product, so width times height is not computed in int.
    const qint64 n = qint64(image.size().width()) * image.size().height();
    const float* yxy = reinterpret_cast<const float*>(image[0]);
    std::vector<float> rgb(3 * n), out(3 * n);
    LinearRgb::fromYxy(yxy, rgb.data(), n);
    const ImageStatistics s = ImageStatistics::ofLuminanceAndRgb(yxy, rgb.data(), n, 0);
    PhotoreceptorResponse::apply(yxy, rgb.data(), out.data(), n, s, settingsOf(p), isa);
    return out;
}

}

// Both tests loop over Kernels::isas and report an instruction set the processor lacks with qInfo
// instead of failing.
class tst_PhotoreceptorResponse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerRawLoader(); }

    void everyPathAgainstTheFormulas_data()
    {
        addFormulaRows();
        // Widths that leave every count of pixels after the whole vectors.
        for (int n = 1; n <= 17; ++n)
            QTest::addRow("random, %d pixels", n) << randomScene(n, unsigned(n)) << n << with(-12, 30, true, 30, 60);
    }
    void everyPathAgainstTheFormulas()
    {
        QFETCH(QVector<float>, pixels);
        QFETCH(int, width);
        QFETCH(Parameters, parameters);
        const std::unique_ptr<HdrImage> image = yxyImage(pixels, width);
        QVERIFY(image);
        const Expected expected = expectedResult(*image, parameters);
        // Only the scalar path is held against the formulas directly; the others must have its
        // bits, and so meet the formulas too.
        const std::vector<float> scalar = applied(*image, parameters, Isa::Scalar);
        QString fault = compareResult(*image, scalar.data(), expected);
        QVERIFY2(fault.isEmpty(), qPrintable("scalar: " + fault));
        for (Isa isa : PhotoreceptorResponse::Kernels::isas) {
            if (isa == Isa::Scalar)
                continue;
            if (!PhotoreceptorResponse::Kernels::isAvailable(isa)) {
                qInfo("skipped: %s is not available on this processor", isaName(isa));
                continue;
            }
            const std::vector<float> vector = applied(*image, parameters, isa);
            // memcmp also tells 0 from -0 and lets NaNs of equal bits match, which a comparison of
            // floats would not.
            QVERIFY2(std::memcmp(vector.data(), scalar.data(), scalar.size() * sizeof(float)) == 0,
                     qPrintable(QString("%1 differs from the scalar path").arg(isaName(isa))));
        }
    }

    // The operator's RGB copy: the library's conversion, to the bit, with
    // odd pixels in whole vectors and in the pixels left over.
    void rgbAsTheLibraryConverts()
    {
        // Forty groups of eight pixels and seven left over, 327 in all.
        QVector<float> pixels = randomScene(8 * 40 + 7, 5);
        // Zero, negative, NaN and infinite Y, zero or NaN chromaticities, and 1e-40, which is
        // below the smallest normal float.
        const float odd[][3] = { { 0.0f, 0.3f, 0.3f }, { -1.0f, 0.3f, 0.3f },   { NaN, 0.3f, 0.3f },
                                 { Inf, 0.3f, 0.3f },  { 2.0f, 0.0f, 0.3f },    { 2.0f, 0.3f, 0.0f },
                                 { 2.0f, NaN, 0.3f },  { 1e-40f, 0.64f, 0.33f } };
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < 3; ++c) {
                // 5 * k + 1 gives pixels 1, 6, 11 and so on up to 36. Modulo 8 they are 1, 6, 3,
                // 0, 5, 2, 7 and 4, so each odd pixel falls on a different place in a vector of
                // eight.
                pixels[3 * (5 * k + 1) + c] = odd[k][c]; // in the vectors
                // k % 7 + 1 counts back from the end and stays within the last seven pixels.
                pixels[pixels.size() - 3 * (k % 7 + 1) + c] = odd[k][c]; // and after them
            }
        const qint64 n = pixels.size() / 3;
        std::vector<float> expected(3 * n);
        LinearRgb::fromYxy(pixels.constData(), expected.data(), n);
        for (Isa isa : PhotoreceptorResponse::Kernels::isas) {
            if (!PhotoreceptorResponse::Kernels::isAvailable(isa)) {
                qInfo("skipped: %s is not available on this processor", isaName(isa));
                continue;
            }
            std::vector<float> rgb(3 * n);
            PhotoreceptorResponse::linearRgb(pixels.constData(), rgb.data(), n, isa);
            QVERIFY2(std::memcmp(rgb.data(), expected.data(), rgb.size() * sizeof(float)) == 0, isaName(isa));
        }
    }
};

QTEST_MAIN(tst_PhotoreceptorResponse)

#include "tst_PhotoreceptorResponse.moc"
