// SPDX-License-Identifier: BSD-3-Clause
#include "OperatorBorrowing.h"

#include <ToneMappingOperatorManager.h>

// Creates operators through the registry singleton and settles whether its active slot keeps
// holding them: borrow() is activate() followed at once by release().
ToneMappingOperatorPtr OperatorBorrowing::activate(const QString& name)
{
    ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
    registry->setActiveOperator(name);
    return registry->getActiveOperator();
}

ToneMappingOperatorPtr OperatorBorrowing::borrow(const QString& name)
{
    ToneMappingOperatorPtr op = activate(name);
    release(op);
    return op;
}

void OperatorBorrowing::release(const ToneMappingOperatorPtr& op)
{
    ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
    // A different operator activated in the meantime stays, since only a match is cleared.
    if (op && registry->getActiveOperator() == op)
        registry->setActiveOperator(QString());
}
