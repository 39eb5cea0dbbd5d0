// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_IMAGELOADERMANAGER_H
#define GM_IMAGELOADERMANAGER_H

#include "GM_Global.h"
#include "ImageLoader.h"
#include "Singleton.h"

#include <QMap>
#include <QString>
#include <QStringList>

class ImageLoaderManager;
extern template class GM_API Singleton<ImageLoaderManager>;

/// The process-wide registry of loader factories, keyed by lower-case file
/// extension. Reached through Singleton<ImageLoaderManager>::instance().
class GM_API ImageLoaderManager : public Singleton<ImageLoaderManager>
{
public:
    /// Loads every loader plug-in of directory, taken relative to the
    /// program's directory (an absolute path as it is), and files its factory
    /// under each extension it declares, lower-cased; a later plug-in
    /// replaces an earlier one under the same key. A missing directory, a
    /// file that is no plug-in and a plug-in of another kind are skipped.
    /// Prints "Opening <file>..." per file and "\tAdding support for .<ext>"
    /// per declared extension on the debug stream. Throws nothing.
    void registerLoaders(const QString& directory);

    /// A new loader for fileName, chosen by the lower-cased text after its
    /// last ".". Throws Exception "Error while loading <name> : No extension
    /// found." or "... : No suitable loader found.".
    ImageLoaderPtr getLoader(const QString& fileName);

    /// True while no extension is filed.
    bool empty();

    /// The filed extensions, in ascending order.
    QStringList extensions() const;

private:
    QMap<QString, ImageLoaderFactory*> loaders;
};

#endif
