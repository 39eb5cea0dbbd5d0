// SPDX-License-Identifier: BSD-3-Clause
// The operator's results against the formulas, its rejection of images
// without luminance, and the plug-in as the operator registry finds it.

#include "ReinhardFixture.h"

#include <Exceptions.h>
#include <ImageLoader.h>

#include <QMetaMethod>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QtTest>

#include <limits>

using namespace GMTest;

namespace {

// NaN is unequal even to itself, so rows holding it have to be checked with sameFloats and not
// with ==.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
// A negative marker cannot clash with the white values in the rows, which are all positive when
// given. It reaches outputs() unchanged, so an exact comparison is enough.
const double keepWhite = -1.0; // leave the white value as setImage reset it

}

// Each test builds its own ReinhardPanel or activates its own operator, so no key, white value or
// image carries over from one to the next. The first eight drive the operator through its controls
// and slots and compare pixels and signal counts. The last four look at the plug-in itself: the
// registry, separate activations, the factory's casts and the slots in the meta-object.
class tst_ReinhardOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void outputs_data();
    void outputs();
    void whiteValueFollowsMaximumLuminance_data();
    void whiteValueFollowsMaximumLuminance();
    void sameImageTwiceGivesFreshEqualOutput();
    void toneMapBeforeImageDoesNothing();
    void imageWithoutLuminanceIsRejected();
    void setImageWithoutPanel();

    void registryListsAndActivatesByName();
    void activationsAreIndependent();
    void rootObjectCasts();
    void metaObjectSlots();
};

// Qt Test runs this once, before the other slots. activateReinhard() looks the operator up by
// name, so the registry has to be filled first.
void tst_ReinhardOutput::initTestCase()
{
    registerRawLoader();
    registerOperators();
}

void tst_ReinhardOutput::outputs_data()
{
    QTest::addColumn<QVector<float>>("luminances");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("slider");
    QTest::addColumn<bool>("burnOut");
    QTest::addColumn<double>("white");
    QTest::addColumn<QVector<float>>("expected");
    // Values worked out by hand where the formulas give them in closed form.
    QTest::addColumn<QVector<float>>("closedForm");

    const QVector<float> scene{ 0.5f, 1.0f, 4.0f, 8.0f, 0.02f, 120.0f };
    // white is what the test enters in the box, or keepWhite. shownWhite is the value the formula
    // must use, which for keepWhite rows is the one setImage derives from the image. The slider
    // counts hundredths, so 18 means a key of 0.18. Without burn-out, shownWhite does not affect
    // the expected values.
    auto add = [](const char* name, const QVector<float>& lums, int width, int slider, bool burnOut, double white,
                  float shownWhite, const QVector<float>& closedForm = {}) {
        QTest::newRow(name) << lums << width << slider << burnOut << white
                            << expectedOutputs(lums, slider / 100.0f, burnOut, shownWhite) << closedForm;
    };

    const float y = 2.5f;
    // The log-average of a lone pixel is y + 0.0001. With y = 2.5, L = 0.45 / 2.5001, about 0.18,
    // and the output is about 0.1525.
    add("one pixel", { y }, 1, 18, false, keepWhite, y,
        { float(0.18 * y / (y + 0.0001) / (1.0 + 0.18 * y / (y + 0.0001))) });
    // The same small offset keeps the average of a black image at 0.0001, so L is 0 / 0.0001 = 0
    // and not 0 / 0.
    add("one black pixel", { 0.0f }, 1, 18, false, keepWhite, 0.0f, { 0.0f });
    add("negative luminance", { -1.0f, 1.0f, 4.0f, 0.5f }, 2, 18, false, keepWhite, 4.0f);
    add("negative luminance, burn-out", { -1.0f, 1.0f, 4.0f, 0.5f }, 2, 18, true, keepWhite, 4.0f);
    add("key 1", scene, 3, 1, false, keepWhite, 120.0f);
    add("key 18", scene, 3, 18, false, keepWhite, 120.0f);
    add("key 50", scene, 3, 50, false, keepWhite, 120.0f);
    add("key 99", scene, 3, 99, false, keepWhite, 120.0f);
    add("key 99, burn-out at maximum", scene, 2, 99, true, keepWhite, 120.0f);
    add("burn-out, white 0.5", scene, 6, 18, true, 0.5, 0.5f);
    // One bright pixel: the log-average is the pixel itself, so L is the key.
    add("burn-out, L equal to white", { 1e6f }, 1, 50, true, 0.5, 0.5f, { 1.0f });
    // L = 0.5 and white squared is 0.0625, so the curve gives 0.5 * (1 + 8) / 1.5 = 3. Results
    // above 1 are kept and not clamped.
    add("burn-out, L above white", { 1e6f }, 1, 50, true, 0.25, 0.25f, { float(0.5 * 9.0 / 1.5) });
    // The curve squares the white value as a float. 1e19 squared is 1e38 and still fits, whereas
    // 3e38 squared would be infinite and reduce burn-out to the plain curve.
    add("maximum capped at 1e19", { 1e20f, 1.0f, 3e38f, 0.0f }, 2, 18, true, keepWhite, 1e19f);
    // In this row and the next three a non-finite luminance gives NaN at its own pixel, since Inf
    // / (1 + Inf) is NaN too. The white value comes from the largest finite luminance.
    add("NaN among good ones", { 1.0f, NaN, 4.0f, 2.0f }, 2, 18, false, keepWhite, 4.0f);
    add("+Inf among good ones", { 1.0f, Inf, 4.0f, 2.0f }, 2, 18, false, keepWhite, 4.0f);
    add("-Inf among good ones", { 1.0f, -Inf, 4.0f, 2.0f }, 2, 18, false, keepWhite, 4.0f);
    add("NaN and +Inf, burn-out", { 1.0f, NaN, Inf, 2.0f }, 2, 18, true, keepWhite, 2.0f);
    // A maximum below 0.005 shows as white 0.00: every positive L burns out.
    add("white 0, burn-out", { 0.001f, 0.0f, -0.5f, 0.004f }, 4, 18, true, keepWhite, 0.0f,
        { 1.0f, 0.0f, plainCurve(scaled(-0.5f, 0.18f, logAverage({ 0.001f, 0.0f, -0.5f, 0.004f }))), 1.0f });
}

void tst_ReinhardOutput::outputs()
{
    QFETCH(QVector<float>, luminances);
    QFETCH(int, width);
    QFETCH(int, slider);
    QFETCH(bool, burnOut);
    QFETCH(double, white);
    QFETCH(QVector<float>, expected);
    QFETCH(QVector<float>, closedForm);

    ReinhardPanel panel;
    QVERIFY(panel.op);
    panel.setImage(luminances, width);
    QVERIFY(panel.image);
    // This pointer is read again after later tone maps, so the test relies on the operator
    // refilling the same image instead of replacing it.
    const HdrImage* out = panel.op->getToneMappedImage();
    QVERIFY(out);
    QVERIFY(out != panel.image.get());

    // The controls are set only after setImage, which would otherwise reset them.
    panel.slider()->setValue(slider);
    // The box limits its value to the image's maximum luminance, so a row's white value has to lie
    // below that to arrive unchanged.
    if (white != keepWhite)
        panel.whiteBox()->setValue(white);
    if (burnOut)
        panel.burnOutBox()->setChecked(true); // re-reads the white value and tone maps
    else
        panel.toneMap();

    // This check is exact, while QCOMPARE on the closed forms below allows the small rounding
    // differences of hand-worked values.
    QVERIFY2(sameFloats(panel.output(), expected), describe(panel.output()) + "!= " + describe(expected));
    for (int i = 0; i < closedForm.size(); ++i)
        QCOMPARE(panel.output()[i], closedForm[i]);

    // Chromaticity copied, input untouched.
    QCOMPARE(out->size(), panel.image->size());
    QCOMPARE(out->colorSpace(), HdrImage::Yxy);
    for (int i = 0; i < out->size().height(); ++i)
        for (int j = 0; j < out->size().width(); ++j) {
            QCOMPARE((*out)[i][j][1], 0.3127f);
            QCOMPARE((*out)[i][j][2], 0.3290f);
        }
    QVERIFY(sameFloats(luminancesOf(*panel.image), luminances));
}

void tst_ReinhardOutput::whiteValueFollowsMaximumLuminance_data()
{
    QTest::addColumn<QVector<float>>("luminances");
    QTest::addColumn<double>("white");
    QTest::addColumn<double>("minimum");

    // The box shows two decimals, so 4.0001 becomes 4.00, both as value and as upper limit.
    QTest::newRow("rounded to two decimals") << QVector<float>{ 0.5f, 4.0001f } << 4.0 << 0.01;
    QTest::newRow("negative and non-finite ignored") << QVector<float>{ -7.0f, NaN, Inf, 2.5f } << 2.5 << 0.01;
    // 1e19f is not exactly 1e19. The gap is wide enough for QCOMPARE on doubles to notice, so the
    // expected value goes through float as well.
    QTest::newRow("capped at 1e19") << QVector<float>{ 1e20f, 1.0f } << double(1e19f) << 0.01;
    // 0.004 rounds to 0.00, below the usual minimum of 0.01. Setting a maximum under the minimum
    // makes a QDoubleSpinBox lower the minimum with it.
    QTest::newRow("below the minimum pulls it down") << QVector<float>{ 0.004f, 0.001f } << 0.0 << 0.0;
}

void tst_ReinhardOutput::whiteValueFollowsMaximumLuminance()
{
    QFETCH(QVector<float>, luminances);
    QFETCH(double, white);
    QFETCH(double, minimum);

    ReinhardPanel panel;
    panel.setImage(luminances, 2);
    QCOMPARE(panel.whiteBox()->maximum(), white);
    QCOMPARE(panel.whiteBox()->value(), white);
    QCOMPARE(panel.whiteBox()->minimum(), minimum);
}

void tst_ReinhardOutput::sameImageTwiceGivesFreshEqualOutput()
{
    ReinhardPanel panel;
    panel.setImage({ 0.5f, 1.0f, 4.0f, 8.0f }, 2);
    // This is the result setImage makes by itself, with key 0.18 and no burn-out.
    const QVector<float> first = panel.output();
    panel.slider()->setValue(70);
    panel.burnOutBox()->setChecked(true);
    panel.clearSpies();

    // Passing the very same object again must still reset the controls and compute anew, not be
    // taken for no change.
    panel.op->setImage(panel.image.get());
    QCOMPARE(panel.slider()->value(), 18);
    QVERIFY(!panel.burnOutBox()->isChecked());
    QVERIFY(sameFloats(panel.output(), first));
    // Unchecking burn-out during the reset tone maps once more.
    QCOMPARE(panel.updates.count(), 2);
}

void tst_ReinhardOutput::toneMapBeforeImageDoesNothing()
{
    ReinhardPanel panel;
    panel.toneMap();
    panel.okButton()->click();
    QCOMPARE(panel.messages.count(), 0);
    QCOMPARE(panel.updates.count(), 0);
    QVERIFY(!panel.op->getToneMappedImage());
}

void tst_ReinhardOutput::imageWithoutLuminanceIsRejected()
{
    ReinhardPanel panel;
    panel.setImage({ 0.5f, 1.0f, 4.0f, 8.0f }, 2);
    // A key other than the default shows whether the rejected call has reset the slider to 18.
    panel.slider()->setValue(40);
    const HdrImage* out = panel.op->getToneMappedImage();
    const QVector<float> before = panel.output();
    panel.clearSpies();

    std::unique_ptr<HdrImage> rgb = makeImage(1, 1, HdrImage::RGB, { 1.0f, 2.0f, 3.0f });
    QVERIFY(rgb && !rgb->hasY());
    try {
        panel.op->setImage(rgb.get());
        // QFAIL leaves the test function, so the checks after the catch block run only once the
        // exception has been caught.
        QFAIL("an RGB image was accepted");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(),
                 QStringLiteral("Image passed to Reinhard Global Operator does not contains Y data. "
                                "Cannot turn water into wine."));
    }
    // Rejection has to come before any change of state: the same output object, the same pixels,
    // the same controls and no signals.
    QCOMPARE(panel.op->getToneMappedImage(), out);
    QVERIFY(sameFloats(panel.output(), before));
    QCOMPARE(panel.slider()->value(), 40);
    QCOMPARE(panel.whiteBox()->value(), 8.0);
    QCOMPARE(panel.messages.count(), 0);
    QCOMPARE(panel.updates.count(), 0);

    // The earlier image is still the one tone mapped, with the new key.
    panel.toneMap();
    QVERIFY(sameFloats(panel.output(), expectedOutputs({ 0.5f, 1.0f, 4.0f, 8.0f }, 0.4f, false, 0.0f)));
    QCOMPARE(panel.messages.count(), 1);
}

void tst_ReinhardOutput::setImageWithoutPanel()
{
    ReinhardPanel panel(false);
    const QVector<float> lums{ 0.5f, 1.0f, 4.0f, 8.0f };
    // The test knows the operator only by its base type, so the slots are called by name through
    // the meta-object.
    QMetaObject::invokeMethod(panel.op.data(), "updateKeyValue", Q_ARG(int, 60));
    QMetaObject::invokeMethod(panel.op.data(), "updateBurnOut", Q_ARG(bool, true));
    QCOMPARE(panel.updates.count(), 0);

    panel.setImage(lums, 2);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.updates.count(), 1);
    // The key of 0.60 and the burn-out set beforehand are gone: setImage resets the operator's own
    // values even with no widgets to reset.
    QVERIFY(sameFloats(panel.output(), expectedOutputs(lums, 0.18f, false, 0.0f)));

    // Burn-out keeps the white value of construction, 1, with no box to read.
    QMetaObject::invokeMethod(panel.op.data(), "updateBurnOut", Q_ARG(bool, true));
    QCOMPARE(panel.updates.count(), 2);
    // With white 1 the curve reduces to L itself. The log-average here is about 2, so the pixel of
    // 8 gives about 0.18 * 8 / 2 = 0.72.
    QVERIFY(sameFloats(panel.output(), expectedOutputs(lums, 0.18f, true, 1.0f)));
}

void tst_ReinhardOutput::registryListsAndActivatesByName()
{
    const QStringList names =
        Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR));
    QVERIFY2(names.contains(reinhardName()), qPrintable(names.join(QLatin1Char(','))));

    ToneMappingOperatorPtr op = activateReinhard();
    QVERIFY(op);
    QCOMPARE(op->name(), reinhardName());
    QCOMPARE(op->metaObject()->className(), "ReinhardGlobalOperator");
    // A QObject parent would delete the operator along with its other children while op still
    // points to it.
    QVERIFY(!op->parent());
    QVERIFY(!op->getToneMappedImage());
}

void tst_ReinhardOutput::activationsAreIndependent()
{
    ReinhardPanel a;
    ReinhardPanel b;
    QVERIFY(a.op && b.op);
    QVERIFY(a.op != b.op);
    const QVector<float> lums{ 0.5f, 1.0f, 4.0f, 8.0f };
    a.setImage(lums, 2);
    b.setImage({ 3.0f, 3.0f }, 1);
    const QVector<float> bBefore = b.output();
    b.clearSpies();

    a.slider()->setValue(77);
    a.burnOutBox()->setChecked(true);
    QVERIFY(sameFloats(a.output(), expectedOutputs(lums, 0.77f, true, 8.0f)));
    QCOMPARE(b.slider()->value(), 18);
    QVERIFY(sameFloats(b.output(), bBefore));
    QCOMPARE(b.updates.count(), 0);

    // The slider shows only the widget's side. Tone mapping again proves that b's internal key and
    // burn-out were not touched by a either.
    b.toneMap();
    QVERIFY(sameFloats(b.output(), bBefore));
}

void tst_ReinhardOutput::rootObjectCasts()
{
    QPluginLoader loader(QStringLiteral(GM_OPERATORS_DIR "/libReinhardOperatorPlugin.so"));
    // Resolving all symbols at load time makes a missing one fail here with an error string, not
    // at a later call.
    loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    QObject* root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    QCOMPARE(root->metaObject()->className(), "ReinhardGlobalOperatorFactory");
    // Equal counts mean that the factory adds no signals, slots or invokable methods to those of
    // QObject.
    QCOMPARE(root->metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
    QVERIFY(!root->parent());

    ToneMappingOperatorFactory* factory = qobject_cast<ToneMappingOperatorFactory*>(root);
    QVERIFY(factory);
    // The interface may lie at another address than the QObject within the same object, so the
    // casts are compared with factory and not with root.
    QCOMPARE(root->qt_metacast("Glowmantle.ToneMappingOperatorFactory/1.0"), static_cast<void*>(factory));
    QCOMPARE(root->qt_metacast("ToneMappingOperatorFactory"), static_cast<void*>(factory));
    QVERIFY(!qobject_cast<ImageLoaderFactory*>(root));
    QVERIFY(!root->qt_metacast("Glowmantle.ImageLoaderFactory/1.1"));
    QCOMPARE(factory->operatorName(), reinhardName());

    ToneMappingOperatorPtr first = factory->createOperator();
    ToneMappingOperatorPtr second = factory->createOperator();
    QVERIFY(first && second && first != second);
    // The loader hands out one root object while the plug-in stays loaded; only the operators are
    // made anew.
    QCOMPARE(loader.instance(), root);
}

void tst_ReinhardOutput::metaObjectSlots()
{
    ToneMappingOperatorPtr op = activateReinhard();
    const QMetaObject* meta = op->metaObject();
    QCOMPARE(meta->superClass(), &ToneMappingOperator::staticMetaObject);
    // Inherited methods come first in the index, so counting from the offset leaves just those the
    // operator declares itself.
    const int offset = meta->methodOffset();
    QCOMPARE(meta->methodCount() - offset, 4);
    const char* signatures[] = { "updateKeyValue(int)", "updateBurnOut(bool)", "updateLumWhite()", "toneMap()" };
    // Methods are fetched by position, so reordering the slot declarations fails this test even if
    // the signatures stay the same.
    for (int i = 0; i < 4; ++i) {
        const QMetaMethod method = meta->method(offset + i);
        QCOMPARE(method.methodSignature(), QByteArray(signatures[i]));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
    }
    QCOMPARE(meta->method(offset).parameterNames(), QList<QByteArray>{ "value" });
    QCOMPARE(meta->method(offset + 1).parameterNames(), QList<QByteArray>{ "enabled" });
}

// The panels are widgets and need the application object that this macro creates before the tests
// run.
QTEST_MAIN(tst_ReinhardOutput)
#include "tst_ReinhardOutput.moc"
