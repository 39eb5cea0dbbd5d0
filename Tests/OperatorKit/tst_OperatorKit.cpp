// SPDX-License-Identifier: BSD-3-Clause
// What the operators share: bands that give the same bits on any number of
// threads, the luminance figures against plain double loops, the RGB
// conversions against the library's, and one result per completed change on
// a panel.
#include <Bands.h>
#include <Bt709.h>
#include <HdrImage.h>
#include <ImageStatistics.h>
#include <IsaRows.h>
#include <LinearRgb.h>
#include <PanelLinks.h>
#include <RawImage.h>

#include "OperatorFixture.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QThreadPool>

#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using GMTest::PoolThreads;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Yxy pixels with the given luminances and a neutral chromaticity.
std::vector<float> yxyPixels(const std::vector<float>& Y)
{
    // Three floats per pixel in the order Y, x, y, so pixel j starts at p[3 * j]. The fixed
    // chromaticity is the D65 white point.
    std::vector<float> p;
    for (float y : Y)
        p.insert(p.end(), { y, 0.3127f, 0.3290f });
    return p;
}

// NaN, infinities and negative values count as 0. The reference loops still include such pixels in
// the divisor, so a bad pixel darkens a mean instead of dropping out of it.
double positive(double v)
{
    return std::isfinite(v) && v > 0.0 ? v : 0.0;
}

// Relative above 1 and absolute below: a want of 40000 allows 4e-5, a want of 0.01 allows 1e-9. A
// NaN in got fails, since the comparison is then false.
bool close(double got, double want)
{
    return std::fabs(got - want) <= 1e-9 * std::fmax(1.0, std::fabs(want));
}

}

// Qt Test runs each private slot as a test. One whose name ends in _data fills a table first, and
// its partner runs once per row, fetching the columns by name. Fixed seeds keep the random inputs
// the same from run to run. Exact results are compared with memcmp, because QCOMPARE on float and
// double allows a small relative difference.
class tst_OperatorKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { GMTest::registerRawLoader(); }

    void bandsCoverEveryPixelOnce_data()
    {
        // The type streamed into a row must be the column's own, hence the qint64 casts around
        // plain literals.
        QTest::addColumn<qint64>("pixels");
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("bandSize"); // 0: the default bands
        for (int threads : { 1, 4, 32 }) {
            const QByteArray t = QByteArray::number(threads) + " threads";
            QTest::newRow("none, " + t) << qint64(0) << threads << qint64(0);
            QTest::newRow("one, " + t) << qint64(1) << threads << qint64(0);
            QTest::newRow("a band less one, " + t) << Bands::size - 1 << threads << qint64(0);
            QTest::newRow("a band, " + t) << Bands::size << threads << qint64(0);
            QTest::newRow("a band and one, " + t) << Bands::size + 1 << threads << qint64(0);
            // 37 full bands and a short one of 5 pixels, so the last band must end at the pixel
            // count and not at a multiple of the band size.
            QTest::newRow("many bands, " + t) << 37 * Bands::size + 5 << threads << qint64(0);
            QTest::newRow("small bands, " + t) << 37 * qint64(1024) + 5 << threads << qint64(1024);
            // With no remainder there must be exactly 37 bands. An empty 38th would index past the
            // end of bandSeen.
            QTest::newRow("small bands exactly, " + t) << 37 * qint64(1024) << threads << qint64(1024);
            QTest::newRow("bands of one, " + t) << qint64(100) << threads << qint64(1);
        }
    }
    void bandsCoverEveryPixelOnce()
    {
        QFETCH(qint64, pixels);
        QFETCH(int, threads);
        QFETCH(qint64, bandSize);
        PoolThreads pool(threads);
        const qint64 size = bandSize ? bandSize : Bands::size;
        // Bands may run at the same time on several threads, so the counters are atomic. All of
        // them start at 0.
        std::vector<std::atomic<int>> seen(pixels);
        // Division rounded up: 37893 pixels in bands of 1024 give 38916 / 1024 = 38. No pixels
        // give no bands.
        std::vector<std::atomic<int>> bandSeen((pixels + size - 1) / size);
        const auto work = [&](qint64 band, qint64 begin, qint64 end) {
            // A failed comparison returns from the lambda only. That band then stays uncounted, so
            // the totals below are wrong too.
            QCOMPARE(begin, band * size);
            QCOMPARE(end, qMin(begin + size, pixels));
            ++bandSeen[band];
            for (qint64 j = begin; j < end; ++j)
                ++seen[j];
        };
        // A band size of 0 in the table selects the overload that uses the default size.
        if (bandSize)
            Bands::run(pixels, bandSize, work);
        else
            Bands::run(pixels, work);
        // Exactly 1 rules out both gaps, which leave 0, and overlaps, which give 2 or more.
        for (qint64 j = 0; j < pixels; ++j)
            QCOMPARE(seen[j].load(), 1);
        for (auto& b : bandSeen)
            QCOMPARE(b.load(), 1);
    }

    // An exception thrown inside a band must reach the caller of Bands::run with its type and
    // message intact, and the bands not yet begun must then be dropped.
    void bandsRethrowTheFirstFailure()
    {
        PoolThreads pool(4);
        std::atomic<int> begun{ 0 };
        try {
            Bands::run(100 * Bands::size, [&](qint64 band, qint64, qint64) {
                ++begun;
                if (band == 0)
                    throw std::runtime_error("band 0");
                // The other bands take 2 ms each, so band 0 fails while most of the 100 are still
                // waiting. Without the delay they could all have begun before the failure was
                // noticed.
                QThread::usleep(2000);
            });
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("band 0"));
        }
        QVERIFY(begun.load() < 100);
    }

    void statisticsAgainstDoubleLoops_data()
    {
        QTest::addColumn<std::vector<float>>("Y");
        QTest::newRow("one pixel") << std::vector<float>({ 2.5f });
        QTest::newRow("equal pixels") << std::vector<float>(7, 0.75f);
        // Five of the eight values count as 0. The mean is therefore 40000.500001 / 8, about
        // 5000.06, and the maximum 40000.
        QTest::newRow("zero, negative, NaN, infinities")
            << std::vector<float>({ 0.0f, -3.0f, kNan, kInf, -kInf, 0.5f, 1e-6f, 40000.0f });
        QTest::newRow("only zeros") << std::vector<float>(5, 0.0f);
        // Each pixel counts as 0 here, so the log average is the offset alone, 0.0001, and the
        // minimum and maximum are 0.
        QTest::newRow("only non-finite") << std::vector<float>({ kNan, kInf, -kInf });
        std::mt19937 random(7);
        std::lognormal_distribution<float> scene(0.0f, 3.0f);
        // Four bands, the last of 17 pixels. The NaN goes into the first band and the negative
        // value into the second, so partial results from different bands have to treat them alike.
        std::vector<float> many(3 * Bands::size + 17);
        for (float& y : many)
            y = scene(random);
        many[5] = kNan;
        many[Bands::size + 3] = -1.0f;
        QTest::newRow("several bands") << many;
    }
    void statisticsAgainstDoubleLoops()
    {
        QFETCH(std::vector<float>, Y);
        const std::vector<float> pixels = yxyPixels(Y);
        std::vector<float> rgb(pixels.size());
        LinearRgb::fromYxy(pixels.data(), rgb.data(), qint64(Y.size()));

        double logSum = 0.0, lumSum = 0.0, lumMin = kInf, channelSum[3] = { 0, 0, 0 };
        float lumMax = 0.0f;
        for (size_t j = 0; j < Y.size(); ++j) {
            // The offset keeps the logarithm finite for pixels that count as 0: log(0.0001) is
            // about -9.21. It is not subtracted again, so a single pixel of 2.5 averages to
            // 2.5001.
            logSum += std::log(positive(Y[j]) + 0.0001);
            lumSum += positive(Y[j]);
            lumMin = std::fmin(lumMin, positive(Y[j]));
            // Starting from 0, the maximum stays 0 when no pixel is finite and positive.
            if (std::isfinite(Y[j]) && Y[j] > lumMax)
                lumMax = Y[j];
            // Each component is judged by itself: a negative red adds 0 to the red sum while green
            // and blue of the same pixel still count.
            for (int c = 0; c < 3; ++c)
                channelSum[c] += positive(rgb[3 * j + c]);
        }
        const double n = double(Y.size());

        const ImageStatistics s = ImageStatistics::ofLuminanceAndRgb(pixels.data(), rgb.data(), qint64(Y.size()), 0);
        QCOMPARE(s.count, qint64(Y.size()));
        // The tolerance of close() is used for sums, since the order of additions may differ from
        // the plain loop. QCOMPARE on doubles would demand about 1e-12.
        QVERIFY2(close(s.logAverage, std::exp(logSum / n)), qPrintable(QString::number(s.logAverage, 'g', 17)));
        QCOMPARE(s.lumMax, lumMax);
        QCOMPARE(double(s.lumMin), lumMin);
        QVERIFY(close(s.lumMean, lumSum / n));
        for (int c = 0; c < 3; ++c)
            QVERIFY(close(s.channelMean[c], channelSum[c] / n));

        // Without RGB the luminance figures must not change, and the channel means stay 0.
        const ImageStatistics l = ImageStatistics::ofLuminance(pixels.data(), qint64(Y.size()), 0);
        QCOMPARE(l.logAverage, s.logAverage);
        QCOMPARE(l.channelMean[0], 0.0);
    }

    // An empty image gives zeros, not the NaN of 0 / 0 or the infinity a minimum search starts
    // from. The null pointer is allowed because the count is 0.
    void statisticsOfNoPixels()
    {
        const ImageStatistics s = ImageStatistics::ofLuminance(nullptr, 0, 0);
        QCOMPARE(s.count, qint64(0));
        QCOMPARE(s.logAverage, 0.0);
        QCOMPARE(s.lumMin, 0.0f);
        QCOMPARE(s.lumMean, 0.0);
    }

    // The expected values follow 10 * log2(0.18 / logAverage), rounded to the nearest tenth of a
    // stop and clamped. 0.09 gives 10; 3.26 stops too bright gives -32.6 and so -33; 1e-9 gives
    // about 274, clamped to 100. A log average of 0 yields 0, not the upper limit.
    void autoExposure_data()
    {
        QTest::addColumn<double>("logAverage");
        QTest::addColumn<int>("tenths");
        QTest::newRow("at the key") << 0.18 << 0;
        QTest::newRow("one stop dark") << 0.09 << 10;
        QTest::newRow("a bright scene") << 0.18 * std::pow(2.0, 3.26) << -33;
        QTest::newRow("beyond the range") << 1e-9 << 100;
        QTest::newRow("no pixels") << 0.0 << 0;
    }
    void autoExposure()
    {
        QFETCH(double, logAverage);
        QFETCH(int, tenths);
        ImageStatistics s;
        s.logAverage = logAverage;
        QCOMPARE(s.autoExposureTenths(-100, 100), tenths);
    }

    // Floating-point addition depends on its order, so equal bits require that the partial sums
    // are split and combined in a way that ignores the thread count. The run on one thread is the
    // reference for the others.
    void statisticsTheSameOnAnyNumberOfThreads()
    {
        std::mt19937 random(11);
        std::lognormal_distribution<float> scene(1.0f, 4.0f);
        std::vector<float> Y(20 * Bands::size + 3);
        for (float& y : Y)
            y = scene(random);
        const std::vector<float> pixels = yxyPixels(Y);
        std::vector<float> rgb(pixels.size());
        LinearRgb::fromYxy(pixels.data(), rgb.data(), qint64(Y.size()));
        ImageStatistics first;
        for (int threads : { 1, 3, 16 }) {
            PoolThreads pool(threads);
            const ImageStatistics s =
                ImageStatistics::ofLuminanceAndRgb(pixels.data(), rgb.data(), qint64(Y.size()), 0);
            if (threads == 1) {
                first = s;
                continue;
            }
            QCOMPARE(std::memcmp(&s.logAverage, &first.logAverage, sizeof(double)), 0);
            QCOMPARE(std::memcmp(&s.lumMean, &first.lumMean, sizeof(double)), 0);
            QCOMPARE(std::memcmp(s.channelMean, first.channelMean, sizeof s.channelMean), 0);
        }
    }

    void rgbAsTheLibraryConverts()
    {
        const std::vector<float> Y{ 0.0f, 1.0f, 250.0f, -1.0f, kNan, kInf, 3e-5f };
        std::vector<float> pixels = yxyPixels(Y);
        // Pixel 2, the one with Y = 250, starts at index 6; its x and y follow at 7 and 8. A
        // neutral colour alone would give nearly equal channels and could hide swapped ones.
        pixels[3 * 2 + 1] = 0.64f; // a saturated red
        pixels[3 * 2 + 2] = 0.33f;
        const std::unique_ptr<HdrImage> image =
            GMTest::makeImage(int(Y.size()), 1, HdrImage::Yxy, QVector<float>(pixels.begin(), pixels.end()));
        QVERIFY(image);
        QScopedPointer<HdrImage> expected(image->toRgb(Bt709::fromXyz));
        std::vector<float> rgb(pixels.size());
        LinearRgb::fromYxy(pixels.data(), rgb.data(), qint64(Y.size()));
        // The image is a single row, so row 0 holds all the pixels. Comparing bytes also covers
        // the sign of zeros and the bits of NaNs.
        QCOMPARE(std::memcmp(rgb.data(), (*expected)[0], rgb.size() * sizeof(float)), 0);
    }

    void backToYxy_data()
    {
        QTest::addColumn<float>("r");
        QTest::addColumn<float>("g");
        QTest::addColumn<float>("b");
        QTest::addColumn<bool>("black");
        QTest::newRow("grey") << 0.5f << 0.5f << 0.5f << false;
        QTest::newRow("bright red") << 800.0f << 0.0f << 0.0f << false;
        QTest::newRow("dim blue") << 0.0f << 0.0f << 1e-4f << false;
        QTest::newRow("black") << 0.0f << 0.0f << 0.0f << true;
        // Black is expected when X + Y + Z is not positive. Here the sum is about -0.64 + 0.12 +
        // 0.12 = -0.40, although green and blue are positive.
        QTest::newRow("negative sum") << -1.0f << 0.1f << 0.1f << true;
        QTest::newRow("NaN") << kNan << 0.5f << 0.5f << true;
    }
    void backToYxy()
    {
        QFETCH(float, r);
        QFETCH(float, g);
        QFETCH(float, b);
        QFETCH(bool, black);
        float px[3] = { r, g, b };
        LinearRgb::toYxy(px, px, 1);
        // The chromaticities of black would be 0 / 0, so all three components are expected as 0
        // and the round trip is skipped.
        if (black) {
            QCOMPARE(px[0], 0.0f);
            QCOMPARE(px[1], 0.0f);
            QCOMPARE(px[2], 0.0f);
            return;
        }
        // The double-precision evaluation of the same matrix.
        double xyz[3];
        for (int i = 0; i < 3; ++i)
            xyz[i] = double(Bt709::toXyz[i][0]) * r + double(Bt709::toXyz[i][1]) * g + double(Bt709::toXyz[i][2]) * b;
        const double s = xyz[0] + xyz[1] + xyz[2];
        // Y may be large, so its tolerance grows with it: 800 of red has a Y of about 170 and may
        // be off by 1.7e-4. The chromaticities of these rows are below 1 and take an absolute
        // limit.
        QVERIFY(std::fabs(px[0] - xyz[1]) <= 1e-6 * std::fmax(1.0, xyz[1]));
        QVERIFY(std::fabs(px[1] - xyz[0] / s) < 1e-6);
        QVERIFY(std::fabs(px[2] - xyz[1] / s) < 1e-6);
        // And forth again.
        float rgb[3];
        LinearRgb::fromYxy(px, rgb, 1);
        const float want[3] = { r, g, b };
        // One scale serves all three channels. For bright red the zero green and blue are
        // differences of large terms, so they too are allowed 8e-4.
        const float scale = std::fmax(1.0f, std::fmax(r, std::fmax(g, b)));
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::fabs(rgb[c] - want[c]) <= 1e-6f * scale,
                     qPrintable(QString("%1 for %2").arg(rgb[c]).arg(want[c])));
    }

    void rgbConversionsOnEveryPath_data()
    {
        QTest::addColumn<Isa>("isa");
        for (Isa isa : LinearRgb::Kernels::isas)
            QTest::newRow(GMTest::isaName(isa)) << isa;
    }

    // Both ways, every path gives the scalar path's bits, specials in any
    // component included; 8 k + 5 pixels leave a tail.
    void rgbConversionsOnEveryPath()
    {
        QFETCH(Isa, isa);
        GM_SKIP_UNLESS_AVAILABLE(LinearRgb::Kernels, isa);
        // 1e-40f is subnormal, so a path that flushes such values to zero would show up against
        // the scalar one.
        const float values[] = { 0.0f, -0.0f, 0.3f, 1.0f, 250.0f, -1.0f, kNan, kInf, -kInf, 3e-5f, 1e-40f, 0.64f };
        std::mt19937 random(9);
        std::vector<float> pixels;
        for (int j = 0; j < 8 * 40 + 5; ++j)
            for (int c = 0; c < 3; ++c)
                pixels.push_back(values[random() % (sizeof values / sizeof values[0])]);
        const qint64 n = qint64(pixels.size() / 3);
        std::vector<float> got(pixels.size()), want(pixels.size());
        LinearRgb::fromYxy(pixels.data(), got.data(), n, isa);
        LinearRgb::fromYxy(pixels.data(), want.data(), n, Isa::Scalar);
        QCOMPARE(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
        // The same raw values are now read as RGB; they are not the output of the conversion
        // above. want must keep this result, as the in-place check below compares against it.
        LinearRgb::toYxy(pixels.data(), got.data(), n, isa);
        LinearRgb::toYxy(pixels.data(), want.data(), n, Isa::Scalar);
        QCOMPARE(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
        // In place, as the AgX rendering converts.
        std::vector<float> inPlace = pixels;
        LinearRgb::toYxy(inPlace.data(), inPlace.data(), n, isa);
        QCOMPARE(std::memcmp(inPlace.data(), want.data(), want.size() * sizeof(float)), 0);
    }

    void oneResultPerCompletedChange()
    {
        QWidget panel;
        auto* slider = new QSlider(Qt::Horizontal, &panel);
        slider->setRange(0, 100);
        auto* spin = new QDoubleSpinBox(&panel);
        spin->setRange(0.0, 100.0);
        auto* check = new QCheckBox(&panel);
        auto* combo = new QComboBox(&panel);
        // Filling the empty box makes index 0 current. That happens before the links are made, so
        // it adds no run.
        combo->addItems({ "None", "Punchy", "Golden" });
        auto* button = new QPushButton(&panel);
        int runs = 0;
        QObject context;
        const auto run = [&runs] { ++runs; };
        PanelLinks::onSlider(slider, &context, run);
        PanelLinks::onSpinBox(spin, &context, run);
        PanelLinks::onToggle(check, &context, run);
        PanelLinks::onChoice(combo, &context, run);
        PanelLinks::onClick(button, &context, run);
        panel.show();

        // A drag: pressed, moved through several values, released.
        slider->setSliderDown(true);
        for (int v : { 10, 20, 30 })
            slider->setValue(v);
        slider->setSliderDown(false);
        QCOMPARE(runs, 1);
        // A keyboard step and a wheel step.
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), 31);
        QCOMPARE(runs, 2);
        // One notch is 120 units of angle. How far it moves the slider depends on the system's
        // scroll setting, so the check asks only that the value changed.
        QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        QVERIFY(slider->value() != 31);
        QCOMPARE(runs, 3);
        // Typing into the spin box counts once, when confirmed.
        QLineEdit* edit = spin->findChild<QLineEdit*>();
        // With the old text selected, typing replaces it. The value 4 after the first key is an
        // intermediate state that must not give a result.
        edit->selectAll();
        QTest::keyClicks(edit, "42");
        QCOMPARE(runs, 3);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(spin->value(), 42.0);
        QCOMPARE(runs, 4);
        // An arrow step leaves nothing half typed, so it counts without Return.
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(runs, 5);
        check->click();
        QCOMPARE(runs, 6);
        // Setting the index from code counts as a choice too, unlike a change made under a
        // blocker.
        combo->setCurrentIndex(2);
        QCOMPARE(runs, 7);
        button->click();
        QCOMPARE(runs, 8);
        // A change the operator makes itself, under a blocker, gives none.
        {
            const QSignalBlocker quiet(slider);
            slider->setValue(5);
        }
        // The slider did move to 5, but its signals were blocked until the end of the scope, so
        // the count stays.
        QCOMPARE(runs, 8);
    }
};

QTEST_MAIN(tst_OperatorKit)

#include "tst_OperatorKit.moc"
