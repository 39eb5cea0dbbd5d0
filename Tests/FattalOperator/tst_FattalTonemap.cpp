// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap with the gradient domain operator, its panel set from the
// command line: the EXR it writes holds the operator's own result for the
// same settings, and the program lists the operator with its boxes.

#include "FattalFixture.h"
#include "TonemapRun.h"

#include <ExrFixture.h>
#include <ImageLoaderManager.h>
#include <ProgramRun.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace GMTest;

// Runs gm-tonemap on one generated EXR and compares the file it writes with the result of the
// operator called directly in this process. initTestCase writes the scene once and the later tests
// share it. Each data row states the same settings twice, as --set arguments for the program and
// as Parameters for the fixture, so the two columns must be changed together.
class tst_FattalTonemap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString scenePath;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Needed by the HdrImage built from scenePath further down, which is loaded in this
        // process and not by the program.
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        // A lit square on a dim ramp, coloured, with a black pixel.
        ExrFile file(48, 36);
        file.rgbaChannels = Imf::WRITE_RGB;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x) {
                // Inside the square at x = 30 the value is 300 * 2.5 = 750; at the left edge it is
                // 0.01.
                const float v = (x > 20 && x < 36 && y > 8 && y < 24 ? 300.0f : 0.01f) * (1.0f + 0.05f * x);
                file.pixels[y * 48 + x] = Imf::Rgba(v * (1.0f + 0.3f * float(x % 3)), v, v * 0.6f, 1.0f);
            }
        file.pixels[5] = Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        scenePath = dir.filePath("scene.exr");
        file.write(scenePath);
    }

    void outputIsTheOperatorsResult_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<Parameters>("parameters");
        QTest::newRow("defaults") << QStringList{} << Parameters();
        // with() takes alpha, beta, percentile and saturation. The values not named by --set must
        // repeat the panel's defaults, here 1.0 and 99.5.
        QTest::newRow("beta and saturation")
            << QStringList{ "--set", "betaSpinBox=0.78", "--set", "saturationSpinBox=0.5" }
            << with(1.0, 0.78, 99.5, 0.5);
        QTest::newRow("alpha and percentile")
            << QStringList{ "--set", "alphaSpinBox=2.5", "--set", "percentileSpinBox=95" }
            << with(2.5, 0.85, 95.0, 0.8);
    }
    void outputIsTheOperatorsResult()
    {
        QFETCH(QStringList, settings);
        QFETCH(Parameters, parameters);
        const GMTest::TonemapOutput run =
            GMTest::tonemapToExr(QStringLiteral(GM_TONEMAP_EXE), QStringList{ "--operator", fattalName() } + settings,
                                 scenePath, dir.filePath("out.exr"));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        const std::vector<float>& got = run.rgb;
        const QSize size = run.size;
        QCOMPARE(size, QSize(48, 36));

        const HdrImage image(scenePath);
        Fattal o(false);
        o.op->setImage(&image);
        o.set(parameters);
        // The EXR holds linear RGB, so the operator's image is converted before the comparison;
        // the unique_ptr owns the converted copy.
        const std::unique_ptr<HdrImage> rgb(o.op->getToneMappedImage()->toRgb(Bt709::fromXyz));
        const float* want = reinterpret_cast<const float*>((*rgb)[0]);
        QCOMPARE(got.size(), size_t(3 * 48 * 36));
        // A negative index means that no value differs by more than the tolerance.
        const long i = GMTest::firstDifference(got, *rgb, 1e-6f);
        QVERIFY2(i < 0,
                 qPrintable(i < 0 ? QString() : QString("value %1: %2, expected %3").arg(i).arg(got[i]).arg(want[i])));
    }

    void listedWithItsBoxes()
    {
        const ProgramRun r = runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--list-operators" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(fattalName()), qPrintable(r.out));
        for (const char* box : { "alphaSpinBox", "betaSpinBox", "percentileSpinBox", "saturationSpinBox" })
            QVERIFY2(r.out.contains(box), qPrintable(r.out));
    }
};

QTEST_MAIN(tst_FattalTonemap)
#include "tst_FattalTonemap.moc"
