// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_EXPOSUREOPERATOR_H
#define GM_EXPOSUREOPERATOR_H

#include "ui_ExposureOperator.h"

#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// The scene as a camera would see it: the luminance of a Yxy image times
/// 2^EV, the chromaticity left as it is. A luminance that is not finite
/// gives NaN in its pixel.
///
/// The exposure is set in tenths of a stop (-10 to +10 EV). setImage and the
/// automatic button choose the one that brings the image's log-average
/// luminance to 0.18. setImage computes that figure once per image; every
/// change on the panel costs one pass over the pixels in toneMap().
class ExposureOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    /// The exposure's range in tenths of a stop, the slider's.
    static constexpr int minimumTenths = -100;
    static constexpr int maximumTenths = 100;

    ExposureOperator();
    ~ExposureOperator() override;

    /// The name the operator is filed under and shown as: "Exposure".
    static QString displayName();

    /// Builds the panel: the exposure slider in tenths of a stop with the
    /// EV it stands for, and the automatic exposure button.
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise copies it, sets the automatic exposure (on the panel when
    /// there is one) and tone maps: message() and imageUpdated() come once.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// Sets the automatic exposure for the current image and tone maps
    /// once; what the panel's button does. Does nothing without an image.
    void autoExposure();
    /// Recomputes the output's luminance and emits message() and
    /// imageUpdated(); does nothing while there is no image.
    void toneMap();

private:
    void setExposure(int value);
    void showExposure(int value);

    Ui::ExposureOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    int autoTenths;
    int tenths;
    QString initMessage;
};

#endif
