// SPDX-License-Identifier: BSD-3-Clause
#include "ReinhardGlobalOperator.h"

#include "ReinhardPasses.h"

#include <Exceptions.h>

#include <QElapsedTimer>

#include <cmath>

ReinhardGlobalOperator::ReinhardGlobalOperator()
    : ui(), inputImage(nullptr), outputImage(nullptr), avLum(0.0), keyValue(0.18f), burnOut(false), lumWhite2(1.0f)
{
}

ReinhardGlobalOperator::~ReinhardGlobalOperator()
{
    delete outputImage;
}

void ReinhardGlobalOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    connect(ui.keyValueSlider, SIGNAL(sliderReleased()), this, SLOT(toneMap()));
    connect(ui.keyValueSlider, SIGNAL(valueChanged(int)), this, SLOT(updateKeyValue(int)));
    connect(ui.burnOutGroupBox, SIGNAL(toggled(bool)), this, SLOT(updateBurnOut(bool)));
    connect(ui.whiteValueSpinBox, SIGNAL(editingFinished()), this, SLOT(updateLumWhite()));
    connect(ui.whiteValueOkButton, SIGNAL(clicked()), this, SLOT(toneMap()));
}

const HdrImage* ReinhardGlobalOperator::getToneMappedImage() const
{
    return outputImage;
}

void ReinhardGlobalOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("Image passed to %1 does not contains Y data. Cannot turn water into wine.").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the copy is made: if it cannot be allocated, the
    // operator is left without an image rather than with a freed output.
    inputImage = nullptr;
    delete outputImage;
    outputImage = nullptr;
    outputImage = new HdrImage(*image);
    inputImage = image;

    const qint64 count = qint64(image->size().width()) * image->size().height();
    const float* pixels = count ? reinterpret_cast<const float*>((*image)[0]) : nullptr;
    const ReinhardPasses::LuminanceStatistics stats =
        ReinhardPasses::luminanceStatistics(pixels, count, image->YIndex());
    const float lumMax = stats.lumMax;
    avLum = std::exp(stats.logSum / double(count));

    const float white = qMin(lumMax, 1e19f);
    if (ui.whiteValueSpinBox) {
        ui.whiteValueSpinBox->setMaximum(white);
        ui.whiteValueSpinBox->setValue(white);
        ui.keyValueSlider->setValue(18);
        ui.burnOutGroupBox->setChecked(false);
    } else {
        updateKeyValue(18);
        burnOut = false;
    }

    msg = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString ReinhardGlobalOperator::name() const
{
    return tr("Reinhard Global Operator");
}

void ReinhardGlobalOperator::updateKeyValue(int value)
{
    keyValue = float(value / 100.0);
    if (ui.keyValue)
        ui.keyValue->setText(QStringLiteral("%1").arg(double(keyValue), 0, 'f', 2, QLatin1Char(' ')));
}

void ReinhardGlobalOperator::updateBurnOut(bool enabled)
{
    burnOut = enabled;
    updateLumWhite();
}

void ReinhardGlobalOperator::updateLumWhite()
{
    if (ui.whiteValueSpinBox) {
        const float white = float(ui.whiteValueSpinBox->value());
        lumWhite2 = white * white;
    }
    toneMap();
}

void ReinhardGlobalOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const HdrImage& in = *inputImage;
    const qint64 count = qint64(in.size().width()) * in.size().height();
    if (count)
        ReinhardPasses::toneMapLuminance(reinterpret_cast<const float*>(in[0]),
                                         reinterpret_cast<float*>((*outputImage)[0]), count, in.YIndex(), keyValue,
                                         avLum, burnOut, lumWhite2);

    emit message(msg + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}

ToneMappingOperatorPtr ReinhardGlobalOperatorFactory::createOperator() const
{
    return ToneMappingOperatorPtr(new ReinhardGlobalOperator);
}

QString ReinhardGlobalOperatorFactory::operatorName() const
{
    return tr("Reinhard Global Operator");
}
