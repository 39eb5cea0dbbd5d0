// SPDX-License-Identifier: BSD-3-Clause
// The AgX operator through gm-tonemap, as a user runs it: the EXR written
// is the operator's own result, the PNG its display rendering.

#include "AgxFixture.h"

#include <ExrFixture.h>
#include <ProgramRun.h>

#include <ImageLoaderManager.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Runs the gm-tonemap program on a small generated EXR scene and compares the files it writes with
// values worked out in this process. initTestCase has to succeed first: it sets up the loader
// registry, writes the scene and loads it, and both tests use that path and that image. The EXR
// test compares with the operator driven through its panel, the PNG test with a reference function
// applied to the scene's linear values.
class tst_AgxTonemap : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString scenePath;
    std::unique_ptr<HdrImage> scene; // as the loader gives it to the operator
    const int width = 6, height = 4;

    GMTest::ProgramRun gmTonemap(const QStringList& args) const
    {
        return GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), args);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        GMTest::registerAgx();
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        // Greys over eight orders of magnitude, saturated and out-of-gamut
        // colours, black.
        GMTest::ExrFile file(width, height);
        file.rgbaChannels = Imf::WRITE_RGB;
        for (int i = 0; i < width * height; ++i) {
            // The exponent climbs by a third per pixel, from -4 at i = 0 to 11/3 at i = 23, so
            // three pixels make a decade and i = 12 gives exactly 1.
            const float grey = float(std::pow(10.0, i / 3.0 - 4.0));
            // i = 4 gives (0.2, 1, 0.5); i = 2 gives (0.2, 0.3, -0.05), whose negative blue lies
            // outside the gamut.
            const float tint[3] = { i % 3 == 0 ? 1.0f : 0.2f, i % 3 == 1 ? 1.0f : 0.3f, i % 4 == 2 ? -0.05f : 0.5f };
            file.pixels[std::size_t(i)] = Imf::Rgba(grey * tint[0], grey * tint[1], grey * tint[2], 1.0f);
        }
        // The powers of ten never reach zero, so black has to be put in by hand.
        file.pixels[5] = Imf::Rgba(0.0f, 0.0f, 0.0f, 1.0f);
        scenePath = dir.filePath(QStringLiteral("scene.exr"));
        file.write(scenePath);
        // The constructor reads the file, so the loaders must be registered and the scene written
        // before this.
        scene.reset(new HdrImage(scenePath));
    }

    void exrIsTheOperatorsResult()
    {
        const QString output = dir.filePath(QStringLiteral("punchy.exr"));
        const GMTest::ProgramRun r = gmTonemap({ "--operator", "AgX", "--set", "lookComboBox=Punchy", "--set",
                                                 "autoExposureButton=click", "-f", "exr", "-o", output, scenePath });
        // Checked before the output is read, so that a failed run shows the program's own error
        // text.
        QVERIFY2(r.code == 0, qPrintable(r.err));

        GMTest::AgxPanel panel;
        // The image is handed over in a unique_ptr; passing a copy keeps the shared scene for the
        // other tests.
        panel.setImage(std::unique_ptr<HdrImage>(new HdrImage(*scene)));
        panel.lookBox()->setCurrentIndex(GMTest::Punchy);
        const int automatic = GMTest::referenceAutoTenths(*scene);
        // The panel must stand at the expected exposure and look before its image can serve as the
        // yardstick.
        const QString wrong = panel.mismatch(automatic, GMTest::Punchy);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        const std::vector<float> expected = GMTest::linearRgbOf(*panel.op->getToneMappedImage());

        QSize size;
        const std::vector<float> got = GMTest::readFloatRgb(output, &size);
        // The loop below is bounded by got alone, so a larger file would run past the end of
        // expected.
        QCOMPARE(size, QSize(width, height));
        for (std::size_t i = 0; i < got.size(); ++i)
            QVERIFY2(GMTest::closeTo(got[i], expected[i]),
                     qPrintable(QStringLiteral("value %1: %2, expected %3").arg(i).arg(got[i]).arg(expected[i])));
    }

    // The hosts encode with the sRGB curve what the operator decoded with
    // it: the PNG holds the rendered display values.
    void pngIsTheDisplayRendering_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<int>("index");
        QTest::newRow("None") << "None" << int(GMTest::None);
        QTest::newRow("Punchy") << "Punchy" << int(GMTest::Punchy);
        QTest::newRow("Golden") << "Golden" << int(GMTest::Golden);
    }

    void pngIsTheDisplayRendering()
    {
        QFETCH(QString, look);
        QFETCH(int, index);
        const QString output = dir.filePath(look + ".png");
        const GMTest::ProgramRun r = gmTonemap({ "--operator", "AgX", "--set", "lookComboBox=" + look, "--set",
                                                 "exposureSlider=-15", "-o", output, scenePath });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QImage png(output);
        QCOMPARE(png.size(), QSize(width, height));
        const std::vector<float> rgb = GMTest::linearRgbOf(*scene);
        for (int i = 0; i < width * height; ++i) {
            double d[3];
            // The exposure and the look must match what the command line above gave the program.
            GMTest::referenceDisplay(&rgb[std::size_t(3 * i)], -15, index, d);
            const QRgb p = png.pixel(i % width, i / width);
            const int got[3] = { qRed(p), qGreen(p), qBlue(p) };
            for (int c = 0; c < 3; ++c) {
                const int expected = int(std::lround(d[c] * 255));
                // One step either way is allowed for rounding: 0.5 * 255 = 127.5 rounds to 128,
                // and 127 to 129 pass.
                QVERIFY2(std::abs(got[c] - expected) <= 1,
                         qPrintable(QStringLiteral("pixel %1 channel %2: %3, expected %4")
                                        .arg(i)
                                        .arg(c)
                                        .arg(got[c])
                                        .arg(expected)));
            }
        }
    }
};

QTEST_MAIN(tst_AgxTonemap)
#include "tst_AgxTonemap.moc"
