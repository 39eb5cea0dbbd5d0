// SPDX-License-Identifier: BSD-3-Clause
#include "AgxOperatorFactory.h"

#include "AgxOperator.h"

ToneMappingOperatorPtr AgxOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new AgxOperator);
}

QString AgxOperatorFactory::operatorName() const
{
    // Taken from the static function that name() also returns, so no operator is built.
    return AgxOperator::displayName();
}
