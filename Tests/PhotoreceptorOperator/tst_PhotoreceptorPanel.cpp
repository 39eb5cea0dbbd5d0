// SPDX-License-Identifier: BSD-3-Clause
// The panel driven as a user drives it: each completed change on a control
// gives exactly one result, with that control's effect, and none while a
// slider is held.

#include "PhotoreceptorFixture.h"

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

#include <cstring>

using namespace GMTest;

namespace {

// How a test moves a slider: Drag holds the handle over two values and lets go, Key and Wheel take
// one step each.
enum class Change { Drag, Key, Wheel };

// Qt counts wheel turns in eighths of a degree, so a delta of 120 is one notch of a common mouse.
// sendEvent delivers the event before it returns, so callers can check its effect at once.
void wheel(QWidget* w, int delta)
{
    QWheelEvent event(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// Copies the pixels, three floats each and row after row, so that a result can still be compared
// after the operator has made another.
QVector<float> floatsOf(const HdrImage& image)
{
    const float* p = reinterpret_cast<const float*>(image[0]);
    return QVector<float>(p, p + 3 * image.size().width() * image.size().height());
}

}

Q_DECLARE_METATYPE(Change)

class tst_PhotoreceptorPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<HdrImage> image;

private slots:
    void initTestCase()
    {
        registerRawLoader();
        registerOperators();
        // One image serves every test. The operators are given a bare pointer to it, and this
        // member outlives them all.
        image = yxyImage(scene(), 4);
        QVERIFY(image);
    }

    void panelStartsAtTheDefaults()
    {
        Photoreceptor o;
        // Sliders hold whole numbers: -80 to 80 stands for an intensity of -8.0 to 8.0, and 30 to
        // 100 for a contrast of 0.30 to 1.00. The ranges are there before any image is set.
        QCOMPARE(o.intensity()->minimum(), -80);
        QCOMPARE(o.intensity()->maximum(), 80);
        QCOMPARE(o.contrast()->minimum(), 30);
        QCOMPARE(o.contrast()->maximum(), 100);
        QCOMPARE(o.chromatic()->minimum(), 0);
        QCOMPARE(o.chromatic()->maximum(), 100);
        QCOMPARE(o.light()->minimum(), 0);
        QCOMPARE(o.light()->maximum(), 100);
        o.op->setImage(image.get());
        QCOMPARE(o.intensity()->value(), 0);
        QCOMPARE(o.contrast()->value(), 30);
        QVERIFY(o.automatic()->isChecked());
        QVERIFY(!o.contrast()->isEnabled());
        QCOMPARE(o.chromatic()->value(), 0);
        QCOMPARE(o.light()->value(), 100);
    }

    void sliderChangeGivesOneResult_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("label");
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("step"); // the direction a key or wheel step takes from the default
        QTest::addColumn<int>("dragTo");
        QTest::addColumn<double>("scale"); // slider units per parameter unit
        // The light slider starts at its maximum of 100, where a step up would change nothing, so
        // its step is -1. The other three start below their maximum and step up.
        const struct
        {
            const char* slider;
            const char* label;
            int step;
            int dragTo;
            double scale;
        } sliders[] = { { "intensitySlider", "intensityValue", 1, -57, 10.0 },
                        { "contrastSlider", "contrastValue", 1, 85, 100.0 },
                        { "chromaticSlider", "chromaticValue", 1, 64, 100.0 },
                        { "lightSlider", "lightValue", -1, 12, 100.0 } };
        for (const auto& s : sliders) {
            const QByteArray name(s.slider);
            QTest::newRow(name + ", dragged and released")
                << s.slider << s.label << Change::Drag << s.step << s.dragTo << s.scale;
            // dragTo is 0 in the key and wheel rows, which never read it.
            QTest::newRow(name + ", keyboard step") << s.slider << s.label << Change::Key << s.step << 0 << s.scale;
            QTest::newRow(name + ", wheel step") << s.slider << s.label << Change::Wheel << s.step << 0 << s.scale;
        }
    }
    void sliderChangeGivesOneResult()
    {
        QFETCH(QString, slider);
        QFETCH(QString, label);
        QFETCH(Change, change);
        QFETCH(int, step);
        QFETCH(int, dragTo);
        QFETCH(double, scale);

        Photoreceptor o;
        o.op->setImage(image.get());
        const QVector<float> defaultResult = floatsOf(*o.op->getToneMappedImage());
        QSlider* s = o.child<QSlider>(qPrintable(slider));
        QVERIFY(s);
        // The contrast slider is disabled while the contrast is automatic. The click gives a
        // result of its own, which clearSpies removes from the count before the change under test.
        if (slider == "contrastSlider") {
            o.automatic()->click();
            QVERIFY(s->isEnabled());
        }
        const int start = s->value();
        o.clearSpies();

        switch (change) {
        case Change::Drag:
            // Two values are set while the handle is down, -54 and then -57 for intensity, so an
            // operator that gave a result for each value would show in the count.
            s->setSliderDown(true);
            s->setValue(dragTo + 3);
            s->setValue(dragTo);
            QCOMPARE(o.updates.count(), 0); // not while the handle is held
            // For intensity, -57 / 10 gives -5.7 with one decimal; for contrast, 85 / 100 gives
            // 0.85 with two.
            QCOMPARE(o.shown(qPrintable(label)),
                     QString::number(dragTo / scale, 'f', scale == 10.0 ? 1 : 2)); // the value follows the drag
            s->setSliderDown(false);
            break;
        case Change::Key:
            QTest::keyClick(s, step > 0 ? Qt::Key_Right : Qt::Key_Left);
            break;
        case Change::Wheel:
            wheel(s, 120 * step);
            break;
        }
        QVERIFY(s->value() != start);
        QCOMPARE(o.updates.count(), 1);
        QCOMPARE(o.messages.count(), 1);
        QCOMPARE(o.shown(qPrintable(label)), QString::number(s->value() / scale, 'f', scale == 10.0 ? 1 : 2));

        Parameters p;
        // Only the contrast rows turned automatic contrast off. The other values are read back
        // from the panel, since the size of a key or wheel step is left to the slider.
        p.automatic = slider != "contrastSlider";
        p.intensity = o.intensity()->value();
        p.contrast = o.contrast()->value();
        p.chromatic = o.chromatic()->value();
        p.light = o.light()->value();
        const HdrImage& out = *o.op->getToneMappedImage();
        const QString fault = compareResult(*image, out, expectedResult(*image, p));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(floatsOf(out) != defaultResult); // the control has an effect
    }

    // The automatic contrast: on by default, the slider disabled and the
    // label showing the image's own m; off, the slider's m is used.
    void automaticContrastToggles()
    {
        Photoreceptor o;
        o.op->setImage(image.get());
        const double automatic = expectedResult(*image, {}).contrast;
        QVERIFY(automatic > 0.35); // distinct from the slider's default
        QCOMPARE(o.shown("contrastValue"), QString::number(automatic, 'f', 2));
        const QVector<float> automaticResult = floatsOf(*o.op->getToneMappedImage());
        o.clearSpies();

        // Disabled: neither keys nor the wheel move it.
        QTest::keyClick(o.contrast(), Qt::Key_Right);
        wheel(o.contrast(), 120);
        QCOMPARE(o.contrast()->value(), 30);
        QCOMPARE(o.updates.count(), 0);

        o.automatic()->click();
        QCOMPARE(o.updates.count(), 1);
        QVERIFY(o.contrast()->isEnabled());
        // The slider never moved from 30, so its own m is 0.30; manual keeps the default contrast
        // of Parameters, which must be the same 30.
        QCOMPARE(o.shown("contrastValue"), QString("0.30"));
        Parameters manual;
        manual.automatic = false;
        QString fault = compareResult(*image, *o.op->getToneMappedImage(), expectedResult(*image, manual));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        QTest::keyClick(o.automatic(), Qt::Key_Space);
        // The spies were not cleared after the click, so this is the second result.
        QCOMPARE(o.updates.count(), 2);
        QVERIFY(o.automatic()->isChecked());
        QVERIFY(!o.contrast()->isEnabled());
        QCOMPARE(o.shown("contrastValue"), QString::number(automatic, 'f', 2));
        // Exact equality: going back to automatic must leave no trace of the manual contrast.
        QVERIFY(floatsOf(*o.op->getToneMappedImage()) == automaticResult);
    }

    // A value set on a slider that is already there is no change.
    void sameValueGivesNoResult()
    {
        Photoreceptor o;
        o.op->setImage(image.get());
        o.clearSpies();
        // A QSlider sends no valueChanged for a value it already has, so the operator hears
        // nothing.
        o.intensity()->setValue(0);
        QTest::keyClick(o.light(), Qt::Key_Right); // already at its maximum
        QCOMPARE(o.updates.count(), 0);
    }
};

QTEST_MAIN(tst_PhotoreceptorPanel)

#include "tst_PhotoreceptorPanel.moc"
