// SPDX-License-Identifier: BSD-3-Clause
#include "ExposureOperatorFactory.h"

#include "ExposureOperator.h"

// Creates a new ExposureOperator for each call and takes the name from its static displayName.
ToneMappingOperatorPtr ExposureOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new ExposureOperator);
}

QString ExposureOperatorFactory::operatorName() const
{
    return ExposureOperator::displayName();
}
