// SPDX-License-Identifier: BSD-3-Clause
// The operator's control panel: its structure, and what a user's actions on
// it do to the parameters, the tone maps and the signals.

#include "ReinhardFixture.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

using namespace GMTest;

namespace {

// Each value picks one case in the switch of userActions(). The table stores it in an int column
// and the switch casts it back with Action(action), so a new action needs both a row and a case.
enum Action {
    KeyRight,
    KeyPageDown,
    KeyHome,
    KeyEnd,
    WheelUp,
    WheelDown,
    PressRelease,
    Drag,
    HostSetValue,
    KeyBoxTypeReturn,
    KeyBoxTypeOnly,
    KeyBoxTypeLeave,
    KeyBoxArrowUp,
    KeyBoxWheelDown,
    KeyBoxSameValue,
    ClickBurnOut,
    TypeWhiteReturn,
    TypeWhiteThenOk,
    TypeWhiteReturnThenOk,
    OkWithoutEditing,
};

// Four luminances of which 8 is the largest. The rows that never set a white value expect the tone
// map to use that maximum.
const QVector<float> scene{ 0.5f, 1.0f, 4.0f, 8.0f };
// Must stay equal to the largest entry of scene, or the rows that expect an untouched white value
// fail.
const float sceneWhite = 8.0f;

// Returns the middle of the slider's handle in the slider's own coordinates. The style option is
// filled by hand because QSlider keeps its initStyleOption() protected. The point holds for the
// current position only, so callers ask again once the slider has moved.
QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_All;
    opt.orientation = slider->orientation();
    opt.maximum = slider->maximum();
    opt.minimum = slider->minimum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    // This is Qt's rule for a horizontal slider, where a right-to-left layout flips the direction
    // once more. The panel's slider is horizontal, as settings() checks; with the wrong value the
    // point would land on the mirrored side of the groove.
    opt.upsideDown = slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft);
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

// A click toggles a checkable group box only on its check box or its title, so a click at the
// centre of the widget would do nothing. The title, alignment and subcontrols are passed on
// because the style places the check box from them.
QPoint checkBoxCentre(QGroupBox* box)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = Qt::Alignment(box->alignment());
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel;
    // initFrom() copies the general widget state but not whether the box is checked, so that is
    // added here.
    opt.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxCheckBox, box).center();
}

// Sends one wheel event to the middle of the widget and returns once it has been handled. A delta
// of 120 is one notch of a common mouse wheel; a positive one turns away from the user and raises
// the value.
void wheel(QWidget* widget, int delta)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    // The pixel delta stays null and the turn is given as an angle delta, as a notched wheel
    // reports it.
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Replaces the text of a spin box, the key box as well as the white value box, and leaves the edit
// open. The caller decides how it ends: by Return, by moving the focus or not at all.
void typeWhite(QDoubleSpinBox* box, const QString& text)
{
    // The box must own the focus, since some callers end the edit by taking the focus away.
    box->setFocus();
    // With the old text selected, the first typed character replaces it instead of being inserted
    // into it.
    box->selectAll();
    QTest::keyClicks(box, text);
}

}

// Each test builds its own ReinhardPanel, so no state carries over between tests. The first three
// look at the form as it is built; the others act on the controls and then read the recorded
// messages and updates, and mostly also the controls and the output.
class tst_ReinhardPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void structure_data();
    void structure();
    void settings();
    void buildingPanelEmitsNothing();

    void userActions_data();
    void userActions();
    void setImageWithBurnOutOnEmitsTwice();
    void controlsBeforeImage();
    void messageFormat();
};

// Qt Test finds this slot by its name and runs it once, before the first test, so the
// registrations are in place when the first panel is built.
void tst_ReinhardPanel::initTestCase()
{
    registerRawLoader();
    registerOperators();
}

// One row for each named object of the form. The text column matters for labels, the group box and
// the button; for layouts, the slider and the spin boxes it is empty and structure() does not
// compare it.
void tst_ReinhardPanel::structure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("text");

    QTest::newRow("verticalLayout") << "verticalLayout"
                                    << "QVBoxLayout"
                                    << "ReinhardGlobalOperator"
                                    << "";
    // A nested layout has the outer layout as its parent, whereas a widget placed in a layout is
    // still a child of the form or of the group box. That is why this parent is verticalLayout
    // while the slider's is the form.
    QTest::newRow("gridLayout") << "gridLayout"
                                << "QGridLayout"
                                << "verticalLayout"
                                << "";
    QTest::newRow("keyValueSlider") << "keyValueSlider"
                                    << "QSlider"
                                    << "ReinhardGlobalOperator"
                                    << "";
    QTest::newRow("keyValueLabel") << "keyValueLabel"
                                   << "QLabel"
                                   << "ReinhardGlobalOperator"
                                   << "Key Value:";
    // The display starts in step with the slider's initial 18, shown as 18 / 100 with two
    // decimals.
    QTest::newRow("keyValue") << "keyValue"
                              << "QLabel"
                              << "ReinhardGlobalOperator"
                              << "0.18";
    QTest::newRow("keyValueSpinBox") << "keyValueSpinBox"
                                     << "QDoubleSpinBox"
                                     << "ReinhardGlobalOperator"
                                     << "";
    QTest::newRow("burnOutGroupBox") << "burnOutGroupBox"
                                     << "QGroupBox"
                                     << "ReinhardGlobalOperator"
                                     << "Burn Out";
    QTest::newRow("gridLayout_2") << "gridLayout_2"
                                  << "QGridLayout"
                                  << "burnOutGroupBox"
                                  << "";
    QTest::newRow("whiteValueLabel") << "whiteValueLabel"
                                     << "QLabel"
                                     << "burnOutGroupBox"
                                     << "White Value:";
    QTest::newRow("whiteValueSpinBox") << "whiteValueSpinBox"
                                       << "QDoubleSpinBox"
                                       << "burnOutGroupBox"
                                       << "";
    QTest::newRow("whiteValueOkButton") << "whiteValueOkButton"
                                        << "QPushButton"
                                        << "burnOutGroupBox"
                                        << "OK";
}

// Looks an object up by name and compares its class, its parent and, where it has one, its visible
// text with the row.
void tst_ReinhardPanel::structure()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QString, text);

    ReinhardPanel panel;
    // The search covers the whole tree below the form. Asking for exactly one hit also proves that
    // the name is not used twice, which findChild() would hide.
    const QList<QObject*> found = panel.form.findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    QObject* object = found.first();
    // The meta object names the object's actual class, so a subclass with its own Q_OBJECT would
    // not pass for the plain Qt class.
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QCOMPARE(object->parent()->objectName(), parentName);
    // Exactly one branch can match a class that shows text; any other class falls through without
    // a check.
    if (auto* label = qobject_cast<QLabel*>(object))
        QCOMPARE(label->text(), text);
    else if (auto* box = qobject_cast<QGroupBox*>(object))
        QCOMPARE(box->title(), text);
    else if (auto* button = qobject_cast<QPushButton*>(object))
        QCOMPARE(button->text(), text);
}

// Checks the values the form is built with, before any image is set: order of children, places in
// the layouts, ranges and defaults.
void tst_ReinhardPanel::settings()
{
    ReinhardPanel panel;
    QWidget& form = panel.form;
    QCOMPARE(form.objectName(), QStringLiteral("ReinhardGlobalOperator"));
    QCOMPARE(form.size(), QSize(521, 455));
    QCOMPARE(form.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(form.windowTitle(), QStringLiteral("ReinhardGlobalOperator"));

    // Creation order of the form's own children.
    QStringList order;
    // children() gives direct children only, so gridLayout is absent here: its parent is
    // verticalLayout. The order also counts for the user, as Qt's default tab order follows the
    // order of creation.
    for (QObject* child : form.children())
        order << child->objectName();
    QCOMPARE(order,
             QStringList({ "verticalLayout", "keyValueSlider", "keyValueLabel", "keyValue", "keyValueSpinBox",
                           "burnOutGroupBox" }));
    QStringList boxOrder;
    for (QObject* child : panel.burnOutBox()->children())
        boxOrder << child->objectName();
    QCOMPARE(boxOrder, QStringList({ "gridLayout_2", "whiteValueLabel", "whiteValueSpinBox", "whiteValueOkButton" }));

    // The cast gives null for another kind of layout, and the check after it stops the test before
    // the pointer is used.
    auto* vertical = qobject_cast<QVBoxLayout*>(form.layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->contentsMargins(), QMargins(9, 9, 9, 9));
    QCOMPARE(vertical->count(), 2);
    // A layout item holds either a layout or a widget: the first one answers layout(), the second
    // one widget().
    QCOMPARE(vertical->itemAt(0)->layout()->objectName(), QStringLiteral("gridLayout"));
    QCOMPARE(vertical->itemAt(1)->widget(), panel.burnOutBox());

    auto* grid = form.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    QCOMPARE(grid->itemAtPosition(0, 0)->widget()->objectName(), QStringLiteral("keyValueLabel"));
    QCOMPARE(grid->itemAtPosition(0, 1)->widget(), panel.slider());
    QCOMPARE(grid->itemAtPosition(0, 2)->widget(), panel.keyDisplay());
    QCOMPARE(grid->itemAtPosition(0, 3)->widget(), static_cast<QWidget*>(panel.keyBox()));
    auto* grid2 = qobject_cast<QGridLayout*>(panel.burnOutBox()->layout());
    QCOMPARE(grid2->objectName(), QStringLiteral("gridLayout_2"));
    QCOMPARE(grid2->itemAtPosition(0, 0)->widget()->objectName(), QStringLiteral("whiteValueLabel"));
    QCOMPARE(grid2->itemAtPosition(0, 1)->widget(), static_cast<QWidget*>(panel.whiteBox()));
    QCOMPARE(grid2->itemAtPosition(0, 2)->widget(), static_cast<QWidget*>(panel.okButton()));

    QSlider* slider = panel.slider();
    // The slider counts in hundredths, so 1 to 99 match the key box's 0.01 to 0.99 and 18 matches
    // 0.18. A change of one range needs the same change in the other. The key can never reach 0.
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 99);
    QCOMPARE(slider->value(), 18);
    QCOMPARE(slider->orientation(), Qt::Horizontal);
    QCOMPARE(panel.keyDisplay()->frameShape(), QFrame::StyledPanel);
    QCOMPARE(panel.keyDisplay()->frameShadow(), QFrame::Sunken);
    QDoubleSpinBox* keyBox = panel.keyBox();
    QCOMPARE(keyBox->minimum(), 0.01);
    QCOMPARE(keyBox->maximum(), 0.99);
    // QCOMPARE compares doubles with a small relative tolerance, so the box need not hold the very
    // bits of the literal.
    QCOMPARE(keyBox->value(), 0.18);
    QCOMPARE(keyBox->singleStep(), 0.01);
    QCOMPARE(keyBox->decimals(), 2);
    // One result per confirmed value, not one per character typed.
    QVERIFY(!keyBox->keyboardTracking());
    QVERIFY(panel.burnOutBox()->isCheckable());
    QVERIFY(!panel.burnOutBox()->isChecked());
    QDoubleSpinBox* spin = panel.whiteBox();
    QCOMPARE(spin->minimum(), 0.01);
    QCOMPARE(spin->maximum(), 99.99);
    // Without an image the white value rests at the minimum of its range; setImage() later puts
    // the image's largest luminance there.
    QCOMPARE(spin->value(), 0.01);
    QCOMPARE(spin->singleStep(), 0.5);
    QCOMPARE(spin->decimals(), 2);
    // 16777215 is Qt's limit for a widget's size, so the height is unbounded and only the width is
    // held to 50.
    QCOMPARE(panel.okButton()->maximumSize(), QSize(50, 16777215));
}

// Setting the initial values during setupUi() changes controls that have handlers. This test calls
// setupUi() itself while the panel's recorders are already counting, so a signal or a tone map set
// off by the set-up would show.
void tst_ReinhardPanel::buildingPanelEmitsNothing()
{
    ReinhardPanel panel(false);
    QWidget form;
    panel.op->setupUi(&form);
    QCOMPARE(panel.messages.count(), 0);
    QCOMPARE(panel.updates.count(), 0);
    QVERIFY(!panel.op->getToneMappedImage());
}

// Each row starts from the scene at key 0.18 with burn-out as burnOutBefore says. toneMaps is the
// expected number of messages and also of updates; display, key, burnOut and white describe the
// state after the action. Rows that use the white value box or OK start with burn-out on, because
// an unchecked group box disables its children.
void tst_ReinhardPanel::userActions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("burnOutBefore");
    QTest::addColumn<int>("toneMaps");
    QTest::addColumn<QString>("display");
    QTest::addColumn<float>("key");
    QTest::addColumn<bool>("burnOut");
    QTest::addColumn<float>("white");

    // A key change that no release follows tone maps at once; a drag tone
    // maps on its release only. A key of -1 is wherever the drag ended.
    QTest::newRow("slider key right") << int(KeyRight) << false << 1 << "0.19" << 0.19f << false << sceneWhite;
    // A page is 10 slider steps: 18 - 10 = 8, shown as 0.08.
    QTest::newRow("slider page down") << int(KeyPageDown) << false << 1 << "0.08" << 0.08f << false << sceneWhite;
    QTest::newRow("slider home") << int(KeyHome) << false << 1 << "0.01" << 0.01f << false << sceneWhite;
    QTest::newRow("slider end") << int(KeyEnd) << false << 1 << "0.99" << 0.99f << false << sceneWhite;
    // One wheel notch moves the slider by three single steps: 18 + 3 = 21 here and 18 - 3 = 15 in
    // the next row.
    QTest::newRow("slider wheel up") << int(WheelUp) << false << 1 << "0.21" << 0.21f << false << sceneWhite;
    QTest::newRow("slider wheel down") << int(WheelDown) << false << 1 << "0.15" << 0.15f << false << sceneWhite;
    // The value never changes, yet one tone map is expected, so it must come from the release and
    // not from a change of value.
    QTest::newRow("slider press and release")
        << int(PressRelease) << false << 1 << "0.18" << 0.18f << false << sceneWhite;
    // The empty display is not compared: with a negative key, userActions() takes the key from
    // where the slider ended.
    QTest::newRow("slider drag") << int(Drag) << false << 1 << "" << -1.0f << false << sceneWhite;
    QTest::newRow("host setValue") << int(HostSetValue) << false << 1 << "0.30" << 0.30f << false << sceneWhite;
    QTest::newRow("host setValue, burn-out on")
        << int(HostSetValue) << true << 1 << "0.30" << 0.30f << true << sceneWhite;
    // The typed key reaches the slider and tone maps once it is confirmed.
    QTest::newRow("key typed, Return") << int(KeyBoxTypeReturn) << false << 1 << "0.42" << 0.42f << false << sceneWhite;
    // Text that is not confirmed changes neither the slider nor the box's value, so the old key
    // still holds.
    QTest::newRow("key typed only") << int(KeyBoxTypeOnly) << false << 0 << "0.18" << 0.18f << false << sceneWhite;
    QTest::newRow("key typed, focus leaves")
        << int(KeyBoxTypeLeave) << false << 1 << "0.42" << 0.42f << false << sceneWhite;
    QTest::newRow("key box arrow up") << int(KeyBoxArrowUp) << false << 1 << "0.19" << 0.19f << false << sceneWhite;
    // In the spin box one notch is one single step, 0.18 - 0.01 = 0.17, unlike the three steps on
    // the slider.
    QTest::newRow("key box wheel down") << int(KeyBoxWheelDown) << false << 1 << "0.17" << 0.17f << false << sceneWhite;
    // Confirming the value the box already holds is no change, so nothing is tone mapped.
    QTest::newRow("key typed, same value")
        << int(KeyBoxSameValue) << false << 0 << "0.18" << 0.18f << false << sceneWhite;
    QTest::newRow("burn-out on") << int(ClickBurnOut) << false << 1 << "0.18" << 0.18f << true << sceneWhite;
    QTest::newRow("burn-out off") << int(ClickBurnOut) << true << 1 << "0.18" << 0.18f << false << sceneWhite;
    QTest::newRow("white value, Return") << int(TypeWhiteReturn) << true << 1 << "0.18" << 0.18f << true << 2.5f;
    // Clicking OK takes the focus, which ends the edit before the click.
    QTest::newRow("white value, OK") << int(TypeWhiteThenOk) << true << 2 << "0.18" << 0.18f << true << 2.5f;
    // Return ends the edit, and so does the focus leaving for OK.
    QTest::newRow("white value, Return, OK")
        << int(TypeWhiteReturnThenOk) << true << 3 << "0.18" << 0.18f << true << 2.5f;
    // One tone map still comes from the click, but with the white value the operator already had,
    // although the box shows 2.5.
    QTest::newRow("OK without editing") << int(OkWithoutEditing) << true << 1 << "0.18" << 0.18f << true << sceneWhite;
}

// Brings a panel into the row's starting state, performs one action and compares signals, controls
// and output with the row. Some cases also check halfway that nothing has been tone mapped yet.
void tst_ReinhardPanel::userActions()
{
    QFETCH(int, action);
    QFETCH(bool, burnOutBefore);
    QFETCH(int, toneMaps);
    QFETCH(QString, display);
    QFETCH(float, key);
    QFETCH(bool, burnOut);
    QFETCH(float, white);

    ReinhardPanel panel;
    // Moving the keyboard focus only takes effect in an active window, and several actions end an
    // edit by moving it.
    panel.form.show();
    panel.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel.form));
    panel.setImage(scene, 2);
    if (burnOutBefore)
        panel.burnOutBox()->setChecked(true);
    // Kept for the rows that expect no tone map, where the output must not have changed at all.
    const QVector<float> before = panel.output();
    // setImage() and the burn-out switch have emitted signals of their own; from here on only
    // those of the action are counted.
    panel.clearSpies();

    QSlider* slider = panel.slider();
    switch (Action(action)) {
    case KeyRight:
        QTest::keyClick(slider, Qt::Key_Right);
        break;
    case KeyPageDown:
        QTest::keyClick(slider, Qt::Key_PageDown);
        break;
    case KeyHome:
        QTest::keyClick(slider, Qt::Key_Home);
        break;
    case KeyEnd:
        QTest::keyClick(slider, Qt::Key_End);
        break;
    case WheelUp:
        wheel(slider, 120);
        break;
    case WheelDown:
        wheel(slider, -120);
        break;
    case PressRelease:
        // The press must hit the handle: beside it the slider would move towards the mouse rather
        // than be picked up, which the next check would reveal.
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handleCentre(slider));
        QVERIFY(slider->isSliderDown());
        QCOMPARE(panel.updates.count(), 0);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handleCentre(slider));
        break;
    case Drag: {
        // Taken once, before the moves: the handle travels with the mouse, while the targets are
        // measured from where the drag began.
        const QPoint from = handleCentre(slider);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
        // The mouse goes to 20, 40, 60 and 80 pixels right of the start, with the button held.
        for (int step = 1; step <= 4; ++step) {
            const QPointF to(from.x() + 20 * step, from.y());
            // A move has no button of its own; the one held down belongs in the argument after it.
            QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
        }
        QVERIFY(slider->isSliderDown());
        // How far 80 pixels carry the handle depends on the style and the slider's width, so only
        // the direction is checked.
        QVERIFY(slider->value() > 18);
        // The display follows the handle during the drag, although the tone map waits for the
        // release.
        QCOMPARE(panel.keyDisplay()->text(), QString::number(slider->value() / 100.0, 'f', 2));
        QCOMPARE(panel.updates.count(), 0);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handleCentre(slider));
        break;
    }
    case HostSetValue:
        // No mouse holds the slider here, so the change counts as finished and is tone mapped at
        // once.
        slider->setValue(30);
        break;
    case KeyBoxTypeReturn:
    case KeyBoxTypeOnly:
    case KeyBoxTypeLeave:
        // The three actions share the typing and differ in what ends the edit. Before that,
        // neither the slider nor the output may react; KeyBoxTypeOnly stops at this point.
        typeWhite(panel.keyBox(), QStringLiteral("0.42"));
        QCOMPARE(panel.updates.count(), 0);
        QCOMPARE(slider->value(), 18);
        if (Action(action) == KeyBoxTypeReturn)
            QTest::keyClick(panel.keyBox(), Qt::Key_Return);
        else if (Action(action) == KeyBoxTypeLeave)
            slider->setFocus();
        break;
    case KeyBoxArrowUp:
        QTest::keyClick(panel.keyBox(), Qt::Key_Up);
        break;
    case KeyBoxWheelDown:
        wheel(panel.keyBox(), -120);
        break;
    case KeyBoxSameValue:
        typeWhite(panel.keyBox(), QStringLiteral("0.18"));
        QTest::keyClick(panel.keyBox(), Qt::Key_Return);
        break;
    case ClickBurnOut:
        QTest::mouseClick(panel.burnOutBox(), Qt::LeftButton, Qt::NoModifier, checkBoxCentre(panel.burnOutBox()));
        break;
    case TypeWhiteReturn:
        typeWhite(panel.whiteBox(), QStringLiteral("2.5"));
        QCOMPARE(panel.updates.count(), 0);
        QTest::keyClick(panel.whiteBox(), Qt::Key_Return);
        break;
    case TypeWhiteThenOk:
        typeWhite(panel.whiteBox(), QStringLiteral("2.5"));
        QCOMPARE(panel.updates.count(), 0);
        QTest::mouseClick(panel.okButton(), Qt::LeftButton);
        break;
    case TypeWhiteReturnThenOk:
        typeWhite(panel.whiteBox(), QStringLiteral("2.5"));
        QTest::keyClick(panel.whiteBox(), Qt::Key_Return);
        QTest::mouseClick(panel.okButton(), Qt::LeftButton);
        break;
    case OkWithoutEditing:
        // A value set without an edit is not read by OK.
        panel.whiteBox()->setValue(2.5);
        QTest::mouseClick(panel.okButton(), Qt::LeftButton);
        break;
    }

    // Each tone map sends exactly one message and one update, so a single number serves for both.
    QCOMPARE(panel.messages.count(), toneMaps);
    QCOMPARE(panel.updates.count(), toneMaps);
    if (key < 0)
        key = float(slider->value() / 100.0);
    else
        QCOMPARE(panel.keyDisplay()->text(), display);
    // Slider, display and key box always tell the same key.
    QCOMPARE(panel.keyDisplay()->text(), QString::number(slider->value() / 100.0, 'f', 2));
    // Guards the link in both directions, as some actions start at the slider and others at the
    // key box.
    QCOMPARE(panel.keyBox()->value(), slider->value() / 100.0);
    QCOMPARE(panel.burnOutBox()->isChecked(), burnOut);
    // Computed before the branch because it is needed again below, even in rows where the action
    // itself tone maps nothing.
    const QVector<float> expected = expectedOutputs(scene, key, burnOut, white);
    if (toneMaps == 0)
        QVERIFY(sameFloats(panel.output(), before));
    else
        QVERIFY2(sameFloats(panel.output(), expected), describe(panel.output()) + "!= " + describe(expected));

    // A further tone map shows the parameters the action left.
    panel.toneMap();
    QVERIFY2(sameFloats(panel.output(), expected), describe(panel.output()) + "!= " + describe(expected));
}

// Setting an image resets the controls. If burn-out is on, the reset switches it off, which tone
// maps once by itself, and setImage() then tone maps the new image: two updates in all.
void tst_ReinhardPanel::setImageWithBurnOutOnEmitsTwice()
{
    ReinhardPanel panel;
    panel.setImage(scene, 2);
    // Two spaces separate the parts of a message, so section 0 is the set-up part, "Operator Init:
    // N ms".
    const QString firstInit = panel.messages.at(0).at(0).toString().section(QStringLiteral("  "), 0, 0);
    // Key and burn-out are moved away from their defaults so that the checks for 18 and unchecked
    // prove a reset.
    panel.slider()->setValue(60);
    panel.burnOutBox()->setChecked(true);
    panel.clearSpies();

    const QVector<float> second{ 2.0f, 0.25f, 16.0f, 1.0f };
    // The test keeps ownership and the operator gets a raw pointer; the image lives until the test
    // ends, past the last read of the output.
    std::unique_ptr<HdrImage> image = makeYxyImage(second, 2);
    panel.op->setImage(image.get());

    QCOMPARE(panel.updates.count(), 2);
    QCOMPARE(panel.messages.count(), 2);
    // The reset's own tone map still reports the previous image's set-up.
    QVERIFY(panel.messages.at(0).at(0).toString().startsWith(firstInit + QStringLiteral("  Tone Mapping: ")));
    QCOMPARE(panel.slider()->value(), 18);
    QCOMPARE(panel.keyDisplay()->text(), QStringLiteral("0.18"));
    QVERIFY(!panel.burnOutBox()->isChecked());
    // 16 is the largest luminance of the second image, so the old maximum of 8 has been replaced.
    QCOMPARE(panel.whiteBox()->value(), 16.0);
    QVERIFY(sameFloats(panel.output(), expectedOutputs(second, 0.18f, false, 16.0f)));

    // With burn-out off at setImage the first image emits once.
    ReinhardPanel fresh;
    fresh.setImage(scene, 2);
    QCOMPARE(fresh.messages.count(), 1);
    QCOMPARE(fresh.updates.count(), 1);
}

// Without an image the controls may be used freely: the display still follows the slider, but
// nothing is tone mapped, no signal is sent and there is no output.
void tst_ReinhardPanel::controlsBeforeImage()
{
    ReinhardPanel panel;
    QTest::keyClick(panel.slider(), Qt::Key_End);
    QCOMPARE(panel.keyDisplay()->text(), QStringLiteral("0.99"));
    // Must come before the click on OK: while the group box is unchecked its children are
    // disabled, and click() does nothing on a disabled button.
    panel.burnOutBox()->setChecked(true);
    // Emits the signal by name, so its handler runs without an edit having taken place.
    QMetaObject::invokeMethod(panel.whiteBox(), "editingFinished");
    panel.okButton()->click();
    QCOMPARE(panel.messages.count(), 0);
    QCOMPARE(panel.updates.count(), 0);
    QVERIFY(!panel.op->getToneMappedImage());
}

// Anchoring the pattern at both ends rules out extra text, and it demands exactly two spaces
// between the parts, on which the split by section() relies.
void tst_ReinhardPanel::messageFormat()
{
    ReinhardPanel panel;
    panel.setImage(scene, 2);
    panel.burnOutBox()->setChecked(true);
    // One message comes from setImage() and one from switching burn-out on.
    QCOMPARE(panel.messages.count(), 2);
    const QRegularExpression format(QStringLiteral("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$"));
    for (const QList<QVariant>& arguments : panel.messages)
        QVERIFY2(format.match(arguments.at(0).toString()).hasMatch(), qPrintable(arguments.at(0).toString()));
    // The set-up part is kept for every later tone map.
    QCOMPARE(panel.messages.at(1).at(0).toString().section(QStringLiteral("  "), 0, 0),
             panel.messages.at(0).at(0).toString().section(QStringLiteral("  "), 0, 0));
}

// Widgets need an application object, which this main function creates. The moc file is included
// below because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_ReinhardPanel)
#include "tst_ReinhardPanel.moc"
