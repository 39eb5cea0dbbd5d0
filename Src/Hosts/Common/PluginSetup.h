// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PLUGINSETUP_H
#define GM_PLUGINSETUP_H

#include <QCoreApplication>
#include <QString>
#include <QStringList>

/// Fills both registries: first from the plug-in directories of the
/// installed layout, named relative to the running program's directory,
/// then from the loaders/ and operators/ subdirectories of each directory
/// in the environment variable GLOWMANTLE_PLUGIN_PATH, in order. A later
/// plug-in replaces an earlier one under the same extension or name.
///
/// GLOWMANTLE_PLUGIN_PATH is a colon-separated list of absolute paths.
/// Empty entries are skipped; so, with a warning, are relative ones, which
/// would make the plug-ins depend on the directory the program is run
/// from. The registries' ownership rule applies to every directory.
class PluginSetup
{
    Q_DECLARE_TR_FUNCTIONS(PluginSetup)

public:
    /// Registers every loader and operator plug-in; returns the operator
    /// names found, each once, in the order found but with defaultOperator()
    /// first when it is among them. Names each directory on the debug stream
    /// before its plug-ins. Needs the Qt application object.
    static QStringList registerPlugins();
    /// The absolute paths of the loader and of the operator directories, in
    /// the order scanned and joined by ", ", for messages.
    static QString loadersDirectory();
    static QString operatorsDirectory();

    /// The operator both hosts start with when it is there, whatever the
    /// order the others were found in.
    static QString defaultOperator() { return QStringLiteral("Reinhard Global Operator"); }
};

#endif
