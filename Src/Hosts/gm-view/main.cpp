// SPDX-License-Identifier: BSD-3-Clause
#include "MainWindow.h"

#include <PluginSetup.h>
#include <RawArguments.h>
#include <WorkerThreads.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

// Sets up the Qt application, reads the command line, builds the one window and queues the file
// named there, if one is. Names, options and logging rules are settled before the plug-ins are
// registered, and the result of the registration goes straight to the window's constructor. The
// file is opened from the event loop that the last line starts, and that loop's exit code becomes
// the program's.
int main(int argc, char** argv)
{
    WorkerThreads::shareMallocArenas();
    // Before QApplication, which takes its own options out of argv.
    const RawArguments rawArguments(argc, argv);
    QApplication app(argc, argv);
    // The names are set before the window is built because a QSettings made without arguments
    // finds its storage by them. The version is what --version prints.
    QCoreApplication::setOrganizationName(QStringLiteral("Glowmantle"));
    QCoreApplication::setApplicationName(QStringLiteral("gm-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main",
                                    "Views HDR images tone mapped by Glowmantle's operators.\n"
                                    "\n"
                                    "Plug-ins come from the installation's lib/glowmantle, then from the loaders/\n"
                                    "and operators/ of each absolute directory in GLOWMANTLE_PLUGIN_PATH (separated\n"
                                    "by colons), a later one replacing an earlier one of the same name or extension;\n"
                                    "those that another user may have written are skipped, with a warning."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Long only: -v is Qt's --version.
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"),
        QCoreApplication::translate("main",
                                    "Also print the plug-in registries' debug lines (as does "
                                    "QT_LOGGING_RULES=default.debug=true)."));
    parser.addOption(verboseOption);
    parser.addPositionalArgument(QStringLiteral("file"), QCoreApplication::translate("main", "The image to open."),
                                 QStringLiteral("[file]"));
    // Ends the program here for --help, --version or an unknown option, so in those cases no
    // plug-in is registered and no window built.
    parser.process(app);
    // The registries and the loaders speak on the default category's debug
    // stream. QT_LOGGING_RULES, read after these rules, still overrides them.
    if (!parser.isSet(verboseOption))
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    // The filter rules must be in place by now, or the debug lines of the registration itself
    // would still be printed.
    MainWindow window(PluginSetup::registerPlugins());
    window.resize(1200, 800);
    window.show();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        // One file at most is opened: "gm-view a.exr b.exr" opens a.exr and ignores the rest.
        const QString file = files.first();
        // Both strings are captured by value below, since this block has ended by the time exec()
        // runs the lambda; window outlives the loop, so a reference does.
        const QString undecodable = rawArguments.undecodable(file);
        // Once the window is up, so that a failure has a window to report in.
        QTimer::singleShot(0, &window, [&window, file, undecodable] {
            if (undecodable.isEmpty()) {
                window.openFile(file);
                return;
            }
            // Decoded, the name would be another file's, or nobody's.
            const QString what = MainWindow::tr("Cannot open %1").arg(undecodable);
            const QString why = QCoreApplication::translate(
                "main", "The file name is not valid UTF-8, so it cannot be opened. Rename the file.");
            // Printed before the box, whose exec() blocks until it is dismissed, so a terminal
            // gets the message at once.
            std::fprintf(stderr, "gm-view: %s: %s\n", what.toLocal8Bit().constData(), why.toLocal8Bit().constData());
            QMessageBox box(QMessageBox::Warning, MainWindow::tr("gm-view"), what, QMessageBox::Ok, &window);
            box.setInformativeText(why);
            box.exec();
        });
    }
    return app.exec();
}
