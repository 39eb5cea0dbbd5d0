// SPDX-License-Identifier: BSD-3-Clause
#include "FattalOperator.h"

#include "ColourRatio.h"
#include "GradientAttenuation.h"
#include "PoissonSolver.h"

#include <Bands.h>
#include <Exceptions.h>
#include <LinearRgb.h>
#include <PanelLinks.h>

#include <QElapsedTimer>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The panel's defaults.
const double defaultAlpha = 1.0;
// The gain of a gradient is (|g| / alpha)^(beta - 1), so at 0.85 one ten times alpha is scaled by
// 10^-0.15, about 0.71.
const double defaultBeta = 0.85;
const double defaultPercentile = 99.5;
const double defaultSaturation = 0.8;

// The width is widened before the product, which is then taken in 64 bits.
qint64 pixelCount(const HdrImage& image)
{
    return qint64(image.size().width()) * image.size().height();
}

// The pixels are read as one run of three floats each from row 0, which is not asked for when the
// image has no pixels.
const float* pixelsOf(const HdrImage& image)
{
    return pixelCount(image) ? reinterpret_cast<const float*>(image[0]) : nullptr;
}

// The value of rank k (from 0) among the values of I where Y is finite:
// a histogram over their range, summed band by band, picks the bin that
// holds it, and only that bin's values are sorted. nth_element over a copy
// of all 24 MP took 200 ms on one thread; this takes a tenth of that.
float valueOfRank(const float* I, const float* pixels, int Y, qint64 count, qint64 k)
{
    // At least one Y must be finite and k must be below the number of such pixels; otherwise the
    // walk over the histogram would run past its end.
    const qint64 bands = Bands::count(count);
    // A band without a finite Y keeps these infinities, which change neither the minimum nor the
    // maximum taken over the bands.
    std::vector<float> lows(static_cast<size_t>(bands), INFINITY), highs(static_cast<size_t>(bands), -INFINITY);
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        float lo = INFINITY, hi = -INFINITY;
        for (qint64 j = begin; j < end; ++j)
            if (std::isfinite(pixels[3 * j + Y])) {
                lo = std::min(lo, I[j]);
                hi = std::max(hi, I[j]);
            }
        lows[size_t(band)] = lo;
        highs[size_t(band)] = hi;
    });
    const float lo = *std::min_element(lows.begin(), lows.end());
    const float hi = *std::max_element(highs.begin(), highs.end());
    // All the values are equal here, so every rank has the same answer, and the division by hi -
    // lo below is never by 0.
    if (!(lo < hi))
        return lo;

    const int bins = 4096;
    const double scale = bins / (double(hi) - lo);
    // The value hi itself lands on 4096 and is put into bin 4095. The mapping never decreases, so
    // a lower bin holds only lower values, and both passes must use it alike for the counts to
    // match the values gathered.
    auto binOf = [=](float v) { return std::min(int((double(v) - lo) * scale), bins - 1); };
    // One histogram a band, so that no two bands count into the same element.
    std::vector<quint32> histograms(size_t(bands) * bins, 0);
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        quint32* h = histograms.data() + size_t(band) * bins;
        for (qint64 j = begin; j < end; ++j)
            if (std::isfinite(pixels[3 * j + Y]))
                ++h[binOf(I[j])];
    });
    std::vector<qint64> histogram(bins, 0);
    for (qint64 b = 0; b < bands; ++b)
        for (int i = 0; i < bins; ++i)
            histogram[size_t(i)] += histograms[size_t(b) * bins + i];
    int bin = 0;
    // On leaving the loop k is the rank within the bin: with counts 3, 5, ... and k = 4, bin 0 is
    // passed, k becomes 1 and bin 1 is picked.
    while (k >= histogram[size_t(bin)]) {
        k -= histogram[size_t(bin)];
        ++bin;
    }

    // That bin's values, in band order.
    std::vector<qint64> offsets(size_t(bands) + 1, 0);
    // Each band's share of the bin is known from its own histogram, so the bands can write into
    // one array side by side without overlapping.
    for (qint64 b = 0; b < bands; ++b)
        offsets[size_t(b) + 1] = offsets[size_t(b)] + histograms[size_t(b) * bins + bin];
    histograms = std::vector<quint32>();
    std::vector<float> values(static_cast<size_t>(offsets.back()));
    Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
        float* out = values.data() + offsets[size_t(band)];
        for (qint64 j = begin; j < end; ++j)
            if (std::isfinite(pixels[3 * j + Y]) && binOf(I[j]) == bin)
                *out++ = I[j];
    });
    // The walk left k below this bin's count, so the position is inside the array.
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[size_t(k)];
}

}

// ui() sets the widget pointers to null, which is how setImage tells that no panel has been built.
FattalOperator::FattalOperator()
    : ui(), inputImage(nullptr), solutionStale(true), alpha(defaultAlpha), beta(defaultBeta),
      percentile(defaultPercentile), saturation(defaultSaturation)
{
}

FattalOperator::~FattalOperator() = default;

QString FattalOperator::displayName()
{
    return tr("Fattal Gradient Domain");
}

void FattalOperator::setupUi(QWidget* parent)
{
    ui.setupUi(parent);
    using Box = QDoubleSpinBox;
    // The values are stored by slots connected ahead of the links to toneMap below, since Qt calls
    // the slots of one signal in the order they were connected.
    connect(ui.alphaSpinBox, qOverload<double>(&Box::valueChanged), this, &FattalOperator::updateAlpha);
    connect(ui.betaSpinBox, qOverload<double>(&Box::valueChanged), this, &FattalOperator::updateBeta);
    connect(ui.percentileSpinBox, qOverload<double>(&Box::valueChanged), this, &FattalOperator::updatePercentile);
    connect(ui.saturationSpinBox, qOverload<double>(&Box::valueChanged), this, &FattalOperator::updateSaturation);
    for (Box* box : { ui.alphaSpinBox, ui.betaSpinBox, ui.percentileSpinBox, ui.saturationSpinBox })
        PanelLinks::onSpinBox(box, this, [this] { toneMap(); });
    // The values the form starts with are taken over directly, as no signal has told the slots of
    // them.
    updateAlpha(ui.alphaSpinBox->value());
    updateBeta(ui.betaSpinBox->value());
    updatePercentile(ui.percentileSpinBox->value());
    updateSaturation(ui.saturationSpinBox->value());
}

const HdrImage* FattalOperator::getToneMappedImage() const
{
    // Null before the first image and after a setImage that failed past its check for luminance.
    // The operator keeps ownership, and the next setImage deletes the image.
    return outputImage.get();
}

void FattalOperator::setImage(const HdrImage* image)
{
    // Tested before any member is touched, so the former image and its result survive the
    // exception.
    if (!image->hasY())
        throw Exception(tr("%1 cannot tone map an image without luminance (Y)").arg(name()));

    QElapsedTimer timer;
    timer.start();

    // Dropped before the next result is allocated, so that two are never
    // held at once.
    inputImage = nullptr;
    outputImage.reset();
    solution = Plane();
    // Left unfilled: the colour pass writes every pixel of it, on every
    // core, where a copy filled it on one thread first.
    outputImage.reset(new HdrImage(image->size(), image->colorSpace()));
    // Set only once the output exists: if that allocation throws, toneMap finds no image and does
    // nothing.
    inputImage = image;

    if (ui.alphaSpinBox) {
        // Without the blockers a setValue could reach toneMap through the panel's links while the
        // solution is still empty.
        const QSignalBlocker a(ui.alphaSpinBox), b(ui.betaSpinBox), p(ui.percentileSpinBox), s(ui.saturationSpinBox);
        ui.alphaSpinBox->setValue(defaultAlpha);
        ui.betaSpinBox->setValue(defaultBeta);
        ui.percentileSpinBox->setValue(defaultPercentile);
        ui.saturationSpinBox->setValue(defaultSaturation);
    }
    // With the signals blocked, the members have to be set by hand. This also covers an operator
    // without a panel.
    updateAlpha(defaultAlpha);
    updateBeta(defaultBeta);
    updatePercentile(defaultPercentile);
    updateSaturation(defaultSaturation);
    try {
        // Called whatever solutionStale says: the parameters may already have been at their
        // defaults, but the solution belongs to the former image.
        solve();
    } catch (...) {
        // Out of memory for a plane: left without an image, not with an
        // image and no solution.
        inputImage = nullptr;
        outputImage.reset();
        throw;
    }

    // Kept in a member because toneMap puts it in front of its own time, here and on later calls.
    initMessage = tr("Operator Init: %1 ms").arg(timer.elapsed());
    toneMap();
}

QString FattalOperator::name() const
{
    return displayName();
}

void FattalOperator::updateAlpha(double value)
{
    // The flag is only raised here and only solve() lowers it, so going from 1 to 2 and back to 1
    // without a toneMap between still solves again.
    if (value != alpha)
        solutionStale = true;
    alpha = value;
}

void FattalOperator::updateBeta(double value)
{
    if (value != beta)
        solutionStale = true;
    beta = value;
}

void FattalOperator::updatePercentile(double value)
{
    // The solution does not depend on the percentile, so it is not marked stale; the same holds
    // for the saturation.
    percentile = value;
}

void FattalOperator::updateSaturation(double value)
{
    saturation = value;
}

void FattalOperator::solve()
{
    const HdrImage& in = *inputImage;
    const int width = in.size().width(), height = in.size().height();
    const qint64 count = pixelCount(in);
    const float* pixels = pixelsOf(in);
    const int Y = in.YIndex();

    // H, NaN where Y is not finite.
    Plane H(static_cast<size_t>(count));
    // Zero and negative luminances share the floor ln(0.0001), about -9.21, which keeps the
    // logarithm finite.
    Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
        for (qint64 j = begin; j < end; ++j) {
            const float y = pixels[3 * j + Y];
            H[size_t(j)] =
                std::isfinite(y) ? std::log((y > 0.0f ? y : 0.0f) + 0.0001f) : std::numeric_limits<float>::quiet_NaN();
        }
    });
    Plane div(static_cast<size_t>(count));
    {
        // The scope frees the factors before the solve, and H goes right after it, so only div is
        // held here while the solver works.
        const Plane phi = GradientAttenuation::factors(H.data(), width, height, alpha, beta);
        GradientAttenuation::divergence(H.data(), phi.data(), width, height, div.data());
    }
    H = Plane();
    PoissonSolver::solveNeumann(div.data(), width, height);
    solution = std::move(div);
    // Reached only when every step succeeded; after an exception a flag that was raised stays
    // raised, and the next toneMap tries again.
    solutionStale = false;
}

void FattalOperator::toneMap()
{
    if (!inputImage || !outputImage)
        return;

    QElapsedTimer timer;
    timer.start();
    if (solutionStale)
        solve();

    const HdrImage& in = *inputImage;
    const qint64 count = pixelCount(in);
    const float* pixels = pixelsOf(in);
    // An image without pixels skips the pass but still emits both signals below.
    if (count) {
        const int Y = in.YIndex();
        // The percentile by nearest rank: the smallest value that at least
        // that share of the finite pixels does not exceed.
        std::vector<qint64> finiteInBand(static_cast<size_t>(Bands::count(count)));
        Bands::run(count, [&](qint64 band, qint64 begin, qint64 end) {
            qint64 n = 0;
            for (qint64 j = begin; j < end; ++j)
                n += std::isfinite(pixels[3 * j + Y]);
            // Counted in a local and stored once, each band into its own element.
            finiteInBand[size_t(band)] = n;
        });
        qint64 finite = 0;
        for (qint64 n : finiteInBand)
            finite += n;
        float top = 0.0f;
        if (finite) {
            // With 5 finite pixels and a percentile of 50, ceil(2.5) - 1 = 2 is the middle rank.
            // The clamp keeps a percentile of 0 from giving rank -1.
            const qint64 rank =
                std::clamp<qint64>(qint64(std::ceil(percentile / 100.0 * double(finite))) - 1, 0, finite - 1);
            // Skipped when no Y is finite: top stays 0, and every pixel becomes NaN below anyway.
            top = valueOfRank(solution.data(), pixels, Y, count, rank);
        }

        const float s = float(saturation);
        float* out = reinterpret_cast<float*>((*outputImage)[0]);
        Bands::run(count, [&](qint64, qint64 begin, qint64 end) {
            const qint64 n = end - begin;
            // The band's linear RGB, converted, scaled in place and converted back, so that the
            // whole image is never held as RGB at once.
            std::vector<float> rgb(static_cast<size_t>(3 * n));
            LinearRgb::fromYxy(pixels + 3 * begin, rgb.data(), n);
            ColourRatio::apply(pixels + 3 * begin, rgb.data(), solution.data() + begin, top, s, rgb.data(), n);
            LinearRgb::toYxy(rgb.data(), out + 3 * begin, n);
            // Where Y is not finite: NaN, and the input's chromaticity.
            for (qint64 j = begin; j < end; ++j)
                if (!std::isfinite(pixels[3 * j + Y])) {
                    out[3 * j] = std::numeric_limits<float>::quiet_NaN();
                    out[3 * j + 1] = pixels[3 * j + 1];
                    out[3 * j + 2] = pixels[3 * j + 2];
                }
        });
    }

    emit message(initMessage + tr("  Tone Mapping: %1 ms").arg(timer.elapsed()));
    emit imageUpdated();
}
