// SPDX-License-Identifier: BSD-3-Clause
// The viewer's files beyond the image: operator settings saved and loaded,
// the gm-tonemap command for the result on display, the other images of the
// folder, and full screen. Real plug-ins of the build tree, images written
// here.

#include "DialogCatcher.h"
#include "FileContents.h"
#include <MainWindow.h>

#include <ExrFixture.h>
#include <FolderNavigation.h>
#include <ImageLoaderManager.h>
#include <ImageView.h>
#include <PanelSettings.h>
#include <PluginSetup.h>
#include <PresetFile.h>
#include <SettingsActions.h>
#include <SrgbConverter.h>
#include <ToneMappingOperatorManager.h>

#include <QAction>
#include <QClipboard>
#include <QGroupBox>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// A half-float RGB EXR: a luminance ramp over five decades from left to
// right times scale, tinted differently in each row.
void writeRamp(const QString& path, int width, int height, float scale = 1.0f)
{
    // Both sides must be at least 2, because the divisors below are width - 1 and height - 1.
    GMTest::ExrFile file(width, height);
    file.rgbaChannels = Imf::WRITE_RGB;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The exponent runs from 0 in the first column to 5 in the last, so at scale 1 the
            // green channel goes from 0.001 to 0.001 * 100000 = 100.
            const float v = scale * 0.001f * std::pow(10.0f, 5.0f * x / (width - 1));
            // From 0 in the top row to 1 in the bottom one: red goes from 0.5 v to 1.5 v and blue
            // from 1.5 v to 0.5 v, while green stays at v.
            const float t = float(y) / (height - 1);
            file.pixels[size_t(y) * width + x] = Imf::Rgba(v * (0.5f + t), v, v * (1.5f - t), 1.0f);
        }
    file.write(path);
}

using GMTest::contents;

using GMTest::writeFile;

using GMTest::DialogCatcher;

// Operates the panel as a user would, from NAME=VALUE lines.
void setPanel(MainWindow& w, const QStringList& settings)
{
    // A line is cut at its first equals sign, and all that follows is the value:
    // "whiteValueSpinBox=3.5" gives the name whiteValueSpinBox and the value 3.5. The lines are
    // gathered first and applied to the panel together. They must name controls of the operator
    // active at that moment, so a test that switches operators calls this afterwards.
    PanelSettings s;
    for (const QString& line : settings)
        s.add(line.section('=', 0, 0), line.section('=', 1));
    s.apply(w.operatorPanel());
}

// The operator and its panel as preset text. Two windows, or one window before and after a step,
// are compared by this one string, and a mismatch prints readable settings.
QString panelText(MainWindow& w)
{
    return QString::fromUtf8(PresetFile(w.activeOperatorName(), w.operatorPanel()).text());
}

// Runs a command line in the shell, with the gm-tonemap of the build first
// on the PATH. Returns its standard error when it fails.
QString runInShell(const QString& command)
{
    // The changed PATH belongs to the child process alone; the test's own environment stays as it
    // was.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Put in front, so that a gm-tonemap installed on the machine is not run instead of the one
    // just built.
    env.insert("PATH", QFileInfo(GM_TONEMAP_EXE).absolutePath() + ':' + env.value("PATH"));
    p.setProcessEnvironment(env);
    // The whole command is a single argument after -c, so the shell, not QProcess, splits and
    // unquotes it, as it would a pasted line.
    p.start("/bin/sh", { "-c", command });
    if (!p.waitForFinished(120000))
        return "did not finish";
    // The exit code means nothing after a crash, so the exit status is asked first. The text
    // returned ends in the exit code and is therefore not empty even when the command printed no
    // error.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAllStandardError()) + "exit code " + QString::number(p.exitCode());
    // An empty string stands for success; the caller tests isEmpty().
    return QString();
}

}

// Each test opens windows of its own. What the tests share is the temporary folder, the operator
// names and the scene, all set up once in initTestCase. The scene is only read or copied
// afterwards. Other files are reused by name from row to row, so a test removes an old output
// before it checks a new one.
class tst_ViewerFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Holds the settings the windows write, apart from those of the user running the test.
    QTemporaryDir config;
    // The names of the registered operators, handed to each window.
    QStringList names;
    QString scene;

    QString path(const QString& name) const { return dir.filePath(name); }

    // A window on screen with no image open yet, or null if it does not appear in time. Callers
    // check the pointer before anything else, since the QVERIFY macros cannot be used in a
    // function that returns a value.
    std::unique_ptr<MainWindow> newWindow()
    {
        auto w = std::make_unique<MainWindow>(names);
        w->resize(1000, 700);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid() && config.isValid());
        // The settings are redirected before the plug-ins are registered and before a window
        // exists: setPath does not affect QSettings objects made earlier.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        names = PluginSetup::registerPlugins();
        // The tests below expect this operator to be the active one in a new window and set its
        // controls by name, so without it they would fail in less obvious ways.
        QVERIFY(names.contains("Reinhard Global Operator"));
        scene = path("scene.exr");
        writeRamp(scene, 48, 32);
    }
    // Each test starts on the default operator, not the one an earlier test
    // left remembered.
    void init() { QSettings(QStringLiteral("Glowmantle"), QStringLiteral("gm-view")).remove("operator"); }

    void settingsRoundTrip_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::newRow("as opened") << QStringList();
        QTest::newRow("key") << QStringList{ "keyValueSlider=40" };
        QTest::newRow("key and burn-out with a white value")
            << QStringList{ "keyValueSlider=25", "burnOutGroupBox=on", "whiteValueSpinBox=3.5" };
    }
    void settingsRoundTrip()
    {
        QFETCH(QStringList, settings);
        // Gathers the text of message dialogs. An empty list at the end shows that neither saving
        // nor loading complained.
        DialogCatcher dialogs;
        const auto first = newWindow();
        QVERIFY(first && first->openFile(scene));
        setPanel(*first, settings);
        const QString file = path("look.gmpreset");
        QVERIFY(first->settingsFiles()->saveSettings(file));
        // The operator comes first in the file, followed directly by the first control.
        QVERIFY(contents(file).startsWith("operator=Reinhard Global Operator\nkeyValueSlider="));

        // Another window, another operator active: the file brings back the
        // operator, its panel and so the image.
        const auto second = newWindow();
        QVERIFY(second && second->openFile(scene));
        // Some operator that is not the one saved: the first name, or the second if the saved one
        // is first. With a single operator registered, value() gives an empty string for index 1
        // and the switch is left out.
        const QString other = names.value(names.indexOf("Reinhard Global Operator") == 0 ? 1 : 0);
        if (!other.isEmpty())
            QVERIFY(second->activateOperator(other));
        QVERIFY(second->settingsFiles()->loadSettings(file));
        QVERIFY2(dialogs.texts.isEmpty(), qPrintable(dialogs.texts.join('\n')));
        QCOMPARE(second->activeOperatorName(), QString("Reinhard Global Operator"));
        // The settings are compared before the pictures, so that a control not restored is
        // reported as such and not just as differing pixels.
        QCOMPARE(panelText(*second), panelText(*first));
        QCOMPARE(second->displayedImage(), first->displayedImage());
    }

    // gm-tonemap takes the file gm-view saved as its preset: the same
    // picture as gm-view's, and --save-preset gives the file back.
    void settingsFileForTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::newRow("as opened") << QStringList();
        QTest::newRow("key") << QStringList{ "keyValueSlider=40" };
        QTest::newRow("key and burn-out with a white value")
            << QStringList{ "keyValueSlider=25", "burnOutGroupBox=on", "whiteValueSpinBox=3.5" };
        // No white value is given here, so the file carries the one the spin box has for this
        // image.
        QTest::newRow("burn-out at the image's maximum") << QStringList{ "burnOutGroupBox=on" };
    }
    void settingsFileForTheCommandLine()
    {
        QFETCH(QStringList, settings);
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w && w->openFile(scene));
        setPanel(*w, settings);
        const QString file = path("for-tonemap.gmpreset");
        QVERIFY(w->settingsFiles()->saveSettings(file));
        const QString shown = path("shown.png");
        QVERIFY(w->saveImage(shown, *OutputFormat::fromName("png")));
        QVERIFY2(dialogs.texts.isEmpty(), qPrintable(dialogs.texts.join('\n')));

        const QString output = path("from-preset.png");
        const QString again = path("again.gmpreset");
        // Rows write to the same names. Removed first, a file left by an earlier row cannot be
        // taken for this run's output.
        QFile::remove(output);
        QFile::remove(again);
        QProcess p;
        // Started without a shell: the arguments arrive as they are and need no quoting.
        p.start(GM_TONEMAP_EXE, { "--preset", file, "--save-preset", again, "-o", output, scene });
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QImage expected(shown), got(output);
        // Two files that cannot be read would give two null images, which compare equal; this
        // rules that out.
        QVERIFY(!expected.isNull());
        // The two files may load in different pixel formats, and QImage compares unequal then, so
        // both are brought to one format.
        QCOMPARE(got.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(QString::fromUtf8(contents(again)), QString::fromUtf8(contents(file)));
    }

    void badSettingsFileChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<float>("brightness"); // of the image shown
        QTest::newRow("unknown operator") << QByteArray("# from elsewhere\noperator=Mantiuk Operator\n")
                                          << ", line 2: there is no operator named \"Mantiuk Operator\"" << 1.0f;
        QTest::newRow("unknown control") << QByteArray(
            "operator=Reinhard Global Operator\nkeyValueSlider=30\nkeyAmount=0.3\n")
                                         << ", line 3: keyAmount=0.3: the panel has no control named keyAmount" << 1.0f;
        QTest::newRow("value out of range") << QByteArray("operator=Reinhard Global Operator\n\nkeyValueSlider=300\n")
                                            << ", line 3: keyValueSlider=300: keyValueSlider accepts 1 to 99" << 1.0f;
        QTest::newRow("not a settings file") << QByteArray("\x89PNG\r\n\x1a\n") << ", line 1: " << 1.0f;
        // Within the spin box's range on a new panel, above this image's
        // maximum once the operator has seen it: told before the switch.
        QTest::newRow("white value above the image's maximum, other operator")
            << QByteArray("operator=Reinhard Local Operator\nburnOutGroupBox=true\nwhiteValueSpinBox=99\n")
            << ", line 3: whiteValueSpinBox=99: whiteValueSpinBox accepts 0.01 to 1.07 for this image" << 0.01f;
    }
    void badSettingsFileChangesNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QFETCH(float, brightness);
        // The dim ramp's brightest pixel is at the bottom right: v = 0.01 * 100 = 1, so its RGB is
        // 1.5, 1, 0.5. Its luminance is 0.2126 * 1.5 + 0.7152 + 0.0722 * 0.5 = 1.07, the upper
        // limit that the last row's message names.
        const QString shownFile = brightness == 1.0f ? scene : path("dim.exr");
        if (brightness != 1.0f)
            writeRamp(shownFile, 48, 32, brightness);
        const auto w = newWindow();
        QVERIFY(w && w->openFile(shownFile));
        // A value that no row's file uses, so that a file applied in part shows in the panel.
        setPanel(*w, { "keyValueSlider=44" });
        const QString before = panelText(*w);
        const QImage shown = w->displayedImage();
        const QString file = path("bad.gmpreset");
        QVERIFY(writeFile(file, text));

        // Made only now, so that the count below is of the dialogs of this one load.
        DialogCatcher dialogs;
        QVERIFY(!w->settingsFiles()->loadSettings(file));
        QCOMPARE(dialogs.texts.size(), 1);
        // The heading has the bare file name and the next line the full path, directly followed by
        // the row's text.
        QVERIFY2(dialogs.texts[0].startsWith("Cannot load the settings of bad.gmpreset\n" + file + message),
                 qPrintable(dialogs.texts[0]));
        // The operator, the panel and the picture are checked separately: a load that switched and
        // then failed on a later line would show in at least one of them.
        QCOMPARE(w->activeOperatorName(), QString("Reinhard Global Operator"));
        QCOMPARE(panelText(*w), before);
        QCOMPARE(w->displayedImage(), shown);
    }

    void shellQuotingSurvivesTheShell_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << "keyValueSlider=18";
        QTest::newRow("spaces") << "Reinhard Global Operator";
        QTest::newRow("single quotes") << "it's 'quoted'";
        QTest::newRow("shell characters") << "$HOME `id` \"x\" \\n * ? ; & | < > ( ) # ~ !";
        QTest::newRow("empty") << "";
        QTest::newRow("newline") << "two\nlines";
        QTest::newRow("not ASCII") << "café ×";
        QTest::newRow("leading dash") << "-o";
    }
    void shellQuotingSurvivesTheShell()
    {
        QFETCH(QString, word);
        QProcess p;
        // The brackets make blanks and newlines at either end of the word visible. The word is an
        // argument of printf, not part of its format, so a backslash or percent sign in it is
        // printed unchanged and only the shell can alter it.
        p.start("/bin/sh", { "-c", "printf '[%s]' " + SettingsActions::shellQuoted(word) });
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), '[' + word + ']');
    }

    void copiedCommandWritesWhatTheViewerSaves_data()
    {
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QStringList>("settings");
        QTest::newRow("Reinhard Global, key and burn-out")
            << "Reinhard Global Operator"
            << QStringList{ "keyValueSlider=33", "burnOutGroupBox=on", "whiteValueSpinBox=7.25" };
        // Every operator of the build as it starts on an image.
        for (const QString& name : PluginSetup::registerPlugins())
            QTest::newRow(qPrintable(name + ", as opened")) << name << QStringList();
    }
    void copiedCommandWritesWhatTheViewerSaves()
    {
        QFETCH(QString, operatorName);
        QFETCH(QStringList, settings);
        // A folder and a file name that the shell must be kept off.
        const QString folder = path("it's a \"dir\" $HOME");
        // Succeeds also when the folder is there already, as it is from the second row on.
        QVERIFY(QDir().mkpath(folder));
        const QString input = folder + "/scene (1).exr";
        // QFile::copy refuses to replace a file, so the copy made by the first row serves the
        // later ones.
        QVERIFY(QFile::exists(input) || QFile::copy(scene, input));

        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w && w->openFile(input));
        QVERIFY(w->activateOperator(operatorName));
        // After the switch of operator, because the names are those of its panel's controls.
        setPanel(*w, settings);
        const QString saved = path("viewer.png");
        QVERIFY(w->saveImage(saved, *OutputFormat::fromName("png")));
        QVERIFY2(dialogs.texts.isEmpty(), qPrintable(dialogs.texts.join('\n')));

        // The command's output lies beside its input, with the extension replaced.
        const QString output = folder + "/scene (1).png";
        QFile::remove(output);
        QCOMPARE(w->settingsFiles()->commandOutput(), output);
        w->settingsFiles()->copyAsCommand();
        const QString command = QApplication::clipboard()->text();
        QVERIFY2(command.startsWith("gm-tonemap --operator "), qPrintable(command));
        // What is on the clipboard must be the same line that commandLine() gives when asked for
        // this program name.
        QCOMPARE(command, w->settingsFiles()->commandLine("gm-tonemap"));
        // The viewer records no metadata; gm-tonemap's would differ by it.
        const QString failed = runInShell(command + " --no-metadata");
        QVERIFY2(failed.isEmpty(), qPrintable(command + '\n' + failed));
        // Keeps two unreadable files from passing as equal.
        QVERIFY(!contents(saved).isEmpty());
        // The bytes of the files are compared, not just the pixels, so the way the PNG is written
        // must agree as well.
        QVERIFY2(contents(output) == contents(saved), qPrintable(command));
    }

    // For an input that is a PNG already, replacing the extension would give the input's own name,
    // so the output is named photo-tonemapped.png beside photo.png.
    void commandNeverWritesOverItsInput()
    {
        DialogCatcher dialogs;
        const QString png = path("photo.png");
        QImage photo(8, 6, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QVERIFY(photo.save(png));
        const auto w = newWindow();
        QVERIFY(w && w->openFile(png));
        QCOMPARE(w->settingsFiles()->commandOutput(), path("photo-tonemapped.png"));
        // Both paths are expected without quotes, which holds as long as the temporary folder's
        // path has no character special to the shell.
        QVERIFY(
            w->settingsFiles()->commandLine("gm-tonemap").endsWith(" -o " + path("photo-tonemapped.png") + ' ' + png));
        QVERIFY(dialogs.texts.isEmpty());
    }

    void imagesBesideInNaturalOrder()
    {
        const QString folder = path("listing");
        // A folder with an image's extension, which must not be listed.
        QVERIFY(QDir().mkpath(folder + "/sub.exr"));
        // The content is no image at all: the listing goes by the names alone, without opening the
        // files.
        for (const char* name : { "img10.exr", "img2.exr", "IMG3.EXR", "notes.txt", "img1.exr.bak", "a.hdr" })
            QVERIFY(writeFile(folder + '/' + name, "x"));
        // Numbers count by value and case is ignored: 2, 3, 10. Plain string order would put
        // img10.exr before img2.exr and the capitals before both. The text file and the backup are
        // left out.
        QStringList expected{ "a.hdr", "img2.exr", "IMG3.EXR", "img10.exr" };
        for (QString& name : expected)
            name = folder + '/' + name;
        QCOMPARE(FolderNavigation::imagesBeside(folder + "/img2.exr"), expected);
        // The file shown is among them whatever its name.
        QVERIFY(FolderNavigation::imagesBeside(folder + "/notes.txt").contains(folder + "/notes.txt"));

        // Stepping past either end goes round to the other; a file alone in its folder is its own
        // neighbour.
        QCOMPARE(FolderNavigation::neighbour(expected, expected[3], 1), expected[0]);
        QCOMPARE(FolderNavigation::neighbour(expected, expected[0], -1), expected[3]);
        QCOMPARE(FolderNavigation::neighbour(expected, expected[1], 1), expected[2]);
        QCOMPARE(FolderNavigation::neighbour({ expected[1] }, expected[1], 1), expected[1]);
    }

    void pageKeysWalkTheFolderKeepingTheSettings()
    {
        const QString folder = path("walk");
        QVERIFY(QDir().mkpath(folder));
        // In natural order the broken file lies between the two good ones. Plain string order
        // would put shot10.exr second, and the first key press would not meet the broken file.
        const QString first = folder + "/shot1.exr", broken = folder + "/shot2.exr", last = folder + "/shot10.exr";
        writeRamp(first, 48, 32);
        QVERIFY(writeFile(broken, "not an image"));
        // Another size and four times as bright, so that its picture cannot be mistaken for the
        // first file's.
        writeRamp(last, 30, 20, 4.0f);

        // The image the last file gives with the key set by hand.
        DialogCatcher dialogs;
        QImage expected;
        {
            // This window opens the last file directly and is gone before the walk begins. The
            // walk must arrive at the same picture with the key carried over from the first file.
            const auto fresh = newWindow();
            QVERIFY(fresh && fresh->openFile(last));
            setPanel(*fresh, { "keyValueSlider=45" });
            expected = fresh->displayedImage();
        }

        const auto w = newWindow();
        QVERIFY(w && w->openFile(first));
        setPanel(*w, { "keyValueSlider=45" });
        QVERIFY(dialogs.texts.isEmpty());
        // Keyboard focus takes effect only in the active window, so this is waited for before a
        // key is sent.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->imageView()->setFocus();

        // The broken file is reported and passed over on the next press.
        QTest::keyClick(w->imageView(), Qt::Key_PageDown);
        QCOMPARE(dialogs.texts.size(), 1);
        QVERIFY2(dialogs.texts[0].startsWith("Cannot open shot2.exr"), qPrintable(dialogs.texts[0]));
        // The window stays on the first file, yet the next press goes on to the last one: the walk
        // continues from the file that failed, not from the one shown.
        QCOMPARE(w->currentFile(), first);
        // The offscreen platform, having no window manager, leaves no window
        // active once the dialog has gone.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w->imageView(), Qt::Key_PageDown);
        QCOMPARE(w->currentFile(), last);
        QCOMPARE(w->activeOperatorName(), QString("Reinhard Global Operator"));
        // The picture alone would not tell whether the slider still agrees with it, so the control
        // is read too.
        QCOMPARE(w->operatorPanel()->findChild<QSlider*>("keyValueSlider")->value(), 45);
        QCOMPARE(w->displayedImage(), expected);

        // Round the end to the first file, and back.
        QTest::keyClick(w->imageView(), Qt::Key_PageDown);
        QCOMPARE(w->currentFile(), first);
        QTest::keyClick(w->imageView(), Qt::Key_PageUp);
        QCOMPARE(w->currentFile(), last);
        // The toolbar's arrows are the same actions.
        w->navigation()->previousAction()->trigger();
        // Going back meets the broken file again: a second dialog, and the last file stays. The
        // next step back passes over it to the first file without a third.
        QCOMPARE(dialogs.texts.size(), 2);
        QCOMPARE(w->currentFile(), last);
        w->navigation()->previousAction()->trigger();
        QCOMPARE(w->currentFile(), first);
        QCOMPARE(dialogs.texts.size(), 2);
    }

    void desktopEntryOffersEveryTypeTheLoadersRead_data()
    {
        QTest::addColumn<QString>("extension");
        // One row for each extension the loaders report at run time, so a format added to them is
        // tested without a change here.
        for (const QString& ext : Singleton<ImageLoaderManager>::instance()->extensions())
            QTest::newRow(qPrintable(ext)) << ext;
    }
    void desktopEntryOffersEveryTypeTheLoadersRead()
    {
        QFETCH(QString, extension);
        QFile file(GM_SOURCE_DIR "/Src/Hosts/gm-view/gm-view.desktop");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList types;
        while (!file.atEnd()) {
            // The nine characters of "MimeType=" are cut off. The list may end in a semicolon, and
            // the empty part after it is skipped.
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith("MimeType="))
                types = line.mid(9).split(';', Qt::SkipEmptyParts);
        }
        // The types of shared-mime-info; this machine's database may lack
        // some, which are named here.
        const QHash<QString, QString> known{ { "hdr", "image/vnd.radiance" },
                                             { "pic", "image/vnd.radiance" },
                                             { "pfm", "image/x-portable-floatmap" } };
        // Matched by the name alone, so no such file has to exist. For an extension it does not
        // know, the database answers application/octet-stream.
        QString type = QMimeDatabase().mimeTypeForFile("x." + extension, QMimeDatabase::MatchExtension).name();
        if (type == "application/octet-stream")
            type = known.value(extension);
        // An extension in neither the database nor the table leaves the type empty and fails here,
        // with a message that names it.
        QVERIFY2(!type.isEmpty(), qPrintable("no MIME type known for ." + extension));
        // Names are compared literally: an alias of the type in the desktop file would not do.
        QVERIFY2(types.contains(type), qPrintable(type + " is not in " + types.join(';')));
    }

    void fullScreenTogglesAndEscapeLeaves()
    {
        const auto w = newWindow();
        QVERIFY(w);
        // The check mark must follow the window however full screen is left, by F11 or by Escape.
        QAction* action = w->navigation()->fullScreenAction();
        // In an ordinary window Escape must change nothing.
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QTest::keyClick(w.get(), Qt::Key_F11);
        QVERIFY(w->isFullScreen());
        QVERIFY(action->isChecked());
        QTest::keyClick(w.get(), Qt::Key_F11);
        QVERIFY(!w->isFullScreen());
        QVERIFY(!action->isChecked());
        QTest::keyClick(w.get(), Qt::Key_F11);
        QVERIFY(w->isFullScreen());
        // Escape only leaves, where F11 goes both ways. The action is not what was pressed here,
        // so its mark has to be brought into line separately.
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QVERIFY(!action->isChecked());
    }
};

// Provides main() with an application object. The moc file is included after it because the class
// with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(tst_ViewerFiles)
#include "tst_ViewerFiles.moc"
