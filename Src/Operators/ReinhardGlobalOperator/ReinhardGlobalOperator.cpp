// SPDX-License-Identifier: BSD-3-Clause
#include "ReinhardGlobalOperator.h"

#include "ReinhardPasses.h"

#include <Bands.h>
#include <Exceptions.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QVector>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The statistics band by band, the partial sums combined in band order: the
// same figures for any number of threads, and the same log-average as
// ImageStatistics gives the other operators.
ReinhardPasses::LuminanceStatistics bandedStatistics(const float* pixels, qint64 count, int Y)
{
    QVector<ReinhardPasses::LuminanceStatistics> partials(Bands::count(count));
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        partials[band] = ReinhardPasses::luminanceStatistics(pixels + 3 * begin, end - begin, Y);
    });
    ReinhardPasses::LuminanceStatistics total = { 0.0, 0.0f };
    for (const ReinhardPasses::LuminanceStatistics& partial : partials) {
        total.logSum += partial.logSum;
        total.lumMax = partial.lumMax > total.lumMax ? partial.lumMax : total.lumMax;
    }
    return total;
}

// Pixels copied and then tone mapped while they are still in the cache: the
// output's first pass over memory is the copy, not a copy and a second
// strided pass for the luminance.
constexpr qint64 copyChunk = 2048;

}

ReinhardGlobalOperator::ReinhardGlobalOperator()
    : ui(), inputImage(nullptr), outputImage(nullptr), outputUnfilled(false), avLum(0.0), keyValue(0.18f),
      burnOut(false), lumWhite2(1.0f)
{
}

ReinhardGlobalOperator::~ReinhardGlobalOperator()
{
    delete outputImage;
}

void ReinhardGlobalOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    // The key follows every step of the slider, but the image only a change
    // the user has completed: a release after a drag, or a keyboard, wheel or
    // groove step, which no release follows. updateKeyValue is connected
    // first so that the tone map sees the new key.
    connect(ui.keyValueSlider, SIGNAL(valueChanged(int)), this, SLOT(updateKeyValue(int)));
    PanelLinks::onSlider(ui.keyValueSlider, this, [this] { toneMap(); });
    // A typed key goes through the slider, which tone maps once for it.
    QDoubleSpinBox* keyBox = ui.keyValueSpinBox;
    QSlider* slider = ui.keyValueSlider;
    PanelLinks::onSpinBox(keyBox, this, [keyBox, slider] { slider->setValue(qRound(keyBox->value() * 100.0)); });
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

    // The output's pixels are filled by the first tone map, on every core:
    // at 24 megapixels a copy on one thread took about 50 ms of the 101-124
    // ms that setImage took, and the fresh pages are faulted in by the
    // threads that write them.
    const qint64 count = qint64(image->size().width()) * image->size().height();
    std::unique_ptr<HdrImage> output(count ? new HdrImage(image->size(), image->colorSpace()) : new HdrImage(*image));
    const float* pixels = count ? reinterpret_cast<const float*>((*image)[0]) : nullptr;
    const ReinhardPasses::LuminanceStatistics stats = bandedStatistics(pixels, count, image->YIndex());
    outputImage = output.release();
    outputUnfilled = count > 0;
    inputImage = image;

    const float lumMax = stats.lumMax;
    avLum = std::exp(stats.logSum / double(count));

    const float white = qMin(lumMax, 1e19f);
    if (ui.whiteValueSpinBox) {
        ui.whiteValueSpinBox->setMaximum(white);
        ui.whiteValueSpinBox->setValue(white);
        {
            // The reset's key counts as part of setImage's own tone map below.
            const QSignalBlocker blocker(ui.keyValueSlider);
            ui.keyValueSlider->setValue(18);
        }
        updateKeyValue(18);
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
    if (ui.keyValueSpinBox) {
        const QSignalBlocker blocker(ui.keyValueSpinBox);
        ui.keyValueSpinBox->setValue(value / 100.0);
    }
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
    const float* source = count ? reinterpret_cast<const float*>(in[0]) : nullptr;
    float* target = count ? reinterpret_cast<float*>((*outputImage)[0]) : nullptr;
    const int Y = in.YIndex();
    // Every pixel's result depends on that pixel alone, so the bands give
    // the bits of one pass over the whole image.
    if (outputUnfilled) {
        Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
            for (qint64 j = begin; j < end; j += copyChunk) {
                const qint64 n = qMin(copyChunk, end - j);
                std::memcpy(target + 3 * j, source + 3 * j, std::size_t(n) * 3 * sizeof(float));
                ReinhardPasses::toneMapLuminance(source + 3 * j, target + 3 * j, n, Y, keyValue, avLum, burnOut,
                                                 lumWhite2);
            }
        });
        outputUnfilled = false;
    } else {
        Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
            ReinhardPasses::toneMapLuminance(source + 3 * begin, target + 3 * begin, end - begin, Y, keyValue, avLum,
                                             burnOut, lumWhite2);
        });
    }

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
