#include "ReinhardGlobalOperator.h"

#include <Exceptions.h>

#include <QElapsedTimer>

#include <cfloat>
#include <cmath>

namespace {

// One row-major pass writing curve(L) into component Y of out, with
// L = key * Yin / avLum stored as a float. The curve is a lambda, inlined,
// so the inner loop holds no call.
template <typename Curve>
void mapLuminance(const HdrImage& in, HdrImage& out, int Y, double key, double avLum, Curve curve)
{
    const int width = in.size().width();
    const int height = in.size().height();
    for (int i = 0; i < height; ++i) {
        const float* src = reinterpret_cast<const float*>(in[i]) + Y;
        float* dst = reinterpret_cast<float*>(out[i]) + Y;
        for (int j = 0; j < width; ++j) {
            const float L = float(key * src[3 * j] / avLum);
            dst[3 * j] = float(curve(double(L)));
        }
    }
}

}

ReinhardGlobalOperator::ReinhardGlobalOperator()
    : ui(), inputImage(nullptr), outputImage(nullptr), avLum(0.0), keyValue(0.18f), burnOut(false),
      lumWhite2(1.0f)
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
        throw Exception(tr("Image passed to %1 does not contains Y data. Cannot turn water into wine.")
                            .arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the copy is made: if it cannot be allocated, the
    // operator is left without an image rather than with a freed output.
    inputImage = nullptr;
    delete outputImage;
    outputImage = nullptr;
    outputImage = new HdrImage(*image);
    inputImage = image;

    const int width = image->size().width();
    const int height = image->size().height();
    const int Y = image->YIndex();
    const double delta = 0.0001;
    double sum = 0.0;
    float lumMax = 0.0f;
    for (int i = 0; i < height; ++i) {
        const float* src = reinterpret_cast<const float*>((*image)[i]) + Y;
        for (int j = 0; j < width; ++j) {
            const double y = src[3 * j];
            // Negative, NaN and infinite luminances count as 0, so that one
            // such pixel spoils only its own output.
            const double lum = (y > 0.0 && y <= DBL_MAX) ? y : 0.0;
            sum += std::log(lum + delta);
            const float l = float(lum);
            lumMax = l > lumMax ? l : lumMax;
        }
    }
    avLum = std::exp(sum / double(qint64(width) * height));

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
    HdrImage& out = *outputImage;
    const int Y = in.YIndex();
    const double key = keyValue;
    const double w2 = lumWhite2;
    if (!burnOut) {
        mapLuminance(in, out, Y, key, avLum, [](double L) { return L / (1.0 + L); });
    } else if (w2 > 0.0) {
        mapLuminance(in, out, Y, key, avLum, [w2](double L) { return L * (1.0 + L / w2) / (1.0 + L); });
    } else {
        // A white value of 0 burns out every positive luminance; the curve
        // would divide by zero.
        mapLuminance(in, out, Y, key, avLum, [](double L) { return L > 0.0 ? 1.0 : L / (1.0 + L); });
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
