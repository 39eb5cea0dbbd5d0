// SPDX-License-Identifier: BSD-3-Clause
// The viewer's window while it waits: for an operator that computes on the
// GUI thread, and for a loader that reads a big file on a worker thread.

#include <MainWindow.h>

#include <ImageView.h>
#include <PluginSetup.h>
#include <RawImage.h>
#include <ToneMappingOperatorManager.h>

#include <QGuiApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString observing = QStringLiteral("Observing Operator");

// The window with its errors kept instead of shown in a dialog.
class Window : public MainWindow
{
public:
    using MainWindow::MainWindow;
    QStringList errors;

protected:
    void showError(const QString& what, const QString& why) override { errors << what + QLatin1Char('\n') + why; }
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

int overrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

}

class tst_ViewerBusy : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QTemporaryDir config;
    QStringList names;
    QString first;

    QString path(const QString& name) const { return dir.filePath(name); }

    std::unique_ptr<Window> newWindow()
    {
        auto w = std::make_unique<Window>(names);
        w->resize(800, 600);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        return w;
    }

    // A 4 × 2 image of one luminance.
    bool writeImage(const QString& file, float luminance, const char* flags = "-")
    {
        QVector<float> values;
        for (int i = 0; i < 8; ++i)
            values << luminance << 0.3127f << 0.3290f;
        return GMTest::writeRawImage(file, 4, 2, HdrImage::Yxy, values, flags);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid() && config.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        names = PluginSetup::registerPlugins();
        GMTest::registerRawLoader();
        names += Singleton<ToneMappingOperatorManager>::instance()->registerOperators(
            QStringLiteral(GM_TEST_PLUGINS_DIR "/busy"));
        QVERIFY(names.contains(observing));
        first = path("first.gmraw");
        QVERIFY(writeImage(first, 0.2f));
    }
    // Each test starts on the default operator, not the one an earlier test
    // left remembered.
    void init() { QSettings(QStringLiteral("Glowmantle"), QStringLiteral("gm-view")).remove("operator"); }

    // The operator notes the cursor and the status bar while it works.
    void busyWhileTheOperatorWorks_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("status"); // a part of the status bar during the work; empty: not checked
        QTest::newRow("opening a file") << "open"
                                        << "Observing Operator: tone mapping first.gmraw…";
        QTest::newRow("choosing the operator") << "choose"
                                               << "Observing Operator: tone mapping first.gmraw…";
        QTest::newRow("a click on its panel") << "click"
                                              << "";
        QTest::newRow("a key on its panel") << "key"
                                            << "";
    }
    void busyWhileTheOperatorWorks()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, status);
        const auto w = newWindow();
        QVERIFY(w);
        QCOMPARE(overrideShape(), -1);
        if (trigger == "choose") {
            QVERIFY(w->openFile(first));
            QVERIFY(w->activateOperator(observing));
        } else {
            QVERIFY(w->activateOperator(observing));
            QVERIFY(w->openFile(first));
        }
        QWidget* panel = w->operatorPanel();
        auto* run = panel->findChild<QPushButton*>("runButton");
        QVERIFY(run);
        if (trigger == "click" || trigger == "key") {
            QTRY_COMPARE(overrideShape(), -1);
            panel->setProperty("cursorWhileWorking", QVariant());
            panel->setProperty("statusWhileWorking", QVariant());
            if (trigger == "click") {
                QTest::mouseClick(run, Qt::LeftButton);
            } else {
                run->setFocus();
                QTest::keyClick(run, Qt::Key_Space);
            }
        }
        QCOMPARE(panel->property("cursorWhileWorking").toInt(), int(Qt::WaitCursor));
        QVERIFY2(panel->property("statusWhileWorking").toString().contains(status),
                 qPrintable(panel->property("statusWhileWorking").toString()));
        QTRY_COMPARE(overrideShape(), -1);
        QCOMPARE(w->statusMessage(), QString("done"));
        QVERIFY(w->errors.isEmpty());
    }

    // A slow load: the window paints and shows a busy cursor and what it
    // loads until the loader is let go on, or the user cancels in the
    // dialog that a long load brings up.
    void slowLoad_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("error"); // empty: no error
        QTest::newRow("succeeds") << "gate" << false << "";
        QTest::newRow("fails") << "gate,throwdata" << false << "Cannot open slow.gmraw\ndata failed";
        QTest::newRow("cancelled") << "gate" << true << "";
    }
    void slowLoad()
    {
        QFETCH(QString, flags);
        QFETCH(bool, cancel);
        QFETCH(QString, error);
        const QString slow = path("slow.gmraw");
        QFile::remove(slow + ".go");
        QVERIFY(writeImage(slow, 5.0f, flags.toLatin1().constData()));
        const bool succeeds = !cancel && error.isEmpty();

        const auto w = newWindow();
        QVERIFY(w);
        QVERIFY(w->activateOperator(observing));
        QVERIFY(w->openFile(first));
        const QImage before = w->displayedImage();
        const QString beforeStatus = w->statusMessage();
        QVERIFY(!before.isNull());

        PaintCounter counter(w->imageView());
        int cursorDuringLoad = -1;
        QString statusDuringLoad;
        bool dialogSeen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (statusDuringLoad.isEmpty()) {
                cursorDuringLoad = overrideShape();
                statusDuringLoad = w->statusMessage();
                w->imageView()->update();
                return;
            }
            if (cancel) {
                auto* dialog = w->findChild<QProgressDialog*>();
                if (dialog && dialog->isVisible() && !dialogSeen) {
                    dialogSeen = true;
                    QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                }
            } else if (counter.paints > 0) {
                touch(slow + ".go");
            }
        });
        poll.start(10);
        const bool opened = w->openFile(slow);
        poll.stop();
        const int paints = counter.paints;
        if (cancel) {
            // The cancelled load still waits at its gate: another goes ahead.
            QVERIFY(w->openFile(first));
            QVERIFY(w->errors.isEmpty());
        }
        QVERIFY(touch(slow + ".go"));

        QCOMPARE(opened, succeeds);
        QVERIFY2(paints > 0, "the window did not paint while the file loaded");
        QCOMPARE(cursorDuringLoad, int(Qt::BusyCursor));
        QCOMPARE(statusDuringLoad, QString("Loading slow.gmraw…"));
        QCOMPARE(dialogSeen, cancel);
        QCOMPARE(overrideShape(), -1);
        QCOMPARE(w->errors, error.isEmpty() ? QStringList() : QStringList{ error });
        if (succeeds) {
            QCOMPARE(w->currentFile(), QFileInfo(slow).absoluteFilePath());
            QVERIFY(w->displayedImage() != before);
        } else {
            QCOMPARE(w->currentFile(), QFileInfo(first).absoluteFilePath());
            QCOMPARE(w->displayedImage(), before);
            QCOMPARE(w->statusMessage(), beforeStatus);
        }
        // The window waits for the cancelled load as it closes.
    }

    // While a load runs, another open (a drop, a recent file) is refused
    // and the first load goes on undisturbed.
    void openDuringALoadIsRefused()
    {
        const QString slow = path("busy.gmraw");
        QFile::remove(slow + ".go");
        QVERIFY(writeImage(slow, 5.0f, "gate"));
        const auto w = newWindow();
        QVERIFY(w);
        int nested = -1;
        QTimer::singleShot(0, this, [&] {
            nested = w->openFile(first);
            touch(slow + ".go");
        });
        QVERIFY(w->openFile(slow));
        QCOMPARE(nested, 0);
        QCOMPARE(w->currentFile(), QFileInfo(slow).absoluteFilePath());
        QVERIFY(w->errors.isEmpty());
    }
};

QTEST_MAIN(tst_ViewerBusy)
#include "tst_ViewerBusy.moc"
