// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_AGXOPERATOR_H
#define GM_AGXOPERATOR_H

#include "AgxRendering.h"
#include "ui_AgxOperator.h"

#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// The filmic display rendering (AgxRendering) of a Yxy image's linear
/// BT.709 RGB, with an exposure and a look; the result is the display image
/// with the sRGB curve undone, so that the hosts' encoding shows it as
/// rendered.
///
/// setImage converts the image to RGB once and keeps that copy beside the
/// output; every change on the panel costs one pass over the pixels in
/// toneMap(), in bands on Qt's global thread pool.
class AgxOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    AgxOperator();
    ~AgxOperator() override;

    /// The name the operator is filed under and shown as.
    static QString displayName();

    /// Builds the panel: the exposure slider in tenths of a stop, its
    /// automatic button and the look.
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise copies it, sets the exposure that brings its log-average to
    /// 0.18 and the look to None, and tone maps: message() and
    /// imageUpdated() come once. Without a panel the same parameters apply.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// Sets the exposure that brings the log-average to 0.18 and tone maps.
    void autoExposure();
    /// Recomputes the output and emits message() and imageUpdated(); does
    /// nothing while there is no image.
    void toneMap();

private:
    void showExposure();

    Ui::AgxOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    // The input as linear RGB, red set to NaN where its Y is not finite:
    // not made for setImage's result, written by the next one, read by the
    // ones after it.
    std::unique_ptr<float[]> rgb;
    qint64 rgbCount;
    enum RgbState { RgbNone, RgbFirst, RgbSecond, RgbKept } rgbState;
    int autoTenths;
    int exposureTenths;
    AgxRendering::Look look;
    QString initMessage;
};

#endif
