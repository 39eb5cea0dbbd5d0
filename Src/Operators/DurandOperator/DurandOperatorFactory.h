// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_DURANDOPERATORFACTORY_H
#define GM_DURANDOPERATORFACTORY_H

#include <ToneMappingOperator.h>

#include <QObject>
#include <QString>

/// The plug-in's root object: QObject first, the interface second, found by
/// the operator registry through the interface identifier.
class DurandOperatorFactory : public QObject, public ToneMappingOperatorFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GM_TONE_MAPPING_OPERATOR_FACTORY_IID)
    Q_INTERFACES(ToneMappingOperatorFactory)

public:
    ToneMappingOperatorPtr createOperator() const override;
    QString operatorName() const override;
};

#endif
