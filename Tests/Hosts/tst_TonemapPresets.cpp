// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap end to end with settings files, saturation and a white value
// for each image of a batch: the program of the build tree with the real
// plug-ins, inputs made here.

#include "FileContents.h"
#include <ExrFixture.h>
#include <ProgramRun.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

using Run = GMTest::ProgramRun;
using Pixels = QVector<float>; // linear RGB triples, row-major

// GM_TONEMAP_EXE must be a string literal defined by the build, since QStringLiteral takes nothing
// else. The tests read the exit code and the error text from the result.
Run gmTonemap(const QStringList& args)
{
    return GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), args);
}

// A half-float RGB EXR of width x 1 pixels.
void writeExr(const QString& path, const Pixels& rgb)
{
    // The length must be a multiple of 3, as the division drops any remainder: the 24 floats of
    // brightScene give 8 pixels, the 18 of dimScene give 6.
    const int width = rgb.size() / 3;
    GMTest::ExrFile file(width, 1);
    // Only the three colour channels are stored, so the alpha of 1 set on each pixel below never
    // reaches the file.
    file.rgbaChannels = Imf::WRITE_RGB;
    for (int i = 0; i < width; ++i)
        file.pixels[i] = Imf::Rgba(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 1.0f);
    file.write(path);
}

// Imf::InputFile throws when the file is absent or unreadable, so callers first make sure that the
// run which writes it succeeded.
Pixels readFloatExr(const QString& path)
{
    Imf::InputFile file(QFile::encodeName(path).constData());
    // Both corners of a data window are inclusive, hence the + 1: columns 0 to 7 are 8 pixels.
    const Imath::Box2i dw = file.header().dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    Pixels px(3 * w * h);
    Imf::FrameBuffer fb;
    const char* names[] = { "R", "G", "B" };
    // The three slices interleave in one buffer: 12 bytes from pixel to pixel, 12 * w from row to
    // row, each starting c floats in. Channel c of pixel (x, y) lands at 3 * (y * w + x) + c. The
    // base is not shifted by dw.min, so the window has to start at 0, 0. Asking for FLOAT makes
    // the library widen stored halves.
    for (int c = 0; c < 3; ++c)
        fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(px.data() + c), 12, 12 * size_t(w)));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    return px;
}

using GMTest::contents;

using GMTest::writeFile;

// The tolerance is absolute up to an expected value of 1 and relative above it: 1e-5 for 0.2, but
// 4e-5 for 4. A NaN on either side makes the comparison false, so it counts as a mismatch.
bool closeTo(float actual, float expected)
{
    return std::fabs(actual - expected) <= 1e-5f * std::max(1.0f, std::fabs(expected));
}

// Reads three consecutive floats from rgb. The weights add up to 1 within rounding, so a grey of
// 4, 4, 4 has luminance 4.
double luminance(const float* rgb)
{
    return 0.212638995 * rgb[0] + 0.715168671 * rgb[1] + 0.0721922869 * rgb[2];
}

// Greys and colours up to a luminance of about 100, the brightest white
// value the panel offers for it.
const Pixels brightScene{ 0.001f, 0.001f, 0.001f, 0.05f, 0.05f, 0.05f, 0.18f, 0.18f, 0.18f, 2.0f,  0.5f,  0.1f,
                          0.2f,   1.5f,   0.3f,   0.1f,  0.2f,  3.0f,  4.0f,  4.0f,  4.0f,  100.f, 100.f, 100.f };
// The same at most 4: a white value of 10 is above its maximum.
const Pixels dimScene{ 0.001f, 0.001f, 0.001f, 0.05f, 0.05f, 0.05f, 0.18f, 0.18f, 0.18f,
                       2.0f,   0.5f,   0.1f,   0.2f,  1.5f,  0.3f,  4.0f,  4.0f,  4.0f };

const QByteArray globalPreset = "operator=Reinhard Global Operator\n";

}

// The tests share one directory and two input images, which they only read. Output names are
// reused from row to row, so a test removes or overwrites what an earlier row left before it looks
// at a result.
class tst_TonemapPresets : public QObject
{
    Q_OBJECT

private:
    // Deleted with all its contents when the test object is destroyed.
    QTemporaryDir dir;
    // Full paths of the two inputs, empty until initTestCase() has run.
    QString bright, dim;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Each @ in args stands for the test's directory.
    static QStringList inDirectory(QStringList args, const QString& directory)
    {
        // The list was passed by value, so the replacement leaves the fetched test data as it was.
        // "@/look.gmpreset" becomes the full path of that file.
        for (QString& a : args)
            a.replace('@', directory);
        return args;
    }

    // Runs the program on one input with EXR output and returns the pixels. A failed run gives an
    // empty vector, which callers must rule out before comparing, because two failures would
    // compare equal.
    Pixels toneMapped(const QStringList& args, const QString& input, const QString& name)
    {
        const QString out = path(name);
        // Without this, a run that exits with 0 but writes nothing would be judged by the output
        // of an earlier row.
        QFile::remove(out);
        const Run r = gmTonemap(inDirectory(args, dir.path()) + QStringList{ "-f", "exr", "-o", out, input });
        if (r.code != 0) {
            // The caller sees only an empty result, so the program's own message is put into the
            // test log here.
            qWarning("%s", qPrintable(r.err));
            return Pixels();
        }
        return readFloatExr(out);
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the remaining tests, so none of them runs
        // without its directory.
        QVERIFY(dir.isValid());
        bright = path("bright.exr");
        dim = path("dim.exr");
        writeExr(bright, brightScene);
        writeExr(dim, dimScene);
    }

    // A preset stands where --preset is given: options after it override
    // its settings and its operator, options before it give way to it.
    void presetAndOptions_data()
    {
        // Each row renders the same image twice, with args and with same, and expects equal
        // pixels. The column same spells out in plain options what the preset and its neighbours
        // should amount to.
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("same");
        // The comment and the blank line are there to be skipped by the parser. The slider counts
        // in hundredths of --key, so 30 here pairs with --key 0.3 in the rows below.
        const QByteArray file =
            globalPreset + "# a look\nkeyValueSlider=30\nburnOutGroupBox=on\n\nwhiteValueSpinBox=7\n";
        QTest::newRow("the file alone") << file << QStringList{ "--preset", "@/look.gmpreset" }
                                        << QStringList{ "--key", "0.3", "--burn-out", "--white", "7" };
        QTest::newRow("an option after it overrides")
            << file << QStringList{ "--preset", "@/look.gmpreset", "--key", "0.5" }
            << QStringList{ "--key", "0.5", "--burn-out", "--white", "7" };
        QTest::newRow("--set after it overrides")
            << file << QStringList{ "--preset", "@/look.gmpreset", "--set", "whiteValueSpinBox=3" }
            << QStringList{ "--key", "0.3", "--burn-out", "--white", "3" };
        QTest::newRow("an option before it gives way")
            << file << QStringList{ "--key", "0.5", "--white", "2", "--preset", "@/look.gmpreset" }
            << QStringList{ "--key", "0.3", "--burn-out", "--white", "7" };
        // This file says nothing about the burn-out box, so --burn-out survives although it comes
        // before --preset.
        QTest::newRow("an option before it that it does not set stays")
            << globalPreset + "keyValueSlider=30\n"
            << QStringList{ "--burn-out", "--preset", "@/look.gmpreset" }
            << QStringList{ "--key", "0.3", "--burn-out" };
        // The name Nope would be refused if it were still in force when the operator is looked up.
        // The empty list on the other side works because this operator is also the default.
        QTest::newRow("its operator over one named before it")
            << globalPreset << QStringList{ "--operator", "Nope", "--preset", "@/look.gmpreset" } << QStringList{};
    }
    void presetAndOptions()
    {
        QFETCH(QByteArray, preset);
        QFETCH(QStringList, args);
        QFETCH(QStringList, same);
        // Rewritten for each row, as all rows name the same preset file.
        QVERIFY(writeFile(path("look.gmpreset"), preset));
        const Pixels got = toneMapped(args, bright, "preset.exr");
        const Pixels expected = toneMapped(same, bright, "options.exr");
        // Both sides are checked because a row in which both runs fail would otherwise pass.
        QVERIFY(!got.isEmpty() && !expected.isEmpty());
        // Plain equality without the tolerance of closeTo(): the same settings must give the same
        // floats, however they were passed.
        QCOMPARE(got, expected);
    }

    // Rows whose args lack --preset get it put in front by the test. The @ is expanded in the
    // message as well, since the program prints the full path.
    void presetErrors_data()
    {
        QTest::addColumn<QByteArray>("preset");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown operator") << QByteArray("# elsewhere\noperator=Nope\n") << QStringList()
                                          << "@/look.gmpreset, line 2: unknown operator \"Nope\"";
        QTest::newRow("unknown control") << globalPreset + "keyValueSlider=30\nkeyAmount=0.3\n"
                                         << QStringList()
                                         << "@/look.gmpreset, line 3: keyAmount=0.3: the panel has no control named";
        QTest::newRow("value out of range")
            << globalPreset + "\nkeyValueSlider=300\n"
            << QStringList() << "@/look.gmpreset, line 3: keyValueSlider=300: keyValueSlider accepts";
        QTest::newRow("no NAME=VALUE") << globalPreset + "keyValueSlider\n"
                                       << QStringList()
                                       << "@/look.gmpreset, line 2: \"keyValueSlider\" is not NAME=VALUE";
        // A setting is refused before any operator is known, because there is no panel yet to look
        // its control up in.
        QTest::newRow("no operator line") << QByteArray("keyValueSlider=30\n") << QStringList()
                                          << "@/look.gmpreset, line 1: the first setting must be operator=NAME";
        // The control is the command line's now, not the file's.
        QTest::newRow("an override's own error has no line")
            << globalPreset + "keyValueSlider=30\n"
            << QStringList{ "--set", "keyValueSlider=0" } << "gm-tonemap: keyValueSlider=0: keyValueSlider accepts";
        // The file's white value stays, without the burn-out curve it needs.
        QTest::newRow("an override unchecking the file's group box")
            << globalPreset + "burnOutGroupBox=on\nwhiteValueSpinBox=7\n"
            << QStringList{ "--preset", "@/look.gmpreset", "--set", "burnOutGroupBox=off" }
            << "@/look.gmpreset, line 3: whiteValueSpinBox=7: whiteValueSpinBox has no effect while burnOutGroupBox "
               "is unchecked";
        // look.gmpreset is still written, empty, but this row names another file, and its own
        // --preset keeps the test from adding one.
        QTest::newRow("missing file") << QByteArray() << QStringList{ "--preset", "@/nosuch.gmpreset" }
                                      << "@/nosuch.gmpreset: No such file";
        QTest::newRow("given twice") << globalPreset
                                     << QStringList{ "--preset", "@/look.gmpreset", "--preset", "@/look.gmpreset" }
                                     << "--preset is given more than once";
    }
    void presetErrors()
    {
        QFETCH(QByteArray, preset);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QVERIFY(writeFile(path("look.gmpreset"), preset));
        const QString out = path("refused.png");
        // Removed first so that the check at the end speaks of this run alone.
        QFile::remove(out);
        // Put in front, so the row's other options come after the file and act as overrides, as in
        // the row with --set keyValueSlider=0.
        if (!args.contains("--preset"))
            args = QStringList{ "--preset", "@/look.gmpreset" } + args;
        const Run r = gmTonemap(inDirectory(args, dir.path()) + QStringList{ "-o", out, bright });
        // Refused options and settings exit with 2. Failures during the work, such as a file that
        // cannot be saved, exit with 1 in the tests below.
        QCOMPARE(r.code, 2);
        // inDirectory() works on lists, so the message goes in as a list of one and comes out with
        // its @ replaced.
        QVERIFY2(r.err.contains(inDirectory({ message }, dir.path()).first()), qPrintable(r.err));
        QVERIFY(!QFile::exists(out));
    }

    // What --save-preset writes: the operator and the settings in force,
    // read back by --preset; without inputs nothing else is done.
    void savePreset_data()
    {
        // The column saved holds the exact bytes expected in the file, so the order of the
        // settings and the format of the numbers matter.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("saved");
        // Only the operator line is written: controls left at their defaults are not listed.
        QTest::newRow("defaults") << QStringList{} << globalPreset;
        QTest::newRow("options by object name")
            << QStringList{ "--key", "0.4", "--burn-out", "--white", "2.5" }
            << globalPreset + "keyValueSlider=40\nburnOutGroupBox=on\nwhiteValueSpinBox=2.5\n";
        // The override takes the key out of its old place as well as changing it: base.gmpreset
        // has the slider before the group box, the saved file has it after, as 60 instead of 30.
        QTest::newRow("a preset with an override") << QStringList{ "--preset", "@/base.gmpreset", "--key", "0.6" }
                                                   << globalPreset + "burnOutGroupBox=on\nkeyValueSlider=60\n";
        // The spin box holds the image's maximum by itself; gm-view takes
        // numbers only.
        QTest::newRow("the white value as max is left out")
            << QStringList{ "--burn-out", "--white", "max" } << globalPreset + "burnOutGroupBox=on\n";
    }
    void savePreset()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, saved);
        QVERIFY(writeFile(path("base.gmpreset"), globalPreset + "keyValueSlider=30\nburnOutGroupBox=on\n"));
        const QString file = path("saved.gmpreset");
        QFile::remove(file);
        // No input and no -o are given, so a run that only saves must still succeed.
        const Run r = gmTonemap(inDirectory(args, dir.path()) + QStringList{ "--save-preset", file });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(contents(file), saved);

        // Round trip: rendering with the saved file must match rendering with the options it came
        // from. For --white max this also shows that leaving the line out gives the same image.
        const Pixels fromFile = toneMapped({ "--preset", file }, bright, "saved.exr");
        const Pixels fromOptions = toneMapped(args, bright, "unsaved.exr");
        // Checking one side is enough here, since the comparison below fails if only the other is
        // empty.
        QVERIFY(!fromFile.isEmpty());
        QCOMPARE(fromFile, fromOptions);
    }

    void savePresetFailures()
    {
        // A refused setting writes no file; an earlier one stays.
        const QString file = path("kept.gmpreset");
        // Gives the file known contents, so that both truncating and overwriting it would show.
        QVERIFY(writeFile(file, globalPreset + "keyValueSlider=20\n"));
        Run r = gmTonemap({ "--set", "keyValueSlider=0", "--save-preset", file });
        QCOMPARE(r.code, 2);
        QCOMPARE(contents(file), globalPreset + "keyValueSlider=20\n");

        // The parent directory does not exist. An input and an output are named as well, to show
        // that a failed save stops the run before an image is written.
        r = gmTonemap({ "--save-preset", path("no/such/dir/x.gmpreset"), "-o", path("none.png"), bright });
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("cannot save the settings: " + path("no/such/dir/x.gmpreset")), qPrintable(r.err));
        QVERIFY(!QFile::exists(path("none.png")));
    }

    void saturationLeavesTheImageAtOne_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("exr") << "exr";
        QTest::newRow("tiff") << "tiff";
    }
    void saturationLeavesTheImageAtOne()
    {
        QFETCH(QString, format);
        // The extension of the output name selects the format here, as no -f is passed.
        const QString plain = path("plain." + format), one = path("one." + format);
        Run r = gmTonemap({ "--burn-out", "-o", plain, bright });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = gmTonemap({ "--burn-out", "--saturation", "1", "-o", one, bright });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(!contents(plain).isEmpty());
        // Whole files are compared, headers included, so a saturation of 1 must leave no trace at
        // all.
        QCOMPARE(contents(one), contents(plain));
    }

    // Each component C of a pixel of luminance Y becomes Y (C / Y)^S in
    // linear light, after the operator; several processes (-j) do the same.
    void saturationInLinearLight_data()
    {
        QTest::addColumn<double>("s");
        QTest::addColumn<QStringList>("more");
        QTest::newRow("grey") << 0.0 << QStringList();
        QTest::newRow("less") << 0.5 << QStringList();
        QTest::newRow("more") << 1.7 << QStringList();
        QTest::newRow("the most") << 2.0 << QStringList();
        // The only row that takes the batch branch of the test; its s of 0.5 is also run in a
        // single process above.
        QTest::newRow("in worker processes") << 0.5 << QStringList{ "-j", "2" };
    }
    void saturationInLinearLight()
    {
        QFETCH(double, s);
        QFETCH(QStringList, more);
        // The reference has the same key but no --saturation; the expected values are worked out
        // from its pixels.
        const Pixels plain = toneMapped({ "--key", "0.3" }, bright, "unsaturated.exr");
        QVERIFY(!plain.isEmpty());
        QStringList args{ "--key", "0.3", "--saturation", QString::number(s) };
        Pixels got;
        if (more.isEmpty()) {
            got = toneMapped(args, bright, "saturated.exr");
        } else {
            // A batch of two, so that the workers are used.
            QVERIFY(QDir().mkpath(path("batch")));
            // QFile::copy() never overwrites and returns false when the target exists, so a copy
            // left by an earlier row is accepted too.
            QVERIFY(QFile::copy(bright, path("batch/a.exr")) || QFile::exists(path("batch/a.exr")));
            QVERIFY(QFile::copy(dim, path("batch/b.exr")) || QFile::exists(path("batch/b.exr")));
            QVERIFY(QDir().mkpath(path("batch/out")));
            const Run r = gmTonemap(
                args + more
                + QStringList{ "-f", "exr", "-o", path("batch/out"), path("batch/a.exr"), path("batch/b.exr") });
            QVERIFY2(r.code == 0, qPrintable(r.err));
            // Only a.exr is read, because it is the copy of the image that the reference was made
            // from.
            got = readFloatExr(path("batch/out/a.exr"));
        }
        QCOMPARE(got.size(), plain.size());
        for (int i = 0; i < plain.size(); i += 3) {
            // Y comes from the tone-mapped pixel, not from the scene. It is a divisor below, so it
            // must not be 0; the scene has no black pixel.
            const double Y = luminance(&plain[i]);
            for (int c = 0; c < 3; ++c) {
                // With Y = 0.4 and C = 0.2, s = 2 gives 0.4 * 0.5^2 = 0.1, and s = 0 gives 0.4 for
                // each channel. Negative components are raised to 0 first, since pow() of a
                // negative base with a fractional exponent is NaN.
                const float expected = float(Y * std::pow(std::max(double(plain[i + c]), 0.0) / Y, s));
                QVERIFY2(closeTo(got[i + c], expected),
                         qPrintable(QString("pixel %1 channel %2: %3, expected %4")
                                        .arg(i / 3)
                                        .arg(c)
                                        .arg(got[i + c])
                                        .arg(expected)));
            }
            // Stricter than the tolerance above: at 0 the three channels must be identical.
            if (s == 0.0)
                QVERIFY(got[i] == got[i + 1] && got[i + 1] == got[i + 2]);
        }
    }

    // Equal floats must still be equal after conversion to 8 bits. Only the equality of the
    // channels is checked, not their level.
    void saturationGreyInEightBits()
    {
        const QString out = path("grey.png");
        const Run r = gmTonemap({ "--saturation", "0", "-o", out, bright });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QImage image(out);
        // A null image has width 0, so the loop below would pass without looking at a pixel.
        QVERIFY(!image.isNull());
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, 0);
            QVERIFY2(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p), qPrintable(QString::number(x)));
        }
    }

    // The limits themselves are valid and are used in saturationInLinearLight(). A value like -0.1
    // must be read as the value of the option although it starts with a dash.
    void saturationRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("below 0") << "-0.1";
        QTest::newRow("above 2") << "2.01";
        QTest::newRow("not a number") << "lots";
        QTest::newRow("not finite") << "nan";
    }
    void saturationRefused()
    {
        QFETCH(QString, value);
        const Run r = gmTonemap({ "--saturation", value, "-o", path("refused.png"), bright });
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("--saturation must be a number from 0 to 2, not \"" + value + "\""), qPrintable(r.err));
    }

    // In a batch a white value above an image's maximum luminance is that
    // maximum, told with -v; "max" asks for it; below the spin box's
    // minimum the input still fails.
    void whiteForEachImage_data()
    {
        // An empty brightWhite or dimWhite means that the image is rendered alone without --white,
        // which uses its own maximum.
        QTest::addColumn<QString>("white");
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<QString>("brightWhite"); // as given to --white for the same result alone
        QTest::addColumn<QString>("dimWhite");
        QTest::addColumn<bool>("told");
        // 10 lies between the maxima of the two images, 4 and 100, so it holds for one and is
        // lowered for the other.
        QTest::newRow("above the dim image's maximum") << "10" << QStringList{ "-v" } << "10"
                                                       << "" << true;
        QTest::newRow("quietly without -v") << "10" << QStringList{} << "10"
                                            << "" << false;
        QTest::newRow("in worker processes") << "10" << QStringList{ "-v", "-j", "2" } << "10"
                                             << "" << true;
        QTest::newRow("max") << "max" << QStringList{ "-v" } << ""
                             << "" << false;
        // 2.5 is below both maxima, so it applies unchanged and -v has nothing to tell.
        QTest::newRow("within both") << "2.5" << QStringList{ "-v" } << "2.5"
                                     << "2.5" << false;
    }
    void whiteForEachImage()
    {
        QFETCH(QString, white);
        QFETCH(QStringList, more);
        QFETCH(QString, brightWhite);
        QFETCH(QString, dimWhite);
        QFETCH(bool, told);
        const QString out = path("white");
        // Output names are the same in each row, so the directory is emptied to keep old results
        // from being compared.
        QDir(out).removeRecursively();
        QVERIFY(QDir().mkpath(out));
        const Run r = gmTonemap(QStringList{ "--burn-out", "--white", white, "-f", "exr", "-o", out } + more
                                + QStringList{ bright, dim });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The text names the value 10, so it can only appear in rows that pass 10; told is false
        // for the others.
        QCOMPARE(r.err.contains("dim.exr: --white 10 is above this image's maximum"), told);
        // No row goes above the maximum of the bright image, so it must never be mentioned.
        QVERIFY(!r.err.contains("bright.exr: --white"));

        // Alone, with the white value each image had (none: its maximum).
        const auto alone = [&](const QString& w, const QString& input, const QString& name) {
            return toneMapped(w.isEmpty() ? QStringList{ "--burn-out" } : QStringList{ "--burn-out", "--white", w },
                              input, name);
        };
        const Pixels brightAlone = alone(brightWhite, bright, "bright-alone.exr");
        const Pixels dimAlone = alone(dimWhite, dim, "dim-alone.exr");
        QVERIFY(!brightAlone.isEmpty() && !dimAlone.isEmpty());
        // The batch must match the single runs exactly, so neither the other image nor a worker
        // process may influence a result.
        QCOMPARE(readFloatExr(out + "/bright.exr"), brightAlone);
        QCOMPARE(readFloatExr(out + "/dim.exr"), dimAlone);
    }

    // A value that is too low is not adjusted like one that is too high. The range is checked for
    // each image, so both are reported, which shows that the batch goes on after the first
    // failure, and the exit code is 1.
    void whiteBelowTheMinimumFails()
    {
        const QString out = path("low");
        QVERIFY(QDir().mkpath(out));
        const Run r = gmTonemap({ "--burn-out", "--white", "0", "-o", out, bright, dim });
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("bright.exr: whiteValueSpinBox=0: whiteValueSpinBox accepts 0.01 to"),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains("dim.exr: whiteValueSpinBox=0: whiteValueSpinBox accepts 0.01 to"), qPrintable(r.err));
        QVERIFY(!QFile::exists(out + "/bright.png") && !QFile::exists(out + "/dim.png"));
    }
};

// No GUI application object is created: the program runs as a process of its own, and QImage works
// without one. The .moc include that follows is needed because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(tst_TonemapPresets)
#include "tst_TonemapPresets.moc"
