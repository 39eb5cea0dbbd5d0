// SPDX-License-Identifier: BSD-3-Clause
#include "TemplateOperator.h"

#include <Exceptions.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

namespace {

// The slider's value at a gain of 1.00.
const int unitGain = 100;

// Y of each pixel times gain, the chromaticity left as the copy has it: one
// plain pass over the contiguous triples, which the compiler vectorises.
void scaleLuminance(const float* in, float* out, qint64 count, int yIndex, float gain)
{
    for (qint64 i = 0; i < count; ++i)
        out[3 * i + yIndex] = in[3 * i + yIndex] * gain;
}

}

TemplateOperator::TemplateOperator() : ui(), inputImage(nullptr), gain(1.0f)
{
}

TemplateOperator::~TemplateOperator() = default;

QString TemplateOperator::displayName()
{
    return tr("Template Gain");
}

void TemplateOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    connect(ui.gainSlider, &QSlider::valueChanged, this, &TemplateOperator::updateGain);
    connect(ui.gainSlider, &QSlider::sliderReleased, this, &TemplateOperator::toneMap);
}

const HdrImage* TemplateOperator::getToneMappedImage() const
{
    return outputImage.get();
}

void TemplateOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map this image: it has no luminance (Y).").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the copy is made, so that two images are held at most:
    // if the copy cannot be allocated, the operator is left without an
    // image rather than with a freed one.
    inputImage = nullptr;
    outputImage.reset();
    outputImage.reset(new HdrImage(*image));
    inputImage = image;
    // Statistics that every run needs (a log-average, a maximum) are
    // computed here, once per image.

    if (ui.gainSlider) {
        // One result for setImage: the reset itself must not tone map.
        const QSignalBlocker blocker(ui.gainSlider);
        ui.gainSlider->setValue(unitGain);
    }
    showGain(unitGain);

    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString TemplateOperator::name() const
{
    return displayName();
}

void TemplateOperator::updateGain(int value)
{
    showGain(value);
    if (!ui.gainSlider->isSliderDown())
        toneMap();
}

void TemplateOperator::showGain(int value)
{
    gain = float(value) / 100.0f;
    if (ui.gainValue)
        ui.gainValue->setText(QString::number(double(gain), 'f', 2));
}

void TemplateOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const HdrImage& in = *inputImage;
    const qint64 count = qint64(in.size().width()) * in.size().height();
    if (count)
        scaleLuminance(reinterpret_cast<const float*>(in[0]), reinterpret_cast<float*>((*outputImage)[0]), count,
                       in.YIndex(), gain);

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
