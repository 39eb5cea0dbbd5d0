// SPDX-License-Identifier: BSD-3-Clause
#include "PluginScan.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>
#include <QPluginLoader>
#include <QStringList>

#include <unistd.h>

namespace {

// Why code in a file or directory may have been written by another user than
// this one or root, as sudo judges its plug-ins; empty when it may not. A
// link is judged by what it resolves to.
QString untrusted(const QFileInfo& info)
{
    const QFile::Permissions permissions = info.permissions();
    if (permissions & QFile::WriteOther)
        return QObject::tr("every user may write it");
    if (permissions & QFile::WriteGroup)
        return QObject::tr("its group may write it");
    const uint owner = info.ownerId();
    if (owner != 0 && owner != uint(geteuid()))
        return QObject::tr("it belongs to %1 (user %2), who is neither this user nor root")
            .arg(info.owner())
            .arg(owner);
    return QString();
}

QString described(const QFileInfo& info)
{
    if (!info.isSymLink())
        return info.absoluteFilePath();
    return QObject::tr("%1 (a link to %2)").arg(info.absoluteFilePath(), info.canonicalFilePath());
}

}

void GM::scanPlugins(const QString& directory, const std::function<void(QObject*)>& visit)
{
    QDir pluginsDir(QCoreApplication::applicationDirPath());
    if (!pluginsDir.cd(directory))
        return;
    const QFileInfo dirInfo(pluginsDir.absolutePath());
    const QString dirDoubt = untrusted(dirInfo);
    if (!dirDoubt.isEmpty()) {
        qWarning("%s",
                 QObject::tr("Skipping the plug-in directory %1: %2.")
                     .arg(described(dirInfo), dirDoubt)
                     .toStdString()
                     .c_str());
        return;
    }

    const QStringList files = pluginsDir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& fileName : files) {
        qDebug("Opening %s...", fileName.toStdString().c_str());
        const QFileInfo fileInfo(pluginsDir.absoluteFilePath(fileName));
        const QString fileDoubt = untrusted(fileInfo);
        if (!fileDoubt.isEmpty()) {
            qWarning(
                "%s",
                QObject::tr("Skipping the plug-in %1: %2.").arg(described(fileInfo), fileDoubt).toStdString().c_str());
            continue;
        }
        QObject* plugin = nullptr;
        try {
            QPluginLoader loader(fileInfo.absoluteFilePath());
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
