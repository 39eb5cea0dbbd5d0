// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TONEMAPPINGOPERATOR_H
#define GM_TONEMAPPINGOPERATOR_H

#include "GM_Global.h"
#include "HdrImage.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QtPlugin>

class QWidget;

/// A tone-mapping operator: takes an HDR image, produces a tone-mapped one,
/// builds its own control panel and reports through two signals. Operators
/// have no Qt parent; they live in ToneMappingOperatorPtr copies.
///
/// The host calls setupUi with an empty widget, connects to imageUpdated()
/// and message(), then calls setImage. Each new result emits message() and
/// then imageUpdated(): once when setImage has finished, and again whenever
/// the panel asks for a run.
class GM_API ToneMappingOperator : public QObject
{
    Q_OBJECT

public:
    ToneMappingOperator() : QObject(nullptr) { }
    virtual ~ToneMappingOperator() { }

    /// Builds the panel inside parent, whose children its widgets become,
    /// and connects it so that changes on the panel produce new results.
    virtual void setupUi(QWidget* parent) = 0;
    /// The latest result, owned by the operator; null before the first one.
    /// A later setImage may replace it: ask again after each imageUpdated().
    virtual const HdrImage* getToneMappedImage() const = 0;
    /// The image to tone map, kept but not owned: it must stay alive and
    /// unchanged while the operator may use it. Computes a first result and
    /// signals it; throws Exception for an image it cannot process.
    virtual void setImage(const HdrImage* image) = 0;
    /// The operator's name for the user.
    virtual QString name() const = 0;

Q_SIGNALS:
    /// A new result can be fetched with getToneMappedImage().
    void imageUpdated() const;
    /// A line of text for the user, such as the timings of the last run.
    void message(const QString& msg);
};

typedef QSharedPointer<ToneMappingOperator> ToneMappingOperatorPtr;

/// The root object of an operator plug-in.
class ToneMappingOperatorFactory
{
public:
    virtual ~ToneMappingOperatorFactory() { }

    /// A new operator with no parent, no image and no panel.
    virtual ToneMappingOperatorPtr createOperator() const = 0;
    /// The name the registry files the factory under; compared exactly.
    virtual QString operatorName() const = 0;
};

#define GM_TONE_MAPPING_OPERATOR_FACTORY_IID "Glowmantle.ToneMappingOperatorFactory/1.0"
Q_DECLARE_INTERFACE(ToneMappingOperatorFactory, GM_TONE_MAPPING_OPERATOR_FACTORY_IID)

#endif
