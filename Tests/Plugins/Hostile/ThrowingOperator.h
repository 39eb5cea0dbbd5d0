// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_THROWINGOPERATOR_H
#define GM_TEST_THROWINGOPERATOR_H

#include <ToneMappingOperator.h>

#include <QObject>

#include <stdexcept>

// A plug-in root object that loads normally but throws std::runtime_error when asked for its
// operator's name; createOperator does not throw and hands back an empty pointer instead.
class ThrowingOperatorFactory : public QObject, public ToneMappingOperatorFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ToneMappingOperatorFactory/1.0")
    Q_INTERFACES(ToneMappingOperatorFactory)

public:
    ToneMappingOperatorPtr createOperator() const override { return ToneMappingOperatorPtr(); }
    QString operatorName() const override { throw std::runtime_error("nameless"); }
};

#endif
