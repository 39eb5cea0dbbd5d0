// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_DURANDOPERATOR_H
#define GM_DURANDOPERATOR_H

#include "ui_DurandOperator.h"

#include <BilateralGrid.h>
#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// Durand and Dorsey's bilateral operator on the luminance of a Yxy image.
/// In log10 units, l = log10(Y+ + 0.0001) (Y+ = Y where Y is finite and
/// above 0, else 0) is split into a base, the bilateral filter of l with
/// the spatial sigma (a percentage of the larger side) and the range sigma,
/// and the detail l - base. Only the base is compressed, scaled so that its
/// range spans log10 of the target contrast with its maximum at 0:
///
///     Yout = 10^(s (base - max base) + l - base) 2^EV,
///     s = log10(contrast) / (max base - min base)  (0 when they are equal).
///
/// Where the scene's large steps (a window in a dark wall) are brought
/// together, the texture on each side keeps its contrast. NaN where Y is not
/// finite; such pixels take no part in the filter, so they change no other
/// pixel. The chromaticity is left untouched.
///
/// The base is kept: a change of contrast or exposure costs one pass over
/// the pixels, a change of a sigma the filter (BilateralGrid) as well. All
/// passes run in bands on Qt's global pool, with the same bits for any
/// number of threads.
class DurandOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    DurandOperator();
    ~DurandOperator() override;

    /// The name the operator is filed under and shown as.
    static QString displayName();

    /// Builds the panel: the target contrast slider (2..100), the spatial
    /// sigma in percent of the larger side and the range sigma in log10
    /// units as spin boxes, and the exposure slider in tenths of a stop
    /// (-50..50).
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise copies it, resets the parameters (contrast 5, spatial sigma
    /// 2 %, range sigma 0.4, exposure 0, the panel too when there is one)
    /// and tone maps: message() and imageUpdated() come once.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// The target contrast; the value shown follows. Does not tone map.
    void updateContrast(int value);
    /// The spatial sigma in percent of the image's larger side. Does not
    /// tone map.
    void updateSpatialSigma(double percent);
    /// The range sigma in log10 units. Does not tone map.
    void updateRangeSigma(double sigma);
    /// The exposure in tenths of a stop; the value shown follows. Does not
    /// tone map.
    void updateExposure(int value);
    /// Recomputes the output's luminance (filtering again after a change of
    /// either sigma) and emits message() and imageUpdated(); does nothing
    /// while there is no image.
    void toneMap();

private:
    void computeBase();

    Ui::DurandOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    // The filtered log luminance of every pixel, NaN where Y is not finite.
    std::unique_ptr<float[]> base;
    qint64 baseCount;
    BilateralGrid::Range baseRange;
    bool baseStale;
    int contrast;
    double spatialSigma;
    double rangeSigma;
    double exposure;
    QString initMessage;
};

#endif
