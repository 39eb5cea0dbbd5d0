// SPDX-License-Identifier: BSD-3-Clause
#include "ImageLoaderManager.h"

#include "Exceptions.h"
#include "PluginScan.h"

#include <QDir>
#include <QObject>

// Maps file extensions to the loader factories found in plug-ins. registerLoaders() fills the map
// from the root objects that scanPlugins() passes to its callback; getLoader() then looks up a
// file's extension and has the matching factory create the loader. Both lower-case the extension,
// which makes the lookup ignore case.
template class Singleton<ImageLoaderManager>;

void ImageLoaderManager::registerLoaders(const QString& directory)
{
    GM::scanPlugins(directory, [this](QObject* plugin) {
        ImageLoaderFactory* loaderFactory = qobject_cast<ImageLoaderFactory*>(plugin);
        // Also covers files that failed to load: they arrive as null, and qobject_cast keeps null
        // as null.
        if (!loaderFactory)
            return;
        QStringList declared;
        try {
            declared = loaderFactory->extensions();
        } catch (...) {
            return; // a factory that cannot say what it reads is skipped
        }
        for (const QString& ext : declared) {
            loaders.insert(ext.toLower(), loaderFactory);
            qDebug("\tAdding support for .%s", ext.toStdString().c_str());
        }
    });
}

ImageLoaderPtr ImageLoaderManager::getLoader(const QString& fileName)
{
    const qsizetype dotPos = fileName.lastIndexOf(QLatin1Char('.'));
    if (dotPos < 0)
        throw Exception(QObject::tr("Error while loading %1 : No extension found.").arg(QDir(fileName).dirName()));

    // For "a.b.HDR" the size is 7 and dotPos 3, so the last 3 characters give the key "hdr".
    const QString key = fileName.right(fileName.size() - dotPos - 1).toLower();
    const auto it = loaders.constFind(key);
    if (it == loaders.constEnd())
        throw Exception(
            QObject::tr("Error while loading %1 : No suitable loader found.").arg(QDir(fileName).dirName()));

    return it.value()->createLoader(fileName);
}

bool ImageLoaderManager::empty()
{
    return loaders.isEmpty();
}

QStringList ImageLoaderManager::extensions() const
{
    return loaders.keys();
}
