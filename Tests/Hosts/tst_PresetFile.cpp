// SPDX-License-Identifier: BSD-3-Clause
// Operator settings as a text file: what is written, what is read back, and
// the line each fault is found on.
#include <Exceptions.h>
#include <PresetFile.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// One control of each kind that can be set, one inside a checkable group,
// and a button, which a preset never holds.
struct Panel : QWidget
{
    // The object names are the names a preset uses, and the order in which the controls are built
    // is the order of the lines the tests expect: whiteValueSpinBox comes right after its group
    // and before stepsSpinBox.
    Panel()
    {
        auto* layout = new QVBoxLayout(this);
        key = add<QSlider>(layout, "keyValueSlider");
        key->setRange(1, 100);
        key->setValue(18);
        group = add<QGroupBox>(layout, "burnOutGroupBox");
        group->setCheckable(true);
        // Unchecked to start with, so QGroupBox disables what is inside it and a preset that sets
        // whiteValueSpinBox has to set burnOutGroupBox=on too.
        group->setChecked(false);
        auto* inner = new QVBoxLayout(group);
        white = new QDoubleSpinBox(group);
        white->setObjectName("whiteValueSpinBox");
        white->setRange(0.0, 500.0);
        // Three decimals fix how the value is written, 12.25 as 12.250, and which input is
        // refused, such as 1.2345.
        white->setDecimals(3);
        white->setValue(1.5);
        inner->addWidget(white);
        steps = add<QSpinBox>(layout, "stepsSpinBox");
        steps->setRange(-5, 5);
        colour = add<QCheckBox>(layout, "colourCheckBox");
        look = add<QComboBox>(layout, "lookComboBox");
        look->addItems({ "None", "Punchy Gold", "Base" });
        add<QPushButton>(layout, "resetButton");
    }
    // Makes a control that the panel owns through Qt's parent link, so nothing deletes it by hand.
    // The object name has to be set here, because presets find controls by it.
    template <class W>
    W* add(QVBoxLayout* layout, const char* name)
    {
        auto* w = new W(this);
        w->setObjectName(name);
        layout->addWidget(w);
        return w;
    }
    QSlider* key;
    QGroupBox* group;
    QDoubleSpinBox* white;
    QSpinBox* steps;
    QCheckBox* colour;
    QComboBox* look;
};

// Runs f and returns the message of the Exception it throws, or a null string if it throws none. A
// test that compares the result with an expected message therefore also fails when nothing is
// thrown. Exceptions of other types pass through.
QString failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.qWhat();
    }
    return QString();
}

}

// The tests follow a preset through its stages: text taken from a panel, parse or read back into
// settings with their line numbers, check against a panel, then apply. Faults in the text come out
// of parse, faults that depend on the controls out of check, so each group of bad inputs is tried
// at its own stage.
class tst_PresetFile : public QObject
{
    Q_OBJECT

private slots:
    void writesEveryControlThatActs_data()
    {
        QTest::addColumn<bool>("burnOut");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("group off: its control is left out") << false
                                                            << QByteArray("operator=Reinhard Global Operator\n"
                                                                          "keyValueSlider=40\n"
                                                                          "burnOutGroupBox=off\n"
                                                                          "stepsSpinBox=-3\n"
                                                                          "colourCheckBox=on\n"
                                                                          "lookComboBox=Punchy Gold\n");
        // The same panel values as the row above, with only the group switched: whiteValueSpinBox
        // now appears, straight after the group that enables it.
        QTest::newRow("group on: its control with the box's decimals")
            << true
            << QByteArray("operator=Reinhard Global Operator\n"
                          "keyValueSlider=40\n"
                          "burnOutGroupBox=on\n"
                          "whiteValueSpinBox=12.250\n"
                          "stepsSpinBox=-3\n"
                          "colourCheckBox=on\n"
                          "lookComboBox=Punchy Gold\n");
    }
    void writesEveryControlThatActs()
    {
        QFETCH(bool, burnOut);
        QFETCH(QByteArray, expected);
        Panel panel;
        panel.key->setValue(40);
        panel.group->setChecked(burnOut);
        // Set in both rows. A disabled spin box still takes a value from code, so with the group
        // off this shows that the text leaves out a control that holds a changed value.
        panel.white->setValue(12.25);
        panel.steps->setValue(-3);
        panel.colour->setChecked(true);
        panel.look->setCurrentIndex(1);
        const PresetFile preset("Reinhard Global Operator", &panel);
        QCOMPARE(preset.text(), expected);

        // Read back and applied to a panel as built, it sets that panel alike.
        QTemporaryDir dir;
        const QString file = dir.filePath("look.gmpreset");
        preset.write(file);
        const PresetFile read = PresetFile::read(file);
        QCOMPARE(read.operatorName(), QString("Reinhard Global Operator"));
        // Lines count from 1, and text() puts the operator first.
        QCOMPARE(read.operatorLine(), 1);
        Panel fresh;
        // check throws for a setting that the panel refuses, so a written preset has to pass it on
        // a panel whose group is still unchecked, even when the text sets a control inside that
        // group.
        read.check(&fresh);
        read.apply(&fresh);
        QCOMPARE(PresetFile("Reinhard Global Operator", &fresh).text(), expected);
        // With the group off the file says nothing of the white value, so the fresh panel keeps
        // the 1.5 it was built with; with the group on it gets 12.25.
        QCOMPARE(fresh.white->value(), burnOut ? 12.25 : 1.5);
    }

    void readsWhatPeopleWrite()
    {
        // Comments, blank lines, spaces round the parts, CRLF line ends,
        // a value in another case, and '=' inside a value.
        const PresetFile preset = PresetFile::parse("# my look\r\n"
                                                    "\r\n"
                                                    "  operator = Reinhard Global Operator \r\n"
                                                    "lookComboBox = punchy gold\r\n"
                                                    "colourCheckBox=yes\n"
                                                    "  # a comment after the operator\n"
                                                    "stepsSpinBox=4");
        QCOMPARE(preset.operatorName(), QString("Reinhard Global Operator"));
        QCOMPARE(preset.operatorLine(), 3);
        // The entries keep the file's order, without the operator, and hold the text as written
        // but for the spaces round it. "punchy gold" stays in lower case here and is matched to
        // the item "Punchy Gold" only when it is applied.
        QCOMPARE(preset.settings().entries(),
                 (QList<QPair<QString, QString>>{
                     { "lookComboBox", "punchy gold" }, { "colourCheckBox", "yes" }, { "stepsSpinBox", "4" } }));
        Panel panel;
        preset.apply(&panel);
        // Item 1 of None, Punchy Gold, Base, found although the case differs.
        QCOMPARE(panel.look->currentIndex(), 1);
        QVERIFY(panel.colour->isChecked());
        QCOMPARE(panel.steps->value(), 4);
    }

    // Each message gives the line where reading has to stop, with comments and blank lines
    // counted. For something named twice that is the second place, not the first.
    void badTextNamesItsLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // No single line is at fault here, so the message has no line number.
        QTest::newRow("no operator at all") << QByteArray("# nothing\n\n") << "there is no operator=NAME line";
        QTest::newRow("a control before the operator") << QByteArray("# look\nkeyValueSlider=18\noperator=X\n")
                                                       << "line 2: the first setting must be operator=NAME";
        QTest::newRow("operator again after a control")
            << QByteArray("operator=X\nkeyValueSlider=18\noperator=Y\n") << "line 3: the operator is named twice";
        QTest::newRow("operator twice") << QByteArray("operator=X\noperator=Y\n")
                                        << "line 2: the operator is named twice";
        // The spaces after the equals sign are trimmed away, which leaves an empty name.
        QTest::newRow("operator without a name") << QByteArray("\noperator=  \n") << "line 2: the operator has no name";
        QTest::newRow("no equals sign") << QByteArray("operator=X\n\nkeyValueSlider 18\n")
                                        << "line 3: \"keyValueSlider 18\" is not NAME=VALUE";
        // There is an equals sign, but an empty name is refused with the same message as a line
        // that has none.
        QTest::newRow("no name") << QByteArray("operator=X\n=18\n") << "line 2: \"=18\" is not NAME=VALUE";
        QTest::newRow("a control twice") << QByteArray("operator=X\nkeyValueSlider=18\nkeyValueSlider=20\n")
                                         << "line 3: keyValueSlider is set more than once";
    }
    void badTextNamesItsLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        // No panel takes part: these faults have to be found from the text alone.
        QCOMPARE(failure([&] { PresetFile::parse(text); }), message);
    }

    // Texts that parse accepts and only check can refuse, since it takes a panel to know the
    // names, ranges and items. A message holds the line, the setting as written, then the reason.
    void settingsThePanelRefusesNameTheirLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // keyValue is the start of keyValueSlider, but only the full object name finds a control.
        QTest::newRow("unknown control") << QByteArray("operator=X\n\nkeyValue=18\n")
                                         << "line 3: keyValue=18: the panel has no control named keyValue";
        QTest::newRow("a button pressed another way")
            << QByteArray("operator=X\nkeyValueSlider=18\nresetButton=on\n")
            << "line 3: resetButton=on: resetButton is a button, set as resetButton=click";
        // One past the slider's upper limit of 100.
        QTest::newRow("out of range") << QByteArray("operator=X\nkeyValueSlider=101\n")
                                      << "line 2: keyValueSlider=101: keyValueSlider accepts 1 to 100";
        // The group is switched on in the same text, so the four decimals of 1.2345 are the only
        // fault left to report.
        QTest::newRow("too many decimals")
            << QByteArray("operator=X\nburnOutGroupBox=on\nwhiteValueSpinBox=1.2345\n")
            << "line 3: whiteValueSpinBox=1.2345: whiteValueSpinBox takes at most 3 decimal(s)";
        // 2 lies within 0 to 500 and has no decimals, so the unchecked group is the only reason to
        // refuse it.
        QTest::newRow("inside an unchecked group")
            << QByteArray("operator=X\n# white\nwhiteValueSpinBox=2\n")
            << "line 3: whiteValueSpinBox=2: whiteValueSpinBox has no effect while burnOutGroupBox is unchecked "
               "(set burnOutGroupBox=on as well)";
        // "Gold" is part of "Punchy Gold", which is not enough: case may differ, but the whole
        // item text has to match.
        QTest::newRow("no such item") << QByteArray("operator=X\nlookComboBox=Gold\n")
                                      << "line 2: lookComboBox=Gold: lookComboBox offers None, Punchy Gold, Base";
    }
    void settingsThePanelRefusesNameTheirLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        // Parsed outside failure(), so an Exception from parse cannot pass for the refusal that
        // check is expected to give.
        const PresetFile preset = PresetFile::parse(text);
        Panel panel;
        QCOMPARE(failure([&] { preset.check(&panel); }), message);
    }

    void fileErrorsNameTheFile()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("missing.gmpreset");
        // Only the start is compared, because the reason after the file name is not fixed by this
        // test.
        QVERIFY(failure([&] { PresetFile::read(missing); }).startsWith(missing + ": "));

        const QString bad = dir.filePath("bad.gmpreset");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("operator=X\nkey\n");
        // QFile buffers what it writes, so the file has to be closed before read opens it by name;
        // otherwise the two lines might not be there yet.
        f.close();
        // The file name goes in front of the message that parse gives for the same text, joined by
        // a comma since a line number follows.
        QCOMPARE(failure([&] { PresetFile::read(bad); }), bad + ", line 2: \"key\" is not NAME=VALUE");

        // A file that cannot be written names itself.
        Panel panel;
        const QString inMissingDir = dir.filePath("no/such/dir/look.gmpreset");
        QVERIFY(failure([&] { PresetFile("X", &panel).write(inMissingDir); }).startsWith(inMissingDir + ": "));
    }
};

// The panel is made of widgets, which need a QApplication; QTEST_GUILESS_MAIN would make only a
// QCoreApplication.
QTEST_MAIN(tst_PresetFile)
#include "tst_PresetFile.moc"
