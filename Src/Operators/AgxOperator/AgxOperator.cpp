// SPDX-License-Identifier: BSD-3-Clause
#include "AgxOperator.h"

#include <Bands.h>
#include <Exceptions.h>
#include <ImageStatistics.h>
#include <LinearRgb.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

#include <cmath>
#include <limits>
#include <new>

namespace {

const int minTenths = -100;
const int maxTenths = 100;

// At some 30 ns a pixel the default bands are too coarse for a 2 MP image:
// 32 of them on 15 threads leave most threads idle in the last round. Bands
// of 16 chunks of the rendering's keep the last round's share small; the
// layout still depends on the image alone, not on the threads.
const qint64 renderBand = qint64(1) << 14;
// Pixels converted to linear RGB and rendered at a time: 12 KB of RGB.
const qint64 rgbChunk = 1024;

}

AgxOperator::AgxOperator()
    : ui(), inputImage(nullptr), rgbCount(0), rgbState(RgbNone), autoTenths(0), exposureTenths(0),
      look(AgxRendering::None)
{
}

AgxOperator::~AgxOperator() = default;

QString AgxOperator::displayName()
{
    return tr("AgX");
}

void AgxOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    connect(ui.exposureSlider, &QSlider::valueChanged, this, [this](int value) {
        exposureTenths = value;
        showExposure();
    });
    PanelLinks::onSlider(ui.exposureSlider, this, [this] { toneMap(); });
    PanelLinks::onClick(ui.autoExposureButton, this, [this] { autoExposure(); });
    PanelLinks::onChoice(ui.lookComboBox, this, [this] {
        look = AgxRendering::Look(ui.lookComboBox->currentIndex());
        toneMap();
    });
    showExposure();
}

const HdrImage* AgxOperator::getToneMappedImage() const
{
    return outputImage.get();
}

void AgxOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map an image without luminance (Y)").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the copy is made, so that two images are held at
    // most: if the copy cannot be allocated, the operator is left without an
    // image rather than with a freed one. The RGB buffer of an image of the
    // same size is kept: a 24 MP image's 288 MB then costs no page faults
    // again.
    inputImage = nullptr;
    outputImage.reset();
    rgbState = RgbNone;
    const qint64 count = qint64(image->size().width()) * image->size().height();
    if (count != rgbCount) {
        rgb.reset();
        rgbCount = 0;
    }
    outputImage.reset(new HdrImage(*image));

    const float* pixels = count ? reinterpret_cast<const float*>((*image)[0]) : nullptr;
    const int Y = image->YIndex();
    autoTenths = ImageStatistics::ofLuminance(pixels, count, Y).autoExposureTenths(minTenths, maxTenths);
    inputImage = image;
    rgbState = RgbFirst;

    exposureTenths = autoTenths;
    look = AgxRendering::None;
    if (ui.exposureSlider) {
        // One result for setImage: the reset itself must not tone map.
        const QSignalBlocker sliderBlocker(ui.exposureSlider);
        const QSignalBlocker lookBlocker(ui.lookComboBox);
        ui.exposureSlider->setValue(exposureTenths);
        ui.lookComboBox->setCurrentIndex(int(look));
        showExposure();
    }

    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString AgxOperator::name() const
{
    return displayName();
}

void AgxOperator::autoExposure()
{
    exposureTenths = autoTenths;
    if (ui.exposureSlider) {
        const QSignalBlocker blocker(ui.exposureSlider);
        ui.exposureSlider->setValue(exposureTenths);
        showExposure();
    }
    toneMap();
}

void AgxOperator::showExposure()
{
    if (ui.exposureValue)
        ui.exposureValue->setText(QString::number(exposureTenths / 10.0, 'f', 1));
}

void AgxOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const qint64 count = qint64(inputImage->size().width()) * inputImage->size().height();
    if (count) {
        const AgxRendering rendering(exposureTenths, look);
        const float* host = reinterpret_cast<const float*>((*inputImage)[0]);
        float* out = reinterpret_cast<float*>((*outputImage)[0]);
        const int Y = inputImage->YIndex();
        // setImage's result converts the input to linear RGB a chunk at a
        // time and renders it while it is in the first-level cache: writing
        // an RGB copy there cost a 100 MP image's setImage 2.4 GB of memory
        // traffic, a quarter of its time. The next result keeps the copy,
        // and the ones after it read it, some 12 % faster than converting.
        if (rgbState == RgbSecond && !rgb) {
            try {
                rgb.reset(new float[std::size_t(3 * count)]);
                rgbCount = count;
            } catch (const std::bad_alloc&) {
                // Without the copy every result converts.
            }
        }
        float* const kept = rgbState == RgbFirst ? nullptr : rgb.get();
        const bool convert = rgbState != RgbKept;
        Bands::run(count, renderBand, [&](qint64, qint64 begin, qint64 end) {
            if (!convert) {
                rendering.render(kept + 3 * begin, host + 3 * begin, out + 3 * begin, end - begin);
                return;
            }
            float chunk[3 * rgbChunk];
            for (qint64 b = begin; b < end; b += rgbChunk) {
                const qint64 n = qMin(rgbChunk, end - b);
                float* linear = kept ? kept + 3 * b : chunk;
                LinearRgb::fromYxy(host + 3 * b, linear, n);
                // The mark the rendering gives a NaN result and the input's
                // chromaticity for.
                for (qint64 j = 0; j < n; ++j)
                    linear[3 * j] =
                        std::isfinite(host[3 * (b + j) + Y]) ? linear[3 * j] : std::numeric_limits<float>::quiet_NaN();
                rendering.render(linear, host + 3 * b, out + 3 * b, n);
            }
        });
        rgbState = rgbState == RgbFirst || !kept ? RgbSecond : RgbKept;
    }

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
