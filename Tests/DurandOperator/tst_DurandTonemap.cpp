// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap with the Durand operator, its panel set from the command line
// (sliders and spin boxes): the EXR it writes holds the operator's own
// result for the same settings.

#include "DurandFixture.h"
#include "TonemapRun.h"

#include <Bt709.h>
#include <ExrFixture.h>
#include <ImageLoaderManager.h>
#include <ProgramRun.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace GMTest;

class tst_DurandTonemap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Set by initTestCase and read by the tests after it. The file lies in dir, which removes its
    // contents when the test object goes.
    QString scenePath;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // This process opens the EXR file too, to work out the expected result, so it needs the
        // loaders as well.
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        // Five orders of magnitude in colours, a textured bright patch,
        // black and a negative pixel.
        ExrFile file(40, 30);
        file.rgbaChannels = Imf::WRITE_RGB;
        // Columns 26 to 39 hold 50 or 60 in a checkerboard. The rest climbs from 0.001 towards 0.1
        // with the same 1.2 texture, and the factors on red and blue repeat every 3 and 5 pixels.
        for (int i = 0; i < 40 * 30; ++i) {
            const float v = (i % 40 > 25 ? 50.0f : 0.001f * std::pow(10.0f, 2.0f * float(i) / (40 * 30)))
                * (1.0f + 0.2f * float((i + i / 40) % 2));
            file.pixels[i] = Imf::Rgba(v * (1.0f + 0.3f * float(i % 3)), v, v * (0.5f + 0.2f * float(i % 5)), 1.0f);
        }
        // These two pixels replace values the loop wrote, so they must come after it.
        file.pixels[7] = Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        file.pixels[8] = Imf::Rgba(-0.5f, -0.5f, -0.5f, 1.0f);
        scenePath = dir.filePath("scene.exr");
        file.write(scenePath);
    }

    void outputIsTheOperatorsResult_data()
    {
        // The arguments and the expected settings state the same thing twice and must be changed
        // together: exposureSlider=-15 is an exposure of -15 tenths.
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<DurandSettings>("expected");
        QTest::newRow("defaults") << QStringList{} << DurandSettings{};
        QTest::newRow("contrast") << QStringList{ "--set", "contrastSlider=20" } << DurandSettings{ 20, 2.0, 0.4, 0 };
        QTest::newRow("both sigmas") << QStringList{ "--set", "spatialSigmaSpinBox=7.5", "--set",
                                                     "rangeSigmaSpinBox=1.2" }
                                     << DurandSettings{ 5, 7.5, 1.2, 0 };
        // Both sigmas are at the lowest value their spin boxes take.
        QTest::newRow("all four") << QStringList{ "--set", "contrastSlider=3",       "--set", "spatialSigmaSpinBox=0.5",
                                                  "--set", "rangeSigmaSpinBox=0.05", "--set", "exposureSlider=-15" }
                                  << DurandSettings{ 3, 0.5, 0.05, -15 };
    }
    void outputIsTheOperatorsResult()
    {
        QFETCH(QStringList, settings);
        QFETCH(DurandSettings, expected);

        const GMTest::TonemapOutput run =
            GMTest::tonemapToExr(QStringLiteral(GM_TONEMAP_EXE), QStringList{ "--operator", durandName() } + settings,
                                 scenePath, dir.filePath("out.exr"));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        const std::vector<float>& got = run.rgb;
        const QSize size = run.size;
        QCOMPARE(size, QSize(40, 30));

        // The operator in this process, set the same way, its result as the
        // hosts convert it to RGB.
        const HdrImage image(scenePath);
        DurandPanel panel;
        panel.op->setImage(&image);
        // This must follow setImage, which puts the controls back to their defaults.
        panel.set(expected);
        // Checks the operator in this process against the reference first, so a failure further
        // down points to the program or its conversion and output.
        QCOMPARE(firstDurandMismatch(panel.output(), durandReference(luminancesOf(image), 40, expected)), -1);
        const std::unique_ptr<HdrImage> rgb(panel.op->getToneMappedImage()->toRgb(Bt709::fromXyz));
        const float* want = reinterpret_cast<const float*>((*rgb)[0]);
        QCOMPARE(got.size(), 3 * 40 * 30);
        // The index counts floats, three to a pixel, and is negative when nothing differs: 125
        // would be pixel 41, third component.
        const long i = GMTest::firstDifference(got, *rgb, 1e-6f);
        // The message may be built even when the check passes, so the test on i keeps got and want
        // from being read at a negative index.
        QVERIFY2(i < 0,
                 qPrintable(i < 0 ? QString() : QString("value %1: %2, expected %3").arg(i).arg(got[i]).arg(want[i])));
    }

    void listedWithItsControls()
    {
        const ProgramRun r = runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--list-operators" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(durandName()), qPrintable(r.out));
        // These are the names that --set takes in the rows above.
        for (const char* control : { "contrastSlider", "spatialSigmaSpinBox", "rangeSigmaSpinBox", "exposureSlider" })
            QVERIFY2(r.out.contains(control), qPrintable(r.out));
    }
};

QTEST_MAIN(tst_DurandTonemap)
#include "tst_DurandTonemap.moc"
