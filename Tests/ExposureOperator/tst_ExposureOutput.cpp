// SPDX-License-Identifier: BSD-3-Clause
// The exposure operator's result against the formula worked out in double:
// tables of pixels with the values that go wrong, the automatic exposure,
// identical bits for any number of threads, real images; and the operator's
// life as a host drives it: signals, refusals, a second image.
#include "ExposureFixture.h"

#include <Exceptions.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtTest>

#include <cstring>
#include <limits>
#include <random>

using namespace GMTest;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

// Exposures the slider can take, its ends among them.
const int someTenths[] = { -100, -37, -1, 0, 1, 13, 100 };

// A scene over several bands: log-normal luminances with a few of every
// awkward value strewn in.
QVector<float> sceneLuminances(int count, unsigned seed)
{
    // A fixed seed repeats the same scene on each run, so a failure can be reproduced.
    std::mt19937 random(seed);
    // The median is e^-1, about 0.37, and the wide spread gives both very dark and very bright
    // pixels.
    std::lognormal_distribution<float> scene(-1.0f, 2.5f);
    QVector<float> Y(count);
    for (float& y : Y)
        y = scene(random);
    // One group of five awkward values every 9973 pixels, 20 groups in the 198609 luminances of
    // the table below. The modulo keeps the offsets inside the vector when a group starts near its
    // end.
    for (int i = 0; i < count; i += 9973) {
        Y[i] = kNan;
        Y[(i + 11) % count] = -kInf;
        Y[(i + 23) % count] = kInf;
        Y[(i + 31) % count] = -0.5f;
        Y[(i + 47) % count] = 0.0f;
    }
    return Y;
}

QByteArray outputBytes(const HdrImage& image)
{
    // Reads all pixels as one block from the first row on. QByteArray copies them, so the bytes
    // stay as they were when the operator writes a new result.
    const int n = image.size().width() * image.size().height();
    return QByteArray(reinterpret_cast<const char*>(image[0]), int(n * sizeof(Color)));
}

}

// Each test builds its own ExposurePanel, gives it an image and compares the operator's output
// with exposureMismatch, which works from the input image. No test depends on another's state,
// only on the registrations in initTestCase.
class tst_ExposureOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerRawLoader();
        registerOperators();
        // If the operator cannot be made, QtTest stops after initTestCase and runs none of the
        // tests.
        QVERIFY(newExposure());
    }

    void formulaOnTables_data()
    {
        QTest::addColumn<QVector<float>>("luminances");
        // makeExposureImage gets the height by integer division: 198609 luminances at a width of
        // 2001 make 99 rows.
        QTest::addColumn<int>("width");
        const float tiny = std::numeric_limits<float>::denorm_min();
        const float huge = std::numeric_limits<float>::max();
        QTest::newRow("one pixel") << QVector<float>{ 2.5f } << 1;
        QTest::newRow("equal pixels") << QVector<float>(12, 0.75f) << 4;
        QTest::newRow("zero and negative") << QVector<float>{ 0.0f, -0.0f, -3.0f, 0.5f, -1e-20f, 7.0f } << 3;
        QTest::newRow("NaN and infinities") << QVector<float>{ kNan, kInf, -kInf, 1.0f, 0.25f, -kNan } << 2;
        QTest::newRow("only non-finite") << QVector<float>{ kNan, kInf, -kInf, kNan } << 4;
        QTest::newRow("only zeros") << QVector<float>(6, 0.0f) << 6;
        // At 100 tenths the factor is 1024, so 3e37 and the largest float go beyond the float
        // range and must come out infinite. At -100 the smallest denormal goes below it.
        QTest::newRow("float range ends") << QVector<float>{ tiny, 1e-38f, huge, -huge, 3e37f, 1e-30f } << 3;
        QTest::newRow("a scene over several bands") << sceneLuminances(3 * 65536 + 2001, 5) << 2001;
    }
    void formulaOnTables()
    {
        QFETCH(QVector<float>, luminances);
        QFETCH(int, width);
        ExposurePanel p;
        p.setImage(makeExposureImage(luminances, width));
        QVERIFY(p.image);
        const int automatic = autoTenths(*p.image);
        // Setting the image works out the automatic exposure, and the slider must show it before
        // anyone moves it.
        QCOMPARE(p.slider()->value(), automatic);
        QVERIFY2(p.mismatch(automatic).isEmpty(), p.mismatch(automatic).constData());
        // Each exposure must apply to the input and not to the last result. If they piled up, -37
        // after -100 would come out as -137 tenths.
        for (int tenths : someTenths) {
            p.slider()->setValue(tenths);
            QVERIFY2(p.mismatch(tenths).isEmpty(), p.mismatch(tenths).constData());
        }
    }

    void automaticExposure_data()
    {
        QTest::addColumn<QVector<float>>("luminances");
        QTest::addColumn<int>("tenths");
        // Y + 0.0001 at exactly the log-average wanted.
        QTest::newRow("at the key") << QVector<float>(4, 0.18f - 0.0001f) << 0;
        // 0.18 / 0.09 is 2, one stop, so 10 tenths.
        QTest::newRow("a stop dark") << QVector<float>(4, 0.09f - 0.0001f) << 10;
        // The product is 256 and its fourth root 4. log2(0.18 / 4) is about -4.47, which rounds to
        // -45 tenths.
        QTest::newRow("a bright scene") << QVector<float>{ 2.0f, 8.0f, 32.0f, 0.5f } << -45;
        // The log-average is the 0.0001 offset alone. 0.18 / 0.0001 is 1800, about 108 tenths,
        // which is cut to 100.
        QTest::newRow("black: at the range's top") << QVector<float>(4, 0.0f) << 100;
        QTest::newRow("only non-finite: as black") << QVector<float>{ kNan, kInf, -kInf, kNan } << 100;
        QTest::newRow("the sun: at the range's bottom") << QVector<float>(4, 1e6f) << -100;
        // NaN and infinity count as black, as the log-average defines them.
        QTest::newRow("non-finite among the pixels") << QVector<float>{ 0.5f, kNan, 2.0f, kInf } << 42;
    }
    void automaticExposure()
    {
        QFETCH(QVector<float>, luminances);
        QFETCH(int, tenths);
        // The exposure has to be right without a panel too, so it cannot rest on the slider.
        for (bool withPanel : { false, true }) {
            ExposurePanel p(withPanel);
            p.setImage(makeExposureImage(luminances, 2));
            QCOMPARE(autoTenths(*p.image), tenths); // the fixture's own reckoning agrees
            // Moving the slider to the automatic value must not count as a second change.
            QCOMPARE(p.updates.count(), 1);
            QVERIFY2(p.mismatch(tenths).isEmpty(), p.mismatch(tenths).constData());
            // Without a panel there is no slider to ask.
            if (withPanel)
                QCOMPARE(p.slider()->value(), tenths);
        }
    }

    void identicalBitsForAnyThreadCount()
    {
        const std::unique_ptr<HdrImage> image = makeExposureImage(sceneLuminances(5 * 65536 + 123, 11), 999);
        QVERIFY(image);
        QByteArray results[2];
        const int threads[2] = { 1, 16 };
        for (int i = 0; i < 2; ++i) {
            PoolThreads pool(threads[i]);
            ExposurePanel p;
            // Goes to the operator directly, so the test keeps the image and both passes read the
            // same one.
            p.op->setImage(image.get());
            p.slider()->setValue(-23);
            results[i] = outputBytes(*p.op->getToneMappedImage());
            // Equal bits alone would not show that both results are right, so each is checked
            // against the formula as well.
            QVERIFY(exposureMismatch(*image, p.op->getToneMappedImage(), -23).isEmpty());
        }
        // Compared as bytes, since the scene has NaN pixels and NaN never equals itself as a
        // float.
        QVERIFY(results[0] == results[1]);
    }

    void realImages_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("the sample scene") << QStringLiteral(GM_SAMPLE_FILE);
        QTest::newRow("OpenEXR Rec709") << QStringLiteral(GM_OPENEXR_IMAGES_DIR "/Chromaticities/Rec709.exr");
        QTest::newRow("OpenEXR XYZ") << QStringLiteral(GM_OPENEXR_IMAGES_DIR "/Chromaticities/XYZ.exr");
    }
    void realImages()
    {
        QFETCH(QString, file);
        // Comes before the image is opened, so an absent file skips its own row and the other rows
        // still run.
        if (!QFileInfo::exists(file))
            QSKIP(qPrintable(QStringLiteral("%1 is absent: no test on it").arg(file)));
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        ExposurePanel p;
        p.setImage(std::unique_ptr<HdrImage>(new HdrImage(file)));
        const int automatic = autoTenths(*p.image);
        QCOMPARE(p.slider()->value(), automatic);
        QVERIFY2(p.mismatch(automatic).isEmpty(), p.mismatch(automatic).constData());
        for (int tenths : { -100, 7, 100 }) {
            p.slider()->setValue(tenths);
            QVERIFY2(p.mismatch(tenths).isEmpty(), p.mismatch(tenths).constData());
        }
    }

    void setImageGivesOneResult_data()
    {
        QTest::addColumn<bool>("withPanel");
        QTest::newRow("with a panel") << true;
        QTest::newRow("without a panel") << false;
    }
    void setImageGivesOneResult()
    {
        QFETCH(bool, withPanel);
        ExposurePanel p(withPanel);
        QCOMPARE(p.op->name(), exposureName());
        QVERIFY(!p.op->getToneMappedImage());
        // Nothing to do before an image.
        QMetaObject::invokeMethod(p.op.data(), "toneMap");
        QMetaObject::invokeMethod(p.op.data(), "autoExposure");
        if (withPanel)
            p.autoButton()->click();
        QCOMPARE(p.updates.count(), 0);
        QCOMPARE(p.messages.count(), 0);

        // The spies count each signal on its own and cannot tell which came first, so both also
        // write to this list.
        QVector<QString> order;
        connect(p.op.data(), &ToneMappingOperator::message, this, [&] { order << "message"; });
        connect(p.op.data(), &ToneMappingOperator::imageUpdated, this, [&] { order << "imageUpdated"; });
        p.setImage(makeExposureImage({ 0.5f, 2.0f, kNan, 0.01f }, 2));
        QCOMPARE(order, (QVector<QString>{ "message", "imageUpdated" }));
        // The first argument of the first message caught.
        const QString text = p.messages.first().first().toString();
        QVERIFY2(QRegularExpression("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$").match(text).hasMatch(),
                 qPrintable(text));
        // The output is the operator's copy, never the host's image.
        QVERIFY(p.op->getToneMappedImage() != p.image.get());
        QVERIFY(p.mismatch(autoTenths(*p.image)).isEmpty());
    }

    void aSecondImageReplacesTheFirst()
    {
        ExposurePanel p;
        p.setImage(makeExposureImage({ 0.5f, 2.0f, 4.0f, 0.01f, 1.0f, 3.0f }, 3));
        // Away from the automatic value of the next image, so a slider left standing would show.
        p.slider()->setValue(55);
        // Moved out of the fixture, so the first image stays alive while the operator changes over
        // to the second.
        std::unique_ptr<HdrImage> first = std::move(p.image);
        p.clearSpies();
        // The log-average is 0.045 and 0.18 / 0.045 is 4, two stops, so the slider must go to 20.
        // Ten pixels at a width of 5 make two rows.
        p.setImage(makeExposureImage(QVector<float>(10, 0.045f - 0.0001f), 5));
        // The host may free the first image now: nothing of it is read again.
        first.reset();
        QCOMPARE(p.updates.count(), 1);
        QCOMPARE(p.slider()->value(), 20);
        QCOMPARE(p.op->getToneMappedImage()->size(), QSize(5, 2));
        QVERIFY(p.mismatch(20).isEmpty());
        // Makes the operator tone map again after the first image is gone.
        p.slider()->setValue(-5);
        QVERIFY(p.mismatch(-5).isEmpty());
    }

    void refusesAnImageWithoutLuminance_data()
    {
        // Held as an int, so the enum needs no metatype of its own.
        QTest::addColumn<int>("space");
        QTest::newRow("no colour space") << int(HdrImage::NONE);
        QTest::newRow("RGB") << int(HdrImage::RGB);
    }
    void refusesAnImageWithoutLuminance()
    {
        QFETCH(int, space);
        const std::unique_ptr<HdrImage> refused = space == HdrImage::NONE
            ? std::unique_ptr<HdrImage>(new HdrImage)
            : makeImage(2, 1, HdrImage::RGB, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f });
        // Checks the premise: neither image may have a luminance, or there would be nothing to
        // refuse.
        QVERIFY(refused && !refused->hasY());

        ExposurePanel p;
        p.setImage(makeExposureImage({ 0.5f, 2.0f, 4.0f, 0.01f }, 2));
        p.slider()->setValue(-42);
        // The pointer shows whether the result was replaced, and the bytes whether it was
        // overwritten in place. Both are needed to tell that a refusal left it alone.
        const HdrImage* before = p.op->getToneMappedImage();
        const QByteArray bytes = outputBytes(*before);
        const QString shown = p.valueShown()->text();
        // Drops the results of the setup, so the zero counts below speak of the refusal alone.
        p.clearSpies();
        const QString why = p.refusalOf(refused.get());
        QCOMPARE(why, QString("Exposure cannot tone map an image without luminance (Y)"));
        QCOMPARE(p.updates.count(), 0);
        QCOMPARE(p.messages.count(), 0);
        QCOMPARE(p.op->getToneMappedImage(), before);
        QVERIFY(outputBytes(*before) == bytes);
        QCOMPARE(p.slider()->value(), -42);
        QCOMPARE(p.valueShown()->text(), shown);
        // And it still works on the image it had.
        p.slider()->setValue(3);
        QCOMPARE(p.updates.count(), 1);
        QVERIFY(p.mismatch(3).isEmpty());
    }
};

QTEST_MAIN(tst_ExposureOutput)

#include "tst_ExposureOutput.moc"
