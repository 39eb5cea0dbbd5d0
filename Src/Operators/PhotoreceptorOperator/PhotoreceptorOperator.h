// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PHOTORECEPTOROPERATOR_H
#define GM_PHOTORECEPTOROPERATOR_H

#include "PhotoreceptorResponse.h"
#include "ui_PhotoreceptorOperator.h"

#include <HdrImage.h>
#include <ImageStatistics.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// Reinhard and Devlin's photoreceptor operator on the linear BT.709 RGB of
/// a Yxy image (PhotoreceptorResponse), its result given back as Yxy.
///
/// setImage converts the input to RGB and gathers its figures once; every
/// completed change on the panel then costs the two passes of the response.
class PhotoreceptorOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    PhotoreceptorOperator();
    ~PhotoreceptorOperator() override;

    /// The name the operator is filed under and shown as.
    static QString displayName();

    /// Builds the panel: intensity, contrast with its automatic choice,
    /// chromatic and light adaptation.
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise copies it (made before the previous copy is dropped, so
    /// that a failed allocation leaves the operator as it was) and its RGB,
    /// resets the parameters and the panel to f = 0, automatic contrast,
    /// c = 0, a = 1, and tone maps: message() and imageUpdated() come once.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// Recomputes the output and emits message() and imageUpdated(); does
    /// nothing while there is no image.
    void toneMap();

private:
    void readPanel();
    void showSettings();

    Ui::PhotoreceptorOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    // The input as linear RGB, three floats a pixel.
    std::unique_ptr<float[]> inputRgb;
    qint64 rgbCount;
    ImageStatistics statistics;
    PhotoreceptorResponse::Settings settings;
    QString initMessage;
};

#endif
