// SPDX-License-Identifier: BSD-3-Clause
#include "PhotoreceptorOperator.h"

#include <Bands.h>
#include <Exceptions.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

namespace {

// The sliders' scales: f in tenths, m, c and a in hundredths.
const double intensityScale = 10.0;
const double fractionScale = 100.0;

const float* pixelsOf(const HdrImage& image, qint64 count)
{
    return count ? reinterpret_cast<const float*>(image[0]) : nullptr;
}

qint64 pixelCount(const HdrImage& image)
{
    return qint64(image.size().width()) * image.size().height();
}

}

PhotoreceptorOperator::PhotoreceptorOperator() : ui(), inputImage(nullptr), rgbCount(0)
{
}

PhotoreceptorOperator::~PhotoreceptorOperator() = default;

QString PhotoreceptorOperator::displayName()
{
    return tr("Reinhard Photoreceptor");
}

void PhotoreceptorOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    // The values follow every step, a drag's too; the links below then tone
    // map once for each completed change.
    const auto follow = [this] {
        readPanel();
        showSettings();
    };
    const auto run = [this] { toneMap(); };
    for (QSlider* slider : { ui.intensitySlider, ui.contrastSlider, ui.chromaticSlider, ui.lightSlider }) {
        connect(slider, &QSlider::valueChanged, this, follow);
        PanelLinks::onSlider(slider, this, run);
    }
    connect(ui.autoContrastCheckBox, &QCheckBox::toggled, this, [this, follow](bool automatic) {
        ui.contrastSlider->setEnabled(!automatic);
        follow();
    });
    PanelLinks::onToggle(ui.autoContrastCheckBox, this, run);
}

const HdrImage* PhotoreceptorOperator::getToneMappedImage() const
{
    return outputImage.get();
}

void PhotoreceptorOperator::setImage(const HdrImage* image)
{
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map an image without luminance (Y)").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // The copy is made before the previous image is let go: if it cannot be
    // allocated, the operator keeps its old image and result.
    const qint64 count = pixelCount(*image);
    std::unique_ptr<HdrImage> output(new HdrImage(*image));
    // An image of the last one's size has its RGB written where the last
    // one's was, whose pages are mapped already: the conversion of 24 MP
    // then takes 4 ms instead of 27, and nothing is unmapped. Until it is
    // complete the operator is without an image, so a failure leaves none
    // half made.
    std::unique_ptr<float[]> rgb;
    if (inputRgb && count == rgbCount) {
        inputImage = nullptr;
        rgb = std::move(inputRgb);
    } else {
        rgb.reset(new float[3 * count]);
    }
    const float* pixels = pixelsOf(*image, count);
    float* rgbPixels = rgb.get();
    Bands::run(count, [pixels, rgbPixels](qint64, qint64 begin, qint64 end) {
        PhotoreceptorResponse::linearRgb(pixels + 3 * begin, rgbPixels + 3 * begin, end - begin);
    });
    const ImageStatistics figures = ImageStatistics::ofLuminanceAndRgb(pixels, rgbPixels, count, image->YIndex());

    outputImage = std::move(output);
    inputRgb = std::move(rgb);
    rgbCount = count;
    inputImage = image;
    statistics = figures;
    settings = PhotoreceptorResponse::Settings();
    if (ui.intensitySlider) {
        const QSignalBlocker intensity(ui.intensitySlider), contrast(ui.contrastSlider),
            automatic(ui.autoContrastCheckBox), chromatic(ui.chromaticSlider), light(ui.lightSlider);
        ui.intensitySlider->setValue(qRound(settings.intensity * intensityScale));
        ui.contrastSlider->setValue(qRound(settings.contrast * fractionScale));
        ui.autoContrastCheckBox->setChecked(settings.automaticContrast);
        ui.contrastSlider->setEnabled(!settings.automaticContrast);
        ui.chromaticSlider->setValue(qRound(settings.chromatic * fractionScale));
        ui.lightSlider->setValue(qRound(settings.light * fractionScale));
    }
    showSettings();

    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString PhotoreceptorOperator::name() const
{
    return displayName();
}

void PhotoreceptorOperator::readPanel()
{
    settings.intensity = ui.intensitySlider->value() / intensityScale;
    settings.contrast = ui.contrastSlider->value() / fractionScale;
    settings.automaticContrast = ui.autoContrastCheckBox->isChecked();
    settings.chromatic = ui.chromaticSlider->value() / fractionScale;
    settings.light = ui.lightSlider->value() / fractionScale;
}

void PhotoreceptorOperator::showSettings()
{
    if (!ui.intensitySlider)
        return;
    ui.intensityValue->setText(QString::number(settings.intensity, 'f', 1));
    // The contrast in use: the image's own while it is automatic.
    ui.contrastValue->setText(QString::number(PhotoreceptorResponse::contrastOf(settings, statistics), 'f', 2));
    ui.chromaticValue->setText(QString::number(settings.chromatic, 'f', 2));
    ui.lightValue->setText(QString::number(settings.light, 'f', 2));
}

void PhotoreceptorOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();

    const qint64 count = pixelCount(*inputImage);
    if (count)
        PhotoreceptorResponse::apply(pixelsOf(*inputImage, count), inputRgb.get(),
                                     reinterpret_cast<float*>((*outputImage)[0]), count, statistics, settings);

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
