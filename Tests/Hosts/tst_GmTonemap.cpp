// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap end to end: the program of the build tree, run as a user runs
// it, with the real loader and operator plug-ins and inputs made here.

#include "FileContents.h"
#include <ByteArguments.h>
#include <ExrFixture.h>
#include <ProgramRun.h>

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include <RawImage.h>

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

using Run = GMTest::ProgramRun;

// Takes the environment before the optional working directory, the reverse of GMTest::runProgram.
// The plug-in path tests use it, since they must set GLOWMANTLE_PLUGIN_PATH for the child process
// without changing it for the test itself.
Run run(const QString& program, const QStringList& args, const QProcessEnvironment& environment,
        const QString& workingDirectory = QString())
{
    return GMTest::runProgram(program, args, workingDirectory, environment);
}

// The usual way to start the program here: it passes no environment and no working directory, so a
// test that depends on either must call run instead.
Run gmTonemap(const QStringList& args)
{
    return GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), args);
}

// QProcess takes its arguments as QString and encodes them itself, so a lone byte such as E9
// cannot be passed that way. The shell builds the argument from an escape like \0351 and then
// starts the program with the real byte.
Run gmTonemapWithBytes(const QStringList& args)
{
    return GMTest::runProgram(QStringLiteral("/bin/sh"),
                              GMTest::shellArgumentsWithBytes(QStringLiteral(GM_TONEMAP_EXE), args));
}

// Pixels as linear RGB triples, row-major.
using Pixels = QVector<float>;

// Writes a half-float RGB EXR; returns the pixels as stored (rounded to half).
Pixels writeExr(const QString& path, int width, int height, const Pixels& rgb)
{
    GMTest::ExrFile file(width, height);
    file.rgbaChannels = Imf::WRITE_RGB;
    Pixels stored;
    for (int i = 0; i < width * height; ++i) {
        // Imf::Rgba holds halves, so the assignment rounds, and p refers to the rounded pixel:
        // 0.18 is stored as about 0.180054. Expected values must start from these numbers, because
        // they are what the program reads.
        const Imf::Rgba& p = file.pixels[i] = Imf::Rgba(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 1.0f);
        stored << float(p.r) << float(p.g) << float(p.b);
    }
    file.write(path);
    return stored;
}

// Returns interleaved RGB, row by row, and the size of the data window. An empty result means that
// a colour channel is not 32-bit float; callers notice it through their check for emptiness or for
// the number of values.
Pixels readFloatExr(const QString& path, QSize* size, Imf::Chromaticities* chroma = nullptr)
{
    Imf::InputFile file(QFile::encodeName(path).constData());
    const Imath::Box2i dw = file.header().dataWindow();
    // The bounds of a data window are inclusive, so 0 to 3 is a width of 4.
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    *size = QSize(w, h);
    // A file without the attribute is reported with red at 0, 0. The library's default
    // chromaticities would be the Rec. 709 ones a caller expects, and would hide that the
    // attribute is absent.
    if (chroma)
        *chroma = Imf::hasChromaticities(file.header()) ? Imf::chromaticities(file.header())
                                                        : Imf::Chromaticities(Imath::V2f(0, 0));
    Pixels px(3 * w * h);
    Imf::FrameBuffer fb;
    const char* names[] = { "R", "G", "B" };
    for (int c = 0; c < 3; ++c) {
        if (file.header().channels().findChannel(names[c])->type != Imf::FLOAT)
            return Pixels();
        // The three channels share one buffer: each starts c floats in, steps 12 bytes (three
        // floats) to the next pixel and 12 * w to the next row, 48 bytes for a width of 4. OpenEXR
        // adds these steps for the absolute x and y, so this base pointer fits a window that
        // begins at 0, 0.
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(px.data() + c), 12, 12 * size_t(w)));
    }
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    return px;
}

// Default chromaticities are those of Rec. 709 with a D65 white, and the 1.0f gives RGB white the
// luminance 1. The matrix is built on the first call and shared afterwards.
const Imath::M44f& rgbToXyz()
{
    static const Imath::M44f m = Imf::RGBtoXYZ(Imf::Chromaticities(), 1.0f);
    return m;
}

// The luminance the EXR loader gives a pixel: 0 when X + Y + Z is not positive.
float luminance(const float* rgb)
{
    // Imath treats the vector as a row, so it stands to the left of the matrix.
    const Imath::V3f xyz = Imath::V3f(rgb[0], rgb[1], rgb[2]) * rgbToXyz();
    // A NaN sum fails the comparison too and gives 0. That covers an infinite pixel, since the 4 x
    // 4 product multiplies infinity by a zero element. A pixel of -1, -1, -1 has a negative sum
    // and also gives 0.
    return (xyz.x + xyz.y) + xyz.z > 0 ? xyz.y : 0.0f;
}

// Settings for the model in expectedToneMap. The defaults must agree with the panel's own, which
// listings() checks as slider 18 and the burn-out box off; tests that pass no settings compare
// against a default-constructed value.
struct Reinhard
{
    double key = 0.18;
    bool burnOut = false;
    double white = 0; // 0: the image's maximum luminance, as the spin box holds it
};

// The operator's result as linear RGB: the luminance tone mapped, the
// chromaticity kept, so each pixel is scaled by Yout / Yin.
Pixels expectedToneMap(const Pixels& in, const Reinhard& r)
{
    const int n = in.size() / 3;
    double logSum = 0, maxLum = 0;
    for (int i = 0; i < n; ++i) {
        const double Y = std::max(double(luminance(&in[3 * i])), 0.0);
        // The small offset keeps the logarithm finite for black: a luminance of 0 adds
        // log(0.0001), about -9.21. The operator's average depends on the same offset, so a change
        // on one side moves every expected value.
        logSum += std::log(Y + 0.0001);
        maxLum = std::max(maxLum, Y);
    }
    // The exponential of the mean logarithm is the geometric mean, about 0.172 for smallScene. A
    // pixel at exactly this luminance gets L equal to the key.
    const double avLum = std::exp(logSum / n);
    // The automatic white is rounded to hundredths because the spin box that holds it has two
    // decimals. Using the unrounded maximum would give slightly different results with burn-out
    // on.
    const double white = r.white > 0 ? r.white : std::round(maxLum * 100) / 100;
    const float lumWhite2 = float(white) * float(white);
    Pixels out;
    for (int i = 0; i < n; ++i) {
        const float Y = luminance(&in[3 * i]);
        const float L = float(float(r.key) * double(Y) / avLum);
        // Without burn-out the result stays below 1: L = 0.18 gives 0.18 / 1.18, about 0.153. With
        // burn-out, L equal to the white gives L * (1 + 1 / L) / (1 + L) = 1, and a larger L goes
        // above 1.
        const double Yout = r.burnOut ? L * (1.0 + L / double(lumWhite2)) / (1.0 + L) : L / (1.0 + L);
        for (int c = 0; c < 3; ++c)
            out << (Y > 0 ? float(in[3 * i + c] * (Yout / Y)) : 0.0f);
    }
    return out;
}

// Encodes a linear value as an 8-bit sRGB level, rounding to nearest: 0.18 becomes about 0.461 and
// then 118. The clamp is written so that a NaN, which fails v > 0, becomes 0 before the power
// function sees it.
int srgb8(double v)
{
    v = v > 0 ? (v < 1 ? v : 1) : 0;
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(s * 255));
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-4 for an expected
// 0.001, but 1e-2 for an expected 100. A NaN on either side fails the comparison.
bool closeTo(float actual, float expected)
{
    return std::fabs(actual - expected) <= 1e-4f * std::max(1.0f, std::fabs(expected));
}

// A 4 x 3 scene: greys over five orders of magnitude and three colours.
Pixels smallScene()
{
    return { 0.0f,  0.0f,  0.0f,  0.001f, 0.001f, 0.001f, 0.01f, 0.01f, 0.01f, 0.05f,  0.05f,  0.05f,
             0.18f, 0.18f, 0.18f, 0.5f,   0.5f,   0.5f,   1.0f,  1.0f,  1.0f,  4.0f,   4.0f,   4.0f,
             2.0f,  0.5f,  0.1f,  0.2f,   1.5f,   0.3f,   0.1f,  0.2f,  3.0f,  100.0f, 100.0f, 100.0f };
}

// A file that cannot be opened reads as empty, so the result does not tell a missing file from an
// empty one. Comparisons before and after a run therefore rely on files that the tests have
// already written.
QByteArray fileContents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

// Starts the real executable for each case and judges it by its exit code, its two output streams
// and the files it leaves. The inputs made in initTestCase are shared by the tests that follow, so
// no test may change them; errors() checks this for the EXR and the PNG. Results go to the same
// temporary directory under names chosen per test. Expected pixels come from expectedToneMap, a
// separate calculation that starts from the stored scene.
class tst_GmTonemap : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString exrPath, pngPath, damagedPath;
    // The content of scene.exr after rounding to half, from which the expected results are
    // computed. It must stay in step with the file at exrPath.
    Pixels exrPixels;

    QString path(const QString& name) const { return dir.filePath(name); }

    // The program and the library alone, in the installed layout under
    // path(name); returns the program.
    QString bareTree(const QString& name) const
    {
        // The program looks for its plug-ins relative to its own place in the tree, in
        // lib/glowmantle beside bin, so a copy run from here does not see those of the build tree.
        // A step that fails ends the chain and returns a null string, which callers must check
        // before they start anything.
        const QString tree = path(name);
        const QString exe = tree + "/bin/gm-tonemap";
        if (!QDir().mkpath(tree + "/bin") || !QDir().mkpath(tree + "/lib") || !QFile::copy(GM_TONEMAP_EXE, exe)
            || !QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            || !QFile::copy(QStringLiteral(GM_BINARY_DIR "/lib/libGM_Api.so.1"), tree + "/lib/libGM_Api.so.1"))
            return QString();
        return exe;
    }

private slots:
    void initTestCase()
    {
        // When a check in initTestCase fails, Qt Test runs none of the test functions, so they can
        // take the files made here for granted.
        QVERIFY(dir.isValid());
        exrPath = path("scene.exr");
        exrPixels = writeExr(exrPath, 4, 3, smallScene());
        pngPath = path("photo.png");
        // The size differs from the EXR's 4 x 3, so a test can tell from an output which input it
        // came from. The formulas keep each channel within 0 to 255: the last column has red 200
        // and blue 40.
        QImage png(5, 2, QImage::Format_RGB32);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                png.setPixel(x, y, qRgb(50 * x, 100 * y + 20, 200 - 40 * x));
        QVERIFY(png.save(pngPath));
        // A valid header whose pixel data stops half-way.
        damagedPath = path("damaged.exr");
        writeExr(path("whole.exr"), 64, 64, Pixels(64 * 64 * 3, 0.5f));
        const QByteArray whole = fileContents(path("whole.exr"));
        QFile damaged(damagedPath);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(whole.left(whole.size() / 2));
    }

    void missingPluginDirectories()
    {
        // The program and the library alone, in the installed layout: the
        // plug-in directories beside them are missing, then only one is there.
        const QString tree = path("bare");
        const QString exe = bareTree("bare");
        QVERIFY(!exe.isEmpty());
        // Hides the file's own run() inside this test, since the copied program has to be started
        // and not the one from the build tree. It returns the exit code and the text of standard
        // error.
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.start(exe, args);
            p.waitForFinished(120000);
            return qMakePair(p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()));
        };
        const QString output = path("bare.png");
        auto r = run({ "-o", output, exrPath });
        QCOMPARE(r.first, 1);
        QVERIFY2(r.second.contains("no loader plug-ins found in " + tree + "/lib/glowmantle/loaders"),
                 qPrintable(r.second));
        QVERIFY(!QFile::exists(output));

        QVERIFY(QDir().mkpath(tree + "/lib/glowmantle/loaders"));
        // Whatever the umask: a directory its group may write is skipped.
        QVERIFY(QFile::setPermissions(tree + "/lib/glowmantle/loaders",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        // The loaders are copied after the permissions are set, and the operators directory is
        // still absent, so the next run gets past the loaders and stops at the operator.
        for (const QFileInfo& plugin : QDir(QStringLiteral(GM_LOADERS_DIR)).entryInfoList({ "*.so" }, QDir::Files))
            QVERIFY(QFile::copy(plugin.filePath(), tree + "/lib/glowmantle/loaders/" + plugin.fileName()));
        r = run({ "-o", output, exrPath });
        // Having no operator to choose from ends with 2, as an unknown operator name does, while
        // having no loader ended with 1.
        QCOMPARE(r.first, 2);
        QVERIFY2(r.second.contains("(none found in " + tree + "/lib/glowmantle/operators)"), qPrintable(r.second));
        QVERIFY(!QFile::exists(output));
    }

    // A loader's warning during a load that fails follows the error, on the
    // next line, once; one during a load that succeeds is printed too.
    void loadWarningsFollowTheError()
    {
        const QString tree = path("raw-tree");
        const QString exe = bareTree("raw-tree");
        QVERIFY(!exe.isEmpty());
        QVERIFY(QDir().mkpath(tree + "/lib/glowmantle/loaders") && QDir().mkpath(tree + "/lib/glowmantle/operators"));
        // The test loader is the only loader in this tree. It reads .gmraw files, whose last
        // written field tells it how to behave: "failopen" refuses the load and "warn" emits a
        // message.
        QVERIFY(QFile::copy(GM_TEST_PLUGINS_DIR "/raw/libgm_test_raw_loader.so",
                            tree + "/lib/glowmantle/loaders/libgm_test_raw_loader.so"));
        for (const QFileInfo& plugin : QDir(QStringLiteral(GM_OPERATORS_DIR)).entryInfoList({ "*.so" }, QDir::Files))
            QVERIFY(QFile::copy(plugin.filePath(), tree + "/lib/glowmantle/operators/" + plugin.fileName()));
        const QString refused = path("why.gmraw"), accepted = path("ok.gmraw");
        QVERIFY(GMTest::writeRawImage(refused, 1, 1, HdrImage::Yxy, { 1, 0.3f, 0.3f }, "failopen,warn"));
        QVERIFY(GMTest::writeRawImage(accepted, 1, 1, HdrImage::Yxy, { 1, 0.3f, 0.3f }, "warn"));
        const QString out = path("raw-out");
        QVERIFY(QDir().mkpath(out));

        QProcess p;
        // The refused file comes first, so ok.png also shows that the batch went on after it. The
        // exit code is 1 although one input succeeded, and -q silences neither errors nor
        // warnings.
        p.start(exe, { "-q", "-o", out, refused, accepted });
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        // The whole stream is compared, so a repeated warning fails too. The warning that belongs
        // to the error is indented by two spaces below it; the one from the successful load stands
        // alone without the indent.
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()),
                 "gm-tonemap: " + refused
                     + ": Error while loading why.gmraw: Raw Test Loader was unable to load the file.\n"
                       "  why.gmraw: refused on demand\n"
                       "ok.gmraw: refused on demand\n");
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{ "ok.png" });
    }

    void everyOutputFormat_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        for (const char* format : { "png", "jpg", "tiff", "bmp", "exr" }) {
            QTest::addRow("exr to %s", format) << "scene.exr" << format << QSize(4, 3);
            QTest::addRow("png to %s", format) << "photo.png" << format << QSize(5, 2);
        }
    }
    void everyOutputFormat()
    {
        QFETCH(QString, input);
        QFETCH(QString, format);
        QFETCH(QSize, size);
        const QString output = path("formats/" + QFileInfo(input).baseName() + "." + format);
        QVERIFY(QDir().mkpath(path("formats")));
        const Run r = gmTonemap({ "-o", output, path(input) });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.err.isEmpty()); // not a terminal: no progress line, and no debug lines
        if (format == "exr") {
            QSize got;
            Imf::Chromaticities c;
            const Pixels px = readFloatExr(output, &got, &c);
            QCOMPARE(got, size);
            QVERIFY(!px.isEmpty());
            // The file must state its chromaticities itself: without the attribute, readFloatExr
            // reports red as 0, 0 and this comparison fails.
            QCOMPARE(c.red, Imath::V2f(0.64f, 0.33f));
            QCOMPARE(c.white, Imath::V2f(0.3127f, 0.3290f));
        } else {
            const QImage image(output);
            QCOMPARE(image.size(), size);
            if (format != "bmp")
                QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
        }
        const QStringList left = QDir(path("formats")).entryList(QDir::Files);
        // The directory is shared by the rows, so this holds only because each row removes its
        // output at the end.
        QCOMPARE(left, QStringList{ QFileInfo(output).fileName() }); // no temporary file stays
        QFile::remove(output);
    }

    void pixelsFollowTheOperatorAndSrgb()
    {
        const Pixels expected = expectedToneMap(exrPixels, Reinhard());
        const Run r = gmTonemap({ "-o", path("pixels.png"), exrPath });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QImage png(path("pixels.png"));
        QCOMPARE(png.size(), QSize(4, 3));
        // Pixel i lies at column i % 4 of row i / 4, so i = 6 is column 2 of row 1. One level of
        // difference is allowed, because the two sides may round a value near a half step
        // differently.
        for (int i = 0; i < 12; ++i) {
            const QRgb p = png.pixel(i % 4, i / 4);
            const int got[3] = { qRed(p), qGreen(p), qBlue(p) };
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(got[c] - srgb8(expected[3 * i + c])) <= 1,
                         qPrintable(QString("pixel %1 channel %2: %3, expected %4")
                                        .arg(i)
                                        .arg(c)
                                        .arg(got[c])
                                        .arg(srgb8(expected[3 * i + c]))));
        }
        // Values above 1 are clamped in 8 bits only; the EXR keeps them.
        const Run e = gmTonemap({ "-f", "exr", "-o", path("pixels.exr"), exrPath });
        QVERIFY2(e.code == 0, qPrintable(e.err));
        QSize size;
        // The scene has a pixel that shows this: the blue one, 0.1, 0.2, 3, has a luminance of
        // about 0.381 and is scaled by about 0.747, so its blue comes out near 2.24. In the PNG
        // the same channel is 255.
        const Pixels got = readFloatExr(path("pixels.exr"), &size);
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(closeTo(got[i], expected[i]),
                     qPrintable(QString("value %1: %2, expected %3").arg(i).arg(got[i]).arg(expected[i])));
    }

    void settingsActAsThePanel_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<double>("key");
        QTest::addColumn<bool>("burnOut");
        QTest::addColumn<double>("white");
        // The option and the slider are two ways to the same control: the key is the slider's
        // position in hundredths, so 0.45 and 45 must give the same pixels. A white of 0.0 in the
        // last column lets the model take the image's maximum.
        QTest::newRow("key") << QStringList{ "--key", "0.45" } << 0.45 << false << 0.0;
        QTest::newRow("key by slider") << QStringList{ "--set", "keyValueSlider=45" } << 0.45 << false << 0.0;
        QTest::newRow("lowest key") << QStringList{ "--key", "0.01" } << 0.01 << false << 0.0;
        QTest::newRow("burn-out at the image's maximum") << QStringList{ "--burn-out" } << 0.18 << true << 0.0;
        QTest::newRow("burn-out with white") << QStringList{ "--burn-out", "--white", "2.5" } << 0.18 << true << 2.5;
        // The white stands before the switch that enables it, here and in the next row, so the
        // outcome must not depend on the order of the options.
        QTest::newRow("all three") << QStringList{ "--white", "7", "--key", "0.3", "--burn-out" } << 0.3 << true << 7.0;
        QTest::newRow("by object names") << QStringList{ "--set", "whiteValueSpinBox=7", "--set", "burnOutGroupBox=on",
                                                         "--set", "keyValueSlider=30" }
                                         << 0.3 << true << 7.0;
        QTest::newRow("burn-out off again") << QStringList{ "--set", "burnOutGroupBox=off" } << 0.18 << false << 0.0;
    }
    void settingsActAsThePanel()
    {
        QFETCH(QStringList, args);
        QFETCH(double, key);
        QFETCH(bool, burnOut);
        QFETCH(double, white);
        const Run r = gmTonemap(args + QStringList{ "-f", "exr", "-o", path("settings.exr"), exrPath });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QSize size;
        const Pixels got = readFloatExr(path("settings.exr"), &size);
        Reinhard op;
        op.key = key;
        op.burnOut = burnOut;
        op.white = white;
        const Pixels expected = expectedToneMap(exrPixels, op);
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(closeTo(got[i], expected[i]),
                     qPrintable(QString("value %1: %2, expected %3").arg(i).arg(got[i]).arg(expected[i])));
    }

    void info()
    {
        const float inf = std::numeric_limits<float>::infinity();
        // All these values are exact in half precision. Pixel k starts at in[3 * k], so the later
        // indices 3, 6 and 15 are the pixels 0.25, 4 and 64, the ones with a positive luminance.
        const Pixels in = writeExr(path("info.exr"), 3, 2,
                                   { 0.0f, 0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 4.0f, 4.0f, 4.0f, inf, inf, inf, -1.0f,
                                     -1.0f, -1.0f, 64.0f, 64.0f, 64.0f });
        const Run r = gmTonemap({ "--info", path("info.exr") });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(path("info.png")));
        // Finds a line that starts with two spaces and the name, and returns the rest of it. A
        // name that does not occur gives an empty string.
        const auto field = [&](const QString& name) {
            const QRegularExpression re("\\n  " + QRegularExpression::escape(name) + ": ([^\\n]*)");
            return re.match(r.out).captured(1);
        };
        QVERIFY2(r.out.startsWith(path("info.exr") + "\n"), qPrintable(r.out));
        QCOMPARE(field("size"), QString("3 x 2"));
        QCOMPARE(field("colour space"), QString("Yxy"));
        // The EXR loader gives the black, the infinite and the negative pixel
        // luminance 0, so nothing non-finite reaches the figures.
        QCOMPARE(field("non-finite pixels"), QString("0"));
        QCOMPARE(field("minimum luminance").toDouble(), 0.0);
        QVERIFY(std::fabs(field("maximum luminance").toDouble() / luminance(&in[15]) - 1) < 1e-5);
        // The range runs from the smallest positive luminance, not from the minimum of 0, which
        // would make it infinite: log2(64 / 0.25) gives 8.00 stops.
        QCOMPARE(field("dynamic range"),
                 QString("%1 stops").arg(std::log2(luminance(&in[15]) / luminance(&in[3])), 0, 'f', 2));
        // The three pixels of luminance 0 each add log(0.0001) and count among the six that divide
        // the sum. The average comes to about 0.02; leaving the zeros out would give 4.
        double sum = 3 * std::log(0.0001);
        for (int i : { 3, 6, 15 })
            sum += std::log(double(luminance(&in[i])) + 0.0001);
        QVERIFY(std::fabs(field("log-average luminance").toDouble() / std::exp(sum / 6) - 1) < 1e-5);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        // The rows keep two kinds of failure apart: 2 for a command line that is wrong in itself,
        // 1 for trouble that appears only while working on an input or an output.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("fragment");
        // @ stands for the test's directory.
        QTest::newRow("missing file") << QStringList{ "@/nosuch.exr" } << 1 << "nosuch.exr: No such file";
        QTest::newRow("unknown extension") << QStringList{ "@/notes.xyz" } << 1 << "No suitable loader found";
        QTest::newRow("damaged exr") << QStringList{ "-o", "@/out/damaged.png", "@/damaged.exr" } << 1
                                     << "damaged.exr: ";
        // The loader is chosen by the extension, so this file reaches the loader for PNG and fails
        // there on its content, whereas notes.xyz finds no loader at all.
        QTest::newRow("not an image") << QStringList{ "-o", "@/out/fake.png", "@/fake.png" } << 1
                                      << "LDR Formats Loader was unable to load the file";
        // notes.xyz is a regular file, so nothing can be created below it. Unlike a directory
        // without write permission, this fails for a privileged user as well.
        QTest::newRow("unwritable output directory")
            << QStringList{ "-o", "@/notes.xyz/out.png", "@/scene.exr" } << 1 << "Cannot write @/notes.xyz/out.png";
        QTest::newRow("output is the input")
            << QStringList{ "-o", "@/scene.exr", "@/scene.exr" } << 1 << "refusing to overwrite an input";
        // The output goes to the directory of the inputs. There scene.exr would become scene.png,
        // but the result for photo.png would take the name of photo.png itself.
        QTest::newRow("output is another input") << QStringList{ "-o", "@", "@/scene.exr", "@/photo.png" } << 1
                                                 << "photo.png: refusing to overwrite an input: @/photo.png";
        QTest::newRow("unknown option") << QStringList{ "--frobnicate", "@/scene.exr" } << 2
                                        << "Unknown option 'frobnicate'";
        QTest::newRow("unknown operator") << QStringList{ "--operator", "Nope", "@/scene.exr" } << 2
                                          << "unknown operator \"Nope\"; the operators are: ";
        QTest::newRow("key above range") << QStringList{ "--key", "1.5", "@/scene.exr" } << 2 << "--key must be";
        QTest::newRow("key not in hundredths")
            << QStringList{ "--key", "0.125", "@/scene.exr" } << 2 << "whole hundredths";
        QTest::newRow("slider out of range")
            << QStringList{ "--set", "keyValueSlider=0", "@/scene.exr" } << 2 << "keyValueSlider accepts 1 to 99";
        QTest::newRow("unknown control") << QStringList{ "--set", "nosuch=1", "@/scene.exr" } << 2
                                         << "no control named nosuch";
        // The message uses the name the user typed, --white here and the object name in the next
        // row. The newline at the end of the fragment makes sure that nothing follows the
        // sentence.
        QTest::newRow("white without burn-out")
            << QStringList{ "--white", "2", "@/scene.exr" } << 2 << "gm-tonemap: --white needs --burn-out\n";
        QTest::newRow("white by its object name without its box")
            << QStringList{ "--set", "whiteValueSpinBox=2", "@/scene.exr" } << 2
            << "whiteValueSpinBox has no effect while burnOutGroupBox is unchecked";
        // The code is 1 and not 2, because the range belongs to the image: its upper end, 100.00,
        // is the maximum luminance of scene.exr. The value can be judged only after the input has
        // been loaded.
        QTest::newRow("white below the spin box's minimum")
            << QStringList{ "--burn-out", "--white", "0", "-o", "@/out/white.png", "@/scene.exr" } << 1
            << "whiteValueSpinBox accepts 0.01 to 100.00 for this image";
        QTest::newRow("white too precise")
            << QStringList{ "--burn-out", "--white", "2.345", "@/scene.exr" } << 2 << "decimal";
        QTest::newRow("box neither on nor off")
            << QStringList{ "--set", "burnOutGroupBox=maybe", "@/scene.exr" } << 2 << "takes on or off";
        QTest::newRow("unknown output extension")
            << QStringList{ "-o", "@/out/x.xyz", "@/scene.exr" } << 2 << "cannot tell the output format";
        QTest::newRow("unknown format") << QStringList{ "-f", "gif", "@/scene.exr" } << 2 << "unknown output format";
        QTest::newRow("quality without jpg")
            << QStringList{ "--quality", "50", "@/scene.exr" } << 2 << "--quality applies to jpg output only";
        QTest::newRow("several inputs to one file")
            << QStringList{ "-o", "@/out/one.png", "@/scene.exr", "@/photo.png" } << 2 << "existing directory";
        QTest::newRow("no input") << QStringList{} << 2 << "no input files";
        QTest::newRow("output directory missing") << QStringList{ "-o", "@/missing/dir/", "@/scene.exr" } << 2
                                                  << "the output directory does not exist: @/missing/dir/";
        // The message names the directory part of the output path and not the file, while the row
        // above repeats the directory as it was typed, with its slash.
        QTest::newRow("output file in a missing directory") << QStringList{ "-o", "@/missing/scene.png", "@/scene.exr" }
                                                            << 2 << "the output directory does not exist: @/missing\n";
        QTest::newRow("batch into a missing directory")
            << QStringList{ "-j", "2", "-o", "@/missing/", "@/scene.exr", "@/photo.png" } << 2
            << "the output directory does not exist: @/missing/";
        QTest::newRow("input in a missing directory")
            << QStringList{ "@/missing/scene.exr" } << 1 << "@/missing/scene.exr: No such file";
        QTest::newRow("--info with -o") << QStringList{ "--info", "-o", "@/out/scene.png", "@/scene.exr" } << 2
                                        << "-o does nothing with --info";
        // The message lists the ignored options in the order given, in the spelling used on the
        // command line, and puts them all in one line.
        QTest::newRow("--info with settings")
            << QStringList{ "--key", "0.3", "--info", "--operator",        "Reinhard Global Operator",
                            "-f",    "exr", "--set",  "keyValueSlider=20", "@/scene.exr" }
            << 2 << "gm-tonemap: --key, --operator, -f, --set do nothing with --info\n";
        QTest::newRow("listing with an input")
            << QStringList{ "--list-formats", "@/scene.exr" } << 2 << "input files do nothing with --list-formats";
        // --list-formats is not among the options complained about, because the two listings may
        // be combined; listings() relies on that.
        QTest::newRow("listing with other options")
            << QStringList{ "--list-operators", "-j", "2", "--info", "--list-formats", "--white", "2" } << 2
            << "-j, --info, --white do nothing with --list-operators";
        QTest::newRow("bad job count") << QStringList{ "-j", "0", "@/scene.exr" } << 2 << "--jobs must be";
    }
    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, fragment);
        QFile notes(path("notes.xyz"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not an image");
        notes.close();
        QFile fake(path("fake.png"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a PNG either");
        fake.close();
        QVERIFY(QDir().mkpath(path("out")));
        // Taken before the run, since several rows aim an output at an input or place it in the
        // same directory.
        const QByteArray sceneBefore = fileContents(exrPath);
        const QByteArray photoBefore = fileContents(pngPath);

        for (QString& a : args)
            a.replace("@", dir.path());
        fragment.replace("@", dir.path());
        const Run r = gmTonemap(args);
        QVERIFY2(r.code == code, qPrintable(QString("exit %1: %2").arg(r.code).arg(r.err)));
        QVERIFY2(r.err.contains(fragment), qPrintable(r.err));
        QVERIFY2(r.err.startsWith("gm-tonemap: "), qPrintable(r.err));
        // The out directory is shared by the rows, and each of them must leave it empty. A row
        // that wrote a file there would fail here and make later rows fail as well.
        QCOMPARE(QDir(path("out")).entryList(QDir::Files), QStringList());
        QCOMPARE(fileContents(exrPath), sceneBefore);
        QCOMPARE(fileContents(pngPath), photoBefore);
    }

    void failedInputKeepsTheExistingOutput()
    {
        const QString output = path("kept.png");
        QFile f(output);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The old content is not an image. Equal bytes after the failed run show that the file was
        // left alone, and a readable picture of 4 x 3 after the second run shows that it was
        // replaced.
        f.write("an earlier result");
        f.close();
        const Run r = gmTonemap({ "-o", output, damagedPath });
        QCOMPARE(r.code, 1);
        QCOMPARE(fileContents(output), QByteArray("an earlier result"));
        // A successful run replaces it.
        const Run ok = gmTonemap({ "-o", output, exrPath });
        QVERIFY2(ok.code == 0, qPrintable(ok.err));
        QCOMPARE(QImage(output).size(), QSize(4, 3));
    }

    void batchGoesOnAfterAFailure_data()
    {
        QTest::addColumn<QString>("jobs");
        QTest::newRow("one at a time") << "1";
        QTest::newRow("three at a time") << "3";
    }
    void batchGoesOnAfterAFailure()
    {
        QFETCH(QString, jobs);
        const QString out = path("batch-" + jobs);
        QVERIFY(QDir().mkpath(out));
        // The two bad inputs stand between the two good ones, so photo.png appears only if the
        // batch goes on after both failures.
        const Run r = gmTonemap({ "-j", jobs, "-o", out, exrPath, damagedPath, path("nosuch.exr"), pngPath });
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("damaged.exr: "), qPrintable(r.err));
        QVERIFY2(r.err.contains("nosuch.exr: No such file"), qPrintable(r.err));
        // QDir sorts by name, so photo.png comes first although its input is given last.
        QCOMPARE(QDir(out).entryList(QDir::Files), (QStringList{ "photo.png", "scene.png" }));
        // The comparison is by bytes and not by pixels, so running in parallel may not change the
        // encoding either.
        if (jobs != "1") {
            // The same files as one process writes.
            const Run single = gmTonemap({ "-o", path("single.png"), exrPath });
            QCOMPARE(single.code, 0);
            QCOMPARE(fileContents(out + "/scene.png"), fileContents(path("single.png")));
        }
    }

    void undecodableNames_data()
    {
        // %1: a directory holding caf\xE9.exr; \0351 is the byte E9; %2/list
        // names that file in a list of inputs.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("written"); // beside it, as Qt lists them
        // The doubled backslash puts the four characters \xE9 into the message, the program's
        // escape for the byte. In the arguments, \\0351 is the form that the shell turns into the
        // byte itself.
        const QString input = "caf\\xE9.exr: the file name is not valid UTF-8, so it cannot be opened; rename the file";
        QTest::newRow("input among others")
            << QStringList{ "-q", "-o", "%1", "%1/caf\\0351.exr", exrPath } << 1 << input << QStringList{ "scene.png" };
        QTest::newRow("input of a parallel batch")
            << QStringList{ "-q", "-j", "2", "-o", "%1", "%1/caf\\0351.exr", exrPath } << 1 << input
            << QStringList{ "scene.png" };
        QTest::newRow("input for --info") << QStringList{ "--info", "%1/caf\\0351.exr" } << 1 << input << QStringList();
        QTest::newRow("input in a list") << QStringList{ "-q", "-o", "%1", "--from", "%2/list", exrPath } << 1 << input
                                         << QStringList{ "scene.png" };
        const QString output = "the output path is not valid UTF-8, so it cannot be written: %1/out\\xE9.png";
        QTest::newRow("-o") << QStringList{ "-q", "-o", "%1/out\\0351.png", exrPath } << 2 << output << QStringList();
        QTest::newRow("--output=") << QStringList{ "-q", "--output=%1/out\\0351.png", exrPath } << 2 << output
                                   << QStringList();
    }
    // Qt names files in Unicode and decodes the byte E9 (a Latin-1 "é") as
    // U+FFFD, which names another file or none: such a name is told as it
    // is, escaped, and nothing is written under the decoded one.
    void undecodableNames()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QStringList, written);
        // Hides the member dir. The test compares the full listing of this directory, so each row
        // needs a new one that holds nothing but the file under test.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray latin1Name = QFile::encodeName(dir.path()) + "/caf\xE9.exr";
        QVERIFY(QFile::copy(exrPath, dir.filePath("scene.exr")));
        // The C function takes the bytes as they are, which a QString path could not express. The
        // copy is first made under a plain name and then renamed, so no scene.exr stays behind.
        QCOMPARE(::rename(QFile::encodeName(dir.filePath("scene.exr")).constData(), latin1Name.constData()), 0);
        // The list lies in a directory of its own, or it would show up in the listing compared at
        // the end.
        QTemporaryDir listDir;
        QVERIFY(listDir.isValid());
        QVERIFY(GMTest::writeFile(listDir.filePath("list"), latin1Name + "\n"));
        for (QString& a : args)
            a.replace("%1", dir.path()).replace("%2", listDir.path());
        const Run r = gmTonemapWithBytes(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(QString(message).replace("%1", dir.path())), qPrintable(r.err));
        // Hidden files are included, so a leftover with a leading dot would be seen. The file with
        // the byte E9 does not appear in the expected names, because Qt's listing leaves it out.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), written);
    }

    void parallelInfoKeepsTheInputOrder()
    {
        // Each input is given twice and there are as many jobs as inputs, so reports that were
        // printed as they finish could come out in another order.
        const Run r = gmTonemap({ "-j", "4", "--info", pngPath, exrPath, pngPath, exrPath });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Only the line with the path starts at the left margin; the figures below it are
        // indented.
        const QStringList heads = r.out.split('\n').filter(QRegularExpression("^\\S"));
        QCOMPARE(heads, (QStringList{ pngPath, exrPath, pngPath, exrPath }));
    }

    void messages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("absent");
        QTest::newRow("quiet by default") << QStringList{} << QString() << "Opening";
        QTest::newRow("verbose") << QStringList{ "-v" } << "Opening libReinhardOperatorPlugin.so..." << QString();
        QTest::newRow("progress") << QStringList{ "--progress" } << "scene.exr 4x3 -> "
                                  << "Opening";
        QTest::newRow("quiet wins") << QStringList{ "--progress", "-q" } << QString() << "Operator Init";
    }
    void messages()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QString, absent);
        const Run r = gmTonemap(args + QStringList{ "-o", path("messages.png"), exrPath });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // An empty string in the row means there is nothing to look for, so the check is skipped.
        if (!expected.isEmpty())
            QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        if (!absent.isEmpty())
            QVERIFY2(!r.err.contains(absent), qPrintable(r.err));
        if (args.contains("--progress") && !args.contains("-q"))
            QVERIFY2(r.err.contains(": Operator Init: "), qPrintable(r.err));
    }

    // Entries of GLOWMANTLE_PLUGIN_PATH: "path-a" and "path-b" each hold an
    // operator named as the built-in one, which says where it came from.
    void pluginPath_data()
    {
        QTest::addColumn<QString>("pluginPath"); // %A, %B: the two directories; %C: a copy of A
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<bool>("copyWritableByGroup");
        QTest::addColumn<QString>("result"); // the operator's message
        QTest::addColumn<QString>("warning");
        // The text the real operator's progress message begins with. The operators in path-a and
        // path-b have the same name but report "from path a" or "from path b", which shows which
        // plug-in ran.
        const QString builtIn = "Operator Init: ";
        const QString plugins = QStringLiteral(GM_TEST_PLUGINS_DIR);
        const QString bin = QFileInfo(GM_TONEMAP_EXE).path();
        QTest::newRow("unset") << QString() << QString() << false << builtIn << QString();
        QTest::newRow("an entry replaces the built-in") << "%A" << QString() << false << "from path a" << QString();
        QTest::newRow("the later entry wins") << "%A:%B" << QString() << false << "from path b" << QString();
        QTest::newRow("in the order given") << "%B:%A" << QString() << false << "from path a" << QString();
        QTest::newRow("a trailing slash") << "%A/" << QString() << false << "from path a" << QString();
        QTest::newRow("empty entries are skipped") << ":%A::" << QString() << false << "from path a" << QString();
        // As the working directory or the program's, these would load A.
        QTest::newRow("an empty entry is not the working directory")
            << "::" << plugins + "/path-a" << false << builtIn << QString();
        // The program is started in its own directory, from which the relative path does lead to
        // path-a. The built-in operator's message therefore shows that the entry was ignored and
        // not merely looked up in the wrong place.
        QTest::newRow("a relative entry is ignored")
            << QDir(bin).relativeFilePath(plugins + "/path-a") + ":." << bin << false << builtIn
            << "Ignoring \"" + QDir(bin).relativeFilePath(plugins + "/path-a")
                + "\" in GLOWMANTLE_PLUGIN_PATH: plug-in directories must be absolute paths.";
        QTest::newRow("a copy of A") << "%C" << QString() << false << "from path a" << QString();
        // Differs from the row above only in the group's write permission, so that alone must
        // cause the directory to be skipped.
        QTest::newRow("a copy of A its group may write")
            << "%C" << QString() << true << builtIn
            << "Skipping the plug-in directory %C/operators: its group may write it.";
    }
    void pluginPath()
    {
        QFETCH(QString, pluginPath);
        QFETCH(QString, workingDirectory);
        QFETCH(bool, copyWritableByGroup);
        QFETCH(QString, result);
        QFETCH(QString, warning);
        const QString plugins = QStringLiteral(GM_TEST_PLUGINS_DIR);
        const QTemporaryDir copy;
        QVERIFY(copy.isValid());
        const QString copied = copy.path() + "/operators";
        QVERIFY(QDir().mkdir(copied));
        QVERIFY(QFile::copy(plugins + "/path-a/operators/libpath_a_operator.so", copied + "/libpath_a_operator.so"));
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (copyWritableByGroup)
            permissions |= QFile::WriteGroup;
        // Set explicitly after the directory is made, because mkdir applies the umask and could
        // leave the group's write permission on or off.
        QVERIFY(QFile::setPermissions(copied, permissions));
        const auto expand = [&](QString text) {
            return text.replace("%A", plugins + "/path-a")
                .replace("%B", plugins + "/path-b")
                .replace("%C", copy.path());
        };

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Null and empty differ here: the first row has a null string and leaves the variable out
        // of what the test adds, whereas "::" sets it to a value made of empty entries.
        if (!pluginPath.isNull())
            environment.insert("GLOWMANTLE_PLUGIN_PATH", expand(pluginPath));
        const Run r = run(QStringLiteral(GM_TONEMAP_EXE), { "--progress", "-o", path("path.png"), exrPath },
                          environment, workingDirectory);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The operator's message is looked for directly after the progress prefix of this input,
        // so the same words elsewhere in the output do not count.
        QVERIFY2(r.err.contains("scene.exr 4x3 -> " + path("path.png") + ": " + result), qPrintable(r.err));
        if (!warning.isEmpty())
            QVERIFY2(r.err.contains(expand(warning)), qPrintable(r.err));
        else
            QVERIFY2(!r.err.contains("Ignoring") && !r.err.contains("Skipping"), qPrintable(r.err));
    }

    // -v names each directory before its plug-ins: the program's own first,
    // then the entries in order; the loaders of every entry are read.
    void pluginPathListings()
    {
        const QString plugins = QStringLiteral(GM_TEST_PLUGINS_DIR);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GLOWMANTLE_PLUGIN_PATH", plugins + "/path-a:" + plugins + "/path-b");
        const Run formats = run(QStringLiteral(GM_TONEMAP_EXE), { "-v", "--list-formats" }, environment);
        QCOMPARE(formats.code, 0);
        QVERIFY2(formats.out.split('\n').contains("pathfake"), qPrintable(formats.out));
        QVERIFY2(formats.out.split('\n').contains("exr"), qPrintable(formats.out));
        const QString own = QDir::cleanPath(QStringLiteral(GM_OPERATORS_DIR));
        // The build tree's own operators first, whichever there are, then
        // the path's, in its order.
        const QStringList lines = formats.err.split('\n');
        const qsizetype ownFirst = lines.indexOf("Operator plug-ins in " + own + ":");
        const qsizetype reinhard = lines.indexOf("Opening libReinhardOperatorPlugin.so...");
        QVERIFY2(ownFirst >= 0 && reinhard > ownFirst, qPrintable(formats.err));
        QCOMPARE(lines.value(reinhard + 1), QString("\tLoaded: Reinhard Global Operator."));
        const QStringList expected{ "Operator plug-ins in " + plugins + "/path-a/operators:",
                                    "Opening libpath_a_operator.so...",
                                    "\tLoaded: Reinhard Global Operator.",
                                    "Operator plug-ins in " + plugins + "/path-b/operators:",
                                    "Opening libpath_b_operator.so...",
                                    "\tLoaded: Reinhard Global Operator." };
        // The line that reports the loaded operator occurs three times, so the block is found by
        // its directory heading and compared as a whole. This also proves that path-a is read
        // before path-b.
        const qsizetype first = lines.indexOf(expected.first());
        QVERIFY2(first > reinhard, qPrintable(formats.err));
        QCOMPARE(lines.mid(first, expected.size()), expected);
        QVERIFY2(lines.contains("Loader plug-ins in " + plugins + "/path-b/loaders:"), qPrintable(formats.err));
        QVERIFY2(lines.contains("\tAdding support for .pathfake"), qPrintable(formats.err));

        // One name, listed once, whichever plug-in serves it.
        const Run ops = run(QStringLiteral(GM_TONEMAP_EXE), { "--list-operators" }, environment);
        QCOMPARE(ops.code, 0);
        QVERIFY2(ops.out.startsWith("Reinhard Global Operator\n"), qPrintable(ops.out));
        // Three plug-ins carry this name, the built-in one and those of the two entries, yet the
        // list must show one.
        QCOMPARE(ops.out.split('\n').count("Reinhard Global Operator"), 1);
    }

    void listings()
    {
        const Run ops = gmTonemap({ "--list-operators" });
        QCOMPARE(ops.code, 0);
        QVERIFY2(ops.out.split('\n').contains("Reinhard Global Operator"), qPrintable(ops.out));
        QVERIFY(ops.out.contains("  keyValueSlider: slider, 1 to 99, now 18\n"));
        QVERIFY(ops.out.contains("  burnOutGroupBox: group box, now off\n"));
        const Run formats = gmTonemap({ "--list-formats" });
        QCOMPARE(formats.code, 0);
        QVERIFY2(!formats.err.contains("Adding support"), qPrintable(formats.err));
        // Asked for both, both are printed, formats first.
        const Run both = gmTonemap({ "-q", "--list-operators", "-v", "--list-formats" });
        QCOMPARE(both.code, 0);
        // The combined output must be exactly the two separate ones joined, with formats first
        // although --list-operators is given first. The -v in that call wins over the earlier -q,
        // as the next check shows.
        QCOMPARE(both.out, formats.out + ops.out);
        QVERIFY2(both.err.contains("Adding support for .exr"), qPrintable(both.err));
        const QStringList exts = formats.out.split('\n', Qt::SkipEmptyParts);
        for (const char* ext : { "exr", "png", "jpg", "tif", "tiff", "bmp", "pfm", "hdr", "pic" })
            QVERIFY2(exts.contains(ext), qPrintable(formats.out));
        const Run version = gmTonemap({ "--version" });
        QCOMPARE(version.code, 0);
        QVERIFY(version.out.startsWith("gm-tonemap "));
        // The help with Qt's own options, and nothing tone mapped.
        const Run helpAll = gmTonemap({ "--help-all", "-o", path("help-all.png"), exrPath });
        // Asking for help ends the run successfully even though an input and an output are given.
        // The option -platform comes from Qt and shows that its own options are included.
        QCOMPARE(helpAll.code, 0);
        QVERIFY2(helpAll.out.contains("--set <NAME=VALUE>") && helpAll.out.contains("-platform"),
                 qPrintable(helpAll.out));
        QVERIFY(!QFileInfo::exists(path("help-all.png")));
    }

    void bundledSample()
    {
        const QString sample = QStringLiteral(GM_SAMPLE_FILE);
        QVERIFY2(QFileInfo::exists(sample), qPrintable(sample));
        const Run r = gmTonemap({ "--info", sample });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains("  size: 1536 x 1024\n"), qPrintable(r.out));
        QVERIFY(r.out.contains("  non-finite pixels: 0\n"));
        const QRegularExpression stops("dynamic range: ([0-9.]+) stops");
        // Five orders of magnitude are log2(100000), about 16.6 stops, which lies within the
        // limits. If the line is missing, the conversion gives 0 and the check fails.
        const double range = stops.match(r.out).captured(1).toDouble();
        QVERIFY2(range > 16.0 && range < 20.0, qPrintable(r.out)); // about five orders of magnitude
        const Run png = gmTonemap({ "-o", path("interior.png"), sample });
        QVERIFY2(png.code == 0, qPrintable(png.err));
        QCOMPARE(QImage(path("interior.png")).size(), QSize(1536, 1024));
    }
};

// A core application is enough: the test starts processes and reads images with QImage, and
// neither needs a display.
QTEST_GUILESS_MAIN(tst_GmTonemap)

#include "tst_GmTonemap.moc"
