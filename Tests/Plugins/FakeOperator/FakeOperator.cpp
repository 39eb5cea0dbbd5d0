// SPDX-License-Identifier: BSD-3-Clause
#include "FakeOperator.h"

#include <Exceptions.h>

// What setImage says, so that plug-ins of one name can be told apart.
#ifndef GM_FAKE_MESSAGE
#define GM_FAKE_MESSAGE "done"
#endif

void FakeOperator::setImage(const HdrImage* image)
{
#ifdef GM_FAKE_REFUSING
    Q_UNUSED(image);
    throw Exception(QStringLiteral("%1 refuses every image").arg(name()));
#endif
    if (!image->hasY())
        throw Exception(QStringLiteral("%1 needs luminance").arg(name()));
    delete output;
    output = nullptr;
    output = new HdrImage(*image);
    emit message(QStringLiteral(GM_FAKE_MESSAGE));
    emit imageUpdated();
}

void FakeOperator::poke()
{
    emit message(QStringLiteral("poked"));
}

ToneMappingOperatorPtr FakeOperatorFactory::createOperator() const
{
#ifdef GM_FAKE_THROWING
    throw Exception(QStringLiteral("cannot create"));
#else
    return ToneMappingOperatorPtr(new FakeOperator);
#endif
}
