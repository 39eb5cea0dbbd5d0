// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_FAKEOPERATOR_H
#define GM_TEST_FAKEOPERATOR_H

#include <ToneMappingOperator.h>

#include <QObject>

// One source, several plug-ins: GM_FAKE_NAME is the operator's name, and
// GM_FAKE_MESSAGE (by default "done") its message. The operator copies its
// input and throws Exception for an image without Y, or with
// GM_FAKE_REFUSING for every image.
//
// With GM_FAKE_OBSERVING it stands for a slow operator: its panel has a
// button, "runButton", that runs it again, and each run notes on the panel
// what the user saw while it worked: the properties "cursorWhileWorking"
// (the application's override cursor shape, -1 for none) and
// "statusWhileWorking" (the texts of the shown windows' status bars,
// joined by "|").
class FakeOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    ~FakeOperator() override { delete output; }
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override { return output; }
    void setImage(const HdrImage* image) override;
    QString name() const override { return QStringLiteral(GM_FAKE_NAME); }

public Q_SLOTS:
    void poke();

private:
    void observe();

    HdrImage* output = nullptr;
    QWidget* panel = nullptr;
};

class FakeOperatorFactory : public QObject, public ToneMappingOperatorFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ToneMappingOperatorFactory/1.0")
    Q_INTERFACES(ToneMappingOperatorFactory)

public:
    ToneMappingOperatorPtr createOperator() const override;
    QString operatorName() const override { return QStringLiteral(GM_FAKE_NAME); }
};

#endif
