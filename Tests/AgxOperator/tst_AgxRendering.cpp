// SPDX-License-Identifier: BSD-3-Clause
// The rendering's passes on every instruction set: the formulas evaluated
// in double, and the scalar path's bits.

#include "AgxFixture.h"

#include <AgxRendering.h>
#include <IsaRows.h>

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>
#include <limits>

namespace {

// Channels over 2^-30 .. 2^14, some negative, a few NaN or infinite, and
// greys; 4099 pixels leave a tail beyond the four-pixel steps and the
// chunks.
std::vector<float> linearPixels()
{
    // The fixed seed gives every instruction set the same pixels, so their results can be
    // compared.
    QRandomGenerator random(7);
    std::vector<float> rgb;
    const float special[] = {
        0.0f,   -0.0f, -3.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        1e-12f, 5e4f
    };
    // 4099 = 4 * 1024 + 3, so three pixels are left over after the last step of four.
    for (int j = 0; j < 4099; ++j) {
        // The exponent runs from -30 up to 14. Every fifth pixel uses this one value in all three
        // channels; the others draw a new one for each channel.
        const float grey = float(std::exp2(random.bounded(44.0) - 30.0));
        for (int c = 0; c < 3; ++c) {
            // Drawn for each channel, so a grey pixel can still have a single channel changed.
            // About one channel in ten turns negative, and the table is indexed with 6 at most,
            // its last entry.
            const int pick = int(random.bounded(40));
            float v = j % 5 == 0 ? grey : float(std::exp2(random.bounded(44.0) - 30.0));
            if (pick < 4)
                v = -v;
            else if (pick < 7)
                v = special[pick];
            rgb.push_back(v);
        }
    }
    return rgb;
}

}

// Calls AgxRendering directly, without operator, image or panel, so that each instruction set can
// be chosen by hand. The input is linear RGB plus a second buffer in Yxy layout, from which a
// marked pixel takes its chromaticity. Both tests run once for each instruction set listed by the
// kernels and skip those that are not available.
class tst_AgxRendering : public QObject
{
    Q_OBJECT

private slots:
    void paths_data()
    {
        QTest::addColumn<Isa>("isa");
        for (Isa isa : AgxRendering::Kernels::isas)
            QTest::newRow(GMTest::isaName(isa)) << isa;
    }

    void paths()
    {
        QFETCH(Isa, isa);
        GM_SKIP_UNLESS_AVAILABLE(AgxRendering::Kernels, isa);
        std::vector<float> rgb = linearPixels();
        const qint64 n = qint64(rgb.size() / 3);
        // A NaN red marks a pixel whose input Y was not finite.
        rgb[3 * 17] = std::numeric_limits<float>::quiet_NaN();
        // Each pixel gets its own chromaticity, so one taken from a neighbour would show: pixel 17
        // has x = 0.30017 and y = 0.39983. The Y values stay 0.
        std::vector<float> host(rgb.size());
        for (qint64 j = 0; j < n; ++j) {
            host[std::size_t(3 * j + 1)] = 0.3f + j * 1e-5f;
            host[std::size_t(3 * j + 2)] = 0.4f - j * 1e-5f;
        }
        for (int look : { GMTest::None, GMTest::Punchy, GMTest::Golden }) {
            for (int tenths : { -100, -33, 0, 47, 100 }) {
                // The same number picks the look here and in the reference, so the fixture's Look
                // values have to agree with those of AgxRendering::Look.
                const AgxRendering rendering(tenths, AgxRendering::Look(look));
                std::vector<float> out(rgb.size()), scalar(rgb.size());
                rendering.render(rgb.data(), host.data(), out.data(), n, isa);
                rendering.render(rgb.data(), host.data(), scalar.data(), n, Isa::Scalar);
                // With equal bits, the comparison with the reference below holds for the scalar
                // path too. In the scalar row this check compares the path with itself, and the
                // reference alone decides.
                QVERIFY2(std::memcmp(out.data(), scalar.data(), sizeof(float) * out.size()) == 0,
                         "not the scalar path's bits");
                for (qint64 j = 0; j < n; ++j) {
                    const float* o = &out[std::size_t(3 * j)];
                    // The reference knows nothing of the NaN mark, so this pixel is checked by
                    // itself: Y is NaN, and x and y are exactly the host's.
                    if (j == 17) {
                        QVERIFY(std::isnan(o[0]));
                        QCOMPARE(o[1], host[3 * 17 + 1]);
                        QCOMPARE(o[2], host[3 * 17 + 2]);
                        continue;
                    }
                    double e[3];
                    GMTest::referenceYxy(&rgb[std::size_t(3 * j)], tenths, look, e);
                    QVERIFY2(
                        GMTest::closeTo(o[0], e[0]) && GMTest::closeTo(o[1], e[1]) && GMTest::closeTo(o[2], e[2]),
                        qPrintable(QStringLiteral("look %1 EV %2 pixel %3 (%4 %5 %6): %7 %8 %9, expected %10 %11 %12")
                                       .arg(look)
                                       .arg(tenths)
                                       .arg(j)
                                       .arg(double(rgb[3 * j]))
                                       .arg(double(rgb[3 * j + 1]))
                                       .arg(double(rgb[3 * j + 2]))
                                       .arg(double(o[0]))
                                       .arg(double(o[1]))
                                       .arg(double(o[2]))
                                       .arg(e[0])
                                       .arg(e[1])
                                       .arg(e[2])));
                }
            }
        }
    }

    // Greys and near-greys where the sigmoid crosses 0 (about 2.2e-4 at EV
    // 0): its terms cancel there, and a small error in the logarithm would
    // become a large one in the channels' ratios, the chromaticity.
    void nearBlackKeepsItsChromaticity_data() { paths_data(); }
    void nearBlackKeepsItsChromaticity()
    {
        QFETCH(Isa, isa);
        GM_SKIP_UNLESS_AVAILABLE(AgxRendering::Kernels, isa);
        std::vector<float> rgb;
        for (int j = 0; j < 4000; ++j) {
            // Rises by a constant ratio from 2e-4 to just under 2.5e-4, so the zero crossing near
            // 2.2e-4 falls at about j = 1709, with many closely spaced values on both sides.
            const float v = float(2e-4 * std::pow(1.25, j / 4000.0));
            rgb.push_back(v);
            // In each run of six pixels, j = 1 and 5 are exact greys, 2 and 4 have green raised by
            // a thousandth, 3 has blue lowered by a thousandth, and 0 has both.
            rgb.push_back(j % 2 ? v : v * 1.001f);
            rgb.push_back(j % 3 ? v : v * 0.999f);
        }
        const qint64 n = qint64(rgb.size() / 3);
        // No red is NaN here, so the host's 0.3 must not turn up as a copied chromaticity; the
        // reference does not use it at all.
        const std::vector<float> host(rgb.size(), 0.3f);
        // Golden raises the channels to the power 0.8, a curve that gets steeper towards 0 and so
        // enlarges small errors there.
        for (int look : { GMTest::None, GMTest::Golden }) {
            const AgxRendering rendering(0, AgxRendering::Look(look));
            std::vector<float> out(rgb.size());
            rendering.render(rgb.data(), host.data(), out.data(), n, isa);
            for (qint64 j = 0; j < n; ++j) {
                const float* o = &out[std::size_t(3 * j)];
                double e[3];
                // Where all three display values are clamped to 0, the reference gives 0, 0, 0
                // instead of dividing by a zero sum, and the rendering has to do the same.
                GMTest::referenceYxy(&rgb[std::size_t(3 * j)], 0, look, e);
                QVERIFY2(GMTest::closeTo(o[0], e[0]) && GMTest::closeTo(o[1], e[1]) && GMTest::closeTo(o[2], e[2]),
                         qPrintable(QStringLiteral("look %1 pixel %2: %3 %4 %5, expected %6 %7 %8")
                                        .arg(look)
                                        .arg(j)
                                        .arg(double(o[0]))
                                        .arg(double(o[1]))
                                        .arg(double(o[2]))
                                        .arg(e[0])
                                        .arg(e[1])
                                        .arg(e[2])));
            }
        }
    }
};

QTEST_MAIN(tst_AgxRendering)
#include "tst_AgxRendering.moc"
