// SPDX-License-Identifier: BSD-3-Clause
// The operator's passes on every instruction-set path against plain
// reference loops, on random and edge-case pixels: the tone map to the bit,
// the log-average within 1e-12 relative.

#include <ReinhardPasses.h>

#include "IsaRows.h"

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using ReinhardPasses::Kernels;

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
// Chromaticities that would show at once in a sum or a maximum if a path
// read them as luminances.
const float chromaX = 7e20f;
const float chromaY = -3e25f;

// Says which distribution luminances() draws from. The numeric value also enters the random seeds
// of the tests, so reordering the list changes their pixels.
enum Kind { Random, Bright, Zero, Negative, NonFinite, NearFltMax, Subnormal, EdgeMix };

// Picks one special value at random: signed zeros, NaNs and infinities, the ends of the float
// range, subnormals and a few ordinary numbers. The count comes from the array's size, so values
// can be added freely.
float edgeValue(std::mt19937& rng)
{
    static const float values[] = { 0.0f,    -0.0f,  -1.0f,  NaN,   -NaN, Inf,   -Inf,  FLT_MAX, -FLT_MAX,
                                    FLT_MIN, 1e-45f, 1e-40f, 1e-4f, 1.0f, 3e38f, 1e19f, 1e20f,   0.18f };
    return values[rng() % (sizeof values / sizeof values[0])];
}

// Luminances spanning many orders of magnitude, with the edge values mixed
// in where the kind asks for them.
std::vector<float> luminances(Kind kind, qint64 count, quint32 seed)
{
    // The caller passes a fixed seed, so the same arguments give the same pixels again and a
    // failure can be repeated.
    std::mt19937 rng(seed);
    // Drawing the exponent evenly gives each decade from 1e-8 to 1e19 the same share; drawing the
    // value itself would leave hardly any small ones.
    std::uniform_real_distribution<double> exponent(-8.0, 19.0);
    std::vector<float> values(count);
    for (float& v : values) {
        switch (kind) {
        case Random:
            // About one value in eight is negative.
            v = float(std::pow(10.0, exponent(rng))) * (rng() % 8 == 0 ? -1.0f : 1.0f);
            break;
        case Bright:
            // Dividing the exponent by 7 narrows its range: -8 gives 13.9 and 19 gives 17.7, so
            // the values lie between about 1e13 and 1e18.
            v = float(std::pow(10.0, 15.0 + exponent(rng) / 7.0));
            break;
        case Zero:
            v = 0.0f;
            break;
        case Negative:
            v = -float(std::pow(10.0, exponent(rng)));
            break;
        case NonFinite:
            // On average half the values are finite, a quarter NaN, and an eighth each plus and
            // minus infinity.
            v = rng() % 2 ? float(std::pow(10.0, exponent(rng))) : (rng() % 2 ? NaN : (rng() % 2 ? Inf : -Inf));
            break;
        case NearFltMax:
            // The factor lies between 0.9999 and 1, so the values crowd just below the largest
            // float without overflowing.
            v = std::nextafter(FLT_MAX, 0.0f) * float(1.0 - (rng() % 1000) * 1e-7);
            break;
        case Subnormal:
            // 1e-45f rounds to the smallest subnormal, so this gives 0 to 999 times that step,
            // zero included.
            v = float(rng() % 1000) * 1e-45f;
            break;
        case EdgeMix:
            v = rng() % 4 ? float(std::pow(10.0, exponent(rng))) : edgeValue(rng);
            break;
        }
    }
    // Puts the exact maximum in the middle of the data. This needs at least one value, as index 0
    // of an empty vector does not exist.
    if (kind == NearFltMax)
        values[count / 2] = FLT_MAX;
    return values;
}

// Lays the luminances out as pixels of three floats. Y is the index of the luminance, 0 to 2, and
// is written last, over the chromaticity there: Y = 0 gives {Ys, chromaY, chromaX}, Y = 2 gives
// {chromaX, chromaY, Ys}.
std::vector<float> pixels(const std::vector<float>& Ys, int Y = 0)
{
    std::vector<float> p(3 * Ys.size());
    for (std::size_t i = 0; i < Ys.size(); ++i) {
        p[3 * i] = chromaX;
        p[3 * i + 1] = chromaY;
        p[3 * i + 2] = chromaX;
        p[3 * i + Y] = Ys[i];
    }
    return p;
}

// A row of the table for the instruction set isa.
QTestData& row(Isa isa, const char* name)
{
    // The returned row already holds the first column, so callers stream the remaining ones,
    // starting with the second.
    return QTest::addRow("%s: %s", GMTest::isaName(isa), name) << isa;
}

// What a luminance counts as in the statistics: NaN, infinities, negative values and both zeros
// become +0.0.
double clamped(float Y)
{
    const double y = Y;
    return std::isfinite(y) && y > 0.0 ? y : 0.0;
}

// Double logarithms, summed in long double: over millions of pixels a plain
// double sum itself strays by more than the bound under test.
double referenceLogSum(const std::vector<float>& Ys)
{
    // The added 0.0001 keeps the logarithm finite for a black pixel, which contributes
    // log(0.0001).
    long double sum = 0.0L;
    for (float Y : Ys)
        sum += std::log(clamped(Y) + 0.0001);
    return double(sum);
}

// Starting at +0.0f gives exactly that result for no pixels and for pixels without a positive
// finite value.
float referenceMax(const std::vector<float>& Ys)
{
    float m = 0.0f;
    for (float Y : Ys)
        m = std::max(m, float(clamped(Y)));
    return m;
}

// The scaled luminance is rounded to float before the curve is computed in double; without that
// rounding the last bit could differ. With Y = 2, key = 0.5 and avLum = 1, L is 1: the plain curve
// gives 1 / 2 = 0.5, burn-out with w2 = 4 gives 1 * 1.25 / 2 = 0.625. Y is not clamped here,
// unlike in the statistics.
float referenceToneMap(float Y, double key, double avLum, bool burnOut, double w2)
{
    const double L = float(key * Y / avLum);
    if (!burnOut)
        return float(L / (1.0 + L));
    if (w2 > 0.0)
        return float(L * (1.0 + L / w2) / (1.0 + L));
    // With w2 at zero the division above is not possible: anything brighter than black becomes
    // full white, while zero, negative and NaN values take the plain curve.
    return L > 0.0 ? 1.0f : float(L / (1.0 + L));
}

// Unlike ==, this tells -0.0 from 0.0 and accepts a NaN that has the same bits.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}

// Lets a Kind travel through the test tables, which store their values in Qt's meta-type system.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Kind)

class tst_ReinhardPasses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statistics_data();
    void statistics();
    void toneMap_data();
    void toneMap();
    void otherLuminanceComponent_data();
    void otherLuminanceComponent();
};

// Repeats the same rows for each instruction set, from millions of pixels down to none.
void tst_ReinhardPasses::statistics_data()
{
    QTest::addColumn<Isa>("isa");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("count");

    const qint64 millions = 4000037; // leaves a tail for every vector width
    for (Isa isa : Kernels::isas) {
        row(isa, "random, 4M") << Random << millions;
        row(isa, "bright, 4M") << Bright << millions;
        row(isa, "edge values mixed, 4M") << EdgeMix << millions;
        row(isa, "NaN and Inf mixed, 1M") << NonFinite << qint64(1000003);
        row(isa, "all zero, 1M") << Zero << qint64(1000000);
        row(isa, "all negative, 1M") << Negative << qint64(1000001);
        row(isa, "near FLT_MAX, 1M") << NearFltMax << qint64(1000005);
        row(isa, "subnormal") << Subnormal << qint64(100003);
        row(isa, "one pixel") << Random << qint64(1);
        row(isa, "one black pixel") << Zero << qint64(1);
        // Counts on and around 8, 16 and 32, where a loop over whole vectors hands over to its
        // remainder.
        for (qint64 n : { 2, 7, 8, 9, 15, 16, 17, 31, 33 })
            row(isa, qPrintable(QStringLiteral("%1 pixels").arg(n))) << EdgeMix << n;
        row(isa, "no pixels") << Random << qint64(0);
    }
}

// Compares the maximum by its bits and the logarithm sum by the average it leads to.
void tst_ReinhardPasses::statistics()
{
    QFETCH(Isa, isa);
    QFETCH(Kind, kind);
    QFETCH(qint64, count);
    GM_SKIP_UNLESS_AVAILABLE(Kernels, isa);

    // The instruction set is left out of the seed, so each path sees identical pixels.
    const std::vector<float> Ys = luminances(kind, count, quint32(count) * 31u + uint(kind));
    const std::vector<float> image = pixels(Ys);
    const double reference = referenceLogSum(Ys);
    const float lumMax = referenceMax(Ys);
    const ReinhardPasses::LuminanceStatistics stats = ReinhardPasses::luminanceStatistics(image.data(), count, 0, isa);
    QVERIFY(sameBits(stats.lumMax, lumMax));
    // An empty image must give a sum of zero; returning here also avoids dividing by a count of
    // zero.
    if (count == 0) {
        QCOMPARE(stats.logSum, 0.0);
        return;
    }
    const double expected = std::exp(reference / double(count));
    const double avLum = std::exp(stats.logSum / double(count));
    // Dividing by expected is possible because the 0.0001 added to each pixel keeps the average
    // above zero.
    const double error = std::fabs(avLum - expected) / expected;
    QVERIFY2(error <= 1e-12,
             qPrintable(QStringLiteral("log-average %1, reference %2, relative error %3")
                            .arg(avLum, 0, 'g', 17)
                            .arg(expected, 0, 'g', 17)
                            .arg(error)));
}

void tst_ReinhardPasses::toneMap_data()
{
    QTest::addColumn<Isa>("isa");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("key");
    QTest::addColumn<double>("avLum");
    QTest::addColumn<bool>("burnOut");
    QTest::addColumn<double>("w2");

    // The float is widened, not replaced by the double 0.18: it is about 0.180000007, and a
    // comparison to the bit would notice the difference.
    const double key = double(0.18f);
    for (Isa isa : Kernels::isas) {
        row(isa, "random, plain") << Random << qint64(1000003) << key << 2.75 << false << 1.0;
        row(isa, "random, burn-out") << Random << qint64(1000003) << double(0.77f) << 0.0123 << true << 6.25;
        row(isa, "random, burn-out at white 0") << Random << qint64(100003) << key << 2.75 << true << 0.0;
        row(isa, "edge values, plain") << EdgeMix << qint64(100019) << key << 1.0001 << false << 1.0;
        // The product is formed in double and comes to about 1e38.
        row(isa, "edge values, burn-out") << EdgeMix << qint64(100019) << key << 1e-4 << true << double(1e19f) * 1e19f;
        row(isa, "edge values, white 0") << EdgeMix << qint64(100019) << double(0.99f) << 3e7 << true << 0.0;
        row(isa, "NaN and Inf, plain") << NonFinite << qint64(10007) << key << 5.0 << false << 1.0;
        // Here L is about 0.99 * 3.4e38 / 1e-4 = 3.4e42, too large for a float, so rounding turns
        // it into infinity.
        row(isa, "near FLT_MAX, small log-average")
            << NearFltMax << qint64(10007) << double(0.99f) << 1e-4 << false << 1.0;
        // Even the largest L, about 2.5e-39, is still subnormal, so a path that flushed such
        // values to zero would be caught.
        row(isa, "subnormal, burn-out") << Subnormal << qint64(10007) << key << 1e-4 << true << 1e-8;
        for (qint64 n : { 1, 3, 4, 5, 7, 8, 9, 15, 17 })
            row(isa, qPrintable(QStringLiteral("%1 pixels").arg(n))) << EdgeMix << n << key << 0.5 << true << 2.0;
    }
}

// Tone maps into a separate buffer and checks each float of it, including the pixels after the
// end, and that the input is unchanged.
void tst_ReinhardPasses::toneMap()
{
    QFETCH(Isa, isa);
    QFETCH(Kind, kind);
    QFETCH(qint64, count);
    QFETCH(double, key);
    QFETCH(double, avLum);
    QFETCH(bool, burnOut);
    QFETCH(double, w2);
    GM_SKIP_UNLESS_AVAILABLE(Kernels, isa);

    const std::vector<float> Ys = luminances(kind, count, quint32(count) * 7u + uint(kind));
    const std::vector<float> in = pixels(Ys);
    const std::vector<float> before = in;
    const qint64 guard = 9; // pixels past the end that must stay untouched
    // Filled with 0.25 and the usual chromaticities beforehand, so a write past count pixels shows
    // up in the guard.
    std::vector<float> out = pixels(std::vector<float>(count + guard, 0.25f));
    ReinhardPasses::toneMapLuminance(in.data(), out.data(), count, 0, key, avLum, burnOut, w2, isa);
    for (qint64 i = 0; i < count + guard; ++i) {
        const float expected = i < count ? referenceToneMap(Ys[i], key, avLum, burnOut, w2) : 0.25f;
        if (!sameBits(out[3 * i], expected))
            QFAIL(qPrintable(QStringLiteral("pixel %1 (Y %2): %3, expected %4")
                                 .arg(i)
                                 .arg(double(Ys[i < count ? i : 0]), 0, 'g', 9)
                                 .arg(double(out[3 * i]), 0, 'g', 9)
                                 .arg(double(expected), 0, 'g', 9)));
        QVERIFY(sameBits(out[3 * i + 1], chromaY) && sameBits(out[3 * i + 2], chromaX));
    }
    // Comparing bytes also works for the NaNs in the input, which would never be equal as floats.
    QVERIFY(std::memcmp(in.data(), before.data(), in.size() * sizeof(float)) == 0);
}

void tst_ReinhardPasses::otherLuminanceComponent_data()
{
    QTest::addColumn<Isa>("isa");
    for (Isa isa : Kernels::isas)
        QTest::newRow(GMTest::isaName(isa)) << isa;
}

// Only Yxy images have a luminance, in component 0; a run with it
// elsewhere still reads and writes that component alone.
void tst_ReinhardPasses::otherLuminanceComponent()
{
    QFETCH(Isa, isa);
    GM_SKIP_UNLESS_AVAILABLE(Kernels, isa);

    const qint64 count = 1001;
    const std::vector<float> Ys = luminances(EdgeMix, count, 5);
    // Puts the luminance last, so components 0 and 1 carry the chromaticities.
    const std::vector<float> in = pixels(Ys, 2);
    const ReinhardPasses::LuminanceStatistics stats = ReinhardPasses::luminanceStatistics(in.data(), count, 2, isa);
    QVERIFY(sameBits(stats.lumMax, referenceMax(Ys)));
    const double expected = std::exp(referenceLogSum(Ys) / count);
    QVERIFY(std::fabs(std::exp(stats.logSum / count) - expected) <= 1e-12 * expected);

    // Starting from a copy of the input, component 2 must change to the tone-mapped value while
    // the other two keep their bits.
    std::vector<float> out = in;
    ReinhardPasses::toneMapLuminance(in.data(), out.data(), count, 2, 0.18, 1.5, false, 1.0, isa);
    for (qint64 i = 0; i < count; ++i) {
        QVERIFY(sameBits(out[3 * i + 2], referenceToneMap(Ys[i], 0.18, 1.5, false, 1.0)));
        QVERIFY(sameBits(out[3 * i], chromaX) && sameBits(out[3 * i + 1], chromaY));
    }
}

// The passes work on plain arrays, so no application object is created.
QTEST_APPLESS_MAIN(tst_ReinhardPasses)
#include "tst_ReinhardPasses.moc"
