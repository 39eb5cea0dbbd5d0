// SPDX-License-Identifier: BSD-3-Clause
// The operator through gm-tonemap: chosen by name, its panel set by --set,
// its result written to EXR exactly as the operator itself gives it.

#include "PhotoreceptorFixture.h"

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

#include <cmath>

using namespace GMTest;

namespace {

ProgramRun gmTonemap(const QStringList& args)
{
    return runProgram(QStringLiteral(GM_TONEMAP_EXE), args);
}

}

// The program gets its settings through --set and writes an EXR file; the same image and
// parameters then go through an operator in this process, and the two results are compared.
class tst_PhotoreceptorTonemap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the scene that initTestCase writes and the runs read. It lies in dir, which deletes
    // its files when the test object goes.
    QString input;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        registerOperators();
        // A 16 x 8 scene of colours over five orders of magnitude, black and
        // a negative channel among them.
        ExrFile file(16, 8);
        file.rgbaChannels = Imf::WRITE_RGB;
        for (int j = 0; j < 16 * 8; ++j) {
            // The exponent runs from -2 to 3 in halves: j % 11 = 0 gives 0.01 and 10 gives 1000.
            // The cycles of 11, 7, 5 and 3 share no factor, so no combination comes back within
            // the 128 pixels.
            const float level = std::pow(10.0f, float(j % 11) / 2.0f - 2.0f);
            file.pixels[j] = Imf::Rgba(level * (0.3f + 0.1f * float(j % 7)), level * (0.2f + 0.1f * float(j % 5)),
                                       level * (0.9f - 0.1f * float(j % 3)), 1.0f);
        }
        file.pixels[5] = Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        file.pixels[17] = Imf::Rgba(-0.2f, 0.5f, 0.4f, 1.0f);
        input = dir.filePath("scene.exr");
        file.write(input);
    }

    void resultAsTheOperatorGivesIt_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<Parameters>("parameters");
        Parameters p;
        QTest::newRow("defaults") << QStringList() << p;
        p.intensity = -15;
        p.chromatic = 40;
        p.light = 70;
        QTest::newRow("intensity, chromatic and light")
            << QStringList{ "--set", "intensitySlider=-15", "--set", "chromaticSlider=40", "--set", "lightSlider=70" }
            << p;
        Parameters manual;
        manual.automatic = false;
        manual.contrast = 65;
        // The slider is named before the check box that enables it, so the program must cope with
        // this order.
        QTest::newRow("contrast by hand")
            << QStringList{ "--set", "contrastSlider=65", "--set", "autoContrastCheckBox=off" } << manual;
    }
    void resultAsTheOperatorGivesIt()
    {
        QFETCH(QStringList, settings);
        QFETCH(Parameters, parameters);
        const QString output = dir.filePath("out.exr");
        // The rows share one output file; a leftover from the row before could pass for the result
        // of a run that wrote nothing.
        QFile::remove(output);
        const ProgramRun r =
            gmTonemap(QStringList{ "--operator", photoreceptorName() } + settings + QStringList{ "-o", output, input });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QSize size;
        const std::vector<float> got = GMTest::readFloatRgb(output, &size);

        // Declared before the operator, which is given a pointer to it, and so destroyed after it.
        const HdrImage image(input);
        Photoreceptor o;
        o.op->setImage(&image);
        o.set(parameters);
        const HdrImage& result = *o.op->getToneMappedImage();
        // The operator's own result is the formulas' ...
        const QString fault = compareResult(image, result, expectedResult(image, parameters));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // ... and the file holds it, as linear BT.709 RGB.
        QScopedPointer<HdrImage> rgb(result.toRgb(Bt709::fromXyz));
        // Checked first, for the loop below indexes want by the length of got and would read past
        // its end if the file were larger.
        QCOMPARE(size, image.size());
        const float* want = reinterpret_cast<const float*>((*rgb)[0]);
        for (size_t k = 0; k < got.size(); ++k)
            QVERIFY2(got[k] == want[k],
                     qPrintable(QString("value %1: %2, expected %3").arg(k).arg(got[k]).arg(want[k])));
    }

    void refusedSettings_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("error");
        // 50 is within the slider's range; it is refused because the check box was left on.
        QTest::newRow("contrast while automatic")
            << QStringList{ "--set", "contrastSlider=50" } << "contrastSlider is disabled on the panel";
        QTest::newRow("intensity beyond its range")
            << QStringList{ "--set", "intensitySlider=81" } << "intensitySlider accepts -80 to 80";
    }
    void refusedSettings()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, error);
        const QString output = dir.filePath("refused.exr");
        const ProgramRun r =
            gmTonemap(QStringList{ "--operator", photoreceptorName() } + settings + QStringList{ "-o", output, input });
        QVERIFY(r.code != 0);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        // A refused setting must leave no output behind. No accepted run writes to refused.exr, so
        // nothing is removed beforehand.
        QVERIFY(!QFile::exists(output));
    }

    void listed()
    {
        const ProgramRun r = gmTonemap({ "--list-operators" });
        QCOMPARE(r.code, 0);
        // The added line break lets the name match on the first line too. It also shifts the text
        // by one, so the index found is that of the name's first letter in r.out: 0 if the name
        // opens the list.
        const int at = ("\n" + r.out).indexOf("\nReinhard Photoreceptor\n");
        QVERIFY2(at >= 0, qPrintable(r.out));
        const QString own = r.out.mid(at);
        for (const char* line :
             { "  intensitySlider: slider, -80 to 80, now 0\n", "  contrastSlider: slider, 30 to 100, now 30\n",
               "  chromaticSlider: slider, 0 to 100, now 0\n", "  lightSlider: slider, 0 to 100, now 100\n" })
            QVERIFY2(own.contains(line), qPrintable(r.out));
        // Only the start of this line is checked, not how the state of a check box is worded; the
        // slider lines are matched up to their line break.
        QVERIFY2(own.contains("  autoContrastCheckBox: "), qPrintable(r.out));
    }
};

QTEST_MAIN(tst_PhotoreceptorTonemap)

#include "tst_PhotoreceptorTonemap.moc"
