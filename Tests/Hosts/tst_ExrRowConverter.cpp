// SPDX-License-Identifier: BSD-3-Clause
#include <ExrRowConverter.h>
#include <IsaRows.h>
#include <RawImage.h>
#include <SrgbConverter.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

enum Conversion { YxyToFloat, YxyToHalf, RgbToHalf };

float fromBits(quint32 bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Values on the edges of half's range and rounding, and the ones that take
// the special roads: ties go to even, past 65519.99 is infinite, a NaN
// keeps its sign and top payload bits and becomes quiet.
const float special[] = { std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(),
                          fromBits(0x7f800001u), // signalling, payload below half's bits
                          fromBits(0xff802000u), // signalling, payload in half's bits
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          0.0f,
                          -0.0f,
                          65504.0f,
                          65519.0f,
                          65520.0f,
                          -65520.0f,
                          1e38f,
                          5.9604645e-8f, // the smallest half
                          2.9802322e-8f, // half of it: a tie, to 0
                          4.4703484e-8f, // a tie, to the smallest half
                          6.1035156e-5f, // the smallest normal half
                          1.00048828125f, // a tie, to 1
                          1.00146484375f, // a tie, up
                          1e-40f,
                          -2.5f };

// The half's bits as Imath rounds, with a NaN made quiet.
quint16 expectedHalf(float v)
{
    if (!std::isnan(v))
        return Imath::half(v).bits();
    quint32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return quint16((bits >> 16 & 0x8000u) | 0x7e00u | (bits >> 13 & 0x3ffu));
}

quint32 floatBits(float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Random pixels of the image's kind with the special values among them.
std::unique_ptr<HdrImage> mixedImage(int width, int height, HdrImage::ColorSpace space, quint32 seed)
{
    QRandomGenerator rng(seed);
    QVector<float> values;
    for (int i = 0; i < width * height * 3; ++i) {
        if (rng.bounded(6) == 0)
            values.append(special[rng.bounded(int(sizeof(special) / sizeof(special[0])))]);
        else if (i % 3 == 0 || space == HdrImage::RGB)
            values.append(float(rng.generateDouble() * 3.0 - 0.5));
        else
            values.append(float(rng.generateDouble() * 0.9 - 0.05));
    }
    return GMTest::makeImage(width, height, space, values);
}

}

class tst_ExrRowConverter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { GMTest::registerRawLoader(); }

    // Every kernel against the library's toRgb and Imath's rounding, on
    // rows with and without a remainder past the vector width.
    void kernelsEqualThePlainConversion_data()
    {
        QTest::addColumn<Isa>("isa");
        QTest::addColumn<int>("conversion");
        QTest::addColumn<int>("width");
        for (Isa isa : ExrRowConverter::Kernels::isas)
            for (int width : { 1, 8, 1003 }) {
                QTest::addRow("%s Yxy to float, %d", GMTest::isaName(isa), width) << isa << int(YxyToFloat) << width;
                QTest::addRow("%s Yxy to half, %d", GMTest::isaName(isa), width) << isa << int(YxyToHalf) << width;
                QTest::addRow("%s RGB to half, %d", GMTest::isaName(isa), width) << isa << int(RgbToHalf) << width;
            }
    }
    void kernelsEqualThePlainConversion()
    {
        QFETCH(Isa, isa);
        QFETCH(int, conversion);
        QFETCH(int, width);
        GM_SKIP_UNLESS_AVAILABLE(ExrRowConverter::Kernels, isa);
        const int height = 5;
        const auto image = mixedImage(width, height, conversion == RgbToHalf ? HdrImage::RGB : HdrImage::Yxy,
                                      quint32(conversion * 1000 + width));
        const auto linear = SrgbConverter::toLinearRgb(*image);
        std::vector<float> floats(size_t(width) * 3);
        std::vector<Imath::half> halves(size_t(width) * 3);
        for (int r = 0; r < height; ++r) {
            const float* src = &(*image)[r][0][0];
            if (conversion == YxyToFloat)
                ExrRowConverter::yxyToFloat(src, width, SrgbConverter::fromXyz, floats.data(), isa);
            else if (conversion == YxyToHalf)
                ExrRowConverter::yxyToHalf(src, width, SrgbConverter::fromXyz, halves.data(), isa);
            else
                ExrRowConverter::floatToHalf(src, width * 3, halves.data(), isa);
            for (int i = 0; i < width * 3; ++i) {
                const float want = (*linear)[r][i / 3][i % 3];
                const quint32 got = conversion == YxyToFloat ? floatBits(floats[size_t(i)]) : halves[size_t(i)].bits();
                const quint32 expected = conversion == YxyToFloat ? floatBits(want) : expectedHalf(want);
                if (got != expected)
                    QFAIL(qPrintable(QStringLiteral("row %1, sample %2 (from %3 %4 %5): bits %6 instead of %7")
                                         .arg(r)
                                         .arg(i)
                                         .arg(src[i / 3 * 3])
                                         .arg(src[i / 3 * 3 + 1])
                                         .arg(src[i / 3 * 3 + 2])
                                         .arg(got, 0, 16)
                                         .arg(expected, 0, 16)));
            }
        }
    }

    // Each special value in every lane of a vector and in the remainder.
    void everySpecialValueInEveryPlace_data()
    {
        QTest::addColumn<Isa>("isa");
        for (Isa isa : ExrRowConverter::Kernels::isas)
            QTest::addRow("%s", GMTest::isaName(isa)) << isa;
    }
    void everySpecialValueInEveryPlace()
    {
        QFETCH(Isa, isa);
        GM_SKIP_UNLESS_AVAILABLE(ExrRowConverter::Kernels, isa);
        for (float v : special)
            for (int place = 0; place < 11; ++place) {
                std::vector<float> in(11, 0.5f);
                in[size_t(place)] = v;
                std::vector<Imath::half> out(11);
                ExrRowConverter::floatToHalf(in.data(), 11, out.data(), isa);
                QCOMPARE(out[size_t(place)].bits(), expectedHalf(v));
                QCOMPARE(ExrRowConverter::toHalf(v).bits(), expectedHalf(v));
            }
    }
};

QTEST_GUILESS_MAIN(tst_ExrRowConverter)
#include "tst_ExrRowConverter.moc"
