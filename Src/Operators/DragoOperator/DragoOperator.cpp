// SPDX-License-Identifier: BSD-3-Clause
#include "DragoOperator.h"

#include "DragoCurve.h"

#include <Bands.h>
#include <Exceptions.h>
#include <ImageStatistics.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

#include <cmath>

namespace {

// The panel's defaults: b = 0.85, EV = 0.
const int defaultBias = 85;
const int defaultExposure = 0;

}

// ui() sets the widget pointers to null, which the checks in setImage, updateBias and
// updateExposure rely on when setupUi has not run.
DragoOperator::DragoOperator()
    : ui(), inputImage(nullptr), logAverage(0.0), lumMax(0.0f), bias(defaultBias / 100.0),
      exposure(defaultExposure / 10.0)
{
}

DragoOperator::~DragoOperator() = default;

QString DragoOperator::displayName()
{
    return tr("Drago Adaptive Logarithmic");
}

void DragoOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    // The value shown and the parameter follow first; then the change, once
    // completed, tone maps.
    connect(ui.biasSlider, &QSlider::valueChanged, this, &DragoOperator::updateBias);
    connect(ui.exposureSlider, &QSlider::valueChanged, this, &DragoOperator::updateExposure);
    // Qt calls slots in the order they were connected: placed above the two connects before, these
    // would tone map with the previous bias or exposure.
    PanelLinks::onSlider(ui.biasSlider, this, [this] { toneMap(); });
    PanelLinks::onSlider(ui.exposureSlider, this, [this] { toneMap(); });
    // valueChanged comes only with a change, so the sliders' initial values are taken over by
    // hand.
    updateBias(ui.biasSlider->value());
    updateExposure(ui.exposureSlider->value());
}

const HdrImage* DragoOperator::getToneMappedImage() const
{
    // Still owned by the operator: null before the first image, and deleted when setImage takes
    // another.
    return outputImage.get();
}

void DragoOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map an image without luminance (Y)").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the copy is made, so that two images are held at most:
    // if the copy cannot be allocated, the operator is left without an
    // image rather than with a freed one.
    inputImage = nullptr;
    outputImage.reset();
    outputImage.reset(new HdrImage(*image));
    // Borrowed, not copied: toneMap reads it again on each change, so the caller must keep it
    // alive until another image replaces it.
    inputImage = image;

    const qint64 count = qint64(image->size().width()) * image->size().height();
    // An empty image has no first row to point to, so the pointer is null then.
    const ImageStatistics stats = ImageStatistics::ofLuminance(
        count ? reinterpret_cast<const float*>((*image)[0]) : nullptr, count, image->YIndex());
    logAverage = stats.logAverage;
    lumMax = stats.lumMax;

    // One result for setImage: the reset itself must not tone map.
    if (ui.biasSlider) {
        const QSignalBlocker biasBlocker(ui.biasSlider);
        const QSignalBlocker exposureBlocker(ui.exposureSlider);
        ui.biasSlider->setValue(defaultBias);
        ui.exposureSlider->setValue(defaultExposure);
    }
    // The blockers also silenced the sliders' connections to these two, and without a panel there
    // are none, so both are called directly.
    updateBias(defaultBias);
    updateExposure(defaultExposure);

    // Kept after this call: toneMap puts it in front of the timing of each later change too.
    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString DragoOperator::name() const
{
    return displayName();
}

void DragoOperator::updateBias(int value)
{
    // Slider value 85 gives 0.85.
    bias = value / 100.0;
    if (ui.biasValue)
        ui.biasValue->setText(QString::number(bias, 'f', 2));
}

void DragoOperator::updateExposure(int value)
{
    exposure = value / 10.0;
    if (ui.exposureValue)
        ui.exposureValue->setText(QString::number(exposure, 'f', 1));
}

void DragoOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const HdrImage& in = *inputImage;
    const qint64 count = qint64(in.size().width()) * in.size().height();
    if (count) {
        const int Y = in.YIndex();
        // Read from the input, not from the last result, so that repeated changes do not build up.
        // Both pointers start at the Y channel, which puts Y at index 3 j for the curve.
        const float* src = reinterpret_cast<const float*>(in[0]) + Y;
        float* dst = reinterpret_cast<float*>((*outputImage)[0]) + Y;
        // Exposure 1 and a log-average of 0.5 give a scale of 2 / 0.5 = 4; bias 0.5 gives p = 1,
        // and bias 1 gives p = 0.
        const DragoCurve curve(std::exp2(exposure) / logAverage, lumMax, std::log(bias) / std::log(0.5));
        Bands::run(count,
                   [&](qint64, qint64 begin, qint64 end) { curve.map(src + 3 * begin, dst + 3 * begin, end - begin); });
    }

    // Sent for an empty image as well, where no pixel was computed.
    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
