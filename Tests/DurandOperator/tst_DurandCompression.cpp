// SPDX-License-Identifier: BSD-3-Clause
// The per-pixel passes on every instruction set, the logs for the filter
// and the result from the base: the formulas evaluated in double, and the
// scalar path's bits, on luminances across the float range with zeros,
// negatives, NaN and infinities among them, and with results past a normal
// float's exponents.

#include <BilateralGrid.h>
#include <DurandCompression.h>
#include <IsaRows.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const float Inf = std::numeric_limits<float>::infinity();

// 1001 pixels of three floats, Y over 2^-149 .. 2^128 with a few special
// ones; the tail is not a whole vector.
std::vector<float> pixels()
{
    QRandomGenerator random(18);
    const float special[] = { 0.0f,   -0.0f,   -2.0f,   Inf,     -Inf, std::numeric_limits<float>::quiet_NaN(),
                              1e-45f, FLT_MIN, FLT_MAX, -FLT_MAX };
    std::vector<float> p;
    for (int j = 0; j < 1001; ++j) {
        float y = float(std::exp2(random.bounded(277.0) - 149.0));
        if (j % 7 == 3)
            y = special[(j / 7) % 10];
        p.push_back(y);
        p.push_back(0.25f + j);
        p.push_back(-1.0f * j);
    }
    return p;
}

// Bases within a few decades of each pixel's log, as a filter leaves them.
std::vector<float> bases(const std::vector<float>& in)
{
    QRandomGenerator random(19);
    std::vector<float> b;
    for (std::size_t j = 0; j < in.size() / 3; ++j) {
        const double l = durandLogLuminance(in[3 * j]);
        b.push_back(std::isfinite(l) ? float(l + random.bounded(6.0) - 3.0) : std::numeric_limits<float>::quiet_NaN());
    }
    return b;
}

double reference(float y, float base, double scale, double top, double ev)
{
    if (!std::isfinite(y))
        return std::numeric_limits<double>::quiet_NaN();
    const double l = std::log10((y > 0.0f ? double(y) : 0.0) + 0.0001);
    return std::pow(10.0, scale * (base - top) + l - base) * std::exp2(ev);
}

// Within 5e-7 relative (and of the smallest normal float, whose
// neighbours below are spaced that far apart); infinite where the
// result passes a float.
bool close(float got, double want)
{
    if (std::isnan(want))
        return std::isnan(got);
    if (want > FLT_MAX)
        return got == Inf || got >= FLT_MAX * (1.0 - 5e-7);
    return std::fabs(got - want) <= 5e-7 * want + 2.0 * std::numeric_limits<float>::denorm_min();
}

}

class tst_DurandCompression : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void logs_data()
    {
        QTest::addColumn<Isa>("isa");
        for (Isa isa : DurandCompression::Kernels::isas)
            QTest::newRow(GMTest::isaName(isa)) << isa;
    }

    void logs()
    {
        QFETCH(Isa, isa);
        GM_SKIP_UNLESS_AVAILABLE(DurandCompression::Kernels, isa);
        const std::vector<float> in = pixels();
        const qint64 n = qint64(in.size() / 3);
        std::vector<float> got(std::size_t(n), 7.0f), scalar(std::size_t(n), 7.0f);
        DurandCompression::logLuminances(in.data(), got.data(), n, isa);
        DurandCompression::logLuminances(in.data(), scalar.data(), n, Isa::Scalar);
        QVERIFY2(std::memcmp(got.data(), scalar.data(), sizeof(float) * got.size()) == 0, "not the scalar path's bits");
        for (qint64 j = 0; j < n; ++j) {
            const float y = in[std::size_t(3 * j)];
            const float l = got[std::size_t(j)];
            if (!std::isfinite(y)) {
                QVERIFY(std::isnan(l));
                continue;
            }
            // The log in double, rounded to a float.
            const double want = std::log10((y > 0.0f ? double(y) : 0.0) + 0.0001);
            if (!(std::fabs(l - want) <= 1e-7 + std::fabs(want) * FLT_EPSILON))
                QFAIL(qPrintable(QStringLiteral("Y %1: %2, expected %3").arg(double(y)).arg(double(l)).arg(want)));
        }
    }

    void paths_data()
    {
        QTest::addColumn<Isa>("isa");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("exposure");
        struct Case
        {
            const char* name;
            double scale, top, exposure;
        };
        const Case cases[] = {
            { "compressing", 0.15, 2.0, 0.0 },
            { "expanding", 3.0, 0.5, 0.0 },
            { "base kept", 1.0, 0.0, 0.0 },
            { "flat base", 0.0, 1.0, 0.0 },
            { "EV +5", 0.2, 40.0, 5.0 },
            { "EV -5, results below FLT_MIN", 0.05, 38.0, -5.0 },
            { "results past FLT_MAX", 1.0, -40.0, 5.0 },
        };
        for (Isa isa : DurandCompression::Kernels::isas)
            for (const Case& c : cases)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(GMTest::isaName(isa), c.name)))
                    << isa << c.scale << c.top << c.exposure;
    }

    void paths()
    {
        QFETCH(Isa, isa);
        QFETCH(double, scale);
        QFETCH(double, top);
        QFETCH(double, exposure);
        GM_SKIP_UNLESS_AVAILABLE(DurandCompression::Kernels, isa);
        const DurandCompression pass(scale, top, exposure);
        const std::vector<float> in = pixels();
        const std::vector<float> base = bases(in);
        const qint64 n = qint64(base.size());
        std::vector<float> out(in.size(), 7.0f), scalar(in.size(), 7.0f);
        pass.map(in.data(), base.data(), out.data(), n, isa);
        pass.map(in.data(), base.data(), scalar.data(), n, Isa::Scalar);
        QVERIFY2(std::memcmp(out.data(), scalar.data(), sizeof(float) * out.size()) == 0, "not the scalar path's bits");
        for (qint64 j = 0; j < n; ++j) {
            const float y = in[std::size_t(3 * j)];
            const float got = out[std::size_t(3 * j)];
            const double want = reference(y, base[std::size_t(j)], scale, top, exposure);
            if (!close(got, want))
                QFAIL(qPrintable(QStringLiteral("Y %1, base %2: %3, expected %4")
                                     .arg(double(y), 0, 'g', 9)
                                     .arg(double(base[std::size_t(j)]), 0, 'g', 9)
                                     .arg(double(got), 0, 'g', 9)
                                     .arg(want, 0, 'g', 9)));
            QCOMPARE(out[std::size_t(3 * j + 1)], 7.0f);
            QCOMPARE(out[std::size_t(3 * j + 2)], 7.0f);
        }
    }
};

QTEST_MAIN(tst_DurandCompression)
#include "tst_DurandCompression.moc"
