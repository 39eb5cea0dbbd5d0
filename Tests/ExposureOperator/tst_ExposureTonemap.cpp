// SPDX-License-Identifier: BSD-3-Clause
// The exposure operator through gm-tonemap, run as a user runs it: its panel
// set by object name, its EXR output against the operator's own result for
// the same file and the same panel changes made here.
#include "ExposureFixture.h"

#include <Bt709.h>
#include <ExrFixture.h>
#include <ImageLoaderManager.h>
#include <ProgramRun.h>

#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

using namespace GMTest;

namespace {

// One change on the panel, as "--set NAME=VALUE" makes it.
struct Setting
{
    // The control's object name, such as exposureSlider; the test joins it to the value with '='
    // for the command line.
    QString name;
    // Kept as text because a slider takes a number and the button takes the word click.
    QString value;
};

}

Q_DECLARE_METATYPE(QVector<Setting>)

class tst_ExposureTonemap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Written once by initTestCase and then only read, by the program and by the panel here; it
    // goes away with dir.
    QString input;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The expected result is made in this process from the same EXR file, so the loaders are
        // needed here as well as in the program.
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        registerOperators();
        QVERIFY(newExposure());

        // A dim scene with a bright window, black, a saturated colour and
        // a negative pixel, which the EXR loader makes black.
        const int w = 16, h = 9;
        ExrFile file(w, h);
        file.rgbaChannels = Imf::WRITE_RGB;
        // The base runs from 0.002 to 0.074 and repeats every 37 pixels, so the rows of 16 differ.
        // The window is columns 12 to 15 of rows 0 to 3, 40 times brighter: pixel 12 has base
        // 0.026 and becomes (1.248, 1.04, 0.728).
        for (int i = 0; i < w * h; ++i) {
            const float base = 0.002f * float(1 + i % 37);
            const bool window = i % w > 11 && i / w < 4;
            const float s = window ? 40.0f : 1.0f;
            file.pixels[i] = Imf::Rgba(base * s * 1.2f, base * s, base * s * 0.7f, 1.0f);
        }
        // The special pixels are set after the loop, which would otherwise overwrite them.
        file.pixels[0] = Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        file.pixels[1] = Imf::Rgba(0.9f, 0.05f, 0.02f, 1.0f);
        file.pixels[2] = Imf::Rgba(-1.0f, -1.0f, -1.0f, 1.0f);
        input = dir.filePath("scene.exr");
        file.write(input);
    }

    void matchesTheOperatorsOwnResult_data()
    {
        QTest::addColumn<QVector<Setting>>("settings");
        // With no settings the program gets no --set at all, so its output shows what loading the
        // image alone gives.
        QTest::newRow("the automatic exposure") << QVector<Setting>{};
        // Slider values are tenths of an EV: 13 is a factor of 2^1.3, about 2.46, and the ends of
        // the range are factors of 1/1024 and 1024.
        QTest::newRow("+1.3 EV") << QVector<Setting>{ { "exposureSlider", "13" } };
        QTest::newRow("the bottom") << QVector<Setting>{ { "exposureSlider", "-100" } };
        QTest::newRow("the top") << QVector<Setting>{ { "exposureSlider", "100" } };
        // The order matters: the button comes last, so the -20 before it must leave no trace in
        // the output.
        QTest::newRow("slider, then the automatic button")
            << QVector<Setting>{ { "exposureSlider", "-20" }, { "autoExposureButton", "click" } };
    }
    void matchesTheOperatorsOwnResult()
    {
        QFETCH(QVector<Setting>, settings);
        // Each row writes a file of its own, so none can be compared with what an earlier row left
        // behind.
        const QString output = dir.filePath(QStringLiteral("out-%1.exr").arg(QTest::currentDataTag()));
        QStringList args{ "--operator", "Exposure" };
        for (const Setting& s : settings)
            args << "--set" << s.name + '=' + s.value;
        args << "-f"
             << "exr"
             << "-o" << output << input;
        const ProgramRun run = runProgram(QStringLiteral(GM_TONEMAP_EXE), args);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QSize size;
        const std::vector<float> got = GMTest::readFloatRgb(output, &size);

        // The same changes on the operator's panel here.
        ExposurePanel p;
        p.setImage(std::unique_ptr<HdrImage>(new HdrImage(input)));
        // Follows the value the panel should stand at. For the slider and button row it goes from
        // the automatic value to -20 and back to the automatic one.
        int tenths = autoTenths(*p.image);
        for (const Setting& s : settings) {
            if (s.name == "autoExposureButton") {
                p.autoButton()->click();
                tenths = autoTenths(*p.image);
            } else {
                tenths = s.value.toInt();
                p.slider()->setValue(tenths);
            }
        }
        QVERIFY(tenths != 0); // the scene is dark: the automatic exposure does something
        // The panel here is checked on its own first; without this, a wrong result shared by the
        // program and the operator would pass as a match.
        QVERIFY2(p.mismatch(tenths).isEmpty(), p.mismatch(tenths).constData());
        const std::unique_ptr<HdrImage> rgb(p.op->getToneMappedImage()->toRgb(Bt709::fromXyz));

        // Has to come before the loop, whose bound is the length of the file's data and which
        // indexes the operator's image with it.
        QCOMPARE(size, rgb->size());
        // Reads the whole image as one run of floats, which relies on its rows lying one after
        // another with three floats to a pixel.
        const float* want = &(*rgb)[0][0][0];
        // Compared bit by bit, with no tolerance: even 0.0 against -0.0 counts as a difference,
        // while a NaN with the same bits matches.
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(std::memcmp(&got[i], &want[i], sizeof(float)) == 0,
                     qPrintable(QString("value %1: %2, the operator's %3").arg(i).arg(got[i]).arg(want[i])));
    }

    void listedWithItsControls()
    {
        const ProgramRun run = runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--list-operators" });
        QCOMPARE(run.code, 0);
        const QStringList lines = run.out.split('\n');
        // Matches a whole line, not a part of one. The controls are then looked for from this line
        // on, so those of operators listed earlier do not count.
        const qsizetype at = lines.indexOf("Exposure");
        QVERIFY2(at >= 0, qPrintable(run.out));
        // No input file is given, so the slider still reads 0 and not an automatic exposure.
        QVERIFY2(lines.mid(at).contains("  exposureSlider: slider, -100 to 100, now 0"), qPrintable(run.out));
        QVERIFY2(lines.mid(at).contains("  autoExposureButton: button, set as autoExposureButton=click"),
                 qPrintable(run.out));
    }

    void refusesASliderValueOutOfRange()
    {
        // 101 is the first value past the slider's maximum. It must end the run with an error that
        // names the range, not be clamped to 100.
        const ProgramRun run = runProgram(QStringLiteral(GM_TONEMAP_EXE),
                                          { "--operator", "Exposure", "--set", "exposureSlider=101", "-f", "exr", "-o",
                                            dir.filePath("refused.exr"), input });
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("exposureSlider accepts -100 to 100"), qPrintable(run.err));
        // No other test writes this name and the directory is new, so a file here could only come
        // from the refused run.
        QVERIFY(!QFile::exists(dir.filePath("refused.exr")));
    }
};

QTEST_MAIN(tst_ExposureTonemap)

#include "tst_ExposureTonemap.moc"
