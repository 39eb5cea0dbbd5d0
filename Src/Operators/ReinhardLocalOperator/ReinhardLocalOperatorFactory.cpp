// SPDX-License-Identifier: BSD-3-Clause
#include "ReinhardLocalOperatorFactory.h"

#include "ReinhardLocalOperator.h"

// Each call makes a new operator, which holds no image until its setImage is called.
ToneMappingOperatorPtr ReinhardLocalOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new ReinhardLocalOperator);
}

// Uses the static name, so no operator is constructed.
QString ReinhardLocalOperatorFactory::operatorName() const
{
    return ReinhardLocalOperator::displayName();
}
