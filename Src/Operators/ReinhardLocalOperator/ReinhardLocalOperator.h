// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_REINHARDLOCALOPERATOR_H
#define GM_REINHARDLOCALOPERATOR_H

#include "ui_ReinhardLocalOperator.h"

#include <HdrImage.h>
#include <ToneMappingOperator.h>

#include <QString>

#include <memory>

/// Reinhard's photographic operator with automatic dodging-and-burning on
/// the luminance of a Yxy image. With Y+ = Y where Y is finite and above 0,
/// else 0, and Lav the log-average of ImageStatistics:
///
///     L = a Y+ / Lav,
///     V1(x, s) = L blurred at scale s, the scale s_m chosen per pixel by
///                DodgeAndBurn (phi, epsilon, n scales),
///     Yout = L / (1 + V1(x, s_m)), or with burn-out
///     Yout = L (1 + L / white^2) / (1 + V1(x, s_m)),
///
/// NaN where Y is not finite. A pixel whose surround is even gets a large
/// blur, so that the curve follows its neighbourhood rather than the whole
/// image: a dark textured wall beside a bright window keeps its texture.
/// The chromaticity is left untouched.
///
/// setImage computes the statistics and the plane the blurs read once per
/// image; a completed change of phi, epsilon or the number of scales walks
/// the scales again, one of the key or the burn-out only maps the pixels
/// again. Both run in bands of rows on Qt's global pool, with the same
/// bits for any number of threads.
class ReinhardLocalOperator : public ToneMappingOperator
{
    Q_OBJECT

public:
    ReinhardLocalOperator();
    ~ReinhardLocalOperator() override;

    /// The name the operator is filed under and shown as.
    static QString displayName();

    /// Builds the panel: the key slider in hundredths (1..99), phi,
    /// epsilon, the number of scales (1..12) and the burn-out box with its
    /// white value.
    void setupUi(QWidget* parent) override;
    const HdrImage* getToneMappedImage() const override;
    /// Throws Exception, changing nothing, for an image without luminance.
    /// Otherwise copies it, computes its statistics, resets the parameters
    /// (key 0.18, phi 8, epsilon 0.05, 8 scales, burn-out off with the
    /// white value at the largest luminance; the panel too when there is
    /// one) and tone maps: message() and imageUpdated() come once.
    void setImage(const HdrImage* image) override;
    QString name() const override;

public Q_SLOTS:
    /// The key in hundredths; the value shown follows. Does not tone map.
    void updateKeyValue(int value);
    /// The other parameters, as the panel's controls give them. None tone
    /// maps.
    void updatePhi(double value);
    void updateEpsilon(double value);
    void updateScales(int value);
    void updateBurnOut(bool enabled);
    void updateWhiteValue(double value);
    /// Recomputes the output's luminance and emits message() and imageUpdated();
    /// does nothing while there is no image.
    void toneMap();

private:
    Ui::ReinhardLocalOperator ui;
    const HdrImage* inputImage;
    std::unique_ptr<HdrImage> outputImage;
    // q Y+ row by row, q a power of two that keeps the blurs' sums finite.
    std::unique_ptr<float[]> plane;
    double planeScale;
    double logAverage;
    float lumMax;
    double key;
    double phi;
    double epsilon;
    int scales;
    bool burnOut;
    double white;
    // Each pixel's blur at its chosen scale, for the phi, epsilon and
    // number of scales it was chosen with.
    std::unique_ptr<float[]> chosen;
    bool chosenValid;
    double chosenPhi;
    double chosenEpsilon;
    int chosenScales;
    QString initMessage;
};

#endif
