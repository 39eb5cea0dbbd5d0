// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TONEMAPPINGOPERATORMANAGER_H
#define GM_TONEMAPPINGOPERATORMANAGER_H

#include "GM_Global.h"
#include "Singleton.h"
#include "ToneMappingOperator.h"

#include <QMap>
#include <QString>
#include <QStringList>

class ToneMappingOperatorManager;
extern template class GM_API Singleton<ToneMappingOperatorManager>;

/// The process-wide registry of operator factories, keyed by operator name,
/// holding the one active operator. Reached through
/// Singleton<ToneMappingOperatorManager>::instance().
class GM_API ToneMappingOperatorManager : public Singleton<ToneMappingOperatorManager>
{
public:
    /// Loads every operator plug-in of directory (relative to the program's
    /// directory, or absolute) and files its factory under its name; a later
    /// plug-in replaces an earlier one of the same name. Returns the names
    /// found by this call in listing order, duplicates included. Prints
    /// "Opening <file>..." per file and "\tLoaded: <name>." per operator.
    QStringList registerOperators(const QString& directory);

    /// Makes a new operator of that exact name the active one; an unknown
    /// name clears the active operator. If the factory throws, the active
    /// operator stays as it was.
    void setActiveOperator(const QString& operatorName);

    /// A copy of the active operator's pointer, null while there is none.
    ToneMappingOperatorPtr getActiveOperator();

    /// True while no operator factory is filed.
    bool empty();

private:
    QMap<QString, ToneMappingOperatorFactory*> operators;
    ToneMappingOperatorPtr activeOperator;
};

#endif
