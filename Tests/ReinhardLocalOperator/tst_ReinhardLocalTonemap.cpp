// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap with the local operator, its panel set from the command line:
// the EXR it writes holds the operator's own result for the same settings.

#include "ReinhardLocalFixture.h"
#include "TonemapRun.h"

#include <Bt709.h>
#include <ExrFixture.h>
#include <ImageLoaderManager.h>
#include <ProgramRun.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace GMTest;

// Lets LocalParameters travel in a test column, which is stored as a QVariant.
Q_DECLARE_METATYPE(GMTest::LocalParameters)

class tst_ReinhardLocalTonemap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Written once by initTestCase, then read for each row both by the program and by this
    // process. It lies in dir, which is removed with the test object.
    QString scenePath;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        // A dim textured wall with a bright window, black and a negative
        // pixel.
        ExrFile file(40, 30);
        // Only the colours are written, so the alpha of 1 given to each pixel doesn't reach the
        // file.
        file.rgbaChannels = Imf::WRITE_RGB;
        // The wall's v runs from 0.05 to 0.05 * (1 + 0.3 * 4) = 0.11, against 400 in the window.
        // Red and blue get factors of their own, so that swapped or dropped channels would show.
        for (int i = 0; i < 40 * 30; ++i) {
            const int x = i % 40, y = i / 40;
            const float v =
                x >= 25 && x < 33 && y >= 5 && y < 12 ? 400.0f : 0.05f * (1.0f + 0.3f * float((x * 7 + y * 3) % 5));
            file.pixels[i] = Imf::Rgba(v * (1.0f + 0.3f * float(i % 3)), v, v * (0.5f + 0.2f * float(i % 5)), 1.0f);
        }
        // Both pixels lie in the top row, outside the window, and are set after the loop, which
        // would overwrite them.
        file.pixels[7] = Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        file.pixels[8] = Imf::Rgba(-0.5f, -0.5f, -0.5f, 1.0f);
        scenePath = dir.filePath("scene.exr");
        file.write(scenePath);
    }

    void outputIsTheOperatorsResult_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<LocalParameters>("parameters");
        LocalParameters p;
        QTest::newRow("defaults") << QStringList{} << p;
        p.key = 36;
        p.scales = 5;
        QTest::newRow("key and scales") << QStringList{ "--set", "keyValueSlider=36", "--set", "scalesSpinBox=5" } << p;
        // Back to the defaults, or the key and scales of the row before would carry over into this
        // one.
        p = LocalParameters();
        p.phi = 12;
        p.epsilon = 0.2;
        p.burnOut = true;
        p.white = 3;
        QTest::newRow("phi, epsilon, burn-out")
            << QStringList{ "--set", "phiSpinBox=12",      "--set", "epsilonSpinBox=0.2",
                            "--set", "burnOutGroupBox=on", "--set", "whiteValueSpinBox=3" }
            << p;
    }
    // Compares in two steps: the program's file with this process's operator, then that operator
    // with the reference. The first alone would pass if both made the same mistake.
    void outputIsTheOperatorsResult()
    {
        QFETCH(QStringList, settings);
        QFETCH(LocalParameters, parameters);

        const GMTest::TonemapOutput run =
            GMTest::tonemapToExr(QStringLiteral(GM_TONEMAP_EXE), QStringList{ "--operator", localName() } + settings,
                                 scenePath, dir.filePath("out.exr"));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        const std::vector<float>& got = run.rgb;
        const QSize size = run.size;
        QCOMPARE(size, QSize(40, 30));

        // The operator in this process, set the same way, its result as the
        // hosts convert it to RGB.
        const HdrImage image(scenePath);
        LocalPanel panel;
        panel.op->setImage(&image);
        panel.set(parameters);
        // toRgb's image is owned by this pointer and must outlive want, which points into its
        // pixels.
        const std::unique_ptr<HdrImage> rgb(panel.op->getToneMappedImage()->toRgb(Bt709::fromXyz));
        const float* want = reinterpret_cast<const float*>((*rgb)[0]);
        QCOMPARE(got.size(), size_t(3 * 40 * 30));
        // The index counts single channel values, row after row: 121 is the green of pixel 40, the
        // first of the second row. A negative index means that no value differs by more than the
        // tolerance.
        const long i = GMTest::firstDifference(got, *rgb, 1e-6f);
        QVERIFY2(i < 0,
                 qPrintable(i < 0 ? QString() : QString("value %1: %2, expected %3").arg(i).arg(got[i]).arg(want[i])));

        // And that result is the local operator's.
        const QVector<float> Yin = luminancesOf(image);
        QCOMPARE(firstLocalMismatch(luminancesOf(*panel.op->getToneMappedImage()), localReference(Yin, 40, parameters)),
                 -1);
    }

    // These are the names that --set takes, so a renamed control fails here as well as in the rows
    // that set it.
    void listedWithItsControls()
    {
        const ProgramRun r = runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--list-operators" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(localName()), qPrintable(r.out));
        for (const char* control : { "keyValueSlider", "phiSpinBox", "epsilonSpinBox", "scalesSpinBox",
                                     "burnOutGroupBox", "whiteValueSpinBox" })
            QVERIFY2(r.out.contains(control), qPrintable(r.out));
    }
};

QTEST_MAIN(tst_ReinhardLocalTonemap)
#include "tst_ReinhardLocalTonemap.moc"
