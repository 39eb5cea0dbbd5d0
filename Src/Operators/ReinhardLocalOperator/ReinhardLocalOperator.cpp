// SPDX-License-Identifier: BSD-3-Clause
#include "ReinhardLocalOperator.h"

#include "DodgeAndBurn.h"

#include <Bands.h>
#include <Exceptions.h>
#include <ImageStatistics.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The panel's defaults.
const int defaultKey = 18;
const double defaultPhi = 8.0;
const double defaultEpsilon = 0.05;
const int defaultScales = 8;

// Planes whose largest value passes this are scaled down by a power of two,
// so that a blur's sums (up to twice the largest value) stay finite.
const double planeLimit = std::ldexp(1.0, 120);

}

ReinhardLocalOperator::ReinhardLocalOperator()
    : ui(), inputImage(nullptr), planeScale(1.0), logAverage(0.0), lumMax(0.0f), key(defaultKey / 100.0),
      phi(defaultPhi), epsilon(defaultEpsilon), scales(defaultScales), burnOut(false), white(0.0), chosenValid(false),
      chosenPhi(0.0), chosenEpsilon(0.0), chosenScales(0)
{
}

ReinhardLocalOperator::~ReinhardLocalOperator() = default;

QString ReinhardLocalOperator::displayName()
{
    return tr("Reinhard Local Operator");
}

void ReinhardLocalOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    // The value shown and the parameter follow first; then the change, once
    // completed, tone maps.
    connect(ui.keyValueSlider, &QSlider::valueChanged, this, &ReinhardLocalOperator::updateKeyValue);
    connect(ui.phiSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ReinhardLocalOperator::updatePhi);
    connect(ui.epsilonSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &ReinhardLocalOperator::updateEpsilon);
    connect(ui.scalesSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, &ReinhardLocalOperator::updateScales);
    connect(ui.burnOutGroupBox, &QGroupBox::toggled, this, &ReinhardLocalOperator::updateBurnOut);
    connect(ui.whiteValueSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &ReinhardLocalOperator::updateWhiteValue);
    const auto run = [this] { toneMap(); };
    PanelLinks::onSlider(ui.keyValueSlider, this, run);
    PanelLinks::onSpinBox(ui.phiSpinBox, this, run);
    PanelLinks::onSpinBox(ui.epsilonSpinBox, this, run);
    PanelLinks::onSpinBox(ui.scalesSpinBox, this, run);
    PanelLinks::onToggle(ui.burnOutGroupBox, this, run);
    PanelLinks::onSpinBox(ui.whiteValueSpinBox, this, run);
    updateKeyValue(ui.keyValueSlider->value());
    updatePhi(ui.phiSpinBox->value());
    updateEpsilon(ui.epsilonSpinBox->value());
    updateScales(ui.scalesSpinBox->value());
    updateBurnOut(ui.burnOutGroupBox->isChecked());
    updateWhiteValue(ui.whiteValueSpinBox->value());
}

const HdrImage* ReinhardLocalOperator::getToneMappedImage() const
{
    return outputImage.get();
}

void ReinhardLocalOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map an image without luminance (Y)").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the new ones are made, so that two images are held at
    // most: if an allocation fails, the operator is left without an image
    // rather than with a freed or half-made one.
    inputImage = nullptr;
    outputImage.reset();
    plane.reset();
    chosen.reset();
    chosenValid = false;
    // The output's pixels are written by every tone map, on every core:
    // with a copy here, on one thread, setImage took 410 ms at 24
    // megapixels in place of 130.
    const qint64 count = qint64(image->size().width()) * image->size().height();
    std::unique_ptr<HdrImage> output(count ? new HdrImage(image->size(), image->colorSpace()) : new HdrImage(*image));
    std::unique_ptr<float[]> newPlane(count ? new float[std::size_t(count)] : nullptr);
    std::unique_ptr<float[]> newChosen(count ? new float[std::size_t(count)] : nullptr);

    const int Y = image->YIndex();
    const float* pixels = count ? reinterpret_cast<const float*>((*image)[0]) : nullptr;
    const ImageStatistics stats = ImageStatistics::ofLuminance(pixels, count, Y);
    logAverage = stats.logAverage;
    lumMax = stats.lumMax;
    planeScale = double(lumMax) > planeLimit ? std::ldexp(1.0, -std::ilogb(double(lumMax)) + 119) : 1.0;
    if (count) {
        const float q = float(planeScale);
        float* p = newPlane.get();
        Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
            for (qint64 j = begin; j < end; ++j) {
                const float y = pixels[3 * j + Y];
                const bool positive = y > 0.0f && y <= FLT_MAX;
                p[j] = positive ? q * y : 0.0f;
            }
        });
    }
    outputImage = std::move(output);
    plane = std::move(newPlane);
    chosen = std::move(newChosen);
    inputImage = image;

    // One result for setImage: the reset itself must not tone map.
    const double defaultWhite = std::min(double(lumMax), 1e19);
    if (ui.keyValueSlider) {
        const QSignalBlocker keyBlocker(ui.keyValueSlider);
        const QSignalBlocker phiBlocker(ui.phiSpinBox);
        const QSignalBlocker epsilonBlocker(ui.epsilonSpinBox);
        const QSignalBlocker scalesBlocker(ui.scalesSpinBox);
        const QSignalBlocker burnOutBlocker(ui.burnOutGroupBox);
        const QSignalBlocker whiteBlocker(ui.whiteValueSpinBox);
        ui.keyValueSlider->setValue(defaultKey);
        ui.phiSpinBox->setValue(defaultPhi);
        ui.epsilonSpinBox->setValue(defaultEpsilon);
        ui.scalesSpinBox->setValue(defaultScales);
        ui.burnOutGroupBox->setChecked(false);
        ui.whiteValueSpinBox->setMaximum(defaultWhite);
        ui.whiteValueSpinBox->setValue(defaultWhite);
    }
    updateKeyValue(defaultKey);
    updatePhi(defaultPhi);
    updateEpsilon(defaultEpsilon);
    updateScales(defaultScales);
    updateBurnOut(false);
    updateWhiteValue(ui.whiteValueSpinBox ? ui.whiteValueSpinBox->value() : defaultWhite);

    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString ReinhardLocalOperator::name() const
{
    return displayName();
}

void ReinhardLocalOperator::updateKeyValue(int value)
{
    key = value / 100.0;
    if (ui.keyValue)
        ui.keyValue->setText(QString::number(key, 'f', 2));
}

void ReinhardLocalOperator::updatePhi(double value)
{
    phi = value;
}

void ReinhardLocalOperator::updateEpsilon(double value)
{
    epsilon = value;
}

void ReinhardLocalOperator::updateScales(int value)
{
    scales = qBound(1, value, 12);
}

void ReinhardLocalOperator::updateBurnOut(bool enabled)
{
    burnOut = enabled;
}

void ReinhardLocalOperator::updateWhiteValue(double value)
{
    white = value;
}

void ReinhardLocalOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const HdrImage& in = *inputImage;
    const int width = in.size().width();
    const int height = in.size().height();
    if (qint64(width) * height > 0) {
        const int Y = in.YIndex();
        const float* pixels = reinterpret_cast<const float*>(in[0]);
        float* outPixels = reinterpret_cast<float*>((*outputImage)[0]);
        const float* src = pixels + Y;
        float* dst = outPixels + Y;
        const float* p = plane.get();
        float* c = chosen.get();
        // The key and the burn-out leave each pixel's scale as it was: the
        // blurs are walked again only for phi, epsilon and the number of
        // scales (at 24 megapixels a key change then costs 12 ms, not 143).
        const bool select = !chosenValid || chosenPhi != phi || chosenEpsilon != epsilon || chosenScales != scales;
        chosenValid = chosenValid && !select;
        const DodgeAndBurn selection(phi, epsilon, scales, planeScale * logAverage);
        const double toL = key / logAverage;
        const double toV1 = key / (planeScale * logAverage);
        const double white2 = burnOut ? white * white : 0.0;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Bands of whole rows, about as many pixels as Bands' own: a fixed
        // split of the image, whatever the number of threads.
        const qint64 rowsPerBand = std::max<qint64>(1, Bands::size / width);
        Bands::run(height, rowsPerBand, [&](qint64, qint64 firstRow, qint64 endRow) {
            const int rows = int(endRow - firstRow);
            const qint64 offset = firstRow * width;
            if (select)
                selection.chooseRows(p, width, height, int(firstRow), rows, c + offset);
            // The chromaticity with it, in the cache as the luminance is
            // written over it.
            std::memcpy(outPixels + 3 * offset, pixels + 3 * offset, std::size_t(rows) * width * 3 * sizeof(float));
            for (qint64 j = 0; j < qint64(rows) * width; ++j) {
                const float y = src[3 * (offset + j)];
                const bool finite = y >= -FLT_MAX && y <= FLT_MAX;
                const double L = toL * (y > 0.0f && finite ? double(y) : 0.0);
                double out = L / (1.0 + toV1 * double(c[offset + j]));
                if (white2 > 0.0)
                    out *= 1.0 + L / white2;
                dst[3 * (offset + j)] = finite ? float(std::min(out, double(FLT_MAX))) : nan;
            }
        });
        if (select) {
            chosenValid = true;
            chosenPhi = phi;
            chosenEpsilon = epsilon;
            chosenScales = scales;
        }
    }

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
