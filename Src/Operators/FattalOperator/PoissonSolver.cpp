// SPDX-License-Identifier: BSD-3-Clause
#include "PoissonSolver.h"

#include <Bands.h>

#include <algorithm>
#include <cmath>

namespace {

const double pi = 3.14159265358979323846;

// Our own complex type: std::complex's product checks for NaN and infinity
// by a library call, which costs more than the product itself.
struct Cpx
{
    double re, im;
};

inline Cpx operator+(Cpx a, Cpx b)
{
    return { a.re + b.re, a.im + b.im };
}
inline Cpx operator-(Cpx a, Cpx b)
{
    return { a.re - b.re, a.im - b.im };
}
inline Cpx operator*(Cpx a, Cpx b)
{
    return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
}
inline Cpx conj(Cpx a)
{
    return { a.re, -a.im };
}

// Prime factors above this go to the chirp-z transform: the generic
// butterfly costs p products per point.
const int largestDirectFactor = 31;

}

/// A forward complex FFT of one length, unnormalised:
/// X[k] = sum of x[j] exp(-2 pi i j k / n).
struct RealDct::Fft
{
    explicit Fft(int length) : n(length)
    {
        int rest = n;
        for (int p : { 4, 2, 3, 5 })
            while (rest % p == 0) {
                factors.push_back(p);
                rest /= p;
            }
        for (int p = 7; p * p <= rest; p += 2)
            while (rest % p == 0) {
                factors.push_back(p);
                rest /= p;
            }
        if (rest > 1)
            factors.push_back(rest);
        const bool direct = std::all_of(factors.begin(), factors.end(), [](int p) { return p <= largestDirectFactor; });
        if (direct) {
            roots.resize(n);
            for (int j = 0; j < n; ++j)
                roots[j] = { std::cos(2 * pi * j / n), -std::sin(2 * pi * j / n) };
            return;
        }
        // Chirp-z: X[k] = c[k] sum of (x[j] c[j]) conj(c[k - j]), with
        // c[j] = exp(-i pi j^2 / n), a convolution done on a power of two.
        factors.clear();
        m = 1;
        while (m < 2 * n - 1)
            m *= 2;
        sub.reset(new Fft(m));
        chirp.resize(n);
        for (qint64 j = 0; j < n; ++j) {
            const qint64 jj = (j * j) % (2 * qint64(n)); // keeps the angle's digits
            chirp[j] = { std::cos(pi * jj / n), -std::sin(pi * jj / n) };
        }
        kernel.assign(m, Cpx{ 0.0, 0.0 });
        kernel[0] = conj(chirp[0]);
        for (int j = 1; j < n; ++j)
            kernel[j] = kernel[m - j] = conj(chirp[j]);
        std::vector<Cpx> scratch(sub->scratchSize());
        sub->transform(kernel.data(), scratch.data());
    }

    /// Complex numbers the caller provides to transform.
    size_t scratchSize() const { return sub ? size_t(2 * m) + sub->scratchSize() : size_t(n); }

    /// In place.
    void transform(Cpx* data, Cpx* scratch) const
    {
        if (n == 1)
            return;
        if (sub) {
            Cpx* a = scratch;
            for (int j = 0; j < n; ++j)
                a[j] = data[j] * chirp[j];
            std::fill(a + n, a + m, Cpx{ 0.0, 0.0 });
            sub->transform(a, scratch + m);
            // The inverse transform as conj(FFT(conj(.))).
            for (int j = 0; j < m; ++j)
                a[j] = conj(a[j] * kernel[j]);
            sub->transform(a, scratch + m);
            const double scale = 1.0 / m;
            for (int k = 0; k < n; ++k) {
                const Cpx c = conj(a[k]);
                data[k] = Cpx{ c.re * scale, c.im * scale } * chirp[k];
            }
            return;
        }
        std::copy(data, data + n, scratch);
        step(data, scratch, 1, 0, n);
    }

    // Decimation in time: the p interleaved subsequences of in (stride
    // apart) transformed into the p consecutive blocks of out, then
    // combined by radix-p butterflies.
    void step(Cpx* out, const Cpx* in, int stride, size_t level, int length) const
    {
        const int p = factors[level];
        const int m = length / p;
        if (m == 1) {
            for (int q = 0; q < p; ++q)
                out[q] = in[q * stride];
        } else {
            for (int r = 0; r < p; ++r)
                step(out + r * m, in + r * stride, stride * p, level + 1, m);
        }
        const int twiddleStep = n / length;
        if (p == 2) {
            for (int k = 0; k < m; ++k) {
                const Cpx t0 = out[k], t1 = out[k + m] * roots[k * twiddleStep];
                out[k] = t0 + t1;
                out[k + m] = t0 - t1;
            }
        } else if (p == 4) {
            for (int k = 0; k < m; ++k) {
                const Cpx t0 = out[k];
                const Cpx t1 = out[k + m] * roots[k * twiddleStep];
                const Cpx t2 = out[k + 2 * m] * roots[2 * k * twiddleStep];
                const Cpx t3 = out[k + 3 * m] * roots[3 * k * twiddleStep];
                const Cpx s02 = t0 + t2, d02 = t0 - t2, s13 = t1 + t3, d13 = t1 - t3;
                const Cpx d13i = { d13.im, -d13.re }; // -i (t1 - t3)
                out[k] = s02 + s13;
                out[k + m] = d02 + d13i;
                out[k + 2 * m] = s02 - s13;
                out[k + 3 * m] = d02 - d13i;
            }
        } else if (p == 3) {
            const double h = std::sqrt(0.75); // sin(2 pi / 3)
            for (int k = 0; k < m; ++k) {
                const Cpx t0 = out[k];
                const Cpx t1 = out[k + m] * roots[k * twiddleStep];
                const Cpx t2 = out[k + 2 * m] * roots[2 * k * twiddleStep];
                const Cpx sum = t1 + t2, d = t1 - t2;
                const Cpx mid = { t0.re - 0.5 * sum.re, t0.im - 0.5 * sum.im };
                const Cpx turn = { h * d.im, -h * d.re }; // -i h (t1 - t2)
                out[k] = t0 + sum;
                out[k + m] = mid + turn;
                out[k + 2 * m] = mid - turn;
            }
        } else if (p == 5) {
            const double c1 = std::cos(2 * pi / 5), c2 = std::cos(4 * pi / 5);
            const double s1 = std::sin(2 * pi / 5), s2 = std::sin(4 * pi / 5);
            for (int k = 0; k < m; ++k) {
                const Cpx t0 = out[k];
                const Cpx t1 = out[k + m] * roots[k * twiddleStep];
                const Cpx t2 = out[k + 2 * m] * roots[2 * k * twiddleStep];
                const Cpx t3 = out[k + 3 * m] * roots[3 * k * twiddleStep];
                const Cpx t4 = out[k + 4 * m] * roots[4 * k * twiddleStep];
                const Cpx a1 = t1 + t4, b1 = t1 - t4, a2 = t2 + t3, b2 = t2 - t3;
                const Cpx m1 = { t0.re + c1 * a1.re + c2 * a2.re, t0.im + c1 * a1.im + c2 * a2.im };
                const Cpx m2 = { t0.re + c2 * a1.re + c1 * a2.re, t0.im + c2 * a1.im + c1 * a2.im };
                // -i (s1 b1 + s2 b2) and -i (s2 b1 - s1 b2)
                const Cpx n1 = { s1 * b1.im + s2 * b2.im, -(s1 * b1.re + s2 * b2.re) };
                const Cpx n2 = { s2 * b1.im - s1 * b2.im, -(s2 * b1.re - s1 * b2.re) };
                out[k] = t0 + a1 + a2;
                out[k + m] = m1 + n1;
                out[k + 4 * m] = m1 - n1;
                out[k + 2 * m] = m2 + n2;
                out[k + 3 * m] = m2 - n2;
            }
        } else {
            // The p-th roots at hand, their index r q mod p kept by adding.
            Cpx t[largestDirectFactor], w[largestDirectFactor];
            for (int i = 0; i < p; ++i)
                w[i] = roots[i * (n / p)];
            for (int k = 0; k < m; ++k) {
                t[0] = out[k];
                for (int r = 1; r < p; ++r)
                    t[r] = out[k + r * m] * roots[r * k * twiddleStep];
                for (int q = 0; q < p; ++q) {
                    Cpx sum = t[0];
                    int index = 0;
                    for (int r = 1; r < p; ++r) {
                        index += q;
                        index -= index >= p ? p : 0;
                        sum = sum + t[r] * w[index];
                    }
                    out[k + q * m] = sum;
                }
            }
        }
    }

    int n;
    std::vector<int> factors;
    std::vector<Cpx> roots;
    int m = 0;
    std::unique_ptr<Fft> sub;
    std::vector<Cpx> chirp;
    std::vector<Cpx> kernel; // the transform of conj(c), circular
};

RealDct::RealDct(int length) : n(length), fft(new Fft(length)), twiddle(2 * size_t(length))
{
    for (int k = 0; k < n; ++k) {
        twiddle[2 * k] = std::cos(pi * k / (2.0 * n));
        twiddle[2 * k + 1] = std::sin(pi * k / (2.0 * n));
    }
}

RealDct::~RealDct() = default;

int RealDct::length() const
{
    return n;
}

void RealDct::forward(double* a, double* b) const
{
    std::vector<Cpx> z(n + fft->scratchSize());
    Cpx* scratch = z.data() + n;
    // The even samples ascending, then the odd ones descending.
    for (int j = 0; 2 * j < n; ++j)
        z[j] = { a[2 * j], b ? b[2 * j] : 0.0 };
    for (int j = 0; 2 * j + 1 < n; ++j)
        z[n - 1 - j] = { a[2 * j + 1], b ? b[2 * j + 1] : 0.0 };
    fft->transform(z.data(), scratch);
    for (int k = 0; k < n; ++k) {
        const Cpx zk = z[k], zn = conj(z[k == 0 ? 0 : n - k]);
        // The transforms of the two real lines from that of the complex one.
        const Cpx va = { 0.5 * (zk.re + zn.re), 0.5 * (zk.im + zn.im) };
        const Cpx vb = { 0.5 * (zk.im - zn.im), -0.5 * (zk.re - zn.re) };
        const double c = twiddle[2 * k], s = twiddle[2 * k + 1];
        a[k] = va.re * c + va.im * s;
        if (b)
            b[k] = vb.re * c + vb.im * s;
    }
}

void RealDct::inverse(double* a, double* b) const
{
    std::vector<Cpx> z(n + fft->scratchSize());
    Cpx* scratch = z.data() + n;
    for (int k = 0; k < n; ++k) {
        const double c = twiddle[2 * k], s = twiddle[2 * k + 1];
        const double ak = a[k], an = k == 0 ? 0.0 : a[n - k];
        const Cpx va = { ak * c + an * s, ak * s - an * c };
        Cpx vb = { 0.0, 0.0 };
        if (b) {
            const double bk = b[k], bn = k == 0 ? 0.0 : b[n - k];
            vb = { bk * c + bn * s, bk * s - bn * c };
        }
        // va + i vb, conjugated for the inverse by the forward transform.
        z[k] = conj(Cpx{ va.re - vb.im, va.im + vb.re });
    }
    fft->transform(z.data(), scratch);
    const double scale = 1.0 / n;
    for (int j = 0; 2 * j < n; ++j) {
        a[2 * j] = z[j].re * scale;
        if (b)
            b[2 * j] = -z[j].im * scale;
    }
    for (int j = 0; 2 * j + 1 < n; ++j) {
        a[2 * j + 1] = z[n - 1 - j].re * scale;
        if (b)
            b[2 * j + 1] = -z[n - 1 - j].im * scale;
    }
}

namespace {

// Rows are transformed two at a time, sixteen to a band; columns are
// gathered sixteen at a time, so that each row of the plane is read a
// cache line at a time.
const int rowsPerBand = 16;
const int columnsPerBand = 16;

void transformRows(float* plane, int width, int height, bool inverse)
{
    const RealDct dct(width);
    Bands::run(height, rowsPerBand, [&](qint64, qint64 begin, qint64 end) {
        std::vector<double> line(2 * size_t(width));
        for (qint64 y = begin; y < end; y += 2) {
            const bool pair = y + 1 < end;
            float* r0 = plane + y * width;
            float* r1 = pair ? r0 + width : nullptr;
            double* a = line.data();
            double* b = pair ? a + width : nullptr;
            std::copy(r0, r0 + width, a);
            if (pair)
                std::copy(r1, r1 + width, b);
            if (inverse)
                dct.inverse(a, b);
            else
                dct.forward(a, b);
            std::copy(a, a + width, r0);
            if (pair)
                std::copy(b, b + width, r1);
        }
    });
}

}

void PoissonSolver::solveNeumann(float* f, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    transformRows(f, width, height, false);

    // The eigenvalues of the Laplacian along each axis.
    std::vector<double> ex(width), ey(height);
    for (int k = 0; k < width; ++k)
        ex[k] = 2.0 * std::cos(pi * k / width) - 2.0;
    for (int k = 0; k < height; ++k)
        ey[k] = 2.0 * std::cos(pi * k / height) - 2.0;

    // Down the columns: forward, divided by the eigenvalue, back.
    const RealDct dct(height);
    Bands::run(width, columnsPerBand, [&](qint64, qint64 begin, qint64 end) {
        const int columns = int(end - begin);
        std::vector<double> block(size_t(columns) * height);
        for (int y = 0; y < height; ++y) {
            const float* row = f + qint64(y) * width + begin;
            for (int c = 0; c < columns; ++c)
                block[size_t(c) * height + y] = row[c];
        }
        for (int c = 0; c < columns; c += 2) {
            const bool pair = c + 1 < columns;
            double* a = block.data() + size_t(c) * height;
            double* b = pair ? a + height : nullptr;
            dct.forward(a, b);
            for (int line = 0; line < (pair ? 2 : 1); ++line) {
                double* v = a + size_t(line) * height;
                const double e = ex[begin + c + line];
                for (int k = 0; k < height; ++k) {
                    const double lambda = e + ey[k];
                    v[k] = lambda == 0.0 ? 0.0 : v[k] / lambda;
                }
            }
            dct.inverse(a, b);
        }
        for (int y = 0; y < height; ++y) {
            float* row = f + qint64(y) * width + begin;
            for (int c = 0; c < columns; ++c)
                row[c] = float(block[size_t(c) * height + y]);
        }
    });

    transformRows(f, width, height, true);
}
