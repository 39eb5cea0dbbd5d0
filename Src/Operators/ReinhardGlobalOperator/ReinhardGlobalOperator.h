// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_REINHARDGLOBALOPERATOR_H
#define GM_REINHARDGLOBALOPERATOR_H

#include "ui_ReinhardGlobalOperator.h"

#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QObject>
#include <QString>

/// Reinhard's global photographic operator on the luminance of a Yxy image:
/// L = key * Y / log-average, mapped by L / (1 + L), or with burn-out by
/// L * (1 + L / white^2) / (1 + L). The chromaticity is left untouched.
///
/// setImage computes the statistics once per image; every parameter change
/// on the panel costs one pass over the pixels in toneMap(). Both passes run
/// in bands on Qt's global thread pool and on the calling thread, and return
/// when they are done; the signals come from the calling thread, and the
/// results are the same for any number of threads.
class ReinhardGlobalOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    ReinhardGlobalOperator();
    ~ReinhardGlobalOperator() override;

    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Without a panel the parameters are reset to what the panel's reset
    /// would give them: key 0.18, burn-out off.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    void updateKeyValue(int value);
    void updateBurnOut(bool enabled);
    void updateLumWhite();
    /// Recomputes the output's luminance and emits message() and
    /// imageUpdated(); does nothing while there is no image.
    void toneMap();

private:
    Ui::ReinhardGlobalOperator ui;
    const HdrImage* inputImage;
    HdrImage* outputImage;
    // Set by setImage until the first tone map has filled the output.
    bool outputUnfilled;
    double avLum;
    float keyValue;
    bool burnOut;
    float lumWhite2;
    QString msg;
};

/// The plug-in's root object.
class ReinhardGlobalOperatorFactory : public QObject, public ToneMappingOperatorFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GM_TONE_MAPPING_OPERATOR_FACTORY_IID)
    Q_INTERFACES(ToneMappingOperatorFactory)

public:
    ToneMappingOperatorPtr createOperator() const override;
    QString operatorName() const override;
};

#endif
