#include "MainWindow.h"

#include <PluginSetup.h>
#include <WorkerThreads.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

int main(int argc, char** argv)
{
    WorkerThreads::shareMallocArenas();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Glowmantle"));
    QCoreApplication::setApplicationName(QStringLiteral("gm-view"));
    QCoreApplication::setApplicationVersion(QStringLiteral(GM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Views HDR images tone mapped by Glowmantle's operators."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QCoreApplication::translate("main", "The image to open."),
                                 QStringLiteral("[file]"));
    parser.process(app);

    MainWindow window(PluginSetup::registerPlugins());
    window.resize(1200, 800);
    window.show();
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        const QString file = files.first();
        // Once the window is up, so that a failure has a window to report in.
        QTimer::singleShot(0, &window, [&window, file] { window.openFile(file); });
    }
    return app.exec();
}
