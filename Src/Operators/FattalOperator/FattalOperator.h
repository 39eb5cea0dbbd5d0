// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FATTALOPERATOR_H
#define GM_FATTALOPERATOR_H

#include "Plane.h"
#include "ui_FattalOperator.h"

#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// The gradient domain operator of Fattal, Lischinski and Werman: large
/// gradients of the log luminance are attenuated, small ones kept or
/// raised, and the luminance is integrated back from the attenuated field.
///
///     H = ln(Y+ + 0.0001), G = Phi grad H (GradientAttenuation),
///     lap I = div G with Neumann boundaries (PoissonSolver),
///     Yout = exp(I) / exp(I at the percentile), C out = (C+ / Y+)^s Yout
///
/// on the linear RGB of the image (LinearRgb), given back as Yxy. The
/// percentile is taken over the pixels whose Y is finite; where Y is not
/// finite the result is NaN with the input's x and y, and where Y+ is 0 the
/// result is grey.
///
/// setImage and a change of alpha or beta run the pyramid and the solve;
/// a change of the percentile or the saturation only the last pass, from
/// the solution kept. Every pass runs in bands on Qt's global pool with
/// the same bits for any number of threads.
class FattalOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    FattalOperator();
    ~FattalOperator() override;

    static QString displayName();

    /// Builds the panel: alpha's factor (0.05..5, default 1), beta
    /// (0.75..0.95, default 0.85), the percentile that maps to 1 (50..100,
    /// default 99.5) and the saturation (0.4..1, default 0.8).
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise keeps it (the caller keeps it alive), resets the
    /// parameters (and the panel) and tone maps: message() and
    /// imageUpdated() come once. std::bad_alloc leaves
    /// the operator without an image.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// The parameters as the panel holds them; none of them tone maps.
    void updateAlpha(double value);
    void updateBeta(double value);
    void updatePercentile(double value);
    void updateSaturation(double value);
    /// Solves again if alpha or beta changed since the last solve, then
    /// makes the result and emits message() and imageUpdated(); does
    /// nothing while there is no image.
    void toneMap();

private:
    void solve();

    Ui::FattalOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    Plane solution; // I
    bool solutionStale;
    double alpha;
    double beta;
    double percentile;
    double saturation;
    QString initMessage;
};

#endif
