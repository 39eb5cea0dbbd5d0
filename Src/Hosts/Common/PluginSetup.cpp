// SPDX-License-Identifier: BSD-3-Clause
#include "PluginSetup.h"

#include <ImageLoaderManager.h>
#include <ToneMappingOperatorManager.h>

#include <QDir>
#include <QFile>

namespace {

const char* const searchPathVariable = "GLOWMANTLE_PLUGIN_PATH";

// The absolute entries of the search path, cleaned, in order; relative
// entries go to refused.
QStringList searchPath(QStringList* refused = nullptr)
{
    QStringList entries;
    const QString value = QFile::decodeName(qgetenv(searchPathVariable));
    for (const QString& entry : value.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            entries.append(QDir::cleanPath(entry));
        else if (refused)
            refused->append(entry);
    }
    return entries;
}

// The program's own directory of a kind, then that subdirectory of each entry.
QStringList directories(const QString& fromProgram, const QString& subdirectory)
{
    QStringList dirs{ QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(fromProgram)) };
    for (const QString& entry : searchPath())
        dirs.append(entry + QLatin1Char('/') + subdirectory);
    return dirs;
}

QStringList loaderDirectories()
{
    return directories(QStringLiteral(GM_LOADERS_DIR_FROM_BIN), QStringLiteral("loaders"));
}

QStringList operatorDirectories()
{
    return directories(QStringLiteral(GM_OPERATORS_DIR_FROM_BIN), QStringLiteral("operators"));
}

}

QStringList PluginSetup::registerPlugins()
{
    QStringList refused;
    searchPath(&refused);
    for (const QString& entry : refused)
        qWarning("%s",
                 tr("Ignoring \"%1\" in %2: plug-in directories must be absolute paths.")
                     .arg(entry, QLatin1String(searchPathVariable))
                     .toLocal8Bit()
                     .constData());

    for (const QString& dir : loaderDirectories()) {
        qDebug("Loader plug-ins in %s:", QFile::encodeName(dir).constData());
        Singleton<ImageLoaderManager>::instance()->registerLoaders(dir);
    }
    QStringList names;
    for (const QString& dir : operatorDirectories()) {
        qDebug("Operator plug-ins in %s:", QFile::encodeName(dir).constData());
        names += Singleton<ToneMappingOperatorManager>::instance()->registerOperators(dir);
    }
    names.removeDuplicates();
    // Directories list their plug-ins by file name; the default operator
    // leads whatever others sort before it, so that gm-view starts with it.
    const qsizetype reinhard = names.indexOf(defaultOperator());
    if (reinhard > 0)
        names.move(reinhard, 0);
    return names;
}

QString PluginSetup::loadersDirectory()
{
    return loaderDirectories().join(QLatin1String(", "));
}

QString PluginSetup::operatorsDirectory()
{
    return operatorDirectories().join(QLatin1String(", "));
}
