// SPDX-License-Identifier: BSD-3-Clause
#include "DurandOperator.h"

#include "DurandCompression.h"

#include <Bands.h>
#include <Exceptions.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// The panel's defaults.
const int defaultContrast = 5;
const double defaultSpatialSigma = 2.0; // % of the larger side
const double defaultRangeSigma = 0.4; // log10 units
// In tenths of a stop, the slider's unit, hence the division by 10 in the constructor.
const int defaultExposure = 0;

}

// Value-initialising ui sets its widget pointers to null. The update slots and setImage test them,
// so the operator also works without a panel.
DurandOperator::DurandOperator()
    : ui(), inputImage(nullptr), baseCount(0), baseStale(true), contrast(defaultContrast),
      spatialSigma(defaultSpatialSigma), rangeSigma(defaultRangeSigma), exposure(defaultExposure / 10.0)
{
}

DurandOperator::~DurandOperator() = default;

QString DurandOperator::displayName()
{
    return tr("Durand Bilateral");
}

void DurandOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    // The value shown and the parameter follow first; then the change, once
    // completed, tone maps.
    connect(ui.contrastSlider, &QSlider::valueChanged, this, &DurandOperator::updateContrast);
    connect(ui.spatialSigmaSpinBox, &QDoubleSpinBox::valueChanged, this, &DurandOperator::updateSpatialSigma);
    connect(ui.rangeSigmaSpinBox, &QDoubleSpinBox::valueChanged, this, &DurandOperator::updateRangeSigma);
    connect(ui.exposureSlider, &QSlider::valueChanged, this, &DurandOperator::updateExposure);
    PanelLinks::onSlider(ui.contrastSlider, this, [this] { toneMap(); });
    PanelLinks::onSpinBox(ui.spatialSigmaSpinBox, this, [this] { toneMap(); });
    PanelLinks::onSpinBox(ui.rangeSigmaSpinBox, this, [this] { toneMap(); });
    PanelLinks::onSlider(ui.exposureSlider, this, [this] { toneMap(); });
    // Brings the parameters and the shown values in line with the form's initial state. No tone
    // map is run here.
    updateContrast(ui.contrastSlider->value());
    updateSpatialSigma(ui.spatialSigmaSpinBox->value());
    updateRangeSigma(ui.rangeSigmaSpinBox->value());
    updateExposure(ui.exposureSlider->value());
}

// Null until an image has been set. The operator keeps ownership, and the next accepted setImage
// destroys the image returned here.
const HdrImage* DurandOperator::getToneMappedImage() const
{
    return outputImage.get();
}

// Only the output is a copy: the pointer itself is kept and read again by each later toneMap, so
// the caller must keep the image alive until it is replaced.
void DurandOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map an image without luminance (Y)").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the copy is made, so that two images are held at most:
    // if the copy cannot be allocated, the operator is left without an
    // image rather than with a freed one.
    // The base's buffer is kept for an image of the same size, which
    // spares faulting in 96 MB of fresh pages at 24 MP.
    const qint64 count = qint64(image->size().width()) * image->size().height();
    inputImage = nullptr;
    outputImage.reset();
    if (count != baseCount) {
        base.reset();
        baseCount = 0;
    }
    outputImage.reset(new HdrImage(*image));
    inputImage = image;

    // One result for setImage: the reset itself must not tone map.
    if (ui.contrastSlider) {
        // The blockers also silence the connections to the update slots, which is why those are
        // called directly below.
        const QSignalBlocker contrastBlocker(ui.contrastSlider);
        const QSignalBlocker spatialBlocker(ui.spatialSigmaSpinBox);
        const QSignalBlocker rangeBlocker(ui.rangeSigmaSpinBox);
        const QSignalBlocker exposureBlocker(ui.exposureSlider);
        ui.contrastSlider->setValue(defaultContrast);
        ui.spatialSigmaSpinBox->setValue(defaultSpatialSigma);
        ui.rangeSigmaSpinBox->setValue(defaultRangeSigma);
        ui.exposureSlider->setValue(defaultExposure);
    }
    updateContrast(defaultContrast);
    updateSpatialSigma(defaultSpatialSigma);
    updateRangeSigma(defaultRangeSigma);
    updateExposure(defaultExposure);
    // The sigma slots mark the base stale only when their value changes. A new image needs a new
    // base even if both sigmas already had their defaults.
    baseStale = true;

    // Read before toneMap starts its own timer, so the two times in the message do not overlap.
    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString DurandOperator::name() const
{
    return displayName();
}

// The base does not depend on the contrast, so it is not marked stale.
void DurandOperator::updateContrast(int value)
{
    contrast = value;
    if (ui.contrastValue)
        ui.contrastValue->setText(QString::number(value));
}

void DurandOperator::updateSpatialSigma(double percent)
{
    // Setting the same value again keeps the base and spares the filter.
    if (percent != spatialSigma)
        baseStale = true;
    spatialSigma = percent;
}

void DurandOperator::updateRangeSigma(double sigma)
{
    if (sigma != rangeSigma)
        baseStale = true;
    rangeSigma = sigma;
}

// A slider value of 15 is stored as 1.5 stops and shown as "1.5".
void DurandOperator::updateExposure(int value)
{
    exposure = value / 10.0;
    if (ui.exposureValue)
        ui.exposureValue->setText(QString::number(exposure, 'f', 1));
}

// Fills the base buffer with log luminances, then filters it in place. It needs an input image,
// which toneMap checks before calling.
void DurandOperator::computeBase()
{
    const HdrImage& in = *inputImage;
    const int width = in.size().width(), height = in.size().height();
    const qint64 count = qint64(width) * height;
    if (!base || baseCount != count) {
        // The old buffer goes before the new one is requested. If the allocation throws, the null
        // base and zero count make the next toneMap start over.
        base.reset();
        baseCount = 0;
        base.reset(new float[std::size_t(count)]);
        baseCount = count;
    }
    const int Y = in.YIndex();
    const float* src = reinterpret_cast<const float*>(in[0]) + Y;
    float* logs = base.get();
    Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
        DurandCompression::logLuminances(src + 3 * begin, logs + begin, end - begin);
    });
    // The percentage becomes pixels: 2 % of an image 6000 by 4000 is 120. The floor keeps the
    // sigma above zero for tiny images or a setting of 0.
    const double sigmaSpatial = std::max(spatialSigma / 100.0 * std::max(width, height), 1e-3);
    baseRange = BilateralGrid::filter(logs, width, height, sigmaSpatial, rangeSigma);
    // Cleared last, so an exception on the way leaves the base marked for recomputing.
    baseStale = false;
}

void DurandOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const HdrImage& in = *inputImage;
    const qint64 count = qint64(in.size().width()) * in.size().height();
    // An empty image skips the work, but both signals are still emitted.
    if (count) {
        if (baseStale || !base)
            computeBase();
        const int Y = in.YIndex();
        // Offset to the luminance float of the first pixel, so element 3 * j is that of pixel j.
        // Reading from the input rather than the output keeps repeated changes from adding up.
        const float* src = reinterpret_cast<const float*>(in[0]) + Y;
        float* dst = reinterpret_cast<float*>((*outputImage)[0]) + Y;
        const float* b = base.get();
        const double top = baseRange.highest;
        const double span = double(baseRange.highest) - double(baseRange.lowest);
        // With contrast 5 and a base from -2 to 1, this is 0.699 / 3 = 0.233. A flat base gives 0
        // instead of a division by zero, which leaves only the detail and the exposure.
        const double scale = baseRange.any && span > 0.0 ? std::log10(double(contrast)) / span : 0.0;
        const DurandCompression compression(scale, top, exposure);
        Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
            compression.map(src + 3 * begin, b + begin, dst + 3 * begin, end - begin);
        });
    }

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
