#ifndef GM_PLUGINSETUP_H
#define GM_PLUGINSETUP_H

#include <QString>
#include <QStringList>

/// Fills both registries from the plug-in directories of the installed
/// layout, named relative to the running program's directory.
class PluginSetup
{
public:
    /// Registers every loader and operator plug-in; returns the operator
    /// names found, each once, in the order found. Needs the Qt application
    /// object.
    static QStringList registerPlugins();
    /// The absolute paths of the two plug-in directories, for messages.
    static QString loadersDirectory();
    static QString operatorsDirectory();
};

#endif
