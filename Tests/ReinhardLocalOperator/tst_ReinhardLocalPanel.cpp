// SPDX-License-Identifier: BSD-3-Clause
// The local operator's panel driven as a user drives it: one result for
// each completed change and none while a change is under way, the values
// shown, and the result each control gives.

#include "ReinhardLocalFixture.h"

#include <QApplication>
#include <QStyleOptionGroupBox>
#include <QWheelEvent>
#include <QtTest>

#include <random>

using namespace GMTest;

namespace {

// Each setImage and localReference call below gets width as the row length of a flat array of 40 x
// 30 = 1200 luminances. The window in scene() has to stay within both sizes.
const int width = 40, height = 30;

// Each row of userActions_data names one action. Its control must be of the kind the action casts
// to: Drag needs a slider, the typing actions a spin box, ClickTitle a group box and HostSet a
// double spin box.
enum class Action {
    Drag,
    KeyRight,
    KeyUp,
    KeyDown,
    KeyPageDown,
    WheelUp,
    TypeAndReturn,
    TypeAndLeave,
    ClickTitle,
    HostSet
};

// A gently textured wall with a bright window: pixels walk up to every
// scale, so that each control shows in the result.
QVector<float> scene()
{
    // Generator and distribution are made afresh with a fixed seed, so each call in one build
    // gives the same picture. Another standard library may draw other values, which is why the
    // tests compute what they expect from the picture itself.
    std::mt19937 random(17);
    // The median is 1, and about 95% of the draws lie between 0.55 and 1.8, far below the window's
    // 20.
    std::lognormal_distribution<float> values(0.0f, 0.3f);
    QVector<float> Ys;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Ys << (x >= 33 && x < 37 && y >= 3 && y < 7 ? 20.0f : values(random));
    return Ys;
}

// Sends one wheel event to the middle of the widget. sendEvent delivers it before returning, so
// the event can live on the stack and the caller can check the outcome at once. The delta is in
// eighths of a degree: 120 is one notch of a common mouse.
void wheel(QWidget* widget, int delta)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Where the check box sits depends on the style, so its rectangle is asked of the style and the
// click goes to its centre. The option is filled by hand because QGroupBox keeps its own
// initStyleOption protected.
void clickCheckBoxOf(QGroupBox* box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    // Both parts and the title are given, since a style may place the check box by the size of the
    // label.
    option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    option.text = box->title();
    option.lineWidth = 1;
    option.features = QStyleOptionFrame::None;
    const QRect rect = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Starts from the default parameters, so a row states only what its action changes. The argument
// is a plain function pointer: a lambda passed here can't capture anything.
LocalParameters changed(void (*change)(LocalParameters&))
{
    LocalParameters p;
    change(p);
    return p;
}

}

// Test columns are stored as QVariant, which needs these declarations for addColumn and QFETCH.
// The macro must stand outside any namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(GMTest::LocalParameters)

class tst_ReinhardLocalPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test function, so the loader is registered by the time a test
    // sets an image.
    void initTestCase() { registerRawLoader(); }

    void controlsAndDefaults();
    void userActions_data();
    void userActions();
    void typingAloneGivesNoResult();
    void setImageResetsThePanelWithOneResult();
};

void tst_ReinhardLocalPanel::controlsAndDefaults()
{
    LocalPanel panel;
    // QVERIFY leaves the test when it fails, so a missing control is reported here and not
    // dereferenced below.
    QVERIFY(panel.key() && panel.keyShown() && panel.phi() && panel.epsilon() && panel.scales() && panel.burnOut()
            && panel.white());
    // The slider counts hundredths: 18 is shown as 0.18, and the range 1 to 99 stands for 0.01 to
    // 0.99.
    QCOMPARE(panel.key()->minimum(), 1);
    QCOMPARE(panel.key()->maximum(), 99);
    QCOMPARE(panel.key()->value(), 18);
    QCOMPARE(panel.keyShown()->text(), QString("0.18"));
    QCOMPARE(panel.phi()->minimum(), 1.0);
    QCOMPARE(panel.phi()->maximum(), 20.0);
    QCOMPARE(panel.phi()->value(), 8.0);
    QCOMPARE(panel.epsilon()->minimum(), 0.01);
    QCOMPARE(panel.epsilon()->maximum(), 0.5);
    QCOMPARE(panel.epsilon()->value(), 0.05);
    QCOMPARE(panel.scales()->minimum(), 1);
    QCOMPARE(panel.scales()->maximum(), 12);
    QCOMPARE(panel.scales()->value(), 8);
    QVERIFY(panel.burnOut()->isCheckable());
    QVERIFY(!panel.burnOut()->isChecked());
    // Building the panel tone maps nothing.
    QCOMPARE(panel.updates.count(), 0);
    QCOMPARE(panel.messages.count(), 0);

    // The white value starts at the image's largest luminance, its maximum.
    const QVector<float> Ys = scene();
    panel.setImage(Ys, width);
    // The maximum is compared with the box's own value, because both have been through the same
    // rounding. The tolerance against the image, 0.005, is the most that rounding to two decimals
    // can move a number.
    const float largest = *std::max_element(Ys.begin(), Ys.end());
    QCOMPARE(panel.white()->maximum(), panel.white()->value());
    QVERIFY(std::fabs(panel.white()->value() - largest) <= 0.005);
}

// Each row starts from the defaults. The control column is an object name that userActions looks
// up, typed is empty unless the action enters a value, and expected is the state of the whole
// panel afterwards, not just of the control used.
void tst_ReinhardLocalPanel::userActions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<LocalParameters>("expected");

    QTest::newRow("key dragged and released")
        << "keyValueSlider" << Action::Drag << "" << changed([](LocalParameters& p) { p.key = 40; });
    QTest::newRow("key keyboard step") << "keyValueSlider" << Action::KeyRight << ""
                                       << changed([](LocalParameters& p) { p.key = 19; });
    // One notch moves a Qt slider by the application's wheelScrollLines single steps, three by
    // default: 18 + 3 = 21.
    QTest::newRow("key wheel") << "keyValueSlider" << Action::WheelUp << ""
                               << changed([](LocalParameters& p) { p.key = 21; });
    QTest::newRow("phi stepped up") << "phiSpinBox" << Action::KeyUp << ""
                                    << changed([](LocalParameters& p) { p.phi = 8.5; });
    QTest::newRow("phi stepped down") << "phiSpinBox" << Action::KeyDown << ""
                                      << changed([](LocalParameters& p) { p.phi = 7.5; });
    QTest::newRow("phi typed, Return") << "phiSpinBox" << Action::TypeAndReturn << "12.5"
                                       << changed([](LocalParameters& p) { p.phi = 12.5; });
    QTest::newRow("epsilon stepped up") << "epsilonSpinBox" << Action::KeyUp << ""
                                        << changed([](LocalParameters& p) { p.epsilon = 0.06; });
    QTest::newRow("epsilon typed, focus left")
        << "epsilonSpinBox" << Action::TypeAndLeave << "0.2" << changed([](LocalParameters& p) { p.epsilon = 0.2; });
    QTest::newRow("scales stepped down") << "scalesSpinBox" << Action::KeyDown << ""
                                         << changed([](LocalParameters& p) { p.scales = 7; });
    // Page Down takes ten steps in a Qt spin box: 8 - 10 would be -2, so the value stops at the
    // minimum, 1.
    QTest::newRow("scales paged down to one")
        << "scalesSpinBox" << Action::KeyPageDown << "" << changed([](LocalParameters& p) { p.scales = 1; });
    QTest::newRow("scales typed, Return")
        << "scalesSpinBox" << Action::TypeAndReturn << "3" << changed([](LocalParameters& p) { p.scales = 3; });
    QTest::newRow("burn-out switched on")
        << "burnOutGroupBox" << Action::ClickTitle << "" << changed([](LocalParameters& p) { p.burnOut = true; });
    // burnOut in the expected parameters also tells userActions to switch burn-out on beforehand,
    // as the white box takes typing only then.
    QTest::newRow("white typed, Return, burn-out on")
        << "whiteValueSpinBox" << Action::TypeAndReturn << "1.5" << changed([](LocalParameters& p) {
               p.burnOut = true;
               p.white = 1.5;
           });
    QTest::newRow("scales stepped up") << "scalesSpinBox" << Action::KeyUp << ""
                                       << changed([](LocalParameters& p) { p.scales = 9; });
    // The box is disabled while burn-out is off, but a host may set it.
    QTest::newRow("white set by a host, burn-out off")
        << "whiteValueSpinBox" << Action::HostSet << "2" << changed([](LocalParameters&) {});
}

// Performs the row's action on a fresh panel, then checks the number of results, the values shown
// and the output against a reference computed for the expected parameters.
void tst_ReinhardLocalPanel::userActions()
{
    QFETCH(QString, control);
    QFETCH(Action, action);
    QFETCH(QString, typed);
    QFETCH(LocalParameters, expected);

    LocalPanel panel;
    const QVector<float> Ys = scene();
    panel.setImage(Ys, width);
    panel.form.show();
    // Done before clearSpies, so that a result given by this switch isn't counted as the action's.
    if (control == "whiteValueSpinBox" && expected.burnOut)
        panel.burnOut()->setChecked(true);
    // The white value comes from the image, so a row can't know it. It is kept here for the rows
    // that leave it alone.
    const double white = panel.white()->value();
    QWidget* w = panel.child<QWidget>(qPrintable(control));
    QVERIFY(w);
    w->setFocus();
    panel.clearSpies();

    // A cast to the wrong kind gives null, so each case below uses only the pointer that fits its
    // control.
    auto* slider = qobject_cast<QSlider*>(w);
    auto* spinBox = qobject_cast<QAbstractSpinBox*>(w);
    switch (action) {
    // For 40 the handle goes to 49, 36 and 40. The final value is reached while the handle is
    // still held, so the release has to give the result although it changes no value.
    case Action::Drag:
        slider->setSliderDown(true);
        slider->setValue(expected.key + 9);
        slider->setValue(expected.key - 4);
        slider->setValue(expected.key);
        QCOMPARE(panel.updates.count(), 0); // not while the handle is held
        slider->setSliderDown(false);
        break;
    case Action::KeyRight:
        QTest::keyClick(w, Qt::Key_Right);
        break;
    case Action::KeyUp:
        QTest::keyClick(w, Qt::Key_Up);
        break;
    case Action::KeyDown:
        QTest::keyClick(w, Qt::Key_Down);
        break;
    case Action::KeyPageDown:
        QTest::keyClick(w, Qt::Key_PageDown);
        break;
    case Action::WheelUp:
        wheel(w, 120);
        break;
    case Action::TypeAndReturn:
    case Action::TypeAndLeave:
        // With everything selected, the typed text replaces the old value. "12.5" passes through
        // "1" and "12", valid numbers that mustn't give a result of their own.
        spinBox->selectAll();
        QTest::keyClicks(w, typed);
        QCOMPARE(panel.updates.count(), 0); // not while typing
        if (action == Action::TypeAndReturn) {
            QTest::keyClick(w, Qt::Key_Return);
        } else {
            // The event is sent straight to the box, so the row doesn't depend on another widget
            // taking the focus.
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(w, &out);
        }
        break;
    case Action::ClickTitle:
        clickCheckBoxOf(qobject_cast<QGroupBox*>(w));
        break;
    case Action::HostSet:
        // setValue works on a disabled box too, where key presses would be ignored.
        qobject_cast<QDoubleSpinBox*>(w)->setValue(typed.toDouble());
        break;
    }

    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.key()->value(), expected.key);
    QCOMPARE(panel.keyShown()->text(), QString::number(expected.key / 100.0, 'f', 2));
    QCOMPARE(panel.phi()->value(), expected.phi);
    QCOMPARE(panel.epsilon()->value(), expected.epsilon);
    QCOMPARE(panel.scales()->value(), expected.scales);
    QCOMPARE(panel.burnOut()->isChecked(), expected.burnOut);
    // White is expected to keep the image's value when another control was used, and to be the
    // row's 1.5 when typed. For the host's row it is read back from the panel, so that row is
    // about the counts and the output.
    if (control != "whiteValueSpinBox")
        expected.white = white;
    else if (!expected.burnOut)
        expected.white = panel.white()->value();
    QCOMPARE(panel.white()->value(), expected.white);
    const LocalReference want = localReference(Ys, width, expected);
    QCOMPARE(firstLocalMismatch(panel.output(), want), -1);
    // The output must also differ from that of the defaults, or a control without effect could go
    // unnoticed. The host's row is left out: with burn-out off, its expected output is that of the
    // defaults.
    if (control != "whiteValueSpinBox" || expected.burnOut)
        QVERIFY(firstLocalMismatch(panel.output(), localReference(Ys, width, LocalParameters())) >= 0);
}

void tst_ReinhardLocalPanel::typingAloneGivesNoResult()
{
    LocalPanel panel;
    panel.setImage(scene(), width);
    panel.form.show();
    panel.clearSpies();
    // The list's type is spelled out because integer and double spin boxes have different pointer
    // types, from which a braced list can't deduce a common one.
    for (QAbstractSpinBox* box :
         std::initializer_list<QAbstractSpinBox*>{ panel.phi(), panel.epsilon(), panel.scales(), panel.white() }) {
        box->setFocus();
        box->selectAll();
        // The text goes through "3", nothing and "4", so an empty box, which holds no valid
        // number, is among the states that must stay silent.
        QTest::keyClicks(box, "3");
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, "4");
    }
    QCOMPARE(panel.updates.count(), 0);
    QCOMPARE(panel.messages.count(), 0);
}

void tst_ReinhardLocalPanel::setImageResetsThePanelWithOneResult()
{
    LocalPanel panel;
    const QVector<float> Ys = scene();
    panel.setImage(Ys, width);
    const QVector<float> defaults = panel.output();
    // Every setting is moved off its starting value, so that each check below fails if its control
    // isn't reset.
    LocalParameters p;
    p.key = 70;
    p.phi = 3;
    p.epsilon = 0.3;
    p.scales = 2;
    p.burnOut = true;
    p.white = 0.5;
    panel.set(p);
    panel.clearSpies();

    // The operator gets the same image again, so the reset can't hang on the image being a
    // different one. Several controls change at once, yet a single result is wanted.
    panel.op->setImage(panel.image.get());
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.key()->value(), 18);
    QCOMPARE(panel.keyShown()->text(), QString("0.18"));
    QCOMPARE(panel.phi()->value(), 8.0);
    QCOMPARE(panel.epsilon()->value(), 0.05);
    QCOMPARE(panel.scales()->value(), 8);
    QVERIFY(!panel.burnOut()->isChecked());
    // An exact comparison: the same image and settings must give the same floats.
    QCOMPARE(panel.output(), defaults);
}

// Creates the QApplication that widgets need and runs the slots. The .moc is included below
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_ReinhardLocalPanel)
#include "tst_ReinhardLocalPanel.moc"
