// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_DRAGOOPERATOR_H
#define GM_DRAGOOPERATOR_H

#include "ui_DragoOperator.h"

#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// Drago's adaptive logarithmic operator on the luminance of a Yxy image,
/// with Y+ = Y where Y is finite and above 0, else 0, and Lav the
/// log-average of ImageStatistics:
///
///     Lw = Y+ 2^EV / Lav,  Lwmax = Lmax 2^EV / Lav,  p = ln(b) / ln(0.5),
///     Yout = ln(Lw + 1) / (log10(Lwmax + 1) ln(2 + 8 (Lw / Lwmax)^p)),
///
/// 0 when Lwmax is 0, NaN where Y is not finite. The bias b in [0.5, 1]
/// moves the logarithm's base from 2 in the shadows to 10 in the
/// highlights: lower values keep more contrast in the dark parts. The
/// chromaticity is left untouched.
///
/// setImage computes the statistics once per image; every completed change
/// on the panel costs one pass over the pixels, in bands on Qt's global
/// pool, with the same bits for any number of threads.
class DragoOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    DragoOperator();
    ~DragoOperator() override;

    /// The name the operator is filed under and shown as.
    static QString displayName();

    /// Builds the panel: the bias slider in hundredths (50..100) and the
    /// exposure slider in tenths of a stop (-50..50).
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise copies it, computes its log-average and maximum, resets
    /// the parameters (bias 0.85, exposure 0, the panel too when there is
    /// one) and tone maps: message() and imageUpdated() come once.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// The bias in hundredths; the value shown follows. Does not tone map.
    void updateBias(int value);
    /// The exposure in tenths of a stop; the value shown follows. Does not
    /// tone map.
    void updateExposure(int value);
    /// Recomputes the output's luminance and emits message() and
    /// imageUpdated(); does nothing while there is no image.
    void toneMap();

private:
    Ui::DragoOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    double logAverage;
    float lumMax;
    double bias;
    double exposure;
    QString initMessage;
};

#endif
