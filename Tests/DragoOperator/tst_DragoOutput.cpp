// SPDX-License-Identifier: BSD-3-Clause
// The operator's results against a double-precision evaluation of its
// formulas, on tables of pixels and on real images; the same bits on any
// number of threads; its refusal of images without luminance; the plug-in
// as the registry finds it.

#include "DragoFixture.h"

#include <Exceptions.h>
#include <ImageLoader.h>
#include <ImageLoaderManager.h>

#include <QFileInfo>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtTest>

#include <cstring>
#include <random>

using namespace GMTest;

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

}

// The tests that tone map build their own DragoPanel and mostly compare its output with
// dragoReference, which takes the slider positions divided by 100 for bias and by 10 for exposure.
class tst_DragoOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void outputs_data();
    void outputs();
    void closedForms_data();
    void closedForms();
    void sameBitsOnAnyNumberOfThreads();
    void realImages_data();
    void realImages();

    void setImageWithoutPanel();
    void sameImageTwiceGivesFreshEqualOutput();
    void toneMapBeforeImageDoesNothing();
    void imageWithoutLuminanceIsRefused_data();
    void imageWithoutLuminanceIsRefused();
    void pluginAsTheRegistryFindsIt();
};

// A failure here keeps the other tests from running. The loaders are needed by realImages, which
// opens its files by name.
void tst_DragoOutput::initTestCase()
{
    registerRawLoader();
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    QVERIFY(activateDrago());
}

void tst_DragoOutput::outputs_data()
{
    QTest::addColumn<QVector<float>>("luminances");
    QTest::addColumn<int>("width");
    // Bias and exposure are slider positions: 85 stands for a bias of 0.85, and an exposure of 13
    // for EV +1.3.
    QTest::addColumn<int>("bias");
    QTest::addColumn<int>("exposure");

    const QVector<float> scene{ 0.5f, 1.0f, 4.0f, 8.0f, 0.02f, 120.0f };
    QTest::newRow("one pixel") << QVector<float>{ 2.5f } << 1 << 85 << 0;
    QTest::newRow("one black pixel") << QVector<float>{ 0.0f } << 1 << 85 << 0;
    QTest::newRow("equal pixels") << QVector<float>(6, 0.75f) << 3 << 85 << 0;
    // Finite values below zero count as luminance 0 and come out as 0, not as NaN.
    QTest::newRow("zero and negative") << QVector<float>{ 0.0f, -1.0f, 4.0f, 0.5f, -0.0f, -1e30f } << 2 << 85 << 0;
    QTest::newRow("NaN among good ones") << QVector<float>{ 1.0f, NaN, 4.0f, 2.0f } << 2 << 85 << 0;
    QTest::newRow("+Inf among good ones") << QVector<float>{ 1.0f, Inf, 4.0f, 2.0f } << 2 << 85 << 0;
    QTest::newRow("-Inf among good ones") << QVector<float>{ 1.0f, -Inf, 4.0f, 2.0f } << 4 << 85 << 0;
    // Each output must be NaN: the reference tests the pixel for being finite before it tests for
    // a black image.
    QTest::newRow("only non-finite") << QVector<float>{ NaN, Inf, -Inf } << 3 << 85 << 0;
    // The maximum stays 0 here, so the finite pixels give 0 while the NaN pixel stays NaN.
    QTest::newRow("no positive luminance") << QVector<float>{ 0.0f, -2.0f, NaN, -0.0f } << 2 << 85 << 0;
    QTest::newRow("scene, bias 0.50") << scene << 3 << 50 << 0;
    QTest::newRow("scene, bias 0.85") << scene << 3 << 85 << 0;
    QTest::newRow("scene, bias 1.00") << scene << 3 << 100 << 0;
    QTest::newRow("scene, EV -5") << scene << 3 << 85 << -50;
    QTest::newRow("scene, EV +5") << scene << 3 << 85 << 50;
    QTest::newRow("scene, bias 0.62, EV +1.3") << scene << 6 << 62 << 13;
    QTest::newRow("tiny luminances") << QVector<float>{ 1e-30f, 1e-20f, 1e-10f, 0.0f, 1e-38f, 3e-6f } << 3 << 85 << 50;
    QTest::newRow("tiny luminances, bias 1") << QVector<float>{ 1e-30f, 1e-20f, 1e-10f, 0.0f } << 2 << 100 << -50;
    // 3.4e38 * 2^5 is about 1.1e40, more than a float can hold, so the exposure factor cannot
    // simply be applied to Y in float.
    QTest::newRow("huge luminances") << QVector<float>{ 3.4e38f, 1e38f, 1.0f, 1e-3f } << 2 << 85 << 50;
    // 1e-45f rounds to the smallest subnormal float, so this row spans nearly the whole positive
    // float range.
    QTest::newRow("huge and tiny, bias 0.5") << QVector<float>{ 3.4e38f, 1e-30f, 0.0f, 1e-45f } << 4 << 50 << -50;
    // The four special pixels fall in rows 0, 116, 233 and 333 of the 400, so they are spread over
    // the height of the image.
    QVector<float> many = lognormalScene(600 * 400, 7);
    many[5] = NaN;
    many[70000] = -Inf;
    many[140000] = Inf;
    many[200001] = -3.0f;
    QTest::newRow("random scene over several bands") << many << 600 << 85 << 0;
    QTest::newRow("random scene, bias 0.7, EV -2.2") << many << 600 << 70 << -22;
}

void tst_DragoOutput::outputs()
{
    QFETCH(QVector<float>, luminances);
    QFETCH(int, width);
    QFETCH(int, bias);
    QFETCH(int, exposure);

    DragoPanel panel;
    const QVector<float> values = yxyValues(luminances);
    // The height is the pixel count divided by the width, so each row of the table needs a count
    // that is a multiple of its width.
    panel.image = makeImage(width, int(luminances.size() / width), HdrImage::Yxy, values);
    QVERIFY(panel.image);
    // The image goes in before the sliders move, because setImage puts both back to their defaults
    // and would discard earlier settings.
    panel.op->setImage(panel.image.get());
    panel.bias()->setValue(bias);
    panel.exposure()->setValue(exposure);

    const QVector<double> want = dragoReference(luminances, bias / 100.0, exposure / 10.0);
    const QVector<float> got = panel.output();
    const int bad = firstMismatch(got, want);
    QVERIFY2(bad < 0, mismatch(got, want, bad));

    // The chromaticity of every pixel kept, NaN ones included; the input
    // untouched.
    const HdrImage* out = panel.op->getToneMappedImage();
    // The result must be an image of its own; mapping in place would overwrite the host's pixels.
    QVERIFY(out != panel.image.get());
    QCOMPARE(out->size(), panel.image->size());
    QCOMPARE(out->colorSpace(), HdrImage::Yxy);
    const float* o = reinterpret_cast<const float*>((*out)[0]);
    const float* in = reinterpret_cast<const float*>((*panel.image)[0]);
    // Only Y may change, so the second and third floats of each pixel are compared with what was
    // put in.
    for (int i = 0; i < luminances.size(); ++i) {
        QCOMPARE(o[3 * i + 1], values[3 * i + 1]);
        QCOMPARE(o[3 * i + 2], values[3 * i + 2]);
    }
    // A byte comparison, because the input may hold NaN, which is unequal to itself.
    QCOMPARE(std::memcmp(in, values.constData(), values.size() * sizeof(float)), 0);
}

void tst_DragoOutput::closedForms_data()
{
    QTest::addColumn<QVector<float>>("luminances");
    QTest::addColumn<int>("bias");
    // A negative entry means that the pixel is not checked. In the first row only the two 9.0
    // pixels are, both with 1.
    QTest::addColumn<QVector<float>>("expected");

    // The brightest pixel: ln(Lwmax + 1) / (log10(Lwmax + 1) ln 10) = 1.
    QTest::newRow("maximum maps to 1") << QVector<float>{ 9.0f, 0.5f, 0.01f, 9.0f } << 85
                                       << QVector<float>{ 1.0f, -1.0f, -1.0f, 1.0f };
    QTest::newRow("maximum maps to 1, bias 1") << QVector<float>{ 1e6f } << 100 << QVector<float>{ 1.0f };
    QTest::newRow("black stays black") << QVector<float>{ 0.0f, 3.0f } << 85 << QVector<float>{ 0.0f, 1.0f };
    // The -5 is treated as 0, and ln(0 + 1) = 0 makes the result exactly black whatever the
    // divisor.
    QTest::newRow("negative is black") << QVector<float>{ -5.0f, 3.0f } << 62 << QVector<float>{ 0.0f, 1.0f };
}

void tst_DragoOutput::closedForms()
{
    QFETCH(QVector<float>, luminances);
    QFETCH(int, bias);
    QFETCH(QVector<float>, expected);

    DragoPanel panel;
    // The width equals the number of luminances, which makes the image a single row.
    panel.setImage(luminances, luminances.size());
    panel.bias()->setValue(bias);
    const QVector<float> got = panel.output();
    for (int i = 0; i < expected.size(); ++i)
        if (expected[i] >= 0.0f)
            QVERIFY2(std::fabs(got[i] - expected[i]) <= 1e-6f, qPrintable(QString::number(got[i], 'g', 9)));
}

// The run on one thread is checked against the reference, and the run on 16 threads must then
// repeat its bits. Closeness alone would not show results that depend on how the rows are divided.
void tst_DragoOutput::sameBitsOnAnyNumberOfThreads()
{
    QVector<float> Ys = lognormalScene(1000 * 1400, 11);
    // Every 9973rd pixel becomes NaN, -Inf or -1 in turn: pixel 0 is NaN, 9973 is -Inf, 19946 is
    // -1, and 29919 is NaN again.
    for (int i = 0; i < Ys.size(); i += 9973)
        Ys[i] = (i / 9973) % 3 == 0 ? NaN : (i / 9973) % 3 == 1 ? -Inf : -1.0f;
    DragoPanel panel(false);
    panel.image = makeImage(1000, 1400, HdrImage::Yxy, yxyValues(Ys));
    QVERIFY(panel.image);
    QVector<float> first;
    for (int threads : { 1, 16 }) {
        PoolThreads pool(threads);
        panel.op->setImage(panel.image.get());
        // With no sliders to move, the parameters go in through the slots by name, after setImage
        // since that resets them. The values 73 and 17 are slider positions, for bias 0.73 and EV
        // +1.7.
        QMetaObject::invokeMethod(panel.op.data(), "updateBias", Q_ARG(int, 73));
        QMetaObject::invokeMethod(panel.op.data(), "updateExposure", Q_ARG(int, 17));
        // Setting the parameters without a panel gives no new result, so the tone mapping has to
        // be asked for.
        panel.toneMap();
        const QVector<float> got = panel.output();
        if (first.isEmpty()) {
            first = got;
            const QVector<double> want = dragoReference(Ys, 0.73, 1.7);
            const int bad = firstMismatch(got, want);
            QVERIFY2(bad < 0, mismatch(got, want, bad));
        } else {
            QCOMPARE(got.size(), first.size());
            // The scene contains NaN, so comparing the vectors with == would fail even for
            // identical bits.
            QCOMPARE(std::memcmp(got.constData(), first.constData(), got.size() * sizeof(float)), 0);
        }
    }
}

void tst_DragoOutput::realImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("sample scene") << QStringLiteral(GM_SAMPLE_FILE);
    const QString images = QStringLiteral(GM_OPENEXR_IMAGES_DIR);
    QTest::newRow("Desk") << images + "/ScanLines/Desk.exr";
    QTest::newRow("BrightRingsNanInf") << images + "/TestImages/BrightRingsNanInf.exr";
    QTest::newRow("WideFloatRange") << images + "/TestImages/WideFloatRange.exr";
}

void tst_DragoOutput::realImages()
{
    QFETCH(QString, file);
    // The pictures may be absent on a machine, which skips the row instead of failing it.
    if (!QFileInfo::exists(file))
        QSKIP(qPrintable("skipped: " + file + " is not there"));
    // Declared before the panel, so it is destroyed after it and stays valid while the sliders
    // trigger further tone mapping.
    const HdrImage image(file);
    QVERIFY(image.hasY());
    const QVector<float> Ys = luminancesOf(image);

    DragoPanel panel;
    panel.op->setImage(&image);
    // The first pair equals the defaults, so those setValue calls change nothing and the result
    // checked is the one from setImage. The others stand for bias 0.55 at EV +2.5 and bias 1.00 at
    // EV -4.0.
    for (const auto& [bias, exposure] : { std::pair<int, int>{ 85, 0 }, { 55, 25 }, { 100, -40 } }) {
        panel.bias()->setValue(bias);
        panel.exposure()->setValue(exposure);
        const QVector<double> want = dragoReference(Ys, bias / 100.0, exposure / 10.0);
        const QVector<float> got = panel.output();
        const int bad = firstMismatch(got, want);
        QVERIFY2(bad < 0, mismatch(got, want, bad));
    }
}

// Covers a host that never builds the panel: the slots still set the parameters, but a result
// comes only from setImage or from an explicit tone mapping.
void tst_DragoOutput::setImageWithoutPanel()
{
    DragoPanel panel(false);
    const QVector<float> lums{ 0.5f, 1.0f, 4.0f, 8.0f };
    QMetaObject::invokeMethod(panel.op.data(), "updateBias", Q_ARG(int, 60));
    QMetaObject::invokeMethod(panel.op.data(), "updateExposure", Q_ARG(int, 30));
    // There is no image yet, so the two slots have nothing to announce.
    QCOMPARE(panel.updates.count(), 0);

    // setImage resets the parameters to the panel's defaults.
    panel.setImage(lums, 2);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.updates.count(), 1);
    // The reference uses 0.85 and 0.0, which proves that the 60 and 30 set before the image were
    // dropped.
    QCOMPARE(firstMismatch(panel.output(), dragoReference(lums, 0.85, 0.0)), -1);

    QMetaObject::invokeMethod(panel.op.data(), "updateBias", Q_ARG(int, 60));
    QMetaObject::invokeMethod(panel.op.data(), "updateExposure", Q_ARG(int, -30));
    panel.toneMap();
    // The count rises by one, not three: the two slot calls gave no result of their own.
    QCOMPARE(panel.updates.count(), 2);
    QCOMPARE(firstMismatch(panel.output(), dragoReference(lums, 0.6, -3.0)), -1);
}

void tst_DragoOutput::sameImageTwiceGivesFreshEqualOutput()
{
    DragoPanel panel;
    panel.setImage({ 0.5f, 1.0f, 4.0f, 8.0f }, 2);
    // Kept as a copy of the values, since later tone mapping replaces the operator's output.
    const QVector<float> first = panel.output();
    panel.bias()->setValue(70);
    panel.exposure()->setValue(20);
    // Makes sure the output really moved away; otherwise the equality after the second setImage
    // would prove nothing.
    QVERIFY(panel.output() != first);
    panel.clearSpies();

    panel.op->setImage(panel.image.get());
    QCOMPARE(panel.bias()->value(), 85);
    QCOMPARE(panel.exposure()->value(), 0);
    QCOMPARE(panel.output(), first);
    // Both sliders jump back during setImage, yet that must give one result and not one for each
    // slider.
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    const QString message = panel.messages.first().first().toString();
    // The anchored pattern requires both timings, in this order and with nothing around them.
    QVERIFY2(QRegularExpression("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$").match(message).hasMatch(),
             qPrintable(message));
}

// Tries the direct call, a slider set by code and a key press. Without an image, each must pass
// without a signal or a result.
void tst_DragoOutput::toneMapBeforeImageDoesNothing()
{
    DragoPanel panel;
    panel.toneMap();
    panel.bias()->setValue(60);
    QTest::keyClick(panel.exposure(), Qt::Key_Right);
    QCOMPARE(panel.messages.count(), 0);
    QCOMPARE(panel.updates.count(), 0);
    QVERIFY(!panel.op->getToneMappedImage());
}

void tst_DragoOutput::imageWithoutLuminanceIsRefused_data()
{
    QTest::addColumn<int>("space");
    QTest::newRow("RGB") << int(HdrImage::RGB);
    // This row uses a default-constructed HdrImage, the other a single RGB pixel.
    QTest::newRow("no colour space") << int(HdrImage::NONE);
}

void tst_DragoOutput::imageWithoutLuminanceIsRefused()
{
    QFETCH(int, space);
    DragoPanel panel;
    panel.setImage({ 0.5f, 1.0f, 4.0f, 8.0f }, 2);
    // Moved away from the default of 85, so that a reset by the refused image would be noticed.
    panel.bias()->setValue(60);
    // The pointer and the values are both kept: the refusal must leave the same result object in
    // place with its contents unchanged.
    const HdrImage* out = panel.op->getToneMappedImage();
    const QVector<float> before = panel.output();
    panel.clearSpies();

    std::unique_ptr<HdrImage> refused = space == int(HdrImage::RGB)
        ? makeImage(1, 1, HdrImage::RGB, { 1.0f, 2.0f, 3.0f })
        : std::make_unique<HdrImage>();
    // Confirms that the image lacks luminance, so the refusal is tested for the intended reason.
    QVERIFY(refused && !refused->hasY());
    QCOMPARE(panel.refusalOf(refused.get()),
             QStringLiteral("Drago Adaptive Logarithmic cannot tone map an image without luminance (Y)"));
    QCOMPARE(panel.op->getToneMappedImage(), out);
    QCOMPARE(panel.output(), before);
    QCOMPARE(panel.bias()->value(), 60);
    QCOMPARE(panel.updates.count(), 0);
    QCOMPARE(panel.messages.count(), 0);

    // The earlier image is still the one tone mapped.
    panel.exposure()->setValue(-10);
    // One slider change gives one result, computed from the earlier four pixels with the bias
    // still at 0.60 and the exposure at EV -1.0.
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(firstMismatch(panel.output(), dragoReference({ 0.5f, 1.0f, 4.0f, 8.0f }, 0.6, -1.0)), -1);
}

void tst_DragoOutput::pluginAsTheRegistryFindsIt()
{
    verifyOperatorPlugin(dragoName(), "DragoOperator", QStringLiteral("libDragoOperatorPlugin.so"));
}

QTEST_MAIN(tst_DragoOutput)
#include "tst_DragoOutput.moc"
