// SPDX-License-Identifier: BSD-3-Clause
// The per-pixel pass on every instruction set: the formula evaluated in
// double, and the scalar path's bits, on luminances across the float range
// with zeros, negatives, NaN and infinities among them.

#include "DragoFixture.h"

#include <DragoCurve.h>
#include <IsaRows.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cfloat>
#include <cstring>
#include <vector>

namespace {

const float inf = std::numeric_limits<float>::infinity();

// 1001 pixels of three floats, Y over 2^-149 .. 2^128, a few special, and
// the largest one, Lmax, last but one; the tail is not a whole vector.
std::vector<float> pixels(float lumMax)
{
    // The fixed seed gives the same pixels on every run and for each instruction set.
    QRandomGenerator random(16);
    const float special[] = { 0.0f,   -0.0f,   -2.0f,  inf,     -inf, std::numeric_limits<float>::quiet_NaN(),
                              1e-45f, FLT_MIN, lumMax, -FLT_MAX };
    std::vector<float> p;
    for (int j = 0; j < 1001; ++j) {
        float y = float(std::exp2(random.bounded(277.0) - 149.0));
        // Keeps the ordinary values from exceeding lumMax; when lumMax is 0 they all become 0.
        y = y < lumMax ? y : lumMax * float(random.bounded(1.0));
        // Pixels 3, 10, 17 and so on take the special values in turn; pixel 73 starts again at the
        // first. Pixel 999 is not among them, since 999 % 7 is 5.
        if (j % 7 == 3)
            y = special[(j / 7) % 10];
        if (j == 999)
            y = lumMax;
        p.push_back(y);
        p.push_back(0.25f + j);
        p.push_back(-1.0f * j);
    }
    return p;
}

// The formula of dragoReference with the factor from Y to Lw given directly, so that a test can
// choose extreme scales.
double reference(float y, double scale, float lumMax, double p)
{
    if (!std::isfinite(y))
        return std::numeric_limits<double>::quiet_NaN();
    const double lwMax = double(lumMax) * scale;
    // Without this, log10(0 + 1) = 0 would make the divisor zero.
    if (!(lwMax > 0.0))
        return 0.0;
    const double lw = GMTest::positivePart(y) * scale;
    return std::log1p(lw) / (std::log10(lwMax + 1.0) * std::log(2.0 + 8.0 * std::pow(lw / lwMax, p)));
}

}

class tst_DragoCurve : public QObject
{
    Q_OBJECT

private slots:
    void paths_data()
    {
        QTest::addColumn<Isa>("isa");
        QTest::addColumn<double>("scale");
        QTest::addColumn<float>("lumMax");
        QTest::addColumn<double>("bias");
        struct Curve
        {
            const char* name;
            double scale;
            float lumMax;
            double bias;
        };
        // The extremes leave the float range on purpose: 3e38 * 1e30 is 3e68, and 1e-40 is
        // subnormal as a float although 3.4e38 * 1e-40 is an ordinary 0.034.
        const Curve curves[] = {
            { "default", 1.7, 40.0f, 0.85 },
            { "bias 0.5", 0.3, 1e4f, 0.5 },
            { "bias 1", 2.0, 5.0f, 1.0 },
            { "Lw past a float", 1e30, 3e38f, 0.7 },
            { "scale below FLT_MIN", 1e-40, 3.4e38f, 0.85 },
            { "Lwmax small", 1e-3, 1e-3f, 0.85 },
            { "black", 1.0, 0.0f, 0.85 },
        };
        for (Isa isa : DragoCurve::Kernels::isas)
            for (const Curve& c : curves)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(GMTest::isaName(isa), c.name)))
                    << isa << c.scale << c.lumMax << c.bias;
    }

    void paths()
    {
        QFETCH(Isa, isa);
        QFETCH(double, scale);
        QFETCH(float, lumMax);
        QFETCH(double, bias);
        GM_SKIP_UNLESS_AVAILABLE(DragoCurve::Kernels, isa);
        // The exponent is 1 at bias 0.5, about 0.234 at 0.85 and 0 at 1, where the power term no
        // longer depends on the pixel.
        const double p = std::log(bias) / std::log(0.5);
        const DragoCurve curve(scale, lumMax, p);
        const std::vector<float> in = pixels(lumMax);
        const qint64 n = qint64(in.size() / 3);
        // Both buffers start with the same filler, so the whole-buffer comparison holds and a
        // write to a float other than Y shows up as a value that is not 7.
        std::vector<float> out(in.size(), 7.0f), scalar(in.size(), 7.0f);
        curve.map(in.data(), out.data(), n, isa);
        curve.map(in.data(), scalar.data(), n, Isa::Scalar);
        // Comparing bytes also covers NaN results, which never compare equal as floats, and tells
        // 0 from -0.
        QVERIFY2(std::memcmp(out.data(), scalar.data(), sizeof(float) * out.size()) == 0, "not the scalar path's bits");
        for (qint64 j = 0; j < n; ++j) {
            const float y = in[std::size_t(3 * j)];
            const float got = out[std::size_t(3 * j)];
            const double want = reference(y, scale, lumMax, p);
            QVERIFY2(GMTest::closeToReference(got, want),
                     qPrintable(QStringLiteral("Y %1: %2, expected %3")
                                    .arg(double(y), 0, 'g', 9)
                                    .arg(double(got), 0, 'g', 9)
                                    .arg(want, 0, 'g', 9)));
            QCOMPARE(out[std::size_t(3 * j + 1)], 7.0f);
            QCOMPARE(out[std::size_t(3 * j + 2)], 7.0f);
        }
        // Pixel 999 holds lumMax, where the power term is 1 and the divisor becomes log10(Lwmax +
        // 1) * ln 10, so the result is 1. The black curve is left out because its result there is
        // 0.
        if (lumMax > 0.0f && double(lumMax) * scale > 0.0)
            QVERIFY(std::fabs(out[3 * 999] - 1.0f) < 1e-6f);
    }
};

QTEST_MAIN(tst_DragoCurve)
#include "tst_DragoCurve.moc"
