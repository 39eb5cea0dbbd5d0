// SPDX-License-Identifier: BSD-3-Clause
#include "DragoOperatorFactory.h"

#include "DragoOperator.h"

// Makes a new Drago operator on each call, and gives its name without creating one.
ToneMappingOperatorPtr DragoOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new DragoOperator);
}

QString DragoOperatorFactory::operatorName() const
{
    return DragoOperator::displayName();
}
