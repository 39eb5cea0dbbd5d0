// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_GAUSSIANBLUR_H
#define GM_GAUSSIANBLUR_H

#include <CpuFeatures.h>

#include <QVector>

/// A Gaussian blur of a plane of floats as two separable FIR passes, the
/// kernel truncated at radius R = ceil(3 sigma) and normalised so that its
/// taps sum to 1, the plane's edges extended (each pixel outside the plane
/// takes the value of the nearest one inside).
///
/// The result is a direct 2-D convolution with the truncated kernel (the
/// product of the 1-D taps), up to float rounding: against a
/// double-precision 2-D convolution at most 1.6e-7 of the largest value,
/// 1.1e-6 where all 599 taps of sigma 99.5 fall on one pixel. Recursive or
/// box-cascade approximations are not exact to the truncation, and the
/// scale selection compares differences of these blurs with a threshold.
///
/// blurRows gives any run of the blurred plane's rows from the whole
/// source plane, so that callers work in bands of rows and never hold a
/// full-size blurred copy. The vertical pass goes first, in column tiles
/// whose rows stay in the cache, then the horizontal pass row by row. The
/// AVX2 path gives the scalar path's bits (the same operations in the same
/// order, no FMA), and a pixel's value does not depend on the band it is
/// computed in.
class GaussianBlur
{
public:
    using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

    /// sigma in pixels, above 0.
    explicit GaussianBlur(double sigma);

    double sigma() const { return sigmaValue; }
    int radius() const { return int(taps.size()) - 1; }
    /// w[0..R], w[k] the weight of the pixels k away in either direction.
    const QVector<float>& weights() const { return taps; }

    /// The floats of scratch blurRows needs for rows rows of width pixels.
    qint64 scratchFloats(int width, int rows) const;

    /// Rows [first, first + rows) of the blurred plane (width x height
    /// floats, row by row) into out (rows x width floats). scratch holds at
    /// least scratchFloats(width, rows) floats. 0 <= first, first + rows <=
    /// height.
    void blurRows(const float* plane, int width, int height, int first, int rows, float* out, float* scratch,
                  Isa isa = Kernels::best()) const;

private:
    double sigmaValue;
    QVector<float> taps;
};

#endif
