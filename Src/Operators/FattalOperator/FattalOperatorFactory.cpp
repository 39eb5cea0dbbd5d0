// SPDX-License-Identifier: BSD-3-Clause
#include "FattalOperatorFactory.h"

#include "FattalOperator.h"

// Each call makes a new operator, owned by the returned pointer, with no panel or image yet.
ToneMappingOperatorPtr FattalOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new FattalOperator);
}

QString FattalOperatorFactory::operatorName() const
{
    return FattalOperator::displayName();
}
