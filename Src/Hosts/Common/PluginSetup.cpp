#include "PluginSetup.h"

#include <ImageLoaderManager.h>
#include <ToneMappingOperatorManager.h>

QStringList PluginSetup::registerPlugins()
{
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR_FROM_BIN));
    QStringList names =
        Singleton<ToneMappingOperatorManager>::instance()->registerOperators(QStringLiteral(GM_OPERATORS_DIR_FROM_BIN));
    names.removeDuplicates();
    return names;
}
