#include "PluginScan.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QPluginLoader>
#include <QStringList>

void GM::scanPlugins(const QString& directory, const std::function<void(QObject*)>& visit)
{
    QDir pluginsDir(QCoreApplication::applicationDirPath());
    if (!pluginsDir.cd(directory))
        return;

    const QStringList files = pluginsDir.entryList(QDir::Files, QDir::NoSort);
    for (const QString& fileName : files) {
        qDebug("Opening %s...", fileName.toStdString().c_str());
        QObject* plugin = nullptr;
        try {
            QPluginLoader loader(pluginsDir.absoluteFilePath(fileName));
            // Binding every symbol at load time turns a plug-in that lacks
            // one into a failed load, instead of a crash at its first call.
            loader.setLoadHints(QLibrary::ResolveAllSymbolsHint);
            plugin = loader.instance();
            // The loader goes without unload(): the root object, which other
            // loaders of the same file share, lives until the process ends.
        } catch (...) {
            plugin = nullptr; // a root object whose constructor throws
        }
        visit(plugin);
    }
}
