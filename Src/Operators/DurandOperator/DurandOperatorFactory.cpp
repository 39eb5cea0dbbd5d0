// SPDX-License-Identifier: BSD-3-Clause
#include "DurandOperatorFactory.h"

#include "DurandOperator.h"

// Creates a new DurandOperator for each call and gives its name without needing an instance.
ToneMappingOperatorPtr DurandOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new DurandOperator);
}

QString DurandOperatorFactory::operatorName() const
{
    return DurandOperator::displayName();
}
