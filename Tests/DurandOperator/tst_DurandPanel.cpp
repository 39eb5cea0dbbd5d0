// SPDX-License-Identifier: BSD-3-Clause
// The operator's panel driven as a user drives it: one result for each
// completed change of a slider or a spin box, the values shown, and each
// control's effect on the result.

#include "DurandFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QWheelEvent>
#include <QtTest>

using namespace GMTest;

namespace {

// Ways a row of userActions changes a control. Drag needs a slider and TypedAndReturn a spin box,
// because their cases use the cast pointer unchecked. HostSetValue takes either kind, and the key
// and wheel actions go to the plain widget.
enum class Action { Drag, KeyRight, KeyPageDown, KeyEnd, WheelUp, HostSetValue, TypedAndReturn, ArrowUp };

// A wall with a texture beside a bright window, and a ramp between.
QVector<float> scene()
{
    QVector<float> Ys;
    // Row by row, so callers must pass a width of 32. Columns 0 to 20 climb from 0.02 to 0.42,
    // columns 21 to 31 are 800, and the checkerboard factor makes neighbours differ: pixel (21, 0)
    // is 880 and (22, 0) is 720.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            Ys << (x > 20 ? 800.0f : 0.02f * (1.0f + x)) * (((x + y) % 2) ? 1.1f : 0.9f);
    return Ys;
}

// A delta of 120 is one notch of a common wheel. sendEvent delivers at once, so the caller can
// count results as soon as this returns.
void wheel(QWidget* widget, int delta)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

}

// QtTest keeps column values in a QVariant, so the enum must be a known metatype. The macro has to
// stand at global scope, outside the namespace that holds the enum.
Q_DECLARE_METATYPE(Action)

class tst_DurandPanel : public QObject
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

void tst_DurandPanel::controlsAndDefaults()
{
    DurandPanel panel;
    QVERIFY(panel.contrast() && panel.spatialSigma() && panel.rangeSigma() && panel.exposure());
    QCOMPARE(panel.contrast()->minimum(), 2);
    QCOMPARE(panel.contrast()->maximum(), 100);
    QCOMPARE(panel.contrast()->value(), 5);
    QCOMPARE(panel.spatialSigma()->value(), 2.0);
    QCOMPARE(panel.spatialSigma()->minimum(), 0.5);
    QCOMPARE(panel.spatialSigma()->maximum(), 20.0);
    QCOMPARE(panel.rangeSigma()->value(), 0.4);
    QCOMPARE(panel.rangeSigma()->minimum(), 0.05);
    QCOMPARE(panel.rangeSigma()->maximum(), 2.0);
    // The slider is whole tenths of a stop, so this range is -5.0 to 5.0 stops and the label shows
    // 0 as "0.0".
    QCOMPARE(panel.exposure()->minimum(), -50);
    QCOMPARE(panel.exposure()->maximum(), 50);
    QCOMPARE(panel.exposure()->value(), 0);
    QCOMPARE(panel.contrastShown()->text(), QString("5"));
    QCOMPARE(panel.exposureShown()->text(), QString("0.0"));
    // Building the panel tone maps nothing.
    QCOMPARE(panel.updates.count(), 0);
    QCOMPARE(panel.messages.count(), 0);
}

void tst_DurandPanel::userActions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Action>("action");
    // What the control must read afterwards, in its own units. For drags, typing and host calls it
    // is also the input; for keys and the wheel it is only the expected outcome.
    QTest::addColumn<double>("value");
    QTest::addColumn<DurandSettings>("expected");

    auto with = [](int contrast, double spatial, double range, int exposure) {
        return DurandSettings{ contrast, spatial, range, exposure };
    };
    QTest::newRow("contrast dragged and released") << "contrastSlider" << Action::Drag << 40.0 << with(40, 2, 0.4, 0);
    QTest::newRow("contrast keyboard step") << "contrastSlider" << Action::KeyRight << 6.0 << with(6, 2, 0.4, 0);
    QTest::newRow("contrast End") << "contrastSlider" << Action::KeyEnd << 100.0 << with(100, 2, 0.4, 0);
    // One notch moves a slider three single steps, from the default 5 to 8. On a spin box the same
    // notch is one step, so the spatial sigma goes from 2.0 to 2.5.
    QTest::newRow("contrast wheel up") << "contrastSlider" << Action::WheelUp << 8.0 << with(8, 2, 0.4, 0);
    QTest::newRow("exposure dragged and released") << "exposureSlider" << Action::Drag << -25.0 << with(5, 2, 0.4, -25);
    // Page Down takes a page step of 10 from 0, which is one whole stop darker.
    QTest::newRow("exposure page step") << "exposureSlider" << Action::KeyPageDown << -10.0 << with(5, 2, 0.4, -10);
    QTest::newRow("exposure set by a host") << "exposureSlider" << Action::HostSetValue << 42.0 << with(5, 2, 0.4, 42);
    QTest::newRow("spatial sigma typed, Return")
        << "spatialSigmaSpinBox" << Action::TypedAndReturn << 7.5 << with(5, 7.5, 0.4, 0);
    QTest::newRow("spatial sigma arrow up") << "spatialSigmaSpinBox" << Action::ArrowUp << 2.5 << with(5, 2.5, 0.4, 0);
    QTest::newRow("spatial sigma wheel up") << "spatialSigmaSpinBox" << Action::WheelUp << 2.5 << with(5, 2.5, 0.4, 0);
    QTest::newRow("spatial sigma set by a host")
        << "spatialSigmaSpinBox" << Action::HostSetValue << 12.0 << with(5, 12, 0.4, 0);
    QTest::newRow("range sigma typed, Return")
        << "rangeSigmaSpinBox" << Action::TypedAndReturn << 1.25 << with(5, 2, 1.25, 0);
    // One step of this box is 0.05, so the default 0.4 becomes 0.45.
    QTest::newRow("range sigma arrow up") << "rangeSigmaSpinBox" << Action::ArrowUp << 0.45 << with(5, 2, 0.45, 0);
    QTest::newRow("range sigma set by a host")
        << "rangeSigmaSpinBox" << Action::HostSetValue << 0.1 << with(5, 2, 0.1, 0);
}

void tst_DurandPanel::userActions()
{
    QFETCH(QString, control);
    QFETCH(Action, action);
    QFETCH(double, value);
    QFETCH(DurandSettings, expected);

    DurandPanel panel;
    // Each row has a fresh panel, so its action starts from the defaults. Loading the image gives
    // a result of its own, which clearSpies below drops from the counts.
    panel.setImage(scene(), 32);
    panel.form.show();
    QWidget* w = panel.child<QWidget>(qPrintable(control));
    QVERIFY(w);
    w->setFocus();
    panel.clearSpies();
    // For the controls in the table one of these two casts is null, and the code below uses that
    // to tell the kinds apart.
    auto* slider = qobject_cast<QSlider*>(w);
    auto* box = qobject_cast<QDoubleSpinBox*>(w);

    switch (action) {
    case Action::Drag:
        slider->setSliderDown(true);
        // For a target of 40 the handle passes 47 and 37 before it rests at 40, so a panel that
        // followed each move would be caught by the count below.
        slider->setValue(int(value) + 7);
        slider->setValue(int(value) - 3);
        slider->setValue(int(value));
        QCOMPARE(panel.updates.count(), 0); // not while the handle is held
        // Letting go does not change the value, so the result has to come from the release itself.
        slider->setSliderDown(false);
        break;
    case Action::KeyRight:
        QTest::keyClick(w, Qt::Key_Right);
        break;
    case Action::KeyPageDown:
        QTest::keyClick(w, Qt::Key_PageDown);
        break;
    case Action::KeyEnd:
        QTest::keyClick(w, Qt::Key_End);
        break;
    case Action::WheelUp:
        wheel(w, 120);
        break;
    case Action::HostSetValue:
        // The handle is not held here, so a single setValue is already a completed change.
        if (slider)
            slider->setValue(int(value));
        else
            box->setValue(value);
        break;
    case Action::TypedAndReturn: {
        // The keys go to the line edit inside the spin box, and selecting its text first makes the
        // typed number replace the old one.
        QLineEdit* edit = box->findChild<QLineEdit*>();
        edit->selectAll();
        // Typing 7.5 passes through 7, a valid value on the way, which must not give a result
        // before Return.
        QTest::keyClicks(edit, QString::number(value));
        QCOMPARE(panel.updates.count(), 0); // not while typing
        QTest::keyClick(edit, Qt::Key_Return);
        break;
    }
    case Action::ArrowUp:
        QTest::keyClick(w, Qt::Key_Up);
        break;
    }

    // QCOMPARE on doubles allows for rounding, so 0.4 + 0.05 may stand for 0.45.
    QCOMPARE(slider ? double(slider->value()) : box->value(), value);
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.contrastShown()->text(), QString::number(expected.contrast));
    // Tenths become stops with one decimal, for example -25 is shown as "-2.5".
    QCOMPARE(panel.exposureShown()->text(), QString::number(expected.exposureTenths / 10.0, 'f', 1));
    QCOMPARE(firstDurandMismatch(panel.output(), durandReference(scene(), 32, expected)), -1);
}

void tst_DurandPanel::eachControlChangesTheResult()
{
    DurandPanel panel;
    const QVector<float> Ys = scene();
    panel.setImage(Ys, 32);
    const QVector<float> defaults = panel.output();
    // The output's range in decades. It needs positive values, since a zero minimum would divide
    // by zero.
    auto logSpan = [](const QVector<float>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::log10(*hi / *lo);
    };

    // More contrast, a wider span of the output; the brightest base stays
    // at 1, so the window's pixels hardly move.
    panel.contrast()->setValue(50);
    QVERIFY(logSpan(panel.output()) > logSpan(defaults) + 0.5);
    // Each control goes back to its default before the next one moves, so every comparison with
    // defaults sees the effect of one control alone.
    panel.contrast()->setValue(5);
    QCOMPARE(panel.output(), defaults);

    // Either sigma changes the base, and with it the result.
    panel.spatialSigma()->setValue(15.0);
    QVERIFY(panel.output() != defaults);
    panel.spatialSigma()->setValue(2.0);
    QCOMPARE(panel.output(), defaults);
    panel.rangeSigma()->setValue(2.0);
    QVERIFY(panel.output() != defaults);
    panel.rangeSigma()->setValue(0.4);
    QCOMPARE(panel.output(), defaults);

    // One stop more doubles every pixel.
    panel.exposure()->setValue(10);
    const QVector<float> brighter = panel.output();
    for (int i = 0; i < Ys.size(); ++i)
        QVERIFY(std::fabs(brighter[i] / defaults[i] - 2.0f) < 1e-5f);
}

void tst_DurandPanel::setImageResetsThePanelWithOneResult()
{
    DurandPanel panel;
    panel.setImage(scene(), 32);
    const QVector<float> defaults = panel.output();
    // All four settings are moved off their defaults, so a control that setImage failed to reset
    // would show below.
    panel.set(DurandSettings{ 70, 9.0, 1.5, -45 });
    panel.clearSpies();

    // The operator gets the same image again directly. Four controls jump back, yet the spies must
    // count one result, not one for each control.
    panel.op->setImage(panel.image.get());
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.contrast()->value(), 5);
    QCOMPARE(panel.spatialSigma()->value(), 2.0);
    QCOMPARE(panel.rangeSigma()->value(), 0.4);
    QCOMPARE(panel.exposure()->value(), 0);
    QCOMPARE(panel.contrastShown()->text(), QString("5"));
    QCOMPARE(panel.exposureShown()->text(), QString("0.0"));
    QCOMPARE(panel.output(), defaults);
}

QTEST_MAIN(tst_DurandPanel)
#include "tst_DurandPanel.moc"
