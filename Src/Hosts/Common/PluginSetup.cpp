#include "PluginSetup.h"

#include <ImageLoaderManager.h>
#include <ToneMappingOperatorManager.h>

#include <QCoreApplication>
#include <QDir>

QStringList PluginSetup::registerPlugins()
{
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR_FROM_BIN));
    QStringList names =
        Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR_FROM_BIN));
    names.removeDuplicates();
    return names;
}

QString PluginSetup::loadersDirectory()
{
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(GM_LOADERS_DIR_FROM_BIN)));
}

QString PluginSetup::operatorsDirectory()
{
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(GM_OPERATORS_DIR_FROM_BIN)));
}
