// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FATTAL_POISSONSOLVER_H
#define GM_FATTAL_POISSONSOLVER_H

#include <QtGlobal>

#include <memory>
#include <vector>

/// The discrete cosine transform of type II of one length, and its exact
/// inverse, through a complex FFT of the same length (the even/odd
/// reordering of Makhoul, 1980). The FFT is our own: mixed radix for
/// lengths whose prime factors are small, the chirp-z transform on a power
/// of two for the others, so that every length costs O(n log n).
///
/// Two real lines go through one complex transform, as its real and
/// imaginary parts: the line passes take them in pairs.
class RealDct
{
public:
    explicit RealDct(int length);
    ~RealDct();
    RealDct(const RealDct&) = delete;
    RealDct& operator=(const RealDct&) = delete;

    int length() const;

    /// X[k] = sum over n of x[n] cos(pi k (2n + 1) / 2N) for both lines a
    /// and b (b may be null), in place.
    void forward(double* a, double* b) const;
    /// The exact inverse of forward, in place.
    void inverse(double* a, double* b) const;

    struct Fft;

private:
    int n;
    std::unique_ptr<Fft> fft;
    std::vector<double> twiddle; // cos and sin of pi k / 2N, interleaved
};

/// Solves the discrete Poisson equation lap u = f on a width x height grid
/// with Neumann boundaries (the 5-point Laplacian, the missing neighbour
/// of an edge pixel taken as the pixel itself).
///
/// Why a transform and not multigrid: the cosines of the type II transform
/// are the eigenvectors of exactly this Laplacian, so the solve is exact up
/// to rounding after two transforms each way and one division, with no
/// iteration count or residual bound to choose, and each line transform is
/// independent of the others, which spreads over the pool in bands with the
/// same bits for any number of threads.
class PoissonSolver
{
public:
    /// f holds the right-hand side on entry (width x height floats, row by
    /// row) and the solution of mean 0 on return. The part of f that no
    /// solution can give (its mean) is dropped. The work is done in double;
    /// only the planes between passes are floats.
    static void solveNeumann(float* f, int width, int height);
};

#endif
