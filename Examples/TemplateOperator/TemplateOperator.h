// SPDX-License-Identifier: BSD-3-Clause
#ifndef TEMPLATEOPERATOR_H
#define TEMPLATEOPERATOR_H

#include "ui_TemplateOperator.h"

#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// A starting point for an operator plug-in: scales the luminance Y of a
/// Yxy image by the gain set on its panel and leaves the chromaticity as it
/// is. For an operator of your own, copy the folder, rename "Template"
/// throughout, and replace the panel's form and the pass in toneMap().
///
/// setImage copies the image once (and is where statistics of the image
/// belong); each completed change on the panel costs one pass over the
/// pixels in toneMap().
class TemplateOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    TemplateOperator();
    ~TemplateOperator() override;

    /// The name the operator is filed under and shown as.
    static QString displayName();

    /// Builds the panel: the gain slider, in hundredths.
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise copies it, resets the panel to a gain of 1.00 and tone
    /// maps: message() and imageUpdated() come once.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// A new slider value. A step of the keyboard or the wheel is a
    /// completed change and tone maps; while the slider is dragged only the
    /// value shown follows, and its release tone maps.
    void updateGain(int value);
    /// Recomputes the output's luminance and emits message() and
    /// imageUpdated(); does nothing while there is no image.
    void toneMap();

private:
    void showGain(int value);

    Ui::TemplateOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    float gain;
    QString initMessage;
};

#endif
