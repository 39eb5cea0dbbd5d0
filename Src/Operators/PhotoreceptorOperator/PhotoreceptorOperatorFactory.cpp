// SPDX-License-Identifier: BSD-3-Clause
#include "PhotoreceptorOperatorFactory.h"

#include "PhotoreceptorOperator.h"

// Makes a new photoreceptor operator on each request and gives its display name without having to
// build one.
ToneMappingOperatorPtr PhotoreceptorOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new PhotoreceptorOperator);
}

QString PhotoreceptorOperatorFactory::operatorName() const
{
    return PhotoreceptorOperator::displayName();
}
