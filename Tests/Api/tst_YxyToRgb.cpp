// SPDX-License-Identifier: BSD-3-Clause
// The one Yxy-to-RGB arithmetic that toRgb and the hosts' own conversions
// share: its eight-lane form against its one-pixel form, bit for bit, on
// random pixels and on the values that take the special roads.

#include <CpuFeatures.h>
#include <YxyToRgb.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

#ifdef GM_X86
const float inf = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

// Random pixels across and beyond the usual ranges, with the special values
// scattered among them.
std::vector<float> mixedPixels(int count, quint32 seed)
{
    QRandomGenerator rng(seed);
    const float special[] = { notANumber, inf, -inf, 0.0f, -0.0f, 1.0f, -1.0f, 1e38f, 1e-40f, 1e-30f, 2.0f };
    std::vector<float> values;
    for (int i = 0; i < 3 * count; ++i) {
        if (rng.bounded(8) == 0)
            values.push_back(special[rng.bounded(int(sizeof special / sizeof special[0]))]);
        else if (i % 3 == 0)
            values.push_back(float(rng.generateDouble() * 60.0 - 5.0)); // luminance
        else
            values.push_back(float(rng.generateDouble() * 0.9 - 0.05)); // chromaticity, a few below 0
    }
    return values;
}

// The C library's %g tells -0 from +0.
QString triple(const float* p)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g)", double(p[0]), double(p[1]), double(p[2]));
    return QString::fromLatin1(text);
}

// Eight interleaved pixels through eight(), back into interleaved triples.
GM_AVX2 void eightPixels(const YxyToRgb& convert, const float* yxy, float* rgb)
{
    float lanes[3][8];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c)
            lanes[c][i] = yxy[3 * i + c];
    __m256 r, g, b;
    convert.eight(_mm256_loadu_ps(lanes[0]), _mm256_loadu_ps(lanes[1]), _mm256_loadu_ps(lanes[2]), r, g, b);
    _mm256_storeu_ps(lanes[0], r);
    _mm256_storeu_ps(lanes[1], g);
    _mm256_storeu_ps(lanes[2], b);
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = lanes[c][i];
}
#endif

}

class tst_YxyToRgb : public QObject
{
    Q_OBJECT

private slots:
    void lanesGiveThePixelsBits_data();
    void lanesGiveThePixelsBits();
};

void tst_YxyToRgb::lanesGiveThePixelsBits_data()
{
    QTest::addColumn<QVector<float>>("matrix");
    QTest::newRow("BT.709 from XYZ") << QVector<float>{ 3.2409699f, -1.5373832f, -0.4986108f, -0.9692436f, 1.8759675f,
                                                        0.0415551f, 0.0556301f,  -0.2039770f, 1.0569715f };
    QTest::newRow("identity") << QVector<float>{ 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    // Zero sums of -0 products, and no entry that hides another's error.
    QTest::newRow("negative entries") << QVector<float>{ -1, -2, -3, -4, -5, -6, -7, -8, -9 };
}

void tst_YxyToRgb::lanesGiveThePixelsBits()
{
#ifdef GM_X86
    QFETCH(QVector<float>, matrix);
    if (!CpuFeatures::runs(Isa::Avx2))
        QSKIP("this processor does not run the AVX2 kernels");
    const float m[3][3] = { { matrix[0], matrix[1], matrix[2] },
                            { matrix[3], matrix[4], matrix[5] },
                            { matrix[6], matrix[7], matrix[8] } };
    const YxyToRgb convert(m);
    const int count = 8 * 20000;
    const std::vector<float> yxy = mixedPixels(count, 11);
    std::vector<float> lanes(yxy.size()), one(yxy.size());
    for (int i = 0; i < count; i += 8)
        eightPixels(convert, &yxy[3 * i], &lanes[3 * i]);
    for (int i = 0; i < count; ++i)
        convert.pixel(&yxy[3 * i], &one[3 * i]);
    for (int i = 0; i < count; ++i)
        if (std::memcmp(&lanes[3 * i], &one[3 * i], 3 * sizeof(float)) != 0)
            QFAIL(qPrintable(QStringLiteral("Yxy %1: lanes %2, pixel %3")
                                 .arg(triple(&yxy[3 * i]), triple(&lanes[3 * i]), triple(&one[3 * i]))));
#else
    QSKIP("vector code is written for x86-64 only");
#endif
}

QTEST_APPLESS_MAIN(tst_YxyToRgb)
#include "tst_YxyToRgb.moc"
