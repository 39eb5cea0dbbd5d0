// SPDX-License-Identifier: BSD-3-Clause
// The AgX operator's output against the rendering evaluated in double, on
// tables of pixels and on real images, and its bits for any thread count.

#include "AgxFixture.h"

#include <Exceptions.h>
#include <ImageLoaderManager.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtTest>

#include <cstring>
#include <limits>

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using Yxy = QVector<float>;

// The pixels of one band of the operators' passes.
const int bandPixels = 65536;

// Log-uniform luminances over 2^-24 .. 2^12 and chromaticities from deep
// inside to beyond the BT.709 gamut, which gives negative RGB.
Yxy randomPixels(int count)
{
    // The seed is fixed, so every call starts the same sequence: a shorter count gives the first
    // pixels of a longer one, and a failing pixel comes back on the next run.
    QRandomGenerator random(16);
    Yxy values;
    for (int j = 0; j < count; ++j)
        values << float(std::exp2(random.bounded(-24.0) + 12.0)) << float(0.1 + random.bounded(0.55))
               << float(0.05 + random.bounded(0.6));
    return values;
}

}

// Most tests here put an image into a fresh AgxPanel, move its controls and let mismatch() compare
// each output pixel with the double-precision reference. The expected exposure comes from
// referenceAutoTenths() on the same image, not from the operator, so a wrong automatic exposure
// cannot vouch for itself. QtTest runs initTestCase() first and each _data() method before the
// test it feeds.
class tst_AgxOutput : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs no other test when this one fails. The operators have to be registered before
    // one can be activated by name, and realImages() needs the loaders to open its files.
    void initTestCase()
    {
        GMTest::registerAgx();
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        QVERIFY(GMTest::activateAgx());
    }

    void formula_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<Yxy>("pixels");
        const float x = 0.3127f, y = 0.3290f;
        // 0.18 is the value the automatic exposure aims at: 10 log2(0.18 / 0.1801) is about
        // -0.008, which rounds to 0.
        QTest::newRow("one pixel") << 1 << Yxy{ 0.18f, x, y };
        Yxy equal;
        for (int j = 0; j < 7; ++j)
            equal << 2.5f << 0.4f << 0.35f;
        QTest::newRow("equal pixels") << 7 << equal;
        // Only 0.5, 3 and 0.02 count in the log-average; the other five pixels enter it as 0.0001,
        // which gives an automatic exposure of 65 tenths. The three non-finite pixels must come
        // out with a NaN Y and their own x and y, while zero and negative Y are rendered like any
        // other value.
        QTest::newRow("zero, negative, NaN, infinities")
            << 4 << Yxy{ 0.5f, x,     y,     0.0f,  x,    y,    -1.0f, x,     y,     kNan,  0.3f,  0.3f,
                         kInf, 0.25f, 0.35f, -kInf, 0.2f, 0.5f, 3.0f,  0.64f, 0.33f, 0.02f, 0.15f, 0.06f };
        QTest::newRow("primaries, white, bright and nearly black")
            << 3 << Yxy{ 800.0f, 0.64f, 0.33f, 50.0f, 0.3f, 0.6f, 5.0f,  0.15f, 0.06f,
                         1e5f,   x,     y,     1e-7f, 0.5f, 0.4f, 1e-4f, 0.2f,  0.2f };
        const int many = 3 * bandPixels + 17;
        // 1001 does not divide the band size: 65536 = 65 * 1001 + 471, so a band's end falls
        // inside a row of the image.
        QTest::newRow("random, several bands") << 1001 << randomPixels(many);
    }

    // Every look at the automatic exposure, below and above it and at the
    // slider's ends.
    void formula()
    {
        QFETCH(int, width);
        QFETCH(Yxy, pixels);
        GMTest::AgxPanel panel;
        // Three floats make a pixel, and the height is the number of whole rows: 24 floats at
        // width 4 are 8 pixels in 2 rows.
        panel.setImage(GMTest::makeImage(width, int(pixels.size() / 3 / width), HdrImage::Yxy, pixels));
        const int automatic = GMTest::referenceAutoTenths(*panel.image);
        QCOMPARE(panel.slider()->value(), automatic);
        for (int look : { GMTest::None, GMTest::Punchy, GMTest::Golden }) {
            panel.lookBox()->setCurrentIndex(look);
            // Under None the first exposure is the one setImage has just set, so neither control
            // changes and setImage's own output is judged. Under the later looks the slider still
            // stands at 100 from the round before.
            for (int tenths : { automatic, automatic - 37, automatic + 23, -100, 100 }) {
                panel.slider()->setValue(tenths);
                // The slider bounds what it is given to its range, so the value read back, not the
                // one asked for, is what the output has to match.
                const int set = panel.slider()->value();
                const QString wrong = panel.mismatch(set, look);
                QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("look %1, EV %2: ").arg(look).arg(set) + wrong));
            }
        }
    }

    void nextImage_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // 1001 * 70 is 70070 pixels and 999 * 71 is 70929, both more than one band. With the same
        // size a buffer of the first image would still fit the second; with the other size it
        // would not.
        QTest::newRow("same size") << 1001 << 70;
        QTest::newRow("another size") << 999 << 71;
    }

    // An image after another whose results have come from its linear RGB
    // kept between tone maps: setImage's result and those after a change
    // are the new image's.
    void nextImage()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        GMTest::AgxPanel panel;
        panel.setImage(GMTest::makeImage(1001, 70, HdrImage::Yxy, randomPixels(1001 * 70)));
        // Each step starts from the value the last one left, 15 tenths in all, so the first image
        // is tone mapped again three times before the next one arrives.
        for (int step : { 5, 5, 5 })
            panel.slider()->setValue(panel.slider()->value() + step);
        // The same pixels in the reverse order: a stale copy shows in every
        // pixel but the middle one.
        const Yxy first = randomPixels(width * height);
        // At the same size these are exactly the first image's pixels, pixel 0 now being pixel
        // 70069. The luminances are the same set, so the automatic exposure alone would not give a
        // stale copy away; the pixels have to.
        Yxy second;
        for (int j = width * height - 1; j >= 0; --j)
            second << first[3 * j] << first[3 * j + 1] << first[3 * j + 2];
        panel.setImage(GMTest::makeImage(width, height, HdrImage::Yxy, second));
        const int automatic = GMTest::referenceAutoTenths(*panel.image);
        QString wrong = panel.mismatch(automatic, GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("setImage: ") + wrong));
        // The steps count from the automatic exposure, not from each other, and no two
        // neighbouring ones are equal, so each setValue is a real change.
        for (int step : { 7, -11, 4 }) {
            panel.slider()->setValue(automatic + step);
            wrong = panel.mismatch(panel.slider()->value(), GMTest::None);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("EV step %1: ").arg(step) + wrong));
        }
    }

    // A batch host builds no panel: the automatic exposure and no look.
    void withoutPanel()
    {
        GMTest::AgxPanel panel(false);
        // 196608 / 1001 + 1 gives 197 rows, 197197 pixels: three full bands and 589 pixels in a
        // fourth.
        panel.setImage(GMTest::makeImage(1001, 3 * bandPixels / 1001 + 1, HdrImage::Yxy,
                                         randomPixels((3 * bandPixels / 1001 + 1) * 1001)));
        QCOMPARE(panel.updates.count(), 1);
        const QString wrong = panel.mismatch(GMTest::referenceAutoTenths(*panel.image), GMTest::None);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void realImages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("sample interior") << QStringLiteral(GM_SAMPLE_FILE);
        const QString images = QStringLiteral(GM_OPENEXR_IMAGES_DIR);
        QTest::newRow("Desk") << images + "/ScanLines/Desk.exr";
        QTest::newRow("wide colour gamut") << images + "/TestImages/WideColorGamut.exr";
        QTest::newRow("rings with NaN and infinity") << images + "/TestImages/BrightRingsNanInf.exr";
    }

    void realImages()
    {
        QFETCH(QString, file);
        // An image set that is not installed skips its row instead of failing it; the check comes
        // before HdrImage tries to open the file.
        if (!QFileInfo::exists(file))
            QSKIP(qPrintable(QStringLiteral("skipped: %1 is not there").arg(file)));
        GMTest::AgxPanel panel;
        panel.setImage(std::unique_ptr<HdrImage>(new HdrImage(file)));
        const int automatic = GMTest::referenceAutoTenths(*panel.image);
        QCOMPARE(panel.slider()->value(), automatic);
        for (int look : { GMTest::None, GMTest::Punchy, GMTest::Golden }) {
            panel.lookBox()->setCurrentIndex(look);
            const QString wrong = panel.mismatch(automatic, look);
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("look %1: ").arg(look) + wrong));
        }
    }

    void sameBitsForAnyThreadCount()
    {
        // 327680 / 1001 gives 327 rows, 327327 pixels: four full bands and most of a fifth, so
        // there is work to share among threads.
        const int width = 1001, height = 5 * bandPixels / width;
        const Yxy pixels = randomPixels(width * height);
        QVector<float> results[2];
        QThreadPool* pool = QThreadPool::globalInstance();
        // The global pool belongs to the whole process, so its limit is kept here to be put back
        // for the tests that follow.
        const int before = pool->maxThreadCount();
        const int threads[2] = { 1, 16 };
        for (int i = 0; i < 2; ++i) {
            pool->setMaxThreadCount(threads[i]);
            GMTest::AgxPanel panel;
            panel.setImage(GMTest::makeImage(width, height, HdrImage::Yxy, pixels));
            panel.lookBox()->setCurrentIndex(GMTest::Golden);
            const float* out = reinterpret_cast<const float*>((*panel.op->getToneMappedImage())[0]);
            // The panel and its operator end with this round of the loop, so the pixels are copied
            // out.
            results[i] = QVector<float>(out, out + pixels.size());
        }
        // Restored before the check, because a failing QVERIFY returns from the function at once.
        pool->setMaxThreadCount(before);
        // Comparing bytes is stricter than comparing floats, where -0 equals 0. The size of pixels
        // counts floats, three for each pixel.
        QVERIFY(std::memcmp(results[0].constData(), results[1].constData(), sizeof(float) * pixels.size()) == 0);
    }

    // Refused before anything changes: the output, its pixels, the panel.
    void refusesImageWithoutLuminance()
    {
        GMTest::AgxPanel panel;
        panel.setImage(GMTest::makeYxyImage({ 0.5f, 2.0f }, 2));
        // The automatic exposure of this image is -25, so a panel reset by the refused image would
        // not still show -40.
        panel.slider()->setValue(-40);
        panel.clearSpies();
        const HdrImage* before = panel.op->getToneMappedImage();
        // A copy of the two pixels, since the pointer alone would stay the same if the operator
        // wrote over its output in place.
        const QVector<float> pixels(reinterpret_cast<const float*>((*before)[0]),
                                    reinterpret_cast<const float*>((*before)[0]) + 6);
        const std::unique_ptr<HdrImage> rgb = GMTest::makeImage(2, 1, HdrImage::RGB, { 1, 2, 3, 4, 5, 6 });
        QCOMPARE(panel.refusalOf(rgb.get()), QStringLiteral("AgX cannot tone map an image without luminance (Y)"));
        QCOMPARE(panel.op->getToneMappedImage(), before);
        QVERIFY(std::memcmp(pixels.constData(), (*before)[0], sizeof(float) * 6) == 0);
        QCOMPARE(panel.slider()->value(), -40);
        QCOMPARE(panel.updates.count(), 0);
        // toneMap is called by name through the meta-object. It must render the image set before
        // the refusal, at the exposure and look still on the panel.
        QMetaObject::invokeMethod(panel.op.data(), "toneMap");
        QCOMPARE(panel.updates.count(), 1); // still the earlier image
        QVERIFY(panel.mismatch(-40, GMTest::None).isEmpty());
    }

    // Neither a direct call nor the button may signal a result or a message before there is an
    // image, and the output stays null.
    void nothingWithoutImage()
    {
        GMTest::AgxPanel panel;
        QMetaObject::invokeMethod(panel.op.data(), "toneMap");
        panel.autoButton()->click();
        QCOMPARE(panel.updates.count(), 0);
        QCOMPARE(panel.messages.count(), 0);
        QVERIFY(!panel.op->getToneMappedImage());
    }
};

QTEST_MAIN(tst_AgxOutput)
#include "tst_AgxOutput.moc"
