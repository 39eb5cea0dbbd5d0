// SPDX-License-Identifier: BSD-3-Clause
// The template operator as a host meets it: loaded through the registry from
// the directory it was built into, given an image that the installed
// Glowmantle's loaders read, its panel operated as a user operates it.

#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoaderManager.h>
#include <ToneMappingOperatorManager.h>

#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

namespace {

// A new operator of the registry's, which then holds no reference to it.
ToneMappingOperatorPtr newOperator()
{
    ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
    registry->setActiveOperator(QStringLiteral("Template Gain"));
    // Taken while the operator is still the active one; the next call clears that choice, and op
    // alone then keeps the operator for the test.
    ToneMappingOperatorPtr op = registry->getActiveOperator();
    registry->setActiveOperator(QString());
    return op;
}

// An operator with its panel, given an image.
struct Operated
{
    explicit Operated(const HdrImage* image) : op(newOperator())
    {
        // The panel comes before the image, so that setImage finds a slider to reset and a label
        // to write the gain to.
        op->setupUi(&panel);
        slider = panel.findChild<QSlider*>("gainSlider");
        gainShown = panel.findChild<QLabel*>("gainValue");
        op->setImage(image);
    }

    // Declared before panel and so destroyed after it: the slider's connections lead to an
    // operator that still exists while the widgets go.
    const ToneMappingOperatorPtr op;
    QWidget panel;
    // Both pointers belong to panel's widget tree and stay null if the form has no child of that
    // name and type.
    QSlider* slider = nullptr;
    QLabel* gainShown = nullptr;
};

// Each Y of out is in's times gain; the chromaticity is in's.
void compareScaled(const HdrImage& in, const HdrImage* out, float gain)
{
    // A failed check returns from this helper only: the test is marked as failed, but its caller
    // goes on with the next statement.
    QVERIFY(out);
    QCOMPARE(out->size(), in.size());
    QCOMPARE(out->colorSpace(), HdrImage::Yxy);
    for (int row = 0; row < in.size().height(); ++row) {
        for (int col = 0; col < in.size().width(); ++col) {
            const Color& a = in[row][col];
            const Color& b = (*out)[row][col];
            // QCOMPARE allows floats a small relative difference. A black pixel has to match
            // exactly, which it does, as 0 times any finite gain is 0.
            QCOMPARE(b[0], a[0] * gain);
            QCOMPARE(b[1], a[1]);
            QCOMPARE(b[2], a[2]);
        }
    }
}

}

enum class Change { Drag, Key, Wheel };
// Lets a Change be stored in a test table's column and fetched again with QFETCH.
Q_DECLARE_METATYPE(Change)

class TemplateOperatorTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Loaded once in initTestCase and only read afterwards. Operators keep the bare pointer passed
    // to setImage, so this image has to outlive them; each test's operator is local and does not
    // survive the test.
    std::unique_ptr<HdrImage> image;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The loaders have to be registered before the HdrImage below is constructed from a file,
        // as they do the reading.
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GLOWMANTLE_LOADERS_DIR));
        const QStringList names =
            Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(TEMPLATE_OPERATOR_DIR));
        QCOMPARE(names, QStringList{ "Template Gain" });

        // Black, white, grey and colours, read by the 8-bit loader into Yxy.
        QImage png(4, 3, QImage::Format_RGB32);
        const QRgb colours[] = { qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(255, 0, 0),
                                 qRgb(0, 255, 0),   qRgb(0, 0, 255),     qRgb(200, 120, 40),  qRgb(10, 20, 30),
                                 qRgb(255, 255, 0), qRgb(1, 1, 1),       qRgb(90, 0, 180),    qRgb(60, 200, 90) };
        // Fills row by row: i = 6 gives column 6 % 4 = 2 and row 6 / 4 = 1, so the twelve colours
        // cover the 4 by 3 image exactly.
        for (int i = 0; i < 12; ++i)
            png.setPixel(i % 4, i / 4, colours[i]);
        const QString file = dir.filePath("colours.png");
        QVERIFY(png.save(file));
        image = std::make_unique<HdrImage>(file);
        QVERIFY(image->hasY());
    }

    void setImageGivesOneResult()
    {
        const ToneMappingOperatorPtr op = newOperator();
        QVERIFY(op);
        QCOMPARE(op->name(), QString("Template Gain"));
        // The output copy is made in setImage, so until then there is no result to return.
        QVERIFY(!op->getToneMappedImage());
        QWidget panel;
        op->setupUi(&panel);
        // Connected before setImage, because the signals are emitted during that call and a later
        // spy would miss them.
        QSignalSpy results(op.data(), &ToneMappingOperator::imageUpdated);
        QSignalSpy messages(op.data(), &ToneMappingOperator::message);
        op->setImage(image.get());
        QCOMPARE(results.count(), 1);
        QCOMPARE(messages.count(), 1);
        const QString message = messages.first().first().toString();
        // The first half is stored by setImage, the second is appended by toneMap with two leading
        // spaces. Only the digits vary from run to run.
        QVERIFY2(QRegularExpression("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$").match(message).hasMatch(),
                 qPrintable(message));
        compareScaled(*image, op->getToneMappedImage(), 1.0f);
    }

    void panelChangeGivesOneResult_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("slider dragged and released") << Change::Drag;
        QTest::newRow("keyboard step") << Change::Key;
        QTest::newRow("wheel step") << Change::Wheel;
    }
    void panelChangeGivesOneResult()
    {
        QFETCH(Change, change);
        Operated o(image.get());
        QSlider* slider = o.slider;
        QVERIFY(slider);
        // Connected after Operated has set the image, so that the result of that first run is not
        // counted.
        QSignalSpy results(o.op.data(), &ToneMappingOperator::imageUpdated);
        QSignalSpy messages(o.op.data(), &ToneMappingOperator::message);

        switch (change) {
        case Change::Drag:
            // While the slider counts as down, updateGain changes the gain and the label but does
            // not tone map. Setting it up again emits sliderReleased, which runs toneMap once with
            // the last value.
            slider->setSliderDown(true);
            slider->setValue(150);
            slider->setValue(250);
            QCOMPARE(results.count(), 0); // not while the handle is held
            slider->setSliderDown(false);
            break;
        case Change::Key:
            QTest::keyClick(slider, Qt::Key_Right);
            break;
        case Change::Wheel: {
            // An angle delta of 120 is one notch of an ordinary wheel. sendEvent delivers it
            // synchronously, so the result is already counted when the call returns.
            QWheelEvent wheel(QPointF(5, 5), slider->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(slider, &wheel);
            break;
        }
        }
        // Proves that the input moved the slider at all; at 100 the gain would still be 1.00 and
        // the comparison below would show nothing.
        QVERIFY(slider->value() > 100);
        QCOMPARE(results.count(), 1);
        QCOMPARE(messages.count(), 1);
        // The same arithmetic as in showGain, so both sides round alike: a value of 250 gives 2.5,
        // shown as "2.50".
        const float gain = float(slider->value()) / 100.0f;
        QCOMPARE(o.gainShown->text(), QString::number(double(gain), 'f', 2));
        compareScaled(*image, o.op->getToneMappedImage(), gain);
    }

    void setImageResetsThePanel()
    {
        Operated o(image.get());
        // One page step takes the slider from 100 to 110, so the reset below has a real change to
        // undo.
        QTest::keyClick(o.slider, Qt::Key_PageUp);
        QCOMPARE(o.slider->value(), 110);
        QSignalSpy results(o.op.data(), &ToneMappingOperator::imageUpdated);
        o.op->setImage(image.get());
        // Going from 110 back to 100 would emit valueChanged and tone map a second time, had
        // setImage not blocked the slider's signals during the reset.
        QCOMPARE(results.count(), 1);
        QCOMPARE(o.slider->value(), 100);
        // With the signals blocked, the label is updated by setImage's direct call of showGain.
        QCOMPARE(o.gainShown->text(), QString("1.00"));
        compareScaled(*image, o.op->getToneMappedImage(), 1.0f);
    }

    void worksWithoutAPanel()
    {
        // setupUi is not called, so the form's pointers are null; setImage and showGain test them
        // before use.
        const ToneMappingOperatorPtr op = newOperator();
        QSignalSpy results(op.data(), &ToneMappingOperator::imageUpdated);
        op->setImage(image.get());
        QCOMPARE(results.count(), 1);
        compareScaled(*image, op->getToneMappedImage(), 1.0f);
    }

    void refusesAnImageWithoutLuminance_data()
    {
        QTest::addColumn<bool>("rgb");
        QTest::newRow("no colour space") << false;
        QTest::newRow("RGB") << true;
    }
    void refusesAnImageWithoutLuminance()
    {
        QFETCH(bool, rgb);
        static const float identity[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
        // Two ways to lack luminance: an image converted to RGB, whatever the matrix, and a
        // default-constructed one.
        const std::unique_ptr<HdrImage> refused(rgb ? image->toRgb(identity) : new HdrImage);
        QVERIFY(!refused->hasY());

        Operated o(image.get());
        // Moves the gain to 1.10, so that an unwanted reset to 1.00 would be noticed.
        QTest::keyClick(o.slider, Qt::Key_PageUp);
        // Stays valid across the refused call, because setImage tests hasY() and throws before it
        // releases the old output.
        const HdrImage* before = o.op->getToneMappedImage();
        QSignalSpy results(o.op.data(), &ToneMappingOperator::imageUpdated);
        QString why;
        try {
            o.op->setImage(refused.get());
        } catch (const Exception& e) {
            why = e.qWhat();
        }
        // If nothing is thrown, why is still empty and this comparison fails.
        QCOMPARE(why, QString("Template Gain cannot tone map this image: it has no luminance (Y)."));
        // Nothing changed: no signal, the same result, the panel as it was.
        QCOMPARE(results.count(), 0);
        QCOMPARE(o.op->getToneMappedImage(), before);
        QCOMPARE(o.slider->value(), 110);
        compareScaled(*image, before, 110 / 100.0f);
    }
};

// Supplies main() with the QApplication that the panels' widgets need, and runs initTestCase
// before the other slots.
QTEST_MAIN(TemplateOperatorTest)

#include "tst_TemplateOperator.moc"
