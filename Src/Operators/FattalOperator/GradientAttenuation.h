// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FATTAL_GRADIENTATTENUATION_H
#define GM_FATTAL_GRADIENTATTENUATION_H

#include "Plane.h"

/// The gradient attenuation of the gradient domain operator, on a plane of
/// log luminances H (width x height floats, row by row).
///
/// A Gaussian pyramid H0 = H, H1, ..., Hd: each level the previous one
/// blurred by the binomial [1 4 6 4 1] / 16 both ways (edges repeated) and
/// every second pixel kept, (w + 1) / 2 by (h + 1) / 2, down to the first
/// level whose smaller side is below 64. At each level the central
/// differences gk = (Hk(x + 1) - Hk(x - 1)) / 2^(k + 1) both ways (edges
/// repeated), and
///
///     phik = (alpha / |gk|) (|gk| / alpha)^beta = (|gk| / alpha)^(beta - 1),
///
/// alpha = alphaFactor 0.1 mean |gk| over the level, and phik is 1 on a
/// level without any gradient. |gk| is taken as at least alpha / 10, which
/// caps the gain of one level at 10^(1 - beta) (1.41 at beta 0.85): the
/// factors multiply over the levels, and a thin line on a flat ground is
/// flat on every coarse level, where a gain of four a level (a floor of
/// 1e-4 alpha) raised the edge of a one-pixel dot past the float range.
/// The factors are combined from the coarsest level: Phid = phid, Phik = up(Phik+1) phik, up being bilinear
/// with pixel x of level k + 1 on pixel 2x of level k.
///
/// A NaN in H marks a pixel without a luminance: the pyramid takes the
/// value of its neighbour on the left there, and no gradient of G reaches
/// it, so that it does not draw an edge into its surroundings.
///
/// Every pass runs in bands of rows on Qt's global pool, and the means are
/// summed in double per band and combined in band order: the same bits for
/// any number of threads.
class GradientAttenuation
{
public:
    /// Phi0, width x height factors.
    static Plane factors(const float* H, int width, int height, double alphaFactor, double beta);

    /// div G into div (width x height), G = Phi (H(x + 1, y) - H(x, y),
    /// H(x, y + 1) - H(x, y)) and 0 across the image's edge, the divergence
    /// by backward differences: with the 5-point Laplacian of the solver,
    /// phi = 1 gives back H up to a constant.
    static void divergence(const float* H, const float* phi, int width, int height, float* div);
};

#endif
