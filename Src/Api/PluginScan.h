// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PLUGINSCAN_H
#define GM_PLUGINSCAN_H

// Internal to libGM_Api: the directory scan that both registries share.

#include <QDir>
#include <QObject>
#include <QString>

#include <functional>

namespace GM {

/// For each plain file of directory (relative to the program's directory,
/// in name order ignoring case) prints "Opening <file>...", loads it as a
/// plug-in and hands its root object to visit. Files that are no loadable
/// plug-in give a null object. A missing directory visits nothing.
///
/// Code that another user may have written is not loaded: a directory or a
/// file (for a link, what it resolves to) that its group or every user may
/// write, or that belongs to a user other than this process's effective one
/// and root, is skipped with a warning naming it and why. A skipped
/// directory visits nothing; a skipped file is not visited.
void scanPlugins(const QString& directory, const std::function<void(QObject*)>& visit);

}

#endif
