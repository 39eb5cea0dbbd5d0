/*
 * A stub operator and the Qt plug-in factory that creates it, just enough to be loaded and
 * activated by name. It builds no panel and gives no image, and both classes report the same name.
 */
#include <ToneMappingOperator.h>

class ConsumerOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    void setupUi(QWidget*) override {}
    const HdrImage* getToneMappedImage() const override { return nullptr; }
    /* The image is ignored, yet the signal still goes out. */
    void setImage(const HdrImage*) override { emit imageUpdated(); }
    QString name() const override { return QStringLiteral("Consumer Operator"); }
};

class ConsumerOperatorFactory : public QObject, public ToneMappingOperatorFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Glowmantle.ToneMappingOperatorFactory/1.0")
    Q_INTERFACES(ToneMappingOperatorFactory)

public:
    ToneMappingOperatorPtr createOperator() const override { return ToneMappingOperatorPtr(new ConsumerOperator); }
    QString operatorName() const override { return QStringLiteral("Consumer Operator"); }
};
