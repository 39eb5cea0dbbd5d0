// SPDX-License-Identifier: BSD-3-Clause
#include "ExposureOperator.h"

#include <Bands.h>
#include <Exceptions.h>
#include <ImageStatistics.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

#include <cmath>
#include <cstdlib>

namespace {

qint64 pixelCount(const HdrImage& image)
{
    return qint64(image.size().width()) * image.size().height();
}

// Y times factor for the pixels [begin, end). y - y is 0 for a finite Y and
// NaN for an infinite or NaN one, so the pass needs no test to give NaN
// there, and stays a plain strided loop the compiler vectorises.
void exposeBand(const float* in, float* out, qint64 begin, qint64 end, float factor)
{
    for (qint64 j = begin; j < end; ++j) {
        const float y = in[3 * j];
        out[3 * j] = y * factor + (y - y);
    }
}

}

ExposureOperator::ExposureOperator() : ui(), inputImage(nullptr), autoTenths(0), tenths(0)
{
}

ExposureOperator::~ExposureOperator() = default;

QString ExposureOperator::displayName()
{
    return tr("Exposure");
}

void ExposureOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    ui.exposureSlider->setRange(minimumTenths, maximumTenths);
    ui.exposureSlider->setValue(tenths);
    showExposure(tenths);
    // The value follows the handle while it is dragged; connected first, so
    // that the tone map of a completed change sees the new value.
    connect(ui.exposureSlider, &QSlider::valueChanged, this, &ExposureOperator::setExposure);
    PanelLinks::onSlider(ui.exposureSlider, this, [this] { toneMap(); });
    PanelLinks::onClick(ui.autoExposureButton, this, [this] { autoExposure(); });
}

const HdrImage* ExposureOperator::getToneMappedImage() const
{
    return outputImage.get();
}

void ExposureOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map an image without luminance (Y)").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // The copy is made before the old output goes: if it cannot be
    // allocated, the operator keeps its image and result as they were.
    std::unique_ptr<HdrImage> copy(new HdrImage(*image));
    const qint64 count = pixelCount(*image);
    const float* pixels = count ? reinterpret_cast<const float*>((*image)[0]) : nullptr;
    const ImageStatistics stats = ImageStatistics::ofLuminance(pixels, count, image->YIndex());
    outputImage = std::move(copy);
    inputImage = image;
    autoTenths = stats.autoExposureTenths(minimumTenths, maximumTenths);
    setExposure(autoTenths);

    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString ExposureOperator::name() const
{
    return displayName();
}

void ExposureOperator::autoExposure()
{
    if (!inputImage)
        return;
    setExposure(autoTenths);
    toneMap();
}

void ExposureOperator::setExposure(int value)
{
    tenths = value;
    if (ui.exposureSlider && ui.exposureSlider->value() != value) {
        // The operator's own change: the caller tone maps once.
        const QSignalBlocker blocker(ui.exposureSlider);
        ui.exposureSlider->setValue(value);
    }
    showExposure(value);
}

void ExposureOperator::showExposure(int value)
{
    if (!ui.exposureValue)
        return;
    const QString sign = value > 0 ? QStringLiteral("+") : value < 0 ? QStringLiteral("-") : QString();
    const int magnitude = std::abs(value);
    ui.exposureValue->setText(
        tr("%1 EV").arg(sign + QString::number(magnitude / 10) + QLatin1Char('.') + QString::number(magnitude % 10)));
}

void ExposureOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const HdrImage& in = *inputImage;
    const qint64 count = pixelCount(in);
    if (count) {
        const float* src = reinterpret_cast<const float*>(in[0]) + in.YIndex();
        float* dst = reinterpret_cast<float*>((*outputImage)[0]) + in.YIndex();
        const float factor = float(std::exp2(tenths / 10.0));
        Bands::run(count, [=](qint64, qint64 begin, qint64 end) { exposeBand(src, dst, begin, end, factor); });
    }

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
