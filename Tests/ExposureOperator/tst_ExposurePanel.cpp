// SPDX-License-Identifier: BSD-3-Clause
// The exposure operator's panel driven as a user drives it: one result for
// each completed change and none while the slider is held, the value shown,
// the automatic exposure button, the reset that setImage makes.
#include "ExposureFixture.h"

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

using namespace GMTest;

namespace {

// Luminances whose automatic exposure is +2.0 EV.
QVector<float> quarterKeyScene()
{
    // Six equal luminances, so their mean is that same value and the expected exposure can be
    // worked out by hand. 0.045 is half the 0.09 that setImageResetsThePanel expects at +1.0 EV,
    // so it needs one stop more, +2.0 EV; both scenes take off the same 0.0001.
    return QVector<float>(6, 0.045f - 0.0001f);
}
const int quarterKeyTenths = 20;

void wheelUp(QWidget* w)
{
    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user.
    QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the caller can check the slider and the
    // counts at once, and the event can live on the stack.
    QCoreApplication::sendEvent(w, &wheel);
}

}

enum class Change { KeyRight, KeyLeft, PageUp, End, Wheel, Drag, HostSetValue };
// Lets addColumn and QFETCH carry a Change; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Change)

class tst_ExposurePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerRawLoader();
        registerOperators();
        // A failure in initTestCase keeps QtTest from running the tests that follow, so they build
        // panels without checking for the operator themselves.
        QVERIFY(newExposure());
    }

    void panelAfterSetImage()
    {
        ExposurePanel p;
        // The other tests use these three controls without a null check; a renamed or missing one
        // shows here.
        QVERIFY(p.slider() && p.valueShown() && p.autoButton());
        QCOMPARE(p.slider()->minimum(), -100);
        QCOMPARE(p.slider()->maximum(), 100);
        p.setImage(makeExposureImage(quarterKeyScene(), 3));
        // setImage also takes the slider to the automatic exposure, and that move must not add a
        // second result to its own.
        QCOMPARE(p.updates.count(), 1);
        QCOMPARE(p.messages.count(), 1);
        QCOMPARE(p.slider()->value(), quarterKeyTenths);
        QCOMPARE(p.valueShown()->text(), QString("+2.0 EV"));
        QVERIFY(p.mismatch(quarterKeyTenths).isEmpty());
    }

    void completedChangeGivesOneResult_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("tenths");
        QTest::newRow("arrow right") << Change::KeyRight << quarterKeyTenths + 1;
        QTest::newRow("arrow left") << Change::KeyLeft << quarterKeyTenths - 1;
        QTest::newRow("page up") << Change::PageUp << quarterKeyTenths + 10;
        QTest::newRow("end") << Change::End << 100;
        // One notch moves a QSlider by QApplication::wheelScrollLines() single steps. With Qt's
        // default of 3 lines and a step of 1 that is 20 + 3 = 23.
        QTest::newRow("wheel") << Change::Wheel << quarterKeyTenths + 3;
        QTest::newRow("drag and release") << Change::Drag << -64;
        QTest::newRow("a host's setValue") << Change::HostSetValue << -7;
    }
    void completedChangeGivesOneResult()
    {
        QFETCH(Change, change);
        QFETCH(int, tenths);
        ExposurePanel p;
        p.setImage(makeExposureImage(quarterKeyScene(), 2));
        // Drops the result setImage made, so that the counts below belong to the change alone.
        p.clearSpies();
        QSlider* slider = p.slider();
        switch (change) {
        case Change::KeyRight:
            QTest::keyClick(slider, Qt::Key_Right);
            break;
        case Change::KeyLeft:
            QTest::keyClick(slider, Qt::Key_Left);
            break;
        case Change::PageUp:
            QTest::keyClick(slider, Qt::Key_PageUp);
            break;
        case Change::End:
            QTest::keyClick(slider, Qt::Key_End);
            break;
        case Change::Wheel:
            wheelUp(slider);
            break;
        case Change::Drag:
            slider->setSliderDown(true);
            // The handle passes through 1.0, -3.0 and 5.5 EV and stops at the row's own value,
            // -6.4 EV. The minus sign comes from the number; only the plus has to be put in front.
            for (int v : { 10, -30, 55, tenths }) {
                slider->setValue(v);
                // The value shown follows the handle; the image waits.
                QCOMPARE(p.valueShown()->text(), QString("%1 EV").arg(v / 10.0, 0, 'f', 1).prepend(v > 0 ? "+" : ""));
            }
            QCOMPARE(p.updates.count(), 0);
            // Letting go completes the change: the four moves together give the one result counted
            // after the switch.
            slider->setSliderDown(false);
            break;
        case Change::HostSetValue:
            // The slider is not held down here, so a single setValue is already a completed
            // change.
            slider->setValue(tenths);
            break;
        }
        QCOMPARE(slider->value(), tenths);
        QCOMPARE(p.updates.count(), 1);
        QCOMPARE(p.messages.count(), 1);
        QVERIFY2(p.mismatch(tenths).isEmpty(), p.mismatch(tenths).constData());
    }

    void valueShown_data()
    {
        QTest::addColumn<int>("tenths");
        QTest::addColumn<QString>("text");
        // Zero carries no sign, while positive values show a plus.
        QTest::newRow("zero") << 0 << "0.0 EV";
        QTest::newRow("a tenth") << 1 << "+0.1 EV";
        QTest::newRow("a tenth down") << -1 << "-0.1 EV";
        QTest::newRow("1.3 up") << 13 << "+1.3 EV";
        QTest::newRow("2.5 down") << -25 << "-2.5 EV";
        QTest::newRow("top") << 100 << "+10.0 EV";
        QTest::newRow("bottom") << -100 << "-10.0 EV";
    }
    void valueShown()
    {
        QFETCH(int, tenths);
        QFETCH(QString, text);
        ExposurePanel p;
        p.setImage(makeExposureImage(quarterKeyScene(), 2));
        // QSlider emits nothing when set to the value it already has; no row uses 20, where
        // setImage left it, so each one is a real move.
        p.slider()->setValue(tenths);
        QCOMPARE(p.valueShown()->text(), text);
    }

    void autoExposureButton_data()
    {
        QTest::addColumn<int>("movedTo");
        QTest::newRow("after moving the slider") << -50;
        // Here setValue changes nothing and the button leaves the slider at 20, so the result has
        // to come from the click and not from a change of value.
        QTest::newRow("at the automatic exposure already") << quarterKeyTenths;
    }
    void autoExposureButton()
    {
        QFETCH(int, movedTo);
        ExposurePanel p;
        p.setImage(makeExposureImage(quarterKeyScene(), 2));
        p.slider()->setValue(movedTo);
        p.clearSpies();
        QTest::mouseClick(p.autoButton(), Qt::LeftButton);
        QCOMPARE(p.updates.count(), 1);
        QCOMPARE(p.messages.count(), 1);
        QCOMPARE(p.slider()->value(), quarterKeyTenths);
        QCOMPARE(p.valueShown()->text(), QString("+2.0 EV"));
        QVERIFY(p.mismatch(quarterKeyTenths).isEmpty());
        // The slider is the user's again afterwards.
        QTest::keyClick(p.slider(), Qt::Key_Right);
        // The spies were not cleared after the click: one update is the button's, the other the
        // key's.
        QCOMPARE(p.updates.count(), 2);
        QVERIFY(p.mismatch(quarterKeyTenths + 1).isEmpty());
    }

    void setImageResetsThePanel()
    {
        ExposurePanel p;
        p.setImage(makeExposureImage(quarterKeyScene(), 2));
        // Page Down takes the slider from 20 to 10, which is also the next image's automatic
        // value. setImage must still give exactly one result, although the slider ends where it
        // stood.
        QTest::keyClick(p.slider(), Qt::Key_PageDown);
        p.clearSpies();
        // A stop darker than the key: +1.0 EV.
        p.setImage(makeExposureImage(QVector<float>(4, 0.09f - 0.0001f), 4));
        QCOMPARE(p.updates.count(), 1);
        QCOMPARE(p.messages.count(), 1);
        QCOMPARE(p.slider()->value(), 10);
        QCOMPARE(p.valueShown()->text(), QString("+1.0 EV"));
        QVERIFY(p.mismatch(10).isEmpty());
    }

    void panelBuiltBeforeAnImageDoesNothing()
    {
        ExposurePanel p;
        QTest::keyClick(p.slider(), Qt::Key_Right);
        QTest::mouseClick(p.autoButton(), Qt::LeftButton);
        QCOMPARE(p.updates.count(), 0);
        QVERIFY(!p.op->getToneMappedImage());
        p.setImage(makeExposureImage(quarterKeyScene(), 2));
        // Counted since the panel was built: the key and the click before the image are neither
        // carried out late nor kept in the slider's value.
        QCOMPARE(p.updates.count(), 1);
        QCOMPARE(p.slider()->value(), quarterKeyTenths);
    }
};

QTEST_MAIN(tst_ExposurePanel)

#include "tst_ExposurePanel.moc"
