// SPDX-License-Identifier: BSD-3-Clause
#include <Color.h>

#include <QVector3D>
#include <QtTest>

#include <cmath>
#include <limits>

// Checks the Color value type: element access, scaling by a float, clamping to the range 0 to 1,
// conversion to and from QVector3D, and the memory layout that lets an array of colours be read as
// plain floats. The tests share no state, so their order does not matter; clamp runs once for each
// row of clamp_data.
class tst_Color : public QObject
{
    Q_OBJECT

private slots:
    void setAndIndex();
    void scale();
    void clamp_data();
    void clamp();
    void vectorRoundTrip();
    void layoutIsThreeFloats();
};

void tst_Color::setAndIndex()
{
    Color c(1, 2, 3);
    QCOMPARE(c[0], 1.0f);
    QCOMPARE(c[2], 3.0f);
    c.set(-4, 5.5f, 1e30f);
    QCOMPARE(c[0], -4.0f);
    QCOMPARE(c[1], 5.5f);
    QCOMPARE(c[2], 1e30f);
    c[1] = 7;
    // Reading through a const reference needs an operator[] that can be called on a const Color.
    const Color& cc = c;
    QCOMPARE(cc[1], 7.0f);
}

void tst_Color::scale()
{
    const Color c(1, 2, 3);
    const Color d = c * 2.0f;
    QCOMPARE(d[0], 2.0f);
    QCOMPARE(d[1], 4.0f);
    QCOMPARE(d[2], 6.0f);
    QCOMPARE(c[0], 1.0f); // the operand is unchanged
    QCOMPARE(c[2], 3.0f);
    // single precision: 0.1f * 3 rounds as float arithmetic does
    QCOMPARE((Color(0.1f, 0, 0) * 3.0f)[0], 0.1f * 3.0f);
}

void tst_Color::clamp_data()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::addColumn<float>("in");
    QTest::addColumn<float>("out");
    QTest::newRow("negative") << -0.5f << 0.0f;
    QTest::newRow("inside") << 0.25f << 0.25f;
    QTest::newRow("above") << 7.0f << 1.0f;
    QTest::newRow("exactly 0") << 0.0f << 0.0f;
    QTest::newRow("exactly 1") << 1.0f << 1.0f;
    // The comparison is relative and has no tolerance against 0, so a clamp that flushed tiny
    // values to 0 would fail here.
    QTest::newRow("smallest positive") << std::numeric_limits<float>::denorm_min()
                                       << std::numeric_limits<float>::denorm_min();
    QTest::newRow("+infinity") << inf << 1.0f;
    QTest::newRow("-infinity") << -inf << 0.0f;
    QTest::newRow("NaN") << nan << 0.0f;
    QTest::newRow("-0") << -0.0f << 0.0f;
}

void tst_Color::clamp()
{
    QFETCH(float, in);
    QFETCH(float, out);
    // The value goes through each component in turn while the others hold 0.5, which shows whether
    // a clamp spills into its neighbour.
    for (int component = 0; component < 3; ++component) {
        Color c(0.5f, 0.5f, 0.5f);
        c[component] = in;
        const Color clamped = c.clamp();
        QCOMPARE(clamped[component], out);
        // QCOMPARE takes -0 and +0 as equal, so the sign needs its own check.
        QVERIFY(!std::signbit(clamped[component])); // -0 comes back as +0
        QCOMPARE(clamped[(component + 1) % 3], 0.5f);
        if (std::isnan(in))
            QVERIFY(std::isnan(c[component])); // the source is unchanged
        else
            QCOMPARE(c[component], in);
    }
}

void tst_Color::vectorRoundTrip()
{
    const Color c(0.1f, -2.5e-7f, 3.0e8f);
    Color d(0, 0, 0);
    // Starting values unlike those of c make an assignment that did nothing visible.
    Color e(9, 9, 9);
    e = d = c.toVect(); // operator= returns the object, so it chains
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(d[i], c[i]);
        QCOMPARE(e[i], c[i]);
    }
    const QVector3D v = c.toVect();
    QCOMPARE(float(v.x()), 0.1f);
    QCOMPARE(float(v.z()), 3.0e8f);
}

void tst_Color::layoutIsThreeFloats()
{
    // Pixel arrays cross between plug-ins and the library as runs of floats.
    static_assert(sizeof(Color) == 3 * sizeof(float), "Color must be three floats");
    static_assert(std::is_trivially_default_constructible<Color>::value,
                  "allocating a pixel array must not run a pass over it");
    Color pixels[2] = { Color(1, 2, 3), Color(4, 5, 6) };
    // Float 4 is component 1 of the second pixel, as 4 = 1 * 3 + 1.
    QCOMPARE(reinterpret_cast<const float*>(pixels)[4], 5.0f);
}

QTEST_GUILESS_MAIN(tst_Color)
#include "tst_Color.moc"
