// SPDX-License-Identifier: BSD-3-Clause
#include "TemplateOperatorFactory.h"

#include "TemplateOperator.h"

// Hands out a new TemplateOperator on each createOperator call, under the same name that the
// operator's own name() returns.
ToneMappingOperatorPtr TemplateOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new TemplateOperator);
}

QString TemplateOperatorFactory::operatorName() const
{
    return TemplateOperator::displayName();
}
