// SPDX-License-Identifier: BSD-3-Clause
// The operators' float log2 and exp2: their accuracy against the C library
// in double over sweeps of their domains, and the AVX2 lanes' bits against
// the scalar reference, specials included.

#include <FastMath.h>
#include <IsaRows.h>

#include <QtTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Kernels = KernelFamily<Isa::Scalar, Isa::Avx2>;

// Every 4099th float from 0 to FLT_MAX, subnormals and the powers of two
// with their neighbours, and the mantissa's split at sqrt(2).
std::vector<float> log2Arguments()
{
    std::vector<float> x;
    for (std::uint32_t b = 0; b < 0x7F800000u; b += 4099)
        x.push_back(FastMath::floatOf(b));
    for (int e = -149; e < 128; ++e) {
        const float p = std::ldexp(1.0f, e);
        x.push_back(p);
        x.push_back(std::nextafter(p, 0.0f));
        x.push_back(std::nextafter(p, FLT_MAX));
        x.push_back(p * FastMath::sqrt2);
        x.push_back(std::nextafter(p * FastMath::sqrt2, FLT_MAX));
    }
    x.push_back(FLT_MAX);
    return x;
}

// [-126, 127] in steps of 2^-10, and halves of integers and their
// neighbours, where the rounding to k changes.
std::vector<float> exp2Arguments()
{
    std::vector<float> y;
    for (int i = -126 * 1024; i <= 127 * 1024; ++i)
        y.push_back(float(i) / 1024.0f);
    for (int k = -126; k < 127; ++k) {
        const float h = float(k) + 0.5f;
        y.push_back(std::nextafter(h, -200.0f));
        y.push_back(std::nextafter(h, 200.0f));
    }
    return y;
}

const float inf = std::numeric_limits<float>::infinity();
const float qnan = std::numeric_limits<float>::quiet_NaN();

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

#ifdef GM_X86
GM_AVX2 void avx2Log2(const float* x, float* out, std::size_t n)
{
    for (std::size_t j = 0; j + 8 <= n; j += 8)
        _mm256_storeu_ps(out + j, FastMath::avx2Log2(_mm256_loadu_ps(x + j)));
}
GM_AVX2 void avx2Exp2(const float* y, float* out, std::size_t n)
{
    for (std::size_t j = 0; j + 8 <= n; j += 8)
        _mm256_storeu_ps(out + j, FastMath::avx2Exp2(_mm256_loadu_ps(y + j)));
}
#endif

// Runs f on isa over x, whose size is padded to whole vectors.
void apply(bool log, Isa isa, std::vector<float>& x, std::vector<float>& out)
{
    while (x.size() % 8)
        x.push_back(1.0f);
    out.assign(x.size(), 0.0f);
#ifdef GM_X86
    if (isa == Isa::Avx2) {
        (log ? avx2Log2 : avx2Exp2)(x.data(), out.data(), x.size());
        return;
    }
#endif
    for (std::size_t j = 0; j < x.size(); ++j)
        out[j] = log ? FastMath::log2(x[j]) : FastMath::exp2(x[j]);
}

}

class tst_FastMath : public QObject
{
    Q_OBJECT

private slots:
    // Within 2.5e-7 relative: log2 near 1 keeps its digits; 0 gives -150.
    void log2Accuracy()
    {
        double worst = 0.0;
        float worstAt = 0.0f;
        for (float x : log2Arguments()) {
            const double exact = x == 0.0f ? -150.0 : std::log2(double(x));
            const double error = std::fabs(double(FastMath::log2(x)) - exact) / std::fmax(std::fabs(exact), 1e-30);
            if (error > worst) {
                worst = error;
                worstAt = x;
            }
        }
        QVERIFY2(worst <= 2.5e-7, qPrintable(QStringLiteral("%1 at %2").arg(worst).arg(double(worstAt), 0, 'g', 9)));
        float k, r;
        FastMath::log2Parts(0.75f, k, r);
        QCOMPARE(k, 0.0f);
        FastMath::log2Parts(1.5f, k, r);
        QCOMPARE(k, 1.0f);
        QVERIFY(std::fabs(double(r) - std::log2(0.75)) < 1e-7);
        QCOMPARE(FastMath::log2(1.0f), 0.0f);
    }

    // Within 2.5e-7 relative over [-126, 127]; clamped outside, NaN too.
    void exp2Accuracy()
    {
        double worst = 0.0;
        float worstAt = 0.0f;
        for (float y : exp2Arguments()) {
            const double exact = std::exp2(double(y));
            const double error = std::fabs(double(FastMath::exp2(y)) - exact) / exact;
            if (error > worst) {
                worst = error;
                worstAt = y;
            }
        }
        QVERIFY2(worst <= 2.5e-7, qPrintable(QStringLiteral("%1 at %2").arg(worst).arg(double(worstAt), 0, 'g', 9)));
        QCOMPARE(FastMath::exp2(0.0f), 1.0f);
        QCOMPARE(FastMath::exp2(-1000.0f), std::ldexp(1.0f, -126));
        QCOMPARE(FastMath::exp2(-inf), std::ldexp(1.0f, -126));
        QCOMPARE(FastMath::exp2(qnan), std::ldexp(1.0f, -126));
        QCOMPARE(FastMath::exp2(inf), std::ldexp(1.0f, 127));
    }

    void sameBitsOnEveryPath_data()
    {
        QTest::addColumn<Isa>("isa");
        for (Isa isa : Kernels::isas)
            QTest::newRow(GMTest::isaName(isa)) << isa;
    }

    // Outside their domains the values are unspecified but still alike.
    void sameBitsOnEveryPath()
    {
        QFETCH(Isa, isa);
        GM_SKIP_UNLESS_AVAILABLE(Kernels, isa);
        const std::vector<float> specials = { 0.0f, -0.0f, -1.0f, -FLT_MIN, inf, -inf, qnan, -qnan, FLT_MAX, 1e-45f };
        std::vector<float> x = log2Arguments(), y = exp2Arguments();
        x.insert(x.end(), specials.begin(), specials.end());
        y.insert(y.end(), specials.begin(), specials.end());
        y.push_back(-126.5f);
        y.push_back(127.5f);
        for (bool log : { true, false }) {
            std::vector<float>& in = log ? x : y;
            std::vector<float> got, want;
            apply(log, isa, in, got);
            apply(log, Isa::Scalar, in, want);
            for (std::size_t j = 0; j < in.size(); ++j)
                QVERIFY2(sameBits(got[j], want[j]),
                         qPrintable(QStringLiteral("%1(%2): %3, scalar %4")
                                        .arg(log ? "log2" : "exp2")
                                        .arg(double(in[j]), 0, 'g', 9)
                                        .arg(double(got[j]), 0, 'g', 9)
                                        .arg(double(want[j]), 0, 'g', 9)));
        }
    }
};

QTEST_MAIN(tst_FastMath)
#include "tst_FastMath.moc"
