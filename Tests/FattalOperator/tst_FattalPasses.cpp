// SPDX-License-Identifier: BSD-3-Clause
// The operator's building blocks against plain reference code: the cosine
// transform against its defining sum, the Poisson solve against a direct
// solve of its matrix, and the pyramid's attenuation and the divergence against their
// definitions evaluated in double; the colour pass on each instruction set
// against its formula in double.

#include "FattalFixture.h"

#include "IsaRows.h"

#include <ColourRatio.h>
#include <GradientAttenuation.h>
#include <PoissonSolver.h>

#include <QtTest>

#include <cstring>

using namespace GMTest;

namespace {

std::vector<float> randomPlane(int width, int height, unsigned seed, double scale)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> value(0.0f, float(scale));
    std::vector<float> v(size_t(width) * height);
    for (float& x : v)
        x = value(random);
    return v;
}

// A log luminance with structure at several scales: a bright window, a
// smooth ramp and fine texture.
std::vector<float> scenePlane(int width, int height, unsigned seed)
{
    std::vector<float> v = randomPlane(width, height, seed, 0.05);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float& h = v[size_t(y) * width + x];
            h += 2.0f * float(x) / width + std::sin(0.7f * x) * 0.1f;
            if (x > width / 3 && x < width / 2 && y > height / 4 && y < height / 2)
                h += 6.0f;
        }
    return v;
}

// The largest difference, relative to the largest reference value.
template <typename Floats>
double relativeError(const Floats& got, const Grid& want)
{
    double err = 0.0, scale = 0.0;
    for (size_t j = 0; j < want.v.size(); ++j) {
        err = std::max(err, std::fabs(got[j] - want.v[j]));
        scale = std::max(scale, std::fabs(want.v[j]));
    }
    return err / std::max(scale, 1e-30);
}

}

class tst_FattalPasses : public QObject
{
    Q_OBJECT

private slots:
    void cosineTransform_data()
    {
        QTest::addColumn<int>("length");
        // Radix 4, 2, 3, 5 and 7 alone and mixed, and primes past the direct
        // butterflies, which take the chirp-z path.
        for (int n : { 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 30, 31, 49, 64, 210, 37, 97, 2 * 101, 1000 })
            QTest::newRow(qPrintable(QString("length %1").arg(n))) << n;
    }
    void cosineTransform()
    {
        QFETCH(int, length);
        const int n = length;
        std::mt19937 random(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> a(n), b(n);
        for (int j = 0; j < n; ++j) {
            a[j] = value(random);
            b[j] = value(random);
        }
        const RealDct dct(n);
        for (bool pair : { true, false }) {
            std::vector<double> fa = a, fb = b;
            dct.forward(fa.data(), pair ? fb.data() : nullptr);
            for (int k = 0; k < n; ++k) {
                double sa = 0.0, sb = 0.0;
                for (int j = 0; j < n; ++j) {
                    const double c = std::cos(M_PI * k * (2 * j + 1) / (2.0 * n));
                    sa += a[j] * c;
                    sb += b[j] * c;
                }
                QVERIFY2(std::fabs(fa[k] - sa) < 1e-11 * n,
                         qPrintable(QString("a[%1]: %2, sum %3").arg(k).arg(fa[k]).arg(sa)));
                if (pair)
                    QVERIFY2(std::fabs(fb[k] - sb) < 1e-11 * n,
                             qPrintable(QString("b[%1]: %2, sum %3").arg(k).arg(fb[k]).arg(sb)));
            }
            dct.inverse(fa.data(), pair ? fb.data() : nullptr);
            for (int j = 0; j < n; ++j) {
                QVERIFY(std::fabs(fa[j] - a[j]) < 1e-12 * n);
                if (pair)
                    QVERIFY(std::fabs(fb[j] - b[j]) < 1e-12 * n);
            }
        }
    }

    void poissonAgainstDirectSolve_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("offset"); // added to the right-hand side, which no solution can give
        QTest::newRow("one pixel") << 1 << 1 << 0.0;
        QTest::newRow("one row") << 9 << 1 << 0.0;
        QTest::newRow("one column") << 1 << 11 << 0.0;
        QTest::newRow("8 x 8") << 8 << 8 << 0.0;
        QTest::newRow("13 x 7, odd and prime") << 13 << 7 << 0.0;
        QTest::newRow("37 x 3, a chirp-z width") << 37 << 3 << 0.0;
        QTest::newRow("5 x 41, a chirp-z height") << 5 << 41 << 0.0;
        QTest::newRow("33 x 34, more than one band of columns") << 33 << 34 << 0.0;
        QTest::newRow("12 x 10, right-hand side off by a constant") << 12 << 10 << 3.5;
        QTest::newRow("120 x 90, several bands of rows and of columns") << 120 << 90 << 0.0;
    }
    void poissonAgainstDirectSolve()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, offset);
        std::vector<float> f = randomPlane(width, height, unsigned(width * 100 + height), 1.0);
        for (float& v : f)
            v += float(offset);
        const Grid want = directNeumannSolve(gridOf(f, width, height));
        PoissonSolver::solveNeumann(f.data(), width, height);
        double scale = 1.0;
        for (double v : want.v)
            scale = std::max(scale, std::fabs(v));
        for (size_t j = 0; j < f.size(); ++j)
            QVERIFY2(std::fabs(f[j] - want.v[j]) <= 1e-4 * scale,
                     qPrintable(QString("pixel %1: %2, direct %3").arg(j).arg(f[j]).arg(want.v[j])));
    }

    void attenuationAgainstDefinition_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("alpha");
        QTest::addColumn<double>("beta");
        QTest::newRow("one level, 20 x 9") << 20 << 9 << 1.0 << 0.85;
        QTest::newRow("one pixel") << 1 << 1 << 1.0 << 0.85;
        QTest::newRow("two levels, 64 x 64") << 64 << 64 << 1.0 << 0.85;
        QTest::newRow("two levels, odd, 131 x 70") << 131 << 70 << 1.0 << 0.85;
        QTest::newRow("three levels, 257 x 129") << 257 << 129 << 1.0 << 0.85;
        QTest::newRow("three levels, strong") << 257 << 129 << 0.3 << 0.75;
        QTest::newRow("three levels, mild") << 257 << 129 << 4.0 << 0.95;
        QTest::newRow("tall, 70 x 300") << 70 << 300 << 1.0 << 0.8;
    }
    void attenuationAgainstDefinition()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, alpha);
        QFETCH(double, beta);
        const std::vector<float> H = scenePlane(width, height, unsigned(width + height));
        const Plane phi = GradientAttenuation::factors(H.data(), width, height, alpha, beta);
        const Grid wantPhi = referenceFactors(gridOf(H, width, height), alpha, beta);
        QCOMPARE(phi.size(), wantPhi.v.size());
        // The levels are floats: a central difference of values near 8 that
        // differ by 0.01 keeps about five digits.
        for (size_t j = 0; j < phi.size(); ++j)
            QVERIFY2(std::fabs(phi[j] - wantPhi.v[j]) <= 1e-4 * wantPhi.v[j],
                     qPrintable(QString("pixel %1: %2, expected %3").arg(j).arg(phi[j]).arg(wantPhi.v[j])));
        // The window's edges are attenuated.
        if (width > 1)
            QVERIFY(*std::min_element(phi.begin(), phi.end()) < 1.0f);

        std::vector<float> div(phi.size());
        GradientAttenuation::divergence(H.data(), phi.data(), width, height, div.data());
        const Grid wantDiv = referenceDivergence(gridOf(H, width, height), gridOf(phi, width, height));
        QVERIFY2(relativeError(div, wantDiv) < 1e-6, qPrintable(QString::number(relativeError(div, wantDiv))));
    }

    // A flat plane has no gradient at any level: every factor is 1.
    void flatPlaneIsLeftAlone()
    {
        const std::vector<float> H(100 * 80, -2.5f);
        const Plane phi = GradientAttenuation::factors(H.data(), 100, 80, 1.0, 0.85);
        QVERIFY(std::all_of(phi.begin(), phi.end(), [](float p) { return p == 1.0f; }));
    }

    // With every factor 1 the solve integrates the plain gradient field: it
    // gives back H up to a constant, through the divergence and the solver
    // together, the edges included.
    void unitFactorsGiveBackTheLogLuminance_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("300 x 200") << 300 << 200;
        QTest::newRow("97 x 61, chirp-z both ways") << 97 << 61;
        QTest::newRow("one row") << 50 << 1;
    }
    void unitFactorsGiveBackTheLogLuminance()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const std::vector<float> H = scenePlane(width, height, 5);
        const Plane phi = GradientAttenuation::factors(H.data(), width, height, 1.0, 1.0);
        QVERIFY(std::all_of(phi.begin(), phi.end(), [](float p) { return p == 1.0f; }));
        std::vector<float> I(H.size());
        GradientAttenuation::divergence(H.data(), phi.data(), width, height, I.data());
        PoissonSolver::solveNeumann(I.data(), width, height);
        double mean = 0.0;
        for (float h : H)
            mean += h;
        mean /= double(H.size());
        for (size_t j = 0; j < H.size(); ++j)
            QVERIFY2(std::fabs(I[j] - (H[j] - mean)) < 1e-4,
                     qPrintable(QString("pixel %1: %2, expected %3").arg(j).arg(I[j]).arg(H[j] - mean)));
    }

    // A pixel without a luminance (NaN) draws no edge: the field around it
    // is that of its neighbourhood, so its neighbours' factors and the
    // divergence stay finite and the gap gets none of the gradients.
    void gapsDrawNoEdge()
    {
        const int width = 130, height = 90;
        std::vector<float> H = scenePlane(width, height, 9);
        for (int j : { 0, 5 * width + 7, 40 * width + 64, height * width - 1 })
            H[size_t(j)] = NaN;
        for (int x = 0; x < width; ++x)
            H[size_t(60) * width + x] = NaN; // a whole row
        const Plane phi = GradientAttenuation::factors(H.data(), width, height, 1.0, 0.85);
        const Grid wantPhi = referenceFactors(gridOf(H, width, height), 1.0, 0.85);
        for (size_t j = 0; j < phi.size(); ++j) {
            QVERIFY(std::isfinite(phi[j]));
            QVERIFY(std::fabs(phi[j] - wantPhi.v[j]) <= 1e-4 * wantPhi.v[j]);
        }
        std::vector<float> div(phi.size());
        GradientAttenuation::divergence(H.data(), phi.data(), width, height, div.data());
        QVERIFY(std::all_of(div.begin(), div.end(), [](float d) { return std::isfinite(d); }));
        QCOMPARE(div[size_t(40) * width + 64], 0.0f);
        const Grid wantDiv = referenceDivergence(gridOf(H, width, height), gridOf(phi, width, height));
        QVERIFY(relativeError(div, wantDiv) < 1e-6);
    }
    // The colour pass against (C+ / Y)^s e^(I - top) in double, on every
    // path, the vector path giving the scalar path's bits; counts that leave
    // a tail for the scalar loop.
    void colourPass_data()
    {
        QTest::addColumn<Isa>("isa");
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("saturation");
        for (Isa isa : ColourRatio::Kernels::isas)
            for (int count : { 1, 8, 203 })
                for (float s : { 0.4f, 0.8f, 1.0f })
                    QTest::newRow(qPrintable(QString("%1, %2 pixels, s = %3").arg(isaName(isa)).arg(count).arg(s)))
                        << isa << count << s;
    }
    void colourPass()
    {
        QFETCH(Isa, isa);
        QFETCH(int, count);
        QFETCH(float, saturation);
        GM_SKIP_UNLESS_AVAILABLE(ColourRatio::Kernels, isa);
        std::mt19937 random(static_cast<unsigned>(count));
        std::lognormal_distribution<float> value(0.0f, 3.0f);
        std::normal_distribution<float> solution(0.0f, 4.0f);
        const float odd[] = { 0.0f, -1.0f, NaN, Inf, -Inf, 1e-30f, 3e38f };
        std::vector<float> yxy(3 * static_cast<size_t>(count)), rgb(3 * static_cast<size_t>(count)),
            I(static_cast<size_t>(count));
        for (int j = 0; j < count; ++j) {
            yxy[3 * j] = j % 11 == 5 ? odd[(j / 11) % 7] : value(random);
            yxy[3 * j + 1] = 0.3f;
            yxy[3 * j + 2] = 0.3f;
            for (int c = 0; c < 3; ++c)
                rgb[3 * j + c] = (j + c) % 7 == 3 ? odd[(j + c) % 7] : value(random);
            I[j] = j == 100 ? 200.0f : solution(random); // one far above the percentile
        }
        const float top = 1.5f;
        std::vector<float> out(rgb.size());
        ColourRatio::apply(yxy.data(), rgb.data(), I.data(), top, saturation, out.data(), count, isa);
        std::vector<float> scalar(rgb.size());
        ColourRatio::apply(yxy.data(), rgb.data(), I.data(), top, saturation, scalar.data(), count, Isa::Scalar);
        QCOMPARE(std::memcmp(out.data(), scalar.data(), out.size() * sizeof(float)), 0);
        for (int j = 0; j < count; ++j)
            for (int c = 0; c < 3; ++c) {
                const double y = yxy[3 * j], v = rgb[3 * j + c];
                const double vp = std::isfinite(v) && v > 0 ? v : 0.0;
                const double yOut = std::exp(double(I[j]) - top);
                double want = 0.0;
                if (std::isfinite(y))
                    want = y > 0 ? (vp > 0 ? std::pow(vp / y, double(saturation)) * yOut : 0.0) : yOut;
                want = std::min(want, std::ldexp(1.0, 127)); // where exp2 stops
                const double got = out[3 * j + c];
                QVERIFY2(std::isfinite(got) && std::fabs(got - want) <= 2e-5 * std::fabs(want) + 1e-37,
                         qPrintable(QString("pixel %1 channel %2: %3, expected %4").arg(j).arg(c).arg(got).arg(want)));
            }
    }
};

QTEST_MAIN(tst_FattalPasses)

#include "tst_FattalPasses.moc"
