// SPDX-License-Identifier: BSD-3-Clause
#include "ToneMappingOperatorManager.h"

#include "PluginScan.h"

// Files operator factories by name and holds the one operator currently in use.
// registerOperators() fills the map through the callback it gives scanPlugins(), and
// setActiveOperator() creates operators from that map, so a name must be registered before it can
// be activated.
template class Singleton<ToneMappingOperatorManager>;

QStringList ToneMappingOperatorManager::registerOperators(const QString& directory)
{
    QStringList operatorList;
    GM::scanPlugins(directory, [&](QObject* plugin) {
        ToneMappingOperatorFactory* operatorFactory = qobject_cast<ToneMappingOperatorFactory*>(plugin);
        if (!operatorFactory)
            return;
        QString name;
        try {
            name = operatorFactory->operatorName();
        } catch (...) {
            return; // a factory that cannot name its operator is skipped
        }
        operators.insert(name, operatorFactory);
        operatorList.append(name);
        qDebug("\tLoaded: %s.", name.toStdString().c_str());
    });
    return operatorList;
}

void ToneMappingOperatorManager::setActiveOperator(const QString& operatorName)
{
    const auto it = operators.constFind(operatorName);
    if (it == operators.constEnd()) {
        // Drops only the registry's own reference: a caller still holding a pointer from
        // getActiveOperator() keeps the old operator alive.
        activeOperator.reset();
        return;
    }
    ToneMappingOperatorPtr fresh = it.value()->createOperator();
    activeOperator = fresh;
}

ToneMappingOperatorPtr ToneMappingOperatorManager::getActiveOperator()
{
    return activeOperator;
}

bool ToneMappingOperatorManager::empty()
{
    return operators.isEmpty();
}
