// SPDX-License-Identifier: BSD-3-Clause
// The operator's panel driven as a user drives it: one result for each
// completed change, the values shown, and each control's effect on the
// result.

#include "DragoFixture.h"

#include <QApplication>
#include <QWheelEvent>
#include <QtTest>

using namespace GMTest;

namespace {

// The ways a slider can change. HostSetValue is a plain setValue call with no input event behind
// it.
enum class Action { Drag, KeyRight, KeyPageDown, KeyHome, KeyEnd, WheelUp, WheelDown, HostSetValue };

// The maximum is last, at index 5, so the loops that check the darker pixels run over indices 0 to
// 4.
const QVector<float> scene{ 0.5f, 1.0f, 4.0f, 8.0f, 0.02f, 120.0f };

// Turns the wheel over the middle of the widget; a delta of 120 is one notch of an ordinary wheel.
// The event is delivered before the function returns, so its effect can be checked at once.
void wheel(QWidget* widget, int delta)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}

// Lets the enum be stored in a QVariant, which the test table needs for its Action column.
Q_DECLARE_METATYPE(Action)

class tst_DragoPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { registerRawLoader(); }

    void controlsAndDefaults();
    void userActions_data();
    void userActions();
    void eachControlChangesTheResult();
    void setImageResetsThePanelWithOneResult();
};

void tst_DragoPanel::controlsAndDefaults()
{
    DragoPanel panel;
    // Checked first, because the lines below use the four pointers directly.
    QVERIFY(panel.bias() && panel.exposure() && panel.biasShown() && panel.exposureShown());
    // Slider positions are whole numbers: 50 to 100 stands for a bias of 0.50 to 1.00, and -50 to
    // 50 for an exposure of -5.0 to 5.0.
    QCOMPARE(panel.bias()->minimum(), 50);
    QCOMPARE(panel.bias()->maximum(), 100);
    QCOMPARE(panel.bias()->value(), 85);
    QCOMPARE(panel.exposure()->minimum(), -50);
    QCOMPARE(panel.exposure()->maximum(), 50);
    QCOMPARE(panel.exposure()->value(), 0);
    QCOMPARE(panel.biasShown()->text(), QString("0.85"));
    QCOMPARE(panel.exposureShown()->text(), QString("0.0"));
    // Building the panel tone maps nothing.
    QCOMPARE(panel.updates.count(), 0);
    QCOMPARE(panel.messages.count(), 0);
}

void tst_DragoPanel::userActions_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<Action>("action");
    // The position expected at the end; for Drag and HostSetValue it is also the position to set.
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("bias dragged and released") << "biasSlider" << Action::Drag << 60 << "0.60";
    QTest::newRow("bias keyboard step") << "biasSlider" << Action::KeyRight << 86 << "0.86";
    // Page Down lowers the value by one page step: 85 - 5 = 80 for bias and 0 - 10 = -10 for
    // exposure.
    QTest::newRow("bias page step") << "biasSlider" << Action::KeyPageDown << 80 << "0.80";
    QTest::newRow("bias Home") << "biasSlider" << Action::KeyHome << 50 << "0.50";
    QTest::newRow("bias End") << "biasSlider" << Action::KeyEnd << 100 << "1.00";
    // One notch moves three single steps, from 85 to 88, which relies on Qt's default of three
    // scroll lines.
    QTest::newRow("bias wheel up") << "biasSlider" << Action::WheelUp << 88 << "0.88";
    QTest::newRow("bias wheel down") << "biasSlider" << Action::WheelDown << 82 << "0.82";
    QTest::newRow("bias set by a host") << "biasSlider" << Action::HostSetValue << 70 << "0.70";
    QTest::newRow("exposure dragged and released") << "exposureSlider" << Action::Drag << -25 << "-2.5";
    QTest::newRow("exposure keyboard step") << "exposureSlider" << Action::KeyRight << 1 << "0.1";
    QTest::newRow("exposure page step") << "exposureSlider" << Action::KeyPageDown << -10 << "-1.0";
    QTest::newRow("exposure Home") << "exposureSlider" << Action::KeyHome << -50 << "-5.0";
    QTest::newRow("exposure End") << "exposureSlider" << Action::KeyEnd << 50 << "5.0";
    QTest::newRow("exposure wheel up") << "exposureSlider" << Action::WheelUp << 3 << "0.3";
    QTest::newRow("exposure wheel down") << "exposureSlider" << Action::WheelDown << -3 << "-0.3";
    QTest::newRow("exposure set by a host") << "exposureSlider" << Action::HostSetValue << 42 << "4.2";
}

void tst_DragoPanel::userActions()
{
    QFETCH(QString, slider);
    QFETCH(Action, action);
    QFETCH(int, value);
    QFETCH(QString, shown);

    DragoPanel panel;
    panel.setImage(scene, 3);
    panel.form.show();
    QSlider* s = panel.child<QSlider>(qPrintable(slider));
    QVERIFY(s);
    s->setFocus();
    // Forgets the result and message that setImage gave, so the counts below belong to the action
    // alone.
    panel.clearSpies();

    switch (action) {
    case Action::Drag:
        // The handle passes through value + 7 and value - 3 before it settles, for example 67, 57
        // and 60. None of these may start a tone mapping.
        s->setSliderDown(true);
        s->setValue(value + 7);
        s->setValue(value - 3);
        s->setValue(value);
        QCOMPARE(panel.updates.count(), 0); // not while the handle is held
        // Releasing the handle completes the change and brings the one result counted after the
        // switch.
        s->setSliderDown(false);
        break;
    case Action::KeyRight:
        QTest::keyClick(s, Qt::Key_Right);
        break;
    case Action::KeyPageDown:
        QTest::keyClick(s, Qt::Key_PageDown);
        break;
    case Action::KeyHome:
        QTest::keyClick(s, Qt::Key_Home);
        break;
    case Action::KeyEnd:
        QTest::keyClick(s, Qt::Key_End);
        break;
    case Action::WheelUp:
        wheel(s, 120);
        break;
    case Action::WheelDown:
        wheel(s, -120);
        break;
    case Action::HostSetValue:
        s->setValue(value);
        break;
    }

    QCOMPARE(s->value(), value);
    // Exactly one for each kind of action: none would leave the picture stale, and two would mean
    // the same work done twice.
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    const bool isBias = slider == "biasSlider";
    QCOMPARE((isBias ? panel.biasShown() : panel.exposureShown())->text(), shown);
    // Only one slider was moved, so the other parameter is expected at its default, 0.85 or 0.0.
    const QVector<double> want = dragoReference(scene, isBias ? value / 100.0 : 0.85, isBias ? 0.0 : value / 10.0);
    QCOMPARE(firstMismatch(panel.output(), want), -1);
}

void tst_DragoPanel::eachControlChangesTheResult()
{
    DragoPanel panel;
    panel.setImage(scene, 3);
    const QVector<float> defaults = panel.output();

    // A lower bias lifts everything below the maximum, a higher one lowers
    // it; the maximum maps to 1 at any bias.
    panel.bias()->setValue(50);
    const QVector<float> lowBias = panel.output();
    panel.bias()->setValue(100);
    const QVector<float> highBias = panel.output();
    for (int i = 0; i < 5; ++i) {
        QVERIFY2(lowBias[i] > defaults[i], qPrintable(QString::number(i)));
        QVERIFY2(highBias[i] < defaults[i], qPrintable(QString::number(i)));
    }
    QVERIFY(std::fabs(lowBias[5] - 1.0f) < 1e-6f && std::fabs(highBias[5] - 1.0f) < 1e-6f);
    panel.bias()->setValue(85);
    // Exact equality: the result depends on the current settings only, not on the positions the
    // slider went through.
    QCOMPARE(panel.output(), defaults);

    // More exposure brightens everything but the maximum.
    panel.exposure()->setValue(30);
    const QVector<float> brighter = panel.output();
    for (int i = 0; i < 5; ++i)
        QVERIFY2(brighter[i] > defaults[i], qPrintable(QString::number(i)));
    QVERIFY(std::fabs(brighter[5] - 1.0f) < 1e-6f);
    panel.exposure()->setValue(-30);
    for (int i = 0; i < 5; ++i)
        QVERIFY(panel.output()[i] < defaults[i]);
}

// The image is set again with both sliders away from their defaults, so putting them back could
// start extra tone mappings. One result and one message must still be all that comes out.
void tst_DragoPanel::setImageResetsThePanelWithOneResult()
{
    DragoPanel panel;
    panel.setImage(scene, 3);
    const QVector<float> defaults = panel.output();
    panel.bias()->setValue(55);
    panel.exposure()->setValue(-45);
    panel.clearSpies();

    panel.op->setImage(panel.image.get());
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.bias()->value(), 85);
    QCOMPARE(panel.exposure()->value(), 0);
    // The labels have to follow the sliders even when setImage moves them rather than the user.
    QCOMPARE(panel.biasShown()->text(), QString("0.85"));
    QCOMPARE(panel.exposureShown()->text(), QString("0.0"));
    // Equal to the first output, so the reset reached the parameters used for the result and not
    // just the sliders.
    QCOMPARE(panel.output(), defaults);
}

QTEST_MAIN(tst_DragoPanel)
#include "tst_DragoPanel.moc"
