// SPDX-License-Identifier: BSD-3-Clause
#include "DragoOperator.h"

#include <Bands.h>
#include <Exceptions.h>
#include <ImageStatistics.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// The panel's defaults: b = 0.85, EV = 0.
const int defaultBias = 85;
const int defaultExposure = 0;

// What one run needs of the parameters and the statistics, in double.
struct Curve
{
    double scale; // 2^EV / Lav
    double lwMax; // Lmax 2^EV / Lav
    double p; // ln(b) / ln(0.5)
    double logMax; // log10(Lwmax + 1)
};

// Component 0 of count pixels of three floats, from in to out. A Y that is
// not finite gives NaN; negative ones count as 0.
void mapLuminance(const float* in, float* out, qint64 count, const Curve& c)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (qint64 j = 0; j < count; ++j) {
        const float y = in[3 * j];
        const bool finite = y >= -FLT_MAX && y <= FLT_MAX;
        const double lw = (y > 0.0f && finite ? double(y) : 0.0) * c.scale;
        const double v = std::log1p(lw) / (c.logMax * std::log(2.0 + 8.0 * std::pow(lw / c.lwMax, c.p)));
        out[3 * j] = finite ? float(v) : nan;
    }
}

// The same when Lwmax is 0: every finite Y gives 0.
void mapToBlack(const float* in, float* out, qint64 count)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (qint64 j = 0; j < count; ++j) {
        const float y = in[3 * j];
        out[3 * j] = y >= -FLT_MAX && y <= FLT_MAX ? 0.0f : nan;
    }
}

}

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
    PanelLinks::onSlider(ui.biasSlider, this, [this] { toneMap(); });
    PanelLinks::onSlider(ui.exposureSlider, this, [this] { toneMap(); });
    updateBias(ui.biasSlider->value());
    updateExposure(ui.exposureSlider->value());
}

const HdrImage* DragoOperator::getToneMappedImage() const
{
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
    inputImage = image;

    const qint64 count = qint64(image->size().width()) * image->size().height();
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
    updateBias(defaultBias);
    updateExposure(defaultExposure);

    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString DragoOperator::name() const
{
    return displayName();
}

void DragoOperator::updateBias(int value)
{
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
        const float* src = reinterpret_cast<const float*>(in[0]) + Y;
        float* dst = reinterpret_cast<float*>((*outputImage)[0]) + Y;
        const double scale = std::exp2(exposure) / logAverage;
        const Curve curve{ scale, double(lumMax) * scale, std::log(bias) / std::log(0.5),
                           std::log10(double(lumMax) * scale + 1.0) };
        const bool black = !(curve.lwMax > 0.0);
        Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
            if (black)
                mapToBlack(src + 3 * begin, dst + 3 * begin, end - begin);
            else
                mapLuminance(src + 3 * begin, dst + 3 * begin, end - begin, curve);
        });
    }

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
