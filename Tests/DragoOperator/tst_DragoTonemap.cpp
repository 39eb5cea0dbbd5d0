// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap with the Drago operator, its panel set from the command line:
// the EXR it writes holds the operator's own result for the same settings.

#include "DragoFixture.h"
#include "TonemapRun.h"

#include <Bt709.h>
#include <ExrFixture.h>
#include <ImageLoaderManager.h>
#include <ProgramRun.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace GMTest;

// Writes one small scene to a temporary directory, lets the program tone map it once per settings
// row, then repeats the work in this process and compares the pixels. Qt Test runs initTestCase()
// first, which fills scenePath and registers the image loaders before HdrImage opens the file.
// Each row carries its settings twice, as arguments for the program and as slider values for the
// panel here, and the two must agree.
class tst_DragoTonemap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString scenePath;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        // Five orders of magnitude in colours, black and a negative pixel.
        ExrFile file(40, 30);
        file.rgbaChannels = Imf::WRITE_RGB;
        for (int i = 0; i < 40 * 30; ++i) {
            // Runs from 0.001 at i = 0 to just under 100; i = 240, a fifth of the way, gives 0.001
            // * 10^1 = 0.01.
            const float v = 0.001f * std::pow(10.0f, 5.0f * float(i) / (40 * 30));
            file.pixels[i] = Imf::Rgba(v * (1.0f + 0.3f * float(i % 3)), v, v * (0.5f + 0.2f * float(i % 5)), 1.0f);
        }
        file.pixels[7] = Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        file.pixels[8] = Imf::Rgba(-0.5f, -0.5f, -0.5f, 1.0f);
        scenePath = dir.filePath("scene.exr");
        file.write(scenePath);
    }

    void outputIsTheOperatorsResult_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<int>("bias");
        QTest::addColumn<int>("exposure");
        // Passes no arguments, so the program's own defaults must equal the 85 and 0 set on the
        // panel here.
        QTest::newRow("defaults") << QStringList{} << 85 << 0;
        QTest::newRow("bias") << QStringList{ "--set", "biasSlider=70" } << 70 << 0;
        QTest::newRow("bias and exposure")
            << QStringList{ "--set", "biasSlider=95", "--set", "exposureSlider=-15" } << 95 << -15;
        QTest::newRow("exposure at its maximum") << QStringList{ "--set", "exposureSlider=50" } << 85 << 50;
    }
    void outputIsTheOperatorsResult()
    {
        QFETCH(QStringList, settings);
        QFETCH(int, bias);
        QFETCH(int, exposure);

        const GMTest::TonemapOutput run =
            GMTest::tonemapToExr(QStringLiteral(GM_TONEMAP_EXE), QStringList{ "--operator", dragoName() } + settings,
                                 scenePath, dir.filePath("out.exr"));
        QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
        const std::vector<float>& got = run.rgb;
        const QSize size = run.size;
        QCOMPARE(size, QSize(40, 30));

        // The operator in this process, set the same way, its result as the
        // hosts convert it to RGB.
        const HdrImage image(scenePath);
        // Declared after image, so it is destroyed first and the operator never outlives the image
        // it was given.
        DragoPanel panel;
        panel.op->setImage(&image);
        panel.bias()->setValue(bias);
        panel.exposure()->setValue(exposure);
        const std::unique_ptr<HdrImage> rgb(panel.op->getToneMappedImage()->toRgb(Bt709::fromXyz));
        const float* want = reinterpret_cast<const float*>((*rgb)[0]);
        QCOMPARE(got.size(), 3 * 40 * 30);
        const long i = GMTest::firstDifference(got, *rgb, 1e-6f);
        // i counts floats, not pixels: 100 is the second channel of pixel 33. The conditional
        // keeps got[-1] from being read should the message be built although the check holds.
        QVERIFY2(i < 0,
                 qPrintable(i < 0 ? QString() : QString("value %1: %2, expected %3").arg(i).arg(got[i]).arg(want[i])));

        // And the operator is not Reinhard's: the brightest pixel maps to 1.
        const QVector<float> Yin = luminancesOf(image);
        // The last pixel, i = 1199: v is largest there, and 1199 % 3 = 2 and 1199 % 5 = 4 give red
        // and blue their largest factors, 1.6 and 1.3.
        const int brightest = int(std::max_element(Yin.begin(), Yin.end()) - Yin.begin());
        const float top = luminancesOf(*panel.op->getToneMappedImage())[brightest];
        // Checked in every row, so the top has to stay at 1 whatever the bias and exposure.
        QVERIFY2(std::fabs(top - 1.0f) < 1e-5f, qPrintable(QString::number(top, 'g', 9)));
    }

    void listedWithItsControls()
    {
        const ProgramRun r = runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--list-operators" });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(dragoName()), qPrintable(r.out));
        QVERIFY2(r.out.contains("biasSlider") && r.out.contains("exposureSlider"), qPrintable(r.out));
    }
};

// The panel's sliders are widgets and need the application object this macro creates.
QTEST_MAIN(tst_DragoTonemap)
#include "tst_DragoTonemap.moc"
