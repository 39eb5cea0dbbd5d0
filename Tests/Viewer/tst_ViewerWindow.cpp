// SPDX-License-Identifier: BSD-3-Clause
// The viewer's window as a user drives it: real plug-ins of the build tree,
// images written here, the operator's panel operated with mouse and keys.

#include "DialogCatcher.h"
#include "FileContents.h"
#include <MainWindow.h>

#include <ByteArguments.h>
#include <ExrFixture.h>
#include <HistogramView.h>
#include <ImageView.h>
#include <PluginSetup.h>
#include <RawImage.h>
#include <SrgbConverter.h>
#include <ToneMappingOperatorManager.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <sys/resource.h>

namespace {

// Writes a half-float RGB EXR: a luminance ramp over five decades from left
// to right, tinted differently in each row.
void writeScene(const QString& path, int width, int height)
{
    // Both dimensions must be at least 2, because the ramp and the tint divide by width - 1 and
    // height - 1.
    GMTest::ExrFile file(width, height);
    file.rgbaChannels = Imf::WRITE_RGB;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The exponent runs from 0 to 5, so v goes from 0.001 in the first column to 100 in
            // the last.
            const float v = 0.001f * std::pow(10.0f, 5.0f * x / (width - 1));
            // t is 0 in the top row and 1 in the bottom one. Red is scaled by 0.6 to 1.4 and blue
            // by 1.4 to 0.6, while green stays at v; halfway down the pixel is grey.
            const float t = float(y) / (height - 1);
            file.pixels[size_t(y) * width + x] = Imf::Rgba(v * (0.6f + 0.8f * t), v, v * (1.4f - 0.8f * t), 1.0f);
        }
    file.write(path);
}

using GMTest::contents;

using GMTest::writeFile;

using GMTest::DialogCatcher;

// Asks the slider's style where it would draw the handle, so the mouse helpers work with whichever
// style is in use. The point is in the slider's own coordinates, as QTest's mouse functions
// expect.
QPoint handleCentre(QSlider* slider)
{
    // QSlider::initStyleOption is protected, so the option is filled by hand. Range and position
    // decide where the style puts the handle; a field left out here could make the press in
    // dragSlider miss it.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}

// Drags the handle with the mouse until the slider shows value (or as near
// as a pixel allows), then releases it. Returns the value reached.
int dragSlider(QSlider* slider, int value)
{
    // The press has to land on the handle. On the groove the slider would take it as a click there
    // and not start a drag.
    const QPoint start = handleCentre(slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
    // Taken once, from the side the drag starts on. If the slider already shows value, the loop
    // below does not run and this is a plain press and release.
    const int direction = value > slider->value() ? 1 : -1;
    QPoint p = start;
    // The width bounds the number of one-pixel moves, so a value the slider cannot reach ends the
    // loop instead of hanging the test.
    for (int i = 0; i < slider->width() && slider->value() != value; ++i) {
        p += QPoint(direction, 0);
        QTest::mouseMove(slider, p);
        // One pixel may skip over the value. Going up to 40, a jump from 39 to 41 gives (41 - 40)
        // * 1 > 0 and the drag stops at 41, which is why callers use the returned value.
        if ((slider->value() - value) * direction > 0)
            break;
    }
    // Released where the last move ended, so the release itself does not shift the handle.
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, p);
    return slider->value();
}

// Checks or unchecks a checkable group box from the keyboard.
void toggleBox(QGroupBox* box)
{
    // This flips the box and does not set it to a given state, so a caller has to know the state
    // before; two calls restore it.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}

// The slider counts in hundredths of the key: 18 gives "0.18" and 30 gives "0.30". QString::number
// ignores the locale, so the text has a decimal point and suits gm-tonemap's --key as well as the
// key box.
QString keyText(int sliderValue)
{
    return QString::number(sliderValue / 100.0, 'f', 2);
}

// A delta of 120 is one notch of a common mouse wheel, positive when turned away from the user.
void wheel(QWidget* widget, int delta)
{
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers the event before it returns, so the caller can read the new value on its
    // next line.
    QApplication::sendEvent(widget, &event);
}

// Moves the key slider to value the way via says: "drag", "keys" (arrow
// keys), "wheel" (as near as whole wheel notches reach) or "typed" (into
// the key box, then Return). Returns the value reached.
int moveKey(QSlider* slider, int value, const QString& via)
{
    // A via that matches no branch moves nothing, and the value the slider already had is
    // returned.
    if (via == "drag")
        return dragSlider(slider, value);
    if (via == "keys") {
        slider->setFocus();
        // One press per step, up or down. The value must lie within the slider's range, or the
        // loop would not end.
        while (slider->value() != value)
            QTest::keyClick(slider, value > slider->value() ? Qt::Key_Right : Qt::Key_Left);
    } else if (via == "wheel") {
        // With a single step of 1 and three scroll lines a notch is 3. From 18 to 30 takes four
        // notches and ends exactly there; for 20 the distance of 2 is below a notch and nothing
        // moves. Stopping within one notch keeps the loop from swinging back and forth around the
        // value.
        const int notch = slider->singleStep() * QApplication::wheelScrollLines();
        while (std::abs(slider->value() - value) >= notch)
            wheel(slider, value > slider->value() ? 120 : -120);
    } else if (via == "typed") {
        // The box is looked up below the slider's parent, so the two must share that part of the
        // panel.
        auto* box = slider->parentWidget()->findChild<QDoubleSpinBox*>("keyValueSpinBox");
        box->setFocus();
        // Selecting the old text makes the typed digits replace it instead of being added to it.
        box->selectAll();
        QTest::keyClicks(box, keyText(value));
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Read from the slider even for typed input, so the result also shows that the box passed its
    // value on.
    return slider->value();
}

// While it lives, answers the first file dialog that opens by choosing
// file in it, and keeps the dialog's title.
class FileDialogAnswer : public QObject
{
public:
    // Must exist before the action that opens the dialog: a modal dialog runs its own event loop
    // and holds up the caller, so the answer can come only from a timer running inside that loop.
    explicit FileDialogAnswer(const QString& file)
    {
        // The timer polls, since nothing tells the test when the dialog appears. Other modal
        // widgets fail the cast and are left alone.
        connect(&timer, &QTimer::timeout, this, [this, file] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                dialog->selectFile(file);
                // QFileDialog::accept is protected; as a slot it can still be called by name
                // through the meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        timer.start(10);
    }
    // Stays empty if no file dialog was seen, which is how saveAsShortcut tells that none opened.
    QString title;

private:
    QTimer timer;
};

}

// The plug-in names and the two images are made once in initTestCase and shared by the tests,
// which must leave them as they are. init clears the stored operator before each test and each
// data row, but not the list of recent files, which therefore carries over from one test to the
// next.
class tst_ViewerWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the images and saved files; like config, it is removed with its contents when the test
    // object is destroyed.
    QTemporaryDir dir;
    // The root of the settings, both for windows made in this process and for the program when it
    // is started as a child.
    QTemporaryDir config;
    // Operator names in the order they are handed to each window, the default one first.
    QStringList names;
    // Full paths of a 64 x 40 and a 30 x 20 image; the different sizes show which of the two a
    // window displays.
    QString scene, small;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Returns null if the window does not appear in time. QVERIFY returns from a void function and
    // cannot be used here, so each caller checks the pointer itself.
    std::unique_ptr<MainWindow> newWindow()
    {
        auto w = std::make_unique<MainWindow>(names);
        w->resize(1000, 700);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // Looks the slider up anew on each call, because switching operators replaces the panel and
    // destroys its widgets. Null if there is no panel or the operator has no such slider.
    static QSlider* keySlider(MainWindow& w)
    {
        return w.operatorPanel() ? w.operatorPanel()->findChild<QSlider*>("keyValueSlider") : nullptr;
    }
    // Like keySlider, gives a pointer that is good only as long as the current panel lives.
    static QGroupBox* burnOutBox(MainWindow& w)
    {
        return w.operatorPanel() ? w.operatorPanel()->findChild<QGroupBox*>("burnOutGroupBox") : nullptr;
    }

private slots:
    // Each window starts as on a first run, on the default operator.
    void init() { QSettings(QStringLiteral("Glowmantle"), QStringLiteral("gm-view")).remove("operator"); }

    void initTestCase()
    {
        QVERIFY(dir.isValid() && config.isValid());
        // Recent files go to a settings file of the test's own.
        QStandardPaths::setTestModeEnabled(true);
        // QSettings objects that already exist are not affected by setPath, so this has to come
        // before the first one. QtTest runs initTestCase ahead of init, so init too works on the
        // test's file.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        names = PluginSetup::registerPlugins();
        // The default operator first, whatever other operators the build has.
        QVERIFY(!names.isEmpty());
        QCOMPARE(names.first(), QString("Reinhard Global Operator"));
        // Makes the .gmraw files of badInputKeepsEverything loadable.
        GMTest::registerRawLoader();
        // Adds the operators made for the tests, among them "Fake Operator" and "Throwing
        // Operator", behind those of the build.
        names += Singleton<ToneMappingOperatorManager>::instance()->registerOperators(
            QStringLiteral(GM_TEST_PLUGINS_DIR "/operators"));
        // An operator found in both places is kept at its first position, so the default one stays
        // in front and the count matches the entries of the operator box.
        names.removeDuplicates();
        scene = path("scene.exr");
        writeScene(scene, 64, 40);
        small = path("small.exr");
        writeScene(small, 30, 20);
    }

    void startsWithTheFirstOperatorsPanel()
    {
        // Declared before the window, so it is there for a dialog raised while the window is built
        // and outlives it at the end of the test.
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QCOMPARE(w->activeOperatorName(), QString("Reinhard Global Operator"));
        QVERIFY(keySlider(*w));
        QVERIFY(keySlider(*w)->isVisible());
        QVERIFY(w->displayedImage().isNull());
        QCOMPARE(w->windowTitle(), QString("gm-view"));
        auto* box = w->findChild<QComboBox*>("operatorBox");
        QVERIFY(box);
        // The box lists each name it was given, even that of an operator which turns out
        // impossible to create.
        QCOMPARE(box->count(), names.size());
        QCOMPARE(box->currentText(), QString("Reinhard Global Operator"));
        QVERIFY(dialogs.texts.isEmpty());
    }

    void openShowsThePanelAndTheResult()
    {
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->openFile(scene));
        QVERIFY2(dialogs.texts.isEmpty(), qPrintable(dialogs.texts.join('\n')));
        QCOMPARE(w->displayedImage().size(), QSize(64, 40));
        QCOMPARE(w->imageSizeText(), QString("64 × 40"));
        QVERIFY2(w->statusMessage().startsWith("Operator Init:") && w->statusMessage().contains("Tone Mapping:"),
                 qPrintable(w->statusMessage()));
        QCOMPARE(w->windowTitle(), QString("scene.exr - gm-view"));
        QCOMPARE(w->currentFile(), QFileInfo(scene).absoluteFilePath());
        QVERIFY(keySlider(*w)->isVisible());
        // 18 on the slider is a key of 0.18, the value a freshly opened image starts with.
        QCOMPARE(keySlider(*w)->value(), 18);

        // The result is the operator's, converted as the files are.
        const ToneMappingOperatorPtr op = Singleton<ToneMappingOperatorManager>::instance()->getActiveOperator();
        QVERIFY(op && op->getToneMappedImage());
        // The expected picture is converted here from the operator's own output, so a window
        // showing a stale or differently converted image fails.
        QCOMPARE(w->displayedImage(), SrgbConverter::toSrgbImage(*op->getToneMappedImage()));

        // The sampled curve of a global operator rises with the input.
        const QVector<double> curve = w->histogramView()->curve();
        QCOMPARE(curve.size(), LuminanceHistogram::defaultBins);
        // Below any output the curve should have, so a first value of 0 passes the comparison.
        double last = -1;
        int sampled = 0;
        for (double v : curve) {
            // Bins no pixel fell into hold NaN. They have to be skipped, as a comparison with NaN
            // is false and would fail the check.
            if (std::isnan(v))
                continue;
            // Equal neighbours are allowed, since the curve may run flat, for instance where the
            // output is clipped.
            QVERIFY2(v >= last, qPrintable(QString("%1 after %2").arg(v).arg(last)));
            last = v;
            ++sampled;
        }
        // Without this a curve of nothing but NaN would pass the loop above unchecked.
        QVERIFY(sampled >= 60);
    }

    void keySliderChangesToneMapAgain()
    {
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->openFile(scene));
        const QImage before = w->displayedImage();
        const QVector<double> curveBefore = w->histogramView()->curve();
        QSlider* slider = keySlider(*w);
        const ToneMappingOperatorPtr op = Singleton<ToneMappingOperatorManager>::instance()->getActiveOperator();
        // The operator sends one message for each tone mapping, so the spy's count is the number
        // of results computed. It is cumulative: 1 after the key, 2 after the wheel, 3 after the
        // drag.
        QSignalSpy messages(op.data(), &ToneMappingOperator::message);

        // A key step is a completed change: one new result at once.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), 19);
        QCOMPARE(messages.count(), 1);
        QVERIFY(w->displayedImage() != before);
        const QImage afterKey = w->displayedImage();
        wheel(slider, 120);
        QCOMPARE(messages.count(), 2);
        QVERIFY(w->displayedImage() != afterKey);

        // A drag makes one result, on its release.
        const int reached = dragSlider(slider, 40);
        // The drag aims at 40 but may stop beside it; anything above 30 is far enough from the
        // earlier value for the checks below.
        QVERIFY2(reached > 30, qPrintable(QString::number(reached)));
        // The drag passed through many values, yet the count rises by just one.
        QCOMPARE(messages.count(), 3);
        // The status bar shows the first argument of the latest message without the white space
        // around it.
        QCOMPARE(w->statusMessage(), messages.last().first().toString().trimmed());
        QVERIFY(w->displayedImage() != before);
        QCOMPARE(w->displayedImage().size(), before.size());
        // A larger key brightens: the middle of the curve rises.
        const QVector<double> curve = w->histogramView()->curve();
        // The middle bin is compared because the ends of the curve may be near black or white,
        // where a different key shows least.
        const int mid = curve.size() / 2;
        QVERIFY2(curve[mid] > curveBefore[mid], qPrintable(QString("%1 <= %2").arg(curve[mid]).arg(curveBefore[mid])));
        QVERIFY(dialogs.texts.isEmpty());
    }

    void burnOutToggleToneMapsAgain()
    {
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->openFile(scene));
        const QImage plain = w->displayedImage();
        QGroupBox* box = burnOutBox(*w);
        QVERIFY(box);
        toggleBox(box);
        QVERIFY(box->isChecked());
        const QImage burnt = w->displayedImage();
        QVERIFY(burnt != plain);
        // The burn-out curve lies above the plain one: nothing darkens.
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                QVERIFY2(qGray(burnt.pixel(x, y)) >= qGray(plain.pixel(x, y)),
                         qPrintable(QString("%1,%2").arg(x).arg(y)));
        toggleBox(box);
        QVERIFY(!box->isChecked());
        // The key was not touched in between, so switching burn-out off has to bring back the very
        // same pixels.
        QCOMPARE(w->displayedImage(), plain);
        QVERIFY(dialogs.texts.isEmpty());
    }

    void badInputKeepsEverything_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("data"); // empty: no file is written
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("limited"); // opened under an 8 GB address-space limit
        // The intact scene, from which the truncated row takes the first two thirds: the file
        // starts as a proper EXR and breaks off later.
        const QByteArray whole = contents(scene);
        QTest::newRow("garbage exr") << "x.exr" << QByteArray(5000, 'x') << "unable to load the file" << false;
        QTest::newRow("truncated exr") << "cut.exr" << whole.left(whole.size() * 2 / 3) << "" << false;
        QTest::newRow("missing file") << "nosuch.exr" << QByteArray() << "unable to load the file" << false;
        QTest::newRow("unknown extension") << "notes.xyz" << QByteArray("text") << "No suitable loader found" << false;
        QTest::newRow("not a png") << "fake.png" << QByteArray("not a PNG") << "unable to load the file" << false;
        // Writes a raw image under dir and returns its bytes, so these rows fit the same data
        // column as the others; the test then writes the same bytes to the same path again.
        const auto raw = [this](const char* name, int width, int height, HdrImage::ColorSpace space,
                                const QVector<float>& values, const char* flags) {
            GMTest::writeRawImage(path(name), width, height, space, values, flags);
            return contents(path(name));
        };
        // The loader's warning follows the error, on a line of its own.
        QTest::newRow("loader says why")
            << "why.gmraw" << raw("why.gmraw", 1, 1, HdrImage::Yxy, {}, "failopen,warn")
            << "Raw Test Loader was unable to load the file.\n  why.gmraw: refused on demand" << false;
        // 65536 x 65537 pixels, 48 GB of triples.
        QTest::newRow("more than the memory")
            << "huge.gmraw" << raw("huge.gmraw", 65536, 65537, HdrImage::Yxy, {}, "-")
            << "not enough memory to load huge.gmraw: it needs about 49153 MB" << true;
        // Loads, but the operator refuses an image without luminance.
        QTest::newRow("operator refuses the image")
            << "rgb.gmraw" << raw("rgb.gmraw", 2, 1, HdrImage::RGB, { 1, 1, 1, 2, 2, 2 }, "-")
            << "does not contains Y data" << false;
    }
    // Puts the window into a state that differs from a fresh one, records what it shows, lets one
    // opening fail and compares each part with the record. The last steps operate the panel, to
    // show that the kept image can still be tone mapped.
    void badInputKeepsEverything()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        QFETCH(bool, limited);
#if defined(__SANITIZE_ADDRESS__)
        if (limited)
            QSKIP("AddressSanitizer reserves its own address space; an address-space limit cannot apply");
#endif
        const QString bad = path(file);
        if (!data.isEmpty())
            QVERIFY(writeFile(bad, data));

        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->openFile(scene));
        QSlider* slider = keySlider(*w);
        // Moved away from 18, so a panel that was reset by the failed opening would be noticed.
        const int key = dragSlider(slider, 30);
        const QImage shown = w->displayedImage();
        const QString status = w->statusMessage();
        // The QPointer turns null when the panel is deleted, so the comparison below fails if the
        // panel was replaced, even by one at the same address.
        QPointer<QWidget> panel = w->operatorPanel();

        rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
        if (limited) {
            rlimit eightGigabytes = saved;
            // Only the soft limit is lowered; an ordinary process may raise it again up to the
            // hard limit. The cast comes before the shift because 8 << 30 does not fit an int.
            eightGigabytes.rlim_cur = rlim_t(8) << 30;
            QCOMPARE(setrlimit(RLIMIT_AS, &eightGigabytes), 0);
        }
        // The result is kept and checked later, because a failing QVERIFY returns at once and
        // would leave the limit in force for the remaining tests.
        const bool opened = w->openFile(bad);
        setrlimit(RLIMIT_AS, &saved);
        QVERIFY(!opened);
        // One failure gives one dialog, even where both the loader and the window have something
        // to say.
        QCOMPARE(dialogs.texts.size(), 1);
        QVERIFY2(dialogs.texts.first().startsWith("Cannot open " + file + "\n"), qPrintable(dialogs.texts.first()));
        QVERIFY2(dialogs.texts.first().contains(reason), qPrintable(dialogs.texts.first()));
        QVERIFY(dialogs.texts.first().trimmed() != "Cannot open " + file); // a reason is given
        QCOMPARE(w->displayedImage(), shown);
        QCOMPARE(w->imageSizeText(), QString("64 × 40"));
        QCOMPARE(w->statusMessage(), status);
        QCOMPARE(w->windowTitle(), QString("scene.exr - gm-view"));
        QCOMPARE(w->operatorPanel(), panel.data());
        // The pointer was taken before the failed opening; it may be used here because the line
        // above has shown the panel to be the same one.
        QCOMPARE(slider->value(), key);
        // A file that could not be opened must not be offered again under the recent files.
        QVERIFY(!w->recentFiles().contains(QFileInfo(bad).absoluteFilePath()));

        // The kept image is alive and the panel still works on it.
        toggleBox(burnOutBox(*w));
        QVERIFY(w->displayedImage() != shown);
        QCOMPARE(w->displayedImage().size(), QSize(64, 40));
        QCOMPARE(dialogs.texts.size(), 1);
    }

    void anotherFileReplacesTheImage()
    {
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->openFile(scene));
        // Takes the key away from its default, so the reset checked below is visible.
        dragSlider(keySlider(*w), 50);
        QVERIFY(w->openFile(small));
        QCOMPARE(w->displayedImage().size(), QSize(30, 20));
        QCOMPARE(w->imageSizeText(), QString("30 × 20"));
        QCOMPARE(keySlider(*w)->value(), 18); // the operator reset its panel for the new image
        QVERIFY(w->imageView()->isFitToWindow());
        // The operator works on the new image; the old one is gone.
        const QImage first = w->displayedImage();
        dragSlider(keySlider(*w), 60);
        QVERIFY(w->displayedImage() != first);
        // The latest file comes first. Only two entries are compared, because files opened by
        // earlier tests may follow them.
        QCOMPARE(w->recentFiles().mid(0, 2),
                 (QStringList{ QFileInfo(small).absoluteFilePath(), QFileInfo(scene).absoluteFilePath() }));
        QVERIFY(dialogs.texts.isEmpty());
    }

    void savingWritesWhatGmTonemapWrites_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("burnOut");
        QTest::addColumn<QString>("via");
        // key is in slider units, hundredths of the key. This row leaves 18 alone, so it compares
        // the untouched defaults of both programs.
        QTest::newRow("png as opened") << "png" << 18 << false << "drag";
        QTest::newRow("png with a key") << "png" << 40 << false << "drag";
        QTest::newRow("png with burn-out") << "png" << 25 << true << "drag";
        QTest::newRow("png, key from the keyboard") << "png" << 23 << false << "keys";
        QTest::newRow("png, key from the wheel") << "png" << 30 << false << "wheel";
        QTest::newRow("png, key typed") << "png" << 51 << false << "typed";
        QTest::newRow("png, keys after burn-out") << "png" << 14 << true << "keys";
        QTest::newRow("jpg") << "jpg" << 30 << true << "drag";
        QTest::newRow("tiff") << "tiff" << 35 << false << "drag";
        QTest::newRow("bmp") << "bmp" << 12 << false << "drag";
        QTest::newRow("exr") << "exr" << 45 << true << "drag";
        QTest::newRow("exr, key from the wheel") << "exr" << 9 << true << "wheel";
    }
    // Sets up the same tone mapping twice, once through the panel and once on gm-tonemap's command
    // line, and expects files that are equal byte for byte.
    void savingWritesWhatGmTonemapWrites()
    {
        QFETCH(QString, format);
        QFETCH(int, key);
        QFETCH(bool, burnOut);
        QFETCH(QString, via);
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->openFile(scene));
        // Burn-out is switched before the key for the keyboard, wheel and typed rows and after it
        // for the dragged ones, so both orders are tried; the order must not influence the result.
        if (burnOut && via != "drag")
            toggleBox(burnOutBox(*w));
        // key becomes the value actually reached, since a drag or the wheel may miss the wanted
        // one. The reference has to be made with the same value.
        if (key != 18)
            key = moveKey(keySlider(*w), key, via);
        if (burnOut && via == "drag")
            toggleBox(burnOutBox(*w));

        QVERIFY(QDir().mkpath(path("saved")));
        const QString saved = path("saved/viewer." + format);
        QVERIFY(w->saveImage(saved, *OutputFormat::fromName(format)));
        QVERIFY(dialogs.texts.isEmpty());
        // The saved file must be alone in its directory, so a temporary file left by the saving
        // would show. This also depends on each row removing its file at the end.
        QCOMPARE(QDir(path("saved")).entryList(QDir::Files), QStringList{ "viewer." + format });

        // The viewer records no metadata; gm-tonemap's would differ by it.
        QStringList args{ "--no-metadata", "--key", keyText(key), "-o", path("reference." + format), scene };
        if (burnOut)
            args.prepend("--burn-out");
        QProcess p;
        p.start(QStringLiteral(GM_TONEMAP_EXE), args);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // PNG is lossless, so the pixels can be compared first; a difference in them is then told
        // apart from one in the encoding alone.
        if (format == "png") {
            const QImage mine(saved), theirs(path("reference.png"));
            QCOMPARE(mine.size(), QSize(64, 40));
            // Both sides are brought to one format, because QImage's comparison should judge the
            // colours and not how each image happens to be stored.
            QCOMPARE(mine.convertToFormat(QImage::Format_RGB32), theirs.convertToFormat(QImage::Format_RGB32));
            // What is written is what the window shows.
            QCOMPARE(mine.convertToFormat(QImage::Format_RGB32),
                     w->displayedImage().convertToFormat(QImage::Format_RGB32));
        }
        // Compares the encoded files as well, so compression, header and pixel type must agree for
        // each format.
        QCOMPARE(contents(saved), contents(path("reference." + format)));
        QFile::remove(saved);
    }

    // The explicit key works where the platform's standard key is empty, as
    // it is offscreen; before an image there is nothing to save.
    void saveAsShortcut_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::newRow("with an image") << true;
        QTest::newRow("before an image") << false;
    }
    void saveAsShortcut()
    {
        QFETCH(bool, opened);
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        // A shortcut fires only in the active window, so being visible is not enough.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        if (opened) {
            QVERIFY(w->openFile(scene));
            // A key other than the default, so the saved file must come from the current result
            // and not from the first one.
            moveKey(keySlider(*w), 33, "keys");
        }
        const QString saved = path("shortcut.png");
        // Removes what an earlier row may have left, so that the file's existence proves this
        // saving.
        QFile::remove(saved);
        FileDialogAnswer answer(saved);
        // With an image this returns only after the dialog has been answered and closed, so the
        // file can be checked right away.
        QTest::keyClick(w.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(dialogs.texts.isEmpty());
        if (!opened) {
            QVERIFY(answer.title.isEmpty());
            QVERIFY(!QFileInfo::exists(saved));
            return;
        }
        QCOMPARE(answer.title, QString("Save As"));
        QVERIFY(QFileInfo::exists(saved));
        QCOMPARE(QImage(saved).convertToFormat(QImage::Format_RGB32),
                 w->displayedImage().convertToFormat(QImage::Format_RGB32));
        QFile::remove(saved);
    }

    // The operator last made active is the next window's, from settings
    // kept in the test's own directory.
    void operatorRemembered_data()
    {
        // stored is in the settings before the first window, chosen is activated there in this
        // order, and next is what the second window must start with.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("next");
        const QString reinhard = "Reinhard Global Operator";
        QTest::newRow("first run") << "" << QStringList() << reinhard;
        QTest::newRow("another chosen") << "" << QStringList{ "Fake Operator" } << "Fake Operator";
        QTest::newRow("back to the default") << "" << QStringList{ "Fake Operator", reinhard } << reinhard;
        // Creating the second operator fails, so the last one that really became active is
        // remembered.
        QTest::newRow("refused one not kept")
            << "" << QStringList{ "Fake Operator", "Throwing Operator" } << "Fake Operator";
        QTest::newRow("stored from before") << "Fake Operator" << QStringList() << "Fake Operator";
        QTest::newRow("stored one gone") << "No Such Operator" << QStringList() << reinhard;
    }
    void operatorRemembered()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, chosen);
        QFETCH(QString, next);
        DialogCatcher dialogs;
        if (!stored.isEmpty())
            QSettings(QStringLiteral("Glowmantle"), QStringLiteral("gm-view")).setValue("operator", stored);
        {
            // Ends with its scope before the second window is built, which can then learn of the
            // choice through the settings alone.
            MainWindow first(names);
            for (const QString& name : chosen)
                first.activateOperator(name);
        }
        MainWindow second(names);
        QCOMPARE(second.activeOperatorName(), next);
        QCOMPARE(second.findChild<QComboBox*>("operatorBox")->currentText(), next);
        // Shows that the settings really went below the test's directory and not to the user's
        // own.
        QVERIFY(QFileInfo::exists(config.filePath("Glowmantle/gm-view.conf")));
    }

    void saveFailureIsReported()
    {
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        // No image is open yet, so saving must fail with a dialog and without leaving a file.
        QVERIFY(!w->saveImage(path("nothing.png"), OutputFormat()));
        QCOMPARE(dialogs.texts.size(), 1);
        QVERIFY(!QFileInfo::exists(path("nothing.png")));
        QVERIFY(w->openFile(scene));
        // This time there is an image, but the directory is missing. It must be reported and not
        // created, as the last check confirms.
        QVERIFY(!w->saveImage(path("nosuchdir/out.png"), OutputFormat()));
        QCOMPARE(dialogs.texts.size(), 2);
        QVERIFY2(dialogs.texts.last().startsWith("Cannot save out.png\n"), qPrintable(dialogs.texts.last()));
        QVERIFY(!QFileInfo::exists(path("nosuchdir")));
    }

    void switchingOperators()
    {
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->openFile(scene));
        QPointer<QWidget> reinhardPanel = w->operatorPanel();
        // Goes through the Operator menu as a user would, matching by text; the ampersand marks
        // the mnemonic and is part of it. A name that is not found triggers nothing, and the
        // checks after the call then fail.
        const auto trigger = [&](const QString& name) {
            for (QAction* a : w->menuBar()->actions())
                if (a->menu() && a->text() == "&Operator")
                    for (QAction* item : a->menu()->actions())
                        if (item->text() == name)
                            item->trigger();
        };

        // The fake operator shows its input unchanged.
        trigger("Fake Operator");
        QCOMPARE(w->activeOperatorName(), QString("Fake Operator"));
        // The old panel is already gone when trigger returns; its deletion is not left to a later
        // turn of the event loop.
        QVERIFY(reinhardPanel.isNull());
        QVERIFY(w->operatorPanel());
        QCOMPARE(w->statusMessage(), QString("done"));
        // The scene is read again from disk, so the expected picture does not depend on what the
        // window holds.
        const HdrImage input(scene);
        QCOMPARE(w->displayedImage(), SrgbConverter::toSrgbImage(input));
        QCOMPARE(w->findChild<QComboBox*>("operatorBox")->currentText(), QString("Fake Operator"));

        // An operator that cannot be made changes nothing.
        const QImage shown = w->displayedImage();
        QPointer<QWidget> fakePanel = w->operatorPanel();
        trigger("Throwing Operator");
        QCOMPARE(dialogs.texts.size(), 1);
        QVERIFY2(dialogs.texts.first().contains("cannot create"), qPrintable(dialogs.texts.first()));
        QCOMPARE(w->activeOperatorName(), QString("Fake Operator"));
        QCOMPARE(w->operatorPanel(), fakePanel.data());
        QCOMPARE(w->displayedImage(), shown);
        QCOMPARE(w->findChild<QComboBox*>("operatorBox")->currentText(), QString("Fake Operator"));

        trigger("Reinhard Global Operator");
        QVERIFY(fakePanel.isNull());
        QVERIFY(keySlider(*w));
        QVERIFY(w->displayedImage() != shown);
        const QImage reinhard = w->displayedImage();
        // keySlider finds the slider of the new panel; the first Reinhard panel's slider was
        // destroyed with it.
        dragSlider(keySlider(*w), 50);
        QVERIFY(w->displayedImage() != reinhard);
        QCOMPARE(dialogs.texts.size(), 1);
    }

    // An operator that fails on the image is dropped with its panel; the
    // one before stays in place with its panel and its result, and goes on
    // tone mapping.
    void operatorFailingOnTheImageChangesNothing()
    {
        DialogCatcher dialogs;
        // Registered here and passed to this one window, so the shared list and the other tests do
        // not get this operator.
        const QStringList refusing = Singleton<ToneMappingOperatorManager>::instance()->registerOperators(
            QStringLiteral(GM_TEST_PLUGINS_DIR "/refusing"));
        QCOMPARE(refusing, QStringList{ "Refusing Operator" });
        MainWindow w(names + refusing);
        QVERIFY(w.openFile(scene));
        QPointer<QWidget> panel = w.operatorPanel();
        const QImage shown = w.displayedImage();

        QVERIFY(!w.activateOperator("Refusing Operator"));
        QCOMPARE(dialogs.texts.size(), 1);
        QVERIFY2(dialogs.texts.first() == "Cannot activate Refusing Operator\nRefusing Operator refuses every image",
                 qPrintable(dialogs.texts.first()));
        QCOMPARE(w.activeOperatorName(), QString("Reinhard Global Operator"));
        QVERIFY(panel);
        QCOMPARE(w.operatorPanel(), panel.data());
        // Counted over the widgets of the whole application, because a leftover panel of the
        // refused operator need not be a child of the window. Each match adds 1.
        int panels = 0;
        for (const QWidget* widget : QApplication::allWidgets())
            panels += widget->objectName() == "operatorPanel";
        QCOMPARE(panels, 1);
        QCOMPARE(w.findChild<QComboBox*>("operatorBox")->currentText(), QString("Reinhard Global Operator"));
        QCOMPARE(w.displayedImage(), shown);
        // The refused operator does not stay active in the manager, and the earlier one is not put
        // back there either. The drag below still works, so the window does not depend on the
        // manager for the operator it uses.
        QVERIFY(!Singleton<ToneMappingOperatorManager>::instance()->getActiveOperator());

        // Shown only now, since opening and activating work on a hidden window while the drag
        // needs a slider with its final geometry.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        dragSlider(keySlider(w), 50);
        QVERIFY(w.displayedImage() != shown);
        QCOMPARE(dialogs.texts.size(), 1);
    }

    void dropOpensTheFile()
    {
        DialogCatcher dialogs;
        const auto w = newWindow();
        QVERIFY(w);
        // The drag and drop events keep only a pointer to this object, so it has to outlive both.
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(small) });
        const QPoint at = w->imageView()->geometry().center();
        // A drop is normally preceded by an enter event, whose acceptance tells the source that
        // the window will take the file.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &drop);
        // Waits for the file, as the window may open it only after the drop event has been
        // handled.
        QTRY_COMPARE(w->currentFile(), QFileInfo(small).absoluteFilePath());
        QCOMPARE(w->displayedImage().size(), QSize(30, 20));
        QVERIFY(dialogs.texts.isEmpty());
    }

    void recentFilesAndAbout()
    {
        DialogCatcher dialogs;
        {
            // This window is destroyed at the end of the block, so the list the next one shows
            // must have been stored.
            const auto w = newWindow();
            QVERIFY(w);
            QVERIFY(w->openFile(small));
            QVERIFY(w->openFile(scene));
        }
        const auto w = newWindow();
        QVERIFY(w);
        QCOMPARE(w->recentFiles().first(), QFileInfo(scene).absoluteFilePath());
        QMenu* recent = nullptr;
        for (QMenu* m : w->findChildren<QMenu*>())
            if (m->title() == "Open &Recent")
                recent = m;
        QVERIFY(recent && recent->isEnabled());
        QAction* second = nullptr;
        // The number is the position in the list: scene.exr was opened last and is 1, small.exr is
        // 2.
        for (QAction* a : recent->actions())
            if (a->text() == "&2 small.exr")
                second = a;
        QVERIFY(second);
        second->trigger();
        QCOMPARE(w->currentFile(), QFileInfo(small).absoluteFilePath());
        // Opening a file from the list moves it to the front.
        QCOMPARE(w->recentFiles().first(), QFileInfo(small).absoluteFilePath());

        const QString about = w->aboutText();
        for (const char* part : { "exr", "png", "tiff", "Reinhard Global Operator", "Fake Operator" })
            QVERIFY2(about.contains(part), part);
        QVERIFY(dialogs.texts.isEmpty());
    }

private:
    // Starts the program on a file whose name is not UTF-8 and returns its
    // stderr up to the line that tells so, which follows the plug-ins'
    // registration; the program is ended then.
    QString stderrUntilUndecodableName(const QStringList& args, const QProcessEnvironment& extra)
    {
        // The escape ends at the dot, which is no hex digit, so the name holds the single byte E9.
        const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/caf\xE9.exr";
        // QFile takes names as QString, which cannot be relied on to carry a lone E9 byte, so the
        // copy gets a plain name first and rename gives it the raw one. On failure the returned
        // text lacks the expected message, so the caller's check fails and prints it.
        if (!QFile::copy(small, path("latin1.exr"))
            || ::rename(QFile::encodeName(path("latin1.exr")).constData(), latin1Name.constData()) != 0)
            return QStringLiteral("(no file made)");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QSettings::setPath holds for this process only; the child is led to the same directory
        // by its environment.
        env.insert("XDG_CONFIG_HOME", config.path());
        for (const QString& name : extra.keys())
            env.insert(name, extra.value(name));
        p.setProcessEnvironment(env);
        // Started through the shell, which can hand over the raw byte. It is written in octal
        // here: 351 is 3 * 64 + 5 * 8 + 1 = 233, or E9.
        p.start("/bin/sh", GMTest::shellArgumentsWithBytes(GM_VIEW_EXE, args + QStringList{ path("caf\\0351.exr") }));
        QString err;
        QElapsedTimer t;
        t.start();
        // Ends on the message, on the program's exit or after a minute, whichever comes first. The
        // output is gathered in err, as the message may arrive in pieces.
        while (!err.contains(undecodableMessage()) && p.state() != QProcess::NotRunning && t.elapsed() < 60000) {
            p.waitForReadyRead(100);
            err += QString::fromLocal8Bit(p.readAllStandardError());
        }
        // The program would otherwise stay open with its window; waiting afterwards keeps QProcess
        // from being destroyed while the child still runs.
        p.kill();
        p.waitForFinished();
        return err;
    }
    // The doubled backslash makes the four visible characters \xE9: the program is expected to
    // spell out the byte it cannot decode.
    QString undecodableMessage() const
    {
        return "gm-view: Cannot open " + path("caf\\xE9.exr")
            + ": The file name is not valid UTF-8, so it cannot be opened. Rename the file.";
    }

private slots:
    // The program started on a file whose name is not UTF-8 (the byte E9, a
    // Latin-1 "é"), which Qt would decode to a name of no file: it tells so,
    // in its window and on stderr, with the name as it is.
    void startedOnAnUndecodableName()
    {
        const QString err = stderrUntilUndecodableName({}, {});
        QVERIFY2(err.contains(undecodableMessage()), qPrintable(err));
    }

    // The registries' debug lines ("Opening...", "Adding support...") only
    // when asked for, by --verbose or by Qt's logging rules.
    void debugLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES
        QTest::addColumn<bool>("shown");
        QTest::newRow("not by default") << QStringList() << QString() << false;
        QTest::newRow("--verbose") << QStringList{ "--verbose" } << QString() << true;
        QTest::newRow("logging rules") << QStringList() << "default.debug=true" << true;
    }
    void debugLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, rules);
        QFETCH(bool, shown);
        QProcessEnvironment env;
        if (!rules.isEmpty())
            env.insert("QT_LOGGING_RULES", rules);
        // The message comes after the plug-ins are registered, so once it is there, a debug line
        // that is absent was suppressed and not merely late.
        const QString err = stderrUntilUndecodableName(args, env);
        QVERIFY2(err.contains(undecodableMessage()), qPrintable(err));
        // Comparing with shown checks both ways: the line must appear when asked for and be absent
        // otherwise.
        QVERIFY2(err.contains("Opening libReinhardOperatorPlugin.so...") == shown, qPrintable(err));
        QVERIFY2(err.contains("Adding support for .exr") == shown, qPrintable(err));
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc file is included because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_ViewerWindow)
#include "tst_ViewerWindow.moc"
