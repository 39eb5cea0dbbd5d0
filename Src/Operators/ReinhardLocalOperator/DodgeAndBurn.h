// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_DODGEANDBURN_H
#define GM_DODGEANDBURN_H

#include "GaussianBlur.h"

#include <QVector>

/// The automatic dodging-and-burning of the local photographic operator:
/// for each pixel of a plane P (the scaled luminance), the blur of P at the
/// largest scale around it whose centre and surround still agree.
///
/// Scales s_i = 1.6^i for i = 0..n, blurred by Gaussians of sigma_i = s_i /
/// (2 sqrt 2) (GaussianBlur). With B_i the blur at s_i and c_i = 2^phi
/// unit / s_i^2, the centre-surround difference is
///
///     V_i = (B_i - B_(i+1)) / (c_i + B_i),   i = 0..n-1,
///
/// which is the operator's V(x, s_i) when P = unit L / a. Walking up from
/// i = 0, a pixel keeps scale i while |V_i| < epsilon and stops at the
/// first i where it is not; the chosen value is B at the last scale it
/// kept, B_0 when even V_0 fails.
///
/// The scales are walked band by band with the current pair of blurs and
/// the choice so far for the band's rows only: nothing full-size is held
/// but the source plane. The AVX2 path gives the scalar path's bits, and a
/// pixel's choice does not depend on the band it is computed in.
class DodgeAndBurn
{
public:
    using Kernels = GaussianBlur::Kernels;

    /// s_i = 1.6^i.
    static double scale(int i);
    /// phi the sharpening, epsilon the threshold, scales = n (at least 1),
    /// unit the value of P that stands for the operator's L = a.
    DodgeAndBurn(double phi, double epsilon, int scales, double unit);

    int scales() const { return int(blurs.size()) - 1; }
    /// The blurs of scales 0..n.
    const QVector<GaussianBlur>& scaleBlurs() const { return blurs; }

    /// For rows [first, first + rows) of the plane (width x height floats),
    /// the chosen blurred value of each pixel into chosen (rows x width),
    /// and when chosenScale is not null its scale index i. P is finite and
    /// not negative.
    void chooseRows(const float* plane, int width, int height, int first, int rows, float* chosen,
                    unsigned char* chosenScale = nullptr, Isa isa = Kernels::best()) const;

private:
    QVector<GaussianBlur> blurs;
    QVector<float> surroundTerms; // c_i
    float epsilon;
};

#endif
