// SPDX-License-Identifier: BSD-3-Clause
// The bilateral grid against a brute-force bilateral filter (every pixel
// weighted by every other, in double) on small images of log luminances:
// the error in log10 units, mean and largest, over images that make the
// grid's approximations show (steps far above the range sigma, noise at
// it, sigmas below a pixel and past the image, holes of NaN).

#include <BilateralGrid.h>

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

enum class Pattern { Ramp, Step, Noise, Texture, Window, WindowWithHoles, WideSpan };

const float NaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> pattern(Pattern p, int w, int h)
{
    QRandomGenerator random(18);
    std::vector<float> v(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double noise = random.bounded(2.0) - 1.0;
            const double texture = 0.1 * std::sin(0.9 * x) * std::cos(0.7 * y);
            const bool window = x > w / 3 && x < 2 * w / 3 && y > h / 4 && y < 3 * h / 4;
            double value = 0.0;
            switch (p) {
            case Pattern::Ramp:
                value = -2.0 + 4.0 * x / std::max(w - 1, 1) + 1.0 * y / std::max(h - 1, 1);
                break;
            case Pattern::Step:
                value = (x < w / 2 ? 0.0 : 3.0) + 0.05 * noise;
                break;
            case Pattern::Noise:
                value = noise;
                break;
            case Pattern::Texture:
                value = 0.5 * std::sin(x / 5.0) * std::cos(y / 7.0) + 0.1 * noise;
                break;
            case Pattern::Window:
            case Pattern::WindowWithHoles:
                value = (window ? 2.5 : -1.3) + texture;
                break;
            case Pattern::WideSpan:
                value = -4.0 + 42.0 * random.bounded(1.0);
                break;
            }
            v[std::size_t(y) * w + x] = float(value);
        }
    if (p == Pattern::WindowWithHoles) {
        for (std::size_t i = 0; i < v.size(); i += 37)
            v[i] = NaN;
        for (int y = 2; y < std::min(h, 9); ++y)
            for (int x = 3; x < std::min(w, 12); ++x)
                v[std::size_t(y) * w + x] = y % 2 ? std::numeric_limits<float>::infinity() : NaN;
    }
    return v;
}

// Every finite value weighted by every other, in double.
std::vector<double> bruteForce(const std::vector<float>& v, int w, int h, double ss, double sr)
{
    std::vector<double> out(v.size(), std::numeric_limits<double>::quiet_NaN());
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            const float vp = v[std::size_t(py) * w + px];
            if (!std::isfinite(vp))
                continue;
            double num = 0.0, den = 0.0;
            for (int qy = 0; qy < h; ++qy)
                for (int qx = 0; qx < w; ++qx) {
                    const float vq = v[std::size_t(qy) * w + qx];
                    if (!std::isfinite(vq))
                        continue;
                    const double d2 = double(px - qx) * (px - qx) + double(py - qy) * (py - qy);
                    const double dv = double(vp) - vq;
                    const double weight = std::exp(-d2 / (2 * ss * ss) - dv * dv / (2 * sr * sr));
                    num += weight * vq;
                    den += weight;
                }
            out[std::size_t(py) * w + px] = num / den;
        }
    return out;
}

}

Q_DECLARE_METATYPE(Pattern)

class tst_DurandBilateral : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void againstBruteForce_data();
    void againstBruteForce();
    void budgetKeepsWideSpansBounded_data();
    void budgetKeepsWideSpansBounded();
    void logLuminance_data();
    void logLuminance();
};

void tst_DurandBilateral::againstBruteForce_data()
{
    QTest::addColumn<Pattern>("pattern");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("sigmaSpatial");
    QTest::addColumn<double>("sigmaRange");
    QTest::addColumn<double>("meanBound");
    QTest::addColumn<double>("maxBound");

    // Bounds in log10 units: the errors measured (each row prints its own)
    // with half again for room. The largest, 1.1e-2 for noise at the range
    // sigma, is under 3 % of that sigma, 2.6 % in luminance; on smooth
    // images and across steps well above the range sigma, where the base
    // matters most, the grid stays within 1e-3. A grid of one cell a sigma
    // measured 2 to 30 times these (4.9e-2 at most).
    QTest::newRow("ramp") << Pattern::Ramp << 64 << 48 << 3.0 << 0.4 << 7e-4 << 7.5e-3;
    QTest::newRow("step of 3 decades") << Pattern::Step << 64 << 48 << 3.0 << 0.4 << 4e-4 << 9e-4;
    QTest::newRow("noise at the range sigma") << Pattern::Noise << 64 << 48 << 3.0 << 0.4 << 3e-3 << 1.7e-2;
    QTest::newRow("noise, range sigma 0.1") << Pattern::Noise << 64 << 48 << 3.0 << 0.1 << 6e-4 << 7e-3;
    QTest::newRow("texture") << Pattern::Texture << 64 << 48 << 2.0 << 0.4 << 2.4e-3 << 8.5e-3;
    QTest::newRow("window in a wall") << Pattern::Window << 64 << 48 << 4.0 << 0.4 << 1e-4 << 6.5e-4;
    QTest::newRow("window, NaN and infinite holes")
        << Pattern::WindowWithHoles << 64 << 48 << 4.0 << 0.4 << 1.1e-4 << 1e-3;
    QTest::newRow("spatial sigma below a pixel") << Pattern::Texture << 40 << 30 << 0.6 << 0.4 << 1e-3 << 5e-3;
    QTest::newRow("spatial sigma past the image") << Pattern::Window << 40 << 30 << 60.0 << 0.4 << 9e-5 << 2.4e-4;
    QTest::newRow("range sigma past the values") << Pattern::Texture << 40 << 30 << 3.0 << 5.0 << 2e-3 << 9e-3;
    QTest::newRow("one row") << Pattern::Step << 300 << 1 << 5.0 << 0.4 << 4e-4 << 8.7e-4;
    QTest::newRow("one column") << Pattern::Noise << 1 << 200 << 5.0 << 0.4 << 3.6e-3 << 1.7e-2;
    QTest::newRow("one pixel") << Pattern::Noise << 1 << 1 << 2.0 << 0.4 << 1e-6 << 1e-6;
}

void tst_DurandBilateral::againstBruteForce()
{
    QFETCH(Pattern, pattern);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, sigmaSpatial);
    QFETCH(double, sigmaRange);
    QFETCH(double, meanBound);
    QFETCH(double, maxBound);

    const std::vector<float> in = ::pattern(pattern, width, height);
    const std::vector<double> want = bruteForce(in, width, height, sigmaSpatial, sigmaRange);
    std::vector<float> got = in;
    const BilateralGrid::Range range = BilateralGrid::filter(got.data(), width, height, sigmaSpatial, sigmaRange);

    double sum = 0.0, largest = 0.0;
    int finite = 0;
    float lowIn = std::numeric_limits<float>::max(), highIn = -lowIn;
    float lowOut = lowIn, highOut = highIn;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (!std::isfinite(in[i])) {
            // Left as they were: the operator marks such pixels itself.
            QVERIFY(std::isnan(in[i]) ? std::isnan(got[i]) : got[i] == in[i]);
            continue;
        }
        QVERIFY(std::isfinite(got[i]));
        const double error = std::fabs(got[i] - want[i]);
        sum += error;
        largest = std::max(largest, error);
        ++finite;
        lowIn = std::min(lowIn, in[i]);
        highIn = std::max(highIn, in[i]);
        lowOut = std::min(lowOut, got[i]);
        highOut = std::max(highOut, got[i]);
    }
    const double mean = sum / finite;
    qInfo("error against brute force: mean %.2e, max %.2e (log10 units)", mean, largest);
    QVERIFY2(mean <= meanBound, qPrintable(QString::number(mean, 'g', 3)));
    QVERIFY2(largest <= maxBound, qPrintable(QString::number(largest, 'g', 3)));

    // A weighted mean stays within the values it averages; the span
    // returned is the results' own.
    QVERIFY(lowOut >= lowIn && highOut <= highIn);
    QVERIFY(range.any);
    QCOMPARE(range.lowest, lowOut);
    QCOMPARE(range.highest, highOut);
}

void tst_DurandBilateral::budgetKeepsWideSpansBounded_data()
{
    QTest::addColumn<double>("sigmaSpatial");
    QTest::addColumn<double>("sigmaRange");
    // 42 decades at a range sigma of 0.05 with a spatial sigma of a pixel
    // would take about 10^9 cells; a spatial sigma of 1e-9 pixels, more
    // than 2^63.
    QTest::newRow("42 decades, smallest sigmas") << 1.0 << 0.05;
    QTest::newRow("spatial sigma far below a pixel") << 1e-9 << 0.4;
}

void tst_DurandBilateral::budgetKeepsWideSpansBounded()
{
    // The grid gets coarser instead, and the results are still weighted
    // means of the values.
    QFETCH(double, sigmaSpatial);
    QFETCH(double, sigmaRange);
    const int w = 300, h = 200;
    std::vector<float> v = pattern(Pattern::WideSpan, w, h);
    v[5] = NaN;
    const std::vector<float> in = v;
    const BilateralGrid::Range range = BilateralGrid::filter(v.data(), w, h, sigmaSpatial, sigmaRange);
    QVERIFY(range.any);
    const auto [lo, hi] = std::minmax_element(in.begin() + 6, in.end());
    QVERIFY(range.lowest >= *lo && range.highest <= *hi);
    QVERIFY(std::isnan(v[5]));
    for (std::size_t i = 6; i < v.size(); ++i)
        QVERIFY(std::isfinite(v[i]));
}

void tst_DurandBilateral::logLuminance_data()
{
    QTest::addColumn<float>("Y");
    QTest::addColumn<double>("expected");
    QTest::newRow("1") << 1.0f << std::log10(1.0001);
    QTest::newRow("0") << 0.0f << -4.0;
    QTest::newRow("negative") << -3.0f << -4.0;
    QTest::newRow("smallest subnormal") << 1e-45f << -4.0;
    QTest::newRow("0.0001") << 1e-4f << std::log10(2e-4);
    QTest::newRow("1000") << 1000.0f << std::log10(1000.0001);
    QTest::newRow("largest float") << std::numeric_limits<float>::max()
                                   << std::log10(double(std::numeric_limits<float>::max()));
    QTest::newRow("NaN") << NaN << double(NaN);
    QTest::newRow("+Inf") << std::numeric_limits<float>::infinity() << double(NaN);
    QTest::newRow("-Inf") << -std::numeric_limits<float>::infinity() << double(NaN);
}

void tst_DurandBilateral::logLuminance()
{
    QFETCH(float, Y);
    QFETCH(double, expected);
    const double got = durandLogLuminance(Y);
    if (!std::isfinite(expected)) {
        QVERIFY(std::isnan(got));
        return;
    }
    // 1e-7 in log10 units whatever the magnitude: 2.3e-7 relative in the
    // luminance it becomes again.
    QVERIFY2(std::fabs(got - expected) <= 1e-7, qPrintable(QString::number(got - expected, 'g', 3)));
}

QTEST_MAIN(tst_DurandBilateral)
#include "tst_DurandBilateral.moc"
