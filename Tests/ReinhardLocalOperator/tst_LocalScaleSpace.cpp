// SPDX-License-Identifier: BSD-3-Clause
// The local operator's building blocks against plain references: the
// separable blur against a direct 2-D convolution in double, on every
// instruction set and in any split into bands of rows, and the scale each
// pixel's centre-surround walk stops at.

#include "ReinhardLocalFixture.h"

#include <DodgeAndBurn.h>
#include <GaussianBlur.h>
#include <IsaRows.h>

#include <QtTest>

#include <cstring>
#include <random>

using namespace GMTest;

namespace {

// Luminances over five orders of magnitude with a few bright points, so
// that a wrong tap or edge shows.
std::vector<float> scene(int width, int height, unsigned seed)
{
    // A fixed seed gives the same plane each time it is asked for within a run, so results from
    // different paths and band heights can be compared.
    std::mt19937 random(seed);
    std::lognormal_distribution<float> values(0.0f, 2.0f);
    std::vector<float> plane(size_t(width) * height);
    for (float& v : plane)
        v = values(random);
    // For a single pixel the index is 0, so the 1x1 image is just the bright point.
    if (!plane.empty())
        plane[plane.size() / 3] = 5e4f;
    return plane;
}

// Blurs the plane band by band and puts the bands together in one output. With 23 rows and bands
// of 5 the calls start at rows 0, 5, 10, 15 and 20, the last with 3 rows.
std::vector<float> blurred(const GaussianBlur& blur, const std::vector<float>& plane, int width, int height,
                           int bandRows, Isa isa)
{
    std::vector<float> out(plane.size());
    // Sized once for a full band and reused, so what one band leaves here is still present when
    // the next begins.
    std::vector<float> scratch(size_t(blur.scratchFloats(width, bandRows)));
    for (int first = 0; first < height; first += bandRows) {
        const int rows = std::min(bandRows, height - first);
        // The input is the whole plane, because the rows near a band's border need neighbours from
        // outside it; only the output pointer moves to the band's first row.
        blur.blurRows(plane.data(), width, height, first, rows, out.data() + size_t(first) * width, scratch.data(),
                      isa);
    }
    return out;
}

}

class tst_LocalScaleSpace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a test with its table by the _data suffix, so the two names have to change
    // together.
    void blurIsTheDirectConvolution_data();
    void blurIsTheDirectConvolution();
    void blurGivesTheSameBitsInAnyBandsOnEveryPath();
    void scaleSelection_data();
    void scaleSelection();
};

void tst_LocalScaleSpace::blurIsTheDirectConvolution_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<Isa>("isa");

    // The operator's sigmas s / (2 sqrt 2) for s = 1, 1.6^3, 1.6^8, 1.6^12,
    // and one between; images smaller than the kernel, single rows and
    // columns, and rows wider than the vertical pass's column tile.
    const double root8 = 2.0 * std::sqrt(2.0);
    // As numbers these are about 0.35, 1.45, 2.5, 15.2 and 99.5, which gives radii ceil(3 sigma)
    // of 2, 5, 8, 46 and 299.
    const struct
    {
        const char* name;
        double sigma;
    } sigmas[] = { { "s=1", 1.0 / root8 },
                   { "s=1.6^3", std::pow(1.6, 3) / root8 },
                   { "sigma 2.5", 2.5 },
                   { "s=1.6^8", std::pow(1.6, 8) / root8 },
                   { "s=1.6^12", std::pow(1.6, 12) / root8 } };
    const struct
    {
        const char* name;
        int width, height;
    } sizes[] = { { "1x1", 1, 1 }, { "1x40", 1, 40 },   { "40x1", 40, 1 },
                  { "7x5", 7, 5 }, { "37x29", 37, 29 }, { "530x3", 530, 3 } };
    // Rows are made for unavailable instruction sets too; the test itself skips those, so they
    // show in the report.
    for (Isa isa : GaussianBlur::Kernels::isas)
        for (const auto& s : sigmas)
            for (const auto& z : sizes) {
                // Only s = 1.6^12 is above 50, and it loses 37x29 and 530x3, leaving 28 rows for
                // each instruction set.
                if (s.sigma > 50 && z.width * z.height > 200)
                    continue; // the direct sum's 600 x 600 taps per pixel
                QTest::addRow("%s, %s, %s", s.name, z.name, isaName(isa)) << s.sigma << z.width << z.height << isa;
            }
}

void tst_LocalScaleSpace::blurIsTheDirectConvolution()
{
    QFETCH(double, sigma);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(Isa, isa);
    GM_SKIP_UNLESS_AVAILABLE(GaussianBlur::Kernels, isa);

    // The seed comes from the size alone, so each instruction set blurs the same plane, while 1x40
    // (seed 71) and 40x1 (seed 1241) get different ones.
    const std::vector<float> plane = scene(width, height, unsigned(width * 31 + height));
    const GaussianBlur blur(sigma);
    // Both sides must cut the Gaussian at the same radius, as the weights are normalised over the
    // truncated kernel; a different radius would shift the values below.
    QCOMPARE(blur.radius(), int(std::ceil(3.0 * sigma)));
    const std::vector<float> got = blurred(blur, plane, width, height, height, isa);
    const std::vector<double> want = directBlur(std::vector<double>(plane.begin(), plane.end()), width, height, sigma);

    // Float rounding of the taps and the sums, against the largest value:
    // measured at most 1.6e-7, but 1.1e-6 where the 599 taps of s = 1.6^12
    // all fall on one pixel.
    const double largest = *std::max_element(plane.begin(), plane.end());
    // The comparison is negated so that a NaN fails as well. With the bright point of 5e4 as the
    // largest value the bound is 0.1.
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - want[i]) <= 2e-6 * largest))
            QFAIL(qPrintable(
                QString("pixel %1: %2, expected %3").arg(i).arg(got[i], 0, 'g', 9).arg(want[i], 0, 'g', 12)));
}

// The scalar path over the whole image in one band is the yardstick, and the other paths and
// splits must reproduce it bit for bit. The radii are 2, 9 and 46, the last twice the image's
// height, so that even a single band reads far past both edges.
void tst_LocalScaleSpace::blurGivesTheSameBitsInAnyBandsOnEveryPath()
{
    const int width = 1100, height = 23;
    const std::vector<float> plane = scene(width, height, 5);
    for (double sigma : { 0.35, 3.0, 15.2 }) {
        const GaussianBlur blur(sigma);
        const std::vector<float> whole = blurred(blur, plane, width, height, height, Isa::Scalar);
        for (Isa isa : GaussianBlur::Kernels::isas) {
            // Passed over with continue, since a skip would end the test for the remaining
            // instruction sets too.
            if (!GaussianBlur::Kernels::isAvailable(isa))
                continue;
            for (int bandRows : { 1, 5, height }) {
                const std::vector<float> got = blurred(blur, plane, width, height, bandRows, isa);
                QVERIFY2(
                    std::memcmp(got.data(), whole.data(), whole.size() * sizeof(float)) == 0,
                    qPrintable(QString("sigma %1, %2, bands of %3 rows").arg(sigma).arg(isaName(isa)).arg(bandRows)));
            }
        }
    }
}

void tst_LocalScaleSpace::scaleSelection_data()
{
    QTest::addColumn<QVector<float>>("luminances");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("phi");
    QTest::addColumn<double>("epsilon");
    QTest::addColumn<int>("scales");

    // Calls f row by row from the left. The order matters where f draws random numbers, because it
    // decides which pixel gets which draw.
    const auto image = [](int width, int height, auto f) {
        QVector<float> v;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                v << f(x, y);
        return v;
    };
    // Texture, window and rough scene draw from this one generator in turn, so a draw added to one
    // changes the images made after it.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> grain(0.7f, 1.3f);
    const QVector<float> texture = image(48, 36, [&](int, int) { return grain(random); });
    const QVector<float> window =
        image(48, 36, [&](int x, int y) { return x >= 20 && x < 30 && y >= 12 && y < 20 ? 300.0f : grain(random); });
    const QVector<float> edge = image(40, 30, [](int x, int) { return x < 17 ? 0.01f : 10.0f; });
    const QVector<float> point = image(31, 31, [](int x, int y) { return x == 15 && y == 15 ? 1e4f : 1.0f; });

    QTest::newRow("one pixel") << QVector<float>{ 3.0f } << 1 << 8.0 << 0.05 << 8;
    QTest::newRow("one column") << image(1, 60, [](int, int y) { return y < 30 ? 0.1f : 20.0f; }) << 1 << 8.0 << 0.05
                                << 8;
    QTest::newRow("one row") << image(60, 1, [](int x, int) { return 1.0f + 0.5f * float(x % 7); }) << 60 << 8.0 << 0.05
                             << 8;
    // Without contrast V is 0 up to rounding, so the walk never breaks and ends at the last index,
    // scales - 1 = 7.
    QTest::newRow("flat") << image(20, 16, [](int, int) { return 2.0f; }) << 20 << 8.0 << 0.05 << 8;
    QTest::newRow("black") << image(9, 7, [](int, int) { return 0.0f; }) << 9 << 8.0 << 0.05 << 8;
    QTest::newRow("texture") << texture << 48 << 8.0 << 0.05 << 8;
    QTest::newRow("texture, phi 1, epsilon 0.01") << texture << 48 << 1.0 << 0.01 << 8;
    QTest::newRow("window in a wall") << window << 48 << 8.0 << 0.05 << 8;
    QTest::newRow("window in a wall, phi 4, epsilon 0.2") << window << 48 << 4.0 << 0.2 << 8;
    // With one scale the walk can only end at index 0, whatever V is.
    QTest::newRow("window in a wall, one scale") << window << 48 << 8.0 << 0.05 << 1;
    QTest::newRow("edge") << edge << 40 << 8.0 << 0.05 << 8;
    QTest::newRow("edge, phi 20, epsilon 0.5") << edge << 40 << 20.0 << 0.5 << 8;
    // Pixels whose |V| falls below epsilon again at a larger scale after
    // it failed at a smaller one: the walk has stopped.
    std::lognormal_distribution<float> rough(0.0f, 2.0f);
    QTest::newRow("rough scene") << image(40, 30, [&](int, int) { return rough(random); }) << 40 << 8.0 << 0.05 << 8;
    QTest::newRow("bright point") << point << 31 << 8.0 << 0.05 << 8;
    QTest::newRow("bright point, twelve scales") << point << 31 << 8.0 << 0.05 << 12;
}

void tst_LocalScaleSpace::scaleSelection()
{
    QFETCH(QVector<float>, luminances);
    QFETCH(int, width);
    QFETCH(double, phi);
    QFETCH(double, epsilon);
    QFETCH(int, scales);
    const int height = int(luminances.size() / width);

    // The key stays at its default because it divides out: with L = a Y / Lav, multiplying V's
    // numerator and denominator by Lav / a leaves (Y1 - Y2) / (2^phi Lav / s^2 + Y1), where Y1 and
    // Y2 are neighbouring blurs of Y. The selection therefore needs the log-average but no key.
    LocalParameters p;
    p.phi = phi;
    p.epsilon = epsilon;
    p.scales = scales;
    const LocalReference want = localReference(luminances, width, p);
    // The integer division allows no borderline pixel at all below 50 pixels, and 34 of the 1728
    // in a 48x36 image.
    QVERIFY2(borderlineCount(want) <= luminances.size() / 50, "too many pixels on the threshold to judge");

    // The plane is Y itself: L = a stands for Y = Lav.
    const DodgeAndBurn selection(phi, epsilon, scales, logAverage(luminances));
    QCOMPARE(selection.scales(), scales);
    std::vector<float> chosen(luminances.size());
    std::vector<unsigned char> scale(luminances.size());
    // Two bands, so that the split shows as well.
    const int half = height / 2;
    // An image of one row has half = 0, so this call gets no rows and the next one does all the
    // work.
    selection.chooseRows(luminances.constData(), width, height, 0, half, chosen.data(), scale.data());
    selection.chooseRows(luminances.constData(), width, height, half, height - half,
                         chosen.data() + size_t(half) * width, scale.data() + size_t(half) * width);

    const std::vector<double> plane(luminances.begin(), luminances.end());
    int distinct = 0;
    for (int i = 0; i < luminances.size(); ++i) {
        if (want.borderline[i])
            continue;
        if (scale[i] != want.scale[i])
            QFAIL(qPrintable(QString("pixel %1: scale %2, expected %3").arg(i).arg(scale[i]).arg(want.scale[i])));
        // A bit for each scale that occurs; with at most twelve scales the highest index is 11,
        // well within an int.
        distinct |= 1 << scale[i];
    }
    // The value chosen is the blur at that scale.
    for (int s = 0; s <= scales; ++s) {
        // Direct blurs at large scales are slow, so only those some pixel chose are computed. The
        // index s = scales is passed over here too, as the walk ends at scales - 1 at the latest.
        if (!(distinct & (1 << s)))
            continue;
        const std::vector<double> blur = directBlur(plane, width, height, std::pow(1.6, s) / (2.0 * std::sqrt(2.0)));
        // The bound is 1e-5 up to a blur of 1 and relative above it, so a value of 300 may be off
        // by 0.003.
        for (int i = 0; i < luminances.size(); ++i)
            if (!want.borderline[i] && scale[i] == s
                && !(std::fabs(chosen[i] - blur[i]) <= 1e-5 * std::max(1.0, blur[i])))
                QFAIL(qPrintable(QString("pixel %1: %2, expected %3").arg(i).arg(chosen[i]).arg(blur[i])));
    }
}

// The class with Q_OBJECT lives in this .cpp, so moc's output has to be included after it or the
// meta-object would be missing at link time.
QTEST_MAIN(tst_LocalScaleSpace)
#include "tst_LocalScaleSpace.moc"
