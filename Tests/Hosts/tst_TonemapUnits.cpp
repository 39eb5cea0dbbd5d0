// SPDX-License-Identifier: BSD-3-Clause
// The units of gm-tonemap on their own: driving an operator's panel as a
// user would, and the luminance figures of --info.
#include <Exceptions.h>
#include <LuminanceStatistics.h>
#include <PanelSettings.h>
#include <RawImage.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

// A panel with one control of each kind, recording the signals a user's actions give.
class FakePanel : public QWidget
{
public:
    // The object names are what PanelSettings looks controls up by. The signals are connected
    // last, so that setting up the controls leaves events empty.
    FakePanel()
    {
        auto* layout = new QVBoxLayout(this);
        slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName("slider");
        // The tests try 0 and 100, the first values outside this range.
        slider->setRange(1, 99);
        slider->setValue(18);
        group = new QGroupBox(this);
        group->setObjectName("group");
        group->setCheckable(true);
        // An unchecked group box disables its children, so the spin box starts out disabled.
        group->setChecked(false);
        auto* inner = new QVBoxLayout(group);
        spin = new QDoubleSpinBox(group);
        spin->setObjectName("spin");
        // The value starts at 0, so setting the range lifts it to 0.01, the value that later tests
        // expect of an untouched spin box. The decimals stay at Qt's default of 2.
        spin->setRange(0.01, 10.0);
        inner->addWidget(spin);
        check = new QCheckBox(this);
        check->setObjectName("check");
        choice = new QComboBox(this);
        choice->setObjectName("choice");
        // Adding to an empty combo box selects the first item, so the choice starts at None.
        choice->addItems({ "None", "Punchy", "Golden" });
        button = new QPushButton(this);
        button->setObjectName("button");
        // Has a name but no value to set: it must be refused as a setting and left out of the
        // description.
        auto* label = new QLabel(this);
        label->setObjectName("label");
        for (QWidget* w : std::initializer_list<QWidget*>{ slider, group, check, choice, button, label })
            layout->addWidget(w);
        connect(slider, &QSlider::sliderPressed, [this] { events << "slider pressed"; });
        connect(slider, &QSlider::valueChanged, [this](int v) { events << QString("slider value %1").arg(v); });
        connect(slider, &QSlider::sliderReleased, [this] { events << "slider released"; });
        // toggled() follows any change of state, clicked() only a user's action, so recording both
        // tells a click from a call of setChecked().
        connect(group, &QGroupBox::toggled, [this](bool on) { events << QString("group toggled %1").arg(on); });
        connect(group, &QGroupBox::clicked, [this](bool on) { events << QString("group clicked %1").arg(on); });
        connect(check, &QCheckBox::clicked, [this](bool on) { events << QString("check clicked %1").arg(on); });
        // editingFinished() carries no value, so it is read from the spin box when the signal
        // arrives.
        connect(spin, &QDoubleSpinBox::editingFinished,
                [this] { events << QString("spin edited %1").arg(spin->value()); });
        // The index signal also follows changes made by code; activated() comes only when a user
        // picks an item.
        connect(choice, &QComboBox::currentIndexChanged,
                [this](int i) { events << QString("choice index %1").arg(i); });
        connect(choice, &QComboBox::activated, [this](int i) { events << QString("choice activated %1").arg(i); });
        connect(button, &QPushButton::clicked, [this] { events << "button clicked"; });
    }

    // The controls belong to the panel through Qt's parent links, so these pointers are valid as
    // long as it lives.
    QSlider* slider;
    QGroupBox* group;
    QDoubleSpinBox* spin;
    QCheckBox* check;
    QComboBox* choice;
    QPushButton* button;
    QStringList events;
};

class tst_TonemapUnits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { GMTest::registerRawLoader(); }

    // The spin box is added before the group that enables it, so applying in plain order would
    // meet a disabled control. Item and button words are matched without regard to case: golden
    // selects Golden.
    void appliesAsAUser()
    {
        FakePanel panel;
        PanelSettings settings;
        settings.add("slider", "40");
        settings.add("spin", "2.5");
        settings.add("group", "on");
        settings.add("check", "yes");
        settings.add("button", "click");
        settings.add("choice", "golden");
        // A button may be set more than once, and each entry is a click of its own, while a
        // repeated slider is refused in rejected().
        settings.add("button", "Click");
        // Passes although the group is still unchecked on the panel, because the group=on among
        // the settings is taken into account. No control may be touched yet.
        settings.check(&panel);
        QVERIFY(panel.events.isEmpty());
        settings.apply(&panel);
        // Boxes first, so that the spin box inside the group is enabled;
        // the rest in the order given.
        const QStringList expected{ "group toggled 1", "group clicked 1",    "check clicked 1", "slider pressed",
                                    "slider value 40", "slider released",    "spin edited 2.5", "button clicked",
                                    "choice index 2",  "choice activated 2", "button clicked" };
        QCOMPARE(panel.events, expected);
        QCOMPARE(panel.slider->value(), 40);
        QCOMPARE(panel.spin->value(), 2.5);
        QCOMPARE(panel.choice->currentText(), QString("Golden"));
        QVERIFY(panel.group->isChecked());
        QVERIFY(panel.check->isChecked());
    }

    // The slider already stands at 18, so it is pressed and released without a change of value.
    // The group is already off and is not clicked, since a click would turn it on.
    void unchangedValueStillEndsTheAction()
    {
        FakePanel panel;
        PanelSettings settings;
        settings.add("slider", "18");
        settings.add("group", "off");
        settings.apply(&panel);
        QCOMPARE(panel.events, (QStringList{ "slider pressed", "slider released" }));
    }

    void rejected_data()
    {
        // The column settings is a flat list of names and values in turn, so its length must be
        // even.
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("unknown name") << QStringList{ "nosuch", "1" } << "no control named nosuch";
        QTest::newRow("not a control") << QStringList{ "label", "1" } << "QLabel, which cannot be set";
        QTest::newRow("slider above range") << QStringList{ "slider", "100" } << "accepts 1 to 99";
        QTest::newRow("slider below range") << QStringList{ "slider", "0" } << "accepts 1 to 99";
        QTest::newRow("slider not whole") << QStringList{ "slider", "2.5" } << "whole number";
        // The group is switched on first so that the precision is what fails: 2.345 has three
        // decimals, the spin box two.
        QTest::newRow("spin too precise") << QStringList{ "group", "on", "spin", "2.345" } << "decimal";
        QTest::newRow("spin not a number") << QStringList{ "group", "on", "spin", "lots" } << "takes a number";
        QTest::newRow("spin in unchecked group") << QStringList{ "spin", "2" } << "while group is unchecked";
        // Naming the group among the settings is not enough; it has to end up checked.
        QTest::newRow("group checked then off") << QStringList{ "group", "off", "spin", "2" } << "unchecked";
        QTest::newRow("box not on or off") << QStringList{ "check", "maybe" } << "takes on or off";
        QTest::newRow("twice") << QStringList{ "slider", "3", "slider", "4" } << "more than once";
        QTest::newRow("no such item") << QStringList{ "choice", "Dull" } << "choice offers None, Punchy, Golden";
        QTest::newRow("button not clicked") << QStringList{ "button", "on" } << "set as button=click";
    }
    void rejected()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, fragment);
        FakePanel panel;
        PanelSettings s;
        for (int i = 0; i < settings.size(); i += 2)
            s.add(settings[i], settings[i + 1]);
        try {
            s.check(&panel);
            // Reached only if check() lets the setting through, which is the failure this test
            // looks for.
            QFAIL("accepted");
        } catch (const Exception& e) {
            QVERIFY2(e.qWhat().contains(fragment), qPrintable(e.qWhat()));
        }
        QVERIFY(panel.events.isEmpty());
    }

    // A maximum can shrink between two checks: 8 fits the first range, up to 10, but not the later
    // one, up to 3.2.
    void rangeSetLaterIsCheckedOnApply()
    {
        FakePanel panel;
        PanelSettings s;
        s.add("group", "on");
        s.add("spin", "8");
        s.check(&panel);
        panel.spin->setMaximum(3.2);
        // Checked with the ranges the panel has now, as a panel that has seen
        // the image has them, and changing nothing.
        try {
            // With true as the second argument the error speaks of "this image".
            s.check(&panel, true);
            QFAIL("accepted");
        } catch (const Exception& e) {
            QVERIFY2(e.qWhat().contains("accepts 0.01 to 3.20 for this image"), qPrintable(e.qWhat()));
        }
        QVERIFY(panel.events.isEmpty());
        // apply() has to check the ranges itself, without relying on an earlier check().
        try {
            s.apply(&panel);
            QFAIL("accepted");
        } catch (const Exception& e) {
            QVERIFY2(e.qWhat().contains("accepts 0.01 to 3.20 for this image"), qPrintable(e.qWhat()));
        }
        QCOMPARE(panel.spin->value(), 0.01); // left as it was
    }

    void describesTheControls()
    {
        FakePanel panel;
        const QStringList lines = PanelSettings::describe(&panel);
        QVERIFY(lines.contains("slider: slider, 1 to 99, now 18"));
        QVERIFY(lines.contains("group: group box, now off"));
        QVERIFY(lines.contains("spin: spin box, 0.01 to 10.00 with 2 decimals, now 0.01"));
        QVERIFY(lines.contains("check: check box, now off"));
        QVERIFY(lines.contains("choice: combo box of None, Punchy, Golden, now None"));
        QVERIFY(lines.contains("button: button, set as button=click"));
        // One line for each control that can be set. The label is left out, and so are widgets
        // that Qt creates inside the controls, such as the line edit of the spin box.
        QCOMPARE(lines.size(), 6);
    }

    void statistics()
    {
        const float inf = std::numeric_limits<float>::infinity();
        // Six luminances with one case each: zero, negative and infinite beside three ordinary
        // values.
        const auto image = GMTest::makeYxyImage({ 0.0f, 0.25f, 4.0f, -2.0f, inf, 16.0f }, 3);
        const LuminanceStatistics s(*image);
        QCOMPARE(s.minimum(), -2.0);
        // Infinity is counted as non-finite and kept out of the maximum, while the negative value
        // does count for the minimum.
        QCOMPARE(s.maximum(), 16.0);
        QCOMPARE(s.nonFinite(), qint64(1));
        // The range runs from the smallest value above 0, not from the minimum: log2(16 / 0.25) =
        // 6.
        QCOMPARE(s.dynamicRangeStops(), 6.0);
        const double d = 1e-4;
        // The zero, the negative and the infinite pixel each enter as log(0 + d), hence the 3 *
        // log(d), and the sum is divided by all 6 pixels. The offset d keeps the logarithm of 0
        // finite.
        const double sum = 3 * std::log(d) + std::log(0.25 + d) + std::log(4 + d) + std::log(16 + d);
        QVERIFY(std::fabs(s.logAverage() - std::exp(sum / 6)) < 1e-9);
        // An image without pixels has no statistics, so the constructor must throw.
        const HdrImage empty;
        QVERIFY_THROWS_EXCEPTION(Exception, LuminanceStatistics{ empty });
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(tst_TonemapUnits)

#include "tst_TonemapUnits.moc"
