// SPDX-License-Identifier: BSD-3-Clause
#include <Exceptions.h>
#include <ExrFixture.h>
#include <FailureReport.h>
#include <ImageFileWriter.h>
#include <MessageCapture.h>
#include <OperatorBorrowing.h>
#include <RawArguments.h>
#include <RawImage.h>
#include <SrgbConverter.h>
#include <ToneMappingOperatorManager.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorSpace>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

// Reference for the encoder under test, computed in double precision. It clamps to 0..1, applies
// the piecewise sRGB curve and rounds to the nearest code: 0.002 is on the linear part and gives
// 0.02584 * 255 = 6.6, so 7, while 0.18 is on the power part and gives about 0.4614 * 255 = 117.6,
// so 118.
int exactSrgb(double v)
{
    // NaN fails the first comparison and becomes 0, so the reference is defined for every input
    // and lround never sees a non-finite value.
    v = v > 0 ? (v < 1 ? v : 1) : 0;
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(s * 255));
}

// The D65 white point as x and y chromaticity. A Yxy pixel with these coordinates is neutral, so
// its three linear channels all equal its luminance.
const float d65x = 0.3127f, d65y = 0.3290f;

}

// Qt Test runs the private slots one after another. A slot with a partner ending in _data runs
// once for each row of that table, with the columns read back by QFETCH under the same names and
// types.
class tst_HostCommon : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots. The later tests that measure or open .gmraw
    // files need the loader registered by then.
    void initTestCase() { GMTest::registerRawLoader(); }

    // Sweeps 0 to 1 in 200001 samples and allows two kinds of slack: one sample may be off by one
    // code, and fewer than 0.5 % of the samples may be off at all.
    void encodingFollowsTheSrgbCurve()
    {
        int mismatches = 0;
        const int steps = 200000;
        for (int i = 0; i <= steps; ++i) {
            const double v = double(i) / steps;
            // Both sides get the value already rounded to float, so rounding the input can't be
            // mistaken for an encoding error.
            const int diff = std::abs(SrgbConverter::encode(float(v)) - exactSrgb(float(v)));
            QVERIFY2(diff <= 1, qPrintable(QString::number(v, 'g', 9)));
            // The check above has already returned for a difference over 1, so adding the
            // differences counts the samples that disagree.
            mismatches += diff;
        }
        QVERIFY2(mismatches < steps / 200, qPrintable(QString::number(mismatches)));
    }

    void encodingClamps_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("code");
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("negative") << -0.5f << 0;
        QTest::newRow("-infinity") << -std::numeric_limits<float>::infinity() << 0;
        QTest::newRow("above 1") << 7.0f << 255;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << 255;
        // 0.002 lies below the curve's break at 0.0031308 and 0.18 above it, so these two rows
        // cover both branches. Their codes must match exactly, without the tolerance of the sweep.
        QTest::newRow("linear segment") << 0.002f << exactSrgb(0.002);
        QTest::newRow("mid grey") << 0.18f << exactSrgb(0.18);
    }
    void encodingClamps()
    {
        QFETCH(float, value);
        QFETCH(int, code);
        QCOMPARE(SrgbConverter::encode(value), code);
    }

    // Checks the path to an 8-bit image: format, colour space tag and three pixels with known
    // results. The second pixel has luminance 2 and must clip to white. The third has the red
    // primary's chromaticity and its luminance 0.2126, which makes linear RGB (1, 0, 0).
    void displayImageIsTaggedSrgb()
    {
        // Grey D65 pixels come out grey; a red-primary pixel comes out red.
        const auto image =
            GMTest::makeImage(3, 1, HdrImage::Yxy, { 0.18f, d65x, d65y, 2.0f, d65x, d65y, 0.2126f, 0.64f, 0.33f });
        QVERIFY(image);
        const QImage out = SrgbConverter::toSrgbImage(*image);
        QCOMPARE(out.size(), QSize(3, 1));
        QCOMPARE(out.format(), QImage::Format_RGB32);
        QCOMPARE(out.colorSpace(), QColorSpace(QColorSpace::SRgb));
        const int grey = exactSrgb(0.18);
        QVERIFY(std::abs(qRed(out.pixel(0, 0)) - grey) <= 1);
        // The grey may be one code off the reference, but the channels must agree exactly, or
        // neutral pixels would show a tint.
        QCOMPARE(qRed(out.pixel(0, 0)), qGreen(out.pixel(0, 0)));
        QCOMPARE(qGreen(out.pixel(0, 0)), qBlue(out.pixel(0, 0)));
        QCOMPARE(out.pixel(1, 0), qRgb(255, 255, 255));
        QCOMPARE(out.pixel(2, 0), qRgb(255, 0, 0));
    }

    // Linear output keeps values above 1, so neutral luminance 5 gives 5 in each channel. The
    // second pixel is the green primary at its BT.709 luminance 0.7152, which must give (0, 1, 0);
    // other primaries would spill into red or blue.
    void linearRgbUsesBt709()
    {
        const auto image = GMTest::makeImage(2, 1, HdrImage::Yxy, { 5.0f, d65x, d65y, 0.7152f, 0.30f, 0.60f });
        const auto rgb = SrgbConverter::toLinearRgb(*image);
        const Color* p = (*rgb)[0];
        for (int c = 0; c < 3; ++c)
            QVERIFY(std::fabs(p[0][c] - 5.0f) < 5e-4f);
        QVERIFY(std::fabs(p[1][0]) < 1e-4f);
        QVERIFY(std::fabs(p[1][1] - 1.0f) < 1e-4f);
        QVERIFY(std::fabs(p[1][2]) < 1e-4f);
    }

    // Writes two pixels, one above 1 and one negative, then reads the file with OpenEXR directly,
    // so that the header and samples are checked without the program's own loader.
    void exrIsFloatLinearWithChromaticities()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.exr");
        const auto image = GMTest::makeImage(2, 1, HdrImage::Yxy, { 3.5f, d65x, d65y, -1.0f, d65x, d65y });
        ImageFileWriter::write(*image, path, OutputFormat(OutputFormat::Exr));
        Imf::InputFile file(QFile::encodeName(path).constData());
        const Imf::Header& header = file.header();
        QVERIFY(Imf::hasChromaticities(header));
        const Imf::Chromaticities c = Imf::chromaticities(header);
        QCOMPARE(c.red, Imath::V2f(0.64f, 0.33f));
        QCOMPARE(c.green, Imath::V2f(0.30f, 0.60f));
        QCOMPARE(c.blue, Imath::V2f(0.15f, 0.06f));
        QCOMPARE(c.white, Imath::V2f(0.3127f, 0.3290f));
        for (const char* name : { "R", "G", "B" }) {
            QVERIFY(header.channels().findChannel(name));
            QCOMPARE(header.channels().findChannel(name)->type, Imf::FLOAT);
        }
        float px[2][3];
        Imf::FrameBuffer fb;
        // Each slice starts at its channel within the first pixel and steps 12 bytes per pixel and
        // 24 per row, so R, G and B land interleaved in px. The third pixel float, for example, is
        // B of pixel 0.
        for (int ch = 0; ch < 3; ++ch)
            fb.insert(ch == 0       ? "R"
                          : ch == 1 ? "G"
                                    : "B",
                      Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(&px[0][ch]), sizeof(px[0]), sizeof(px)));
        file.setFrameBuffer(fb);
        file.readPixels(0, 0);
        // With luminance -1 and X and Z at zero, each channel is minus the Y coefficient of its
        // matrix row, so adding that coefficient back must give zero.
        for (int ch = 0; ch < 3; ++ch) {
            QVERIFY(std::fabs(px[0][ch] - 3.5f) < 1e-3f); // above 1: not clamped
            // Negative luminance keeps Y alone, and is not clamped either.
            QVERIFY(std::fabs(px[1][ch] + SrgbConverter::fromXyz[ch][1]) < 1e-6f);
        }
    }

    // The file is written a strip of rows at a time, a strip being a number
    // of ZIP blocks that grows with OpenEXR's threads; every row must hold
    // what the whole-image conversion gives, to the bit.
    void exrEqualsTheWholeImageConversion_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("space");
        QTest::addColumn<int>("exrThreads");
        QTest::newRow("one short strip") << 7 << 5 << int(HdrImage::Yxy) << 0;
        // ZIP compression packs 16 rows to a block. This height is 213 rows, or 13 full blocks and
        // 5 rows, so the last strip can't end on a block boundary.
        QTest::newRow("several strips, odd last one") << 31 << 16 * 13 + 5 << int(HdrImage::Yxy) << 0;
        QTest::newRow("strips converted on threads") << 4500 << 16 * 2 + 1 << int(HdrImage::Yxy) << 0;
        // 359 rows are 22 blocks and 7 rows over, again leaving a partial block at the end, this
        // time with three OpenEXR threads.
        QTest::newRow("OpenEXR threads, odd last strip") << 257 << 48 * 7 + 23 << int(HdrImage::Yxy) << 3;
        QTest::newRow("RGB, written as it is") << 19 << 150 << int(HdrImage::RGB) << 2;
    }
    // Builds a repeatable image, converts it whole in memory, writes it as EXR and compares the
    // file with the conversion row by row.
    void exrEqualsTheWholeImageConversion()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, space);
        QFETCH(int, exrThreads);
        // Luminances over many orders of magnitude, and the pixels the
        // conversion treats apart: zero, negative and non-finite values.
        const float specials[] = { 0.0f, -2.0f, std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(), 1e-30f };
        QVector<float> values;
        values.reserve(3 * width * height);
        // A fixed seed gives the same pixels on each run, so a failing row can be reproduced.
        quint32 seed = 12345;
        // The unsigned multiplication wraps modulo 2^32 by definition. Dropping the low 8 bits
        // leaves 24, which a float holds exactly, so the result is in 0..1 and never reaches 1.
        const auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24); };
        for (int i = 0; i < width * height; ++i) {
            // Pixels 3, 100, 197, 294 and 391 take the five special values in turn, and then the
            // cycle repeats. The 7 by 5 image has 35 pixels and so gets only the zero.
            if (i % 97 == 3) {
                values << specials[(i / 97) % 5] << next() * 0.6f << next() * 0.6f;
                continue;
            }
            // The exponent runs from -5 up to just under 5, so the first component covers ten
            // orders of magnitude.
            const float a = std::pow(10.0f, next() * 10.0f - 5.0f);
            // RGB pixels get a third component that is zero or negative, to show that it is stored
            // unclamped. Yxy pixels keep y at 0.05 or more, away from a division by a tiny y.
            if (space == HdrImage::RGB)
                values << a << next() * 3.0f << -next();
            else
                values << a << 0.05f + next() * 0.6f << 0.05f + next() * 0.6f;
        }
        const auto image = GMTest::makeImage(width, height, HdrImage::ColorSpace(space), values);
        QVERIFY(image);
        const auto expected = SrgbConverter::toLinearRgb(*image);

        QTemporaryDir dir;
        const QString path = dir.filePath("strips.exr");
        // OpenEXR's thread count is global to the process, so it is saved here and put back after
        // the write; other tests would otherwise run with this row's count.
        const int threadsBefore = Imf::globalThreadCount();
        Imf::setGlobalThreadCount(exrThreads);
        ImageFileWriter::write(*image, path, OutputFormat(OutputFormat::Exr));
        Imf::setGlobalThreadCount(threadsBefore);

        QSize size;
        const std::vector<float> got = GMTest::readFloatRgb(path, &size);
        QCOMPARE(size, QSize(width, height));
        // Rows are compared one at a time so that the failure names the first bad one.
        for (int r = 0; r < height; ++r) {
            const float* want = &(*expected)[r][0][0];
            // Comparing bytes lets a NaN match the same NaN and tells -0 from +0, which comparing
            // floats would not. It relies on a Color being three floats with no padding, as the
            // file's samples are packed that way.
            if (std::memcmp(want, got.data() + size_t(r) * width * 3, size_t(width) * 3 * sizeof(float)) != 0)
                QFAIL(qPrintable(QString("row %1 differs from the whole-image conversion").arg(r)));
        }
        Imf::InputFile file(QFile::encodeName(path).constData());
        QCOMPARE(file.header().compression(), Imf::ZIP_COMPRESSION);
    }

    // An image without a colour space makes both writers throw. The file already at the path must
    // keep its bytes, so a writer may not truncate it before it knows that the write can succeed.
    void failedWriteKeepsTheExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("keep.png");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous contents");
        f.close();
        const HdrImage noColorSpace;
        QVERIFY_THROWS_EXCEPTION(Exception, ImageFileWriter::write(noColorSpace, path, OutputFormat()));
        QVERIFY_THROWS_EXCEPTION(Exception,
                                 ImageFileWriter::write(noColorSpace, path, OutputFormat(OutputFormat::Exr)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("previous contents"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{ "keep.png" });

        // Here the image is valid and the path is not: keep.png is a regular file used as a
        // directory. The error must name the output that failed.
        const auto image = GMTest::makeYxyImage({ 0.5f }, 1);
        try {
            ImageFileWriter::write(*image, path + "/below-a-file.png", OutputFormat());
            QFAIL("writing below a regular file succeeded");
        } catch (const Exception& e) {
            QVERIFY2(e.qWhat().contains("below-a-file.png"), qPrintable(e.qWhat()));
        }
    }

    // Each row describes links to create, whether their final target exists, and the expected
    // reason for refusal. The first three lead to no file and the last two reach file.png,
    // directly or through a second link.
    void symbolicLinkOutputs_data()
    {
        QTest::addColumn<QStringList>("links"); // "name>target", out.png first
        QTest::addColumn<bool>("fileExists"); // file.png, before the write
        QTest::addColumn<QString>("refusal"); // empty: written through
        QTest::newRow("to a missing file")
            << QStringList{ "out.png>file.png" } << false << "not writing through dangling symlink";
        QTest::newRow("into a missing directory")
            << QStringList{ "out.png>nodir/file.png" } << false << "not writing through dangling symlink";
        QTest::newRow("in a loop") << QStringList{ "out.png>loop.png", "loop.png>out.png" } << false
                                   << "Too many levels of symbolic links";
        QTest::newRow("to a file") << QStringList{ "out.png>file.png" } << true << "";
        QTest::newRow("through a link to a file")
            << QStringList{ "out.png>link.png", "link.png>file.png" } << true << "";
    }
    // A link that leads nowhere is refused and its target never made; one
    // that leads to a file has that file replaced, and stays a link.
    void symbolicLinkOutputs()
    {
        QFETCH(QStringList, links);
        QFETCH(bool, fileExists);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        for (const QString& link : links) {
            const QStringList parts = link.split('>');
            // The target is stored as a relative name, which the system resolves from the link's
            // own directory. It need not exist yet, so a loop or a dangling link can be made in
            // any order.
            QVERIFY(::symlink(qPrintable(parts[1]), qPrintable(dir.filePath(parts[0]))) == 0);
        }
        const QString file = dir.filePath("file.png");
        if (fileExists) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("previous") == 8);
        }
        // QDir leaves out broken links unless System is set, and dot files unless Hidden is set.
        // Both are needed for the listings to show the dangling links and any temporary file left
        // behind.
        const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
        const QStringList before = QDir(dir.path()).entryList(all);
        const auto image = GMTest::makeYxyImage({ 0.5f, 0.25f }, 2);
        const QString out = dir.filePath("out.png");

        if (refusal.isEmpty()) {
            ImageFileWriter::write(*image, out, OutputFormat());
            // The old content was the word "previous", which is no image, so a size of 2 by 1
            // proves that the link's target was replaced.
            QCOMPARE(QImage(file).size(), QSize(2, 1));
        } else {
            try {
                ImageFileWriter::write(*image, out, OutputFormat());
                QFAIL("written");
            } catch (const Exception& e) {
                QCOMPARE(e.qWhat(), "Cannot write " + out + ": " + refusal);
            }
            QVERIFY(!QFileInfo::exists(file));
        }
        // The same names before and after mean that no target was created and no temporary file
        // stayed.
        QCOMPARE(QDir(dir.path()).entryList(all), before);
        for (const QString& link : links) {
            const QStringList parts = link.split('>');
            // symLinkTarget gives an absolute path, hence the join with the directory. For a
            // regular file it gives an empty string, so this fails if the write replaced the link
            // itself.
            QCOMPARE(QFile::symLinkTarget(dir.filePath(parts[0])), QDir::cleanPath(dir.filePath(parts[1])));
        }
    }

    // Each row pairs the step in progress with what is thrown and the text expected. Only running
    // out of memory brings in the step, the file and an estimated size; other exceptions keep
    // their own words.
    void failureTexts_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QString>("text");
        // Loading finds the size in the file: Qt's reader gives a PNG's, the
        // loader a raw file's.
        QTest::newRow("loader's exception") << "load png"
                                            << "Exception"
                                            << "the loader's words";
        QTest::newRow("other exception") << "none"
                                         << "runtime_error"
                                         << "a library's words";
        QTest::newRow("not an exception") << "none"
                                          << "int"
                                          << "unknown error";
        QTest::newRow("memory, no step") << "none"
                                         << "bad_alloc"
                                         << "not enough memory";
        // 1024 * 1024 pixels at 12 bytes, three floats each, are exactly 12 MB. The raw file below
        // has 2,000,000 pixels, so 24,000,000 bytes or 22.9 MB, shown as 23.
        QTest::newRow("memory, loading a png") << "load png"
                                               << "bad_alloc"
                                               << "not enough memory to load big.png: it needs about 12 MB";
        QTest::newRow("memory, loading a raw file") << "load raw"
                                                    << "bad_alloc"
                                                    << "not enough memory to load big.gmraw: it needs about 23 MB";
        // The file doesn't exist, so no size can be found and the text ends after the name.
        QTest::newRow("memory, loading no image") << "load nothing"
                                                  << "bad_alloc"
                                                  << "not enough memory to load missing.exr";
        QTest::newRow("memory, tone mapping") << "tone map"
                                              << "bad_alloc"
                                              << "not enough memory to tone map big.png: it needs about 3 MB";
        // The size passed in is 1024 MB plus 700 KB, shown as 1025 MB. The output keeps its path
        // as given, while the files being loaded or tone mapped are named without their directory.
        QTest::newRow("memory, writing") << "write"
                                         << "bad_alloc"
                                         << "not enough memory to write out/big.png: it needs about 1025 MB";
    }
    void failureTexts()
    {
        QFETCH(QString, step);
        QFETCH(QString, thrown);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString png = dir.filePath("big.png");
        QVERIFY(QImage(1024, 1024, QImage::Format_RGB32).save(png));
        const QString raw = dir.filePath("big.gmraw");
        // The pixel list is empty because only the width and height matter: the test never loads
        // the image.
        QVERIFY(GMTest::writeRawImage(raw, 1000, 2000, HdrImage::Yxy, {}));

        // The step "none" matches no branch below, so the report then has no step to name.
        FailureReport report;
        if (step == "load png")
            report.loading(png);
        else if (step == "load raw")
            report.loading(raw);
        else if (step == "load nothing")
            report.loading(dir.filePath("missing.exr"));
        else if (step == "tone map")
            report.toneMapping(png, 3 << 20);
        else if (step == "write")
            report.writing("out/big.png", (qint64(1) << 30) + (700 << 10));
        try {
            if (thrown == "Exception")
                throw Exception("the loader's words");
            if (thrown == "runtime_error")
                throw std::runtime_error("a library's words");
            if (thrown == "bad_alloc")
                throw std::bad_alloc();
            throw 42;
        } catch (...) {
            // text() takes no argument and reads the exception being handled, so it must be called
            // inside a catch block.
            QCOMPARE(report.text(), text);
        }
    }

    // The warnings of a load follow its error, each once; a load that
    // succeeds passes them on; other messages pass at once.
    void loadWarningsFollowTheError()
    {
        QTemporaryDir dir;
        const QString refused = dir.filePath("refused.gmraw");
        QVERIFY(GMTest::writeRawImage(refused, 1, 1, HdrImage::Yxy, { 1, 0.3f, 0.3f }, "failopen,warn"));
        const QString accepted = dir.filePath("accepted.gmraw");
        QVERIFY(GMTest::writeRawImage(accepted, 1, 1, HdrImage::Yxy, { 1, 0.3f, 0.3f }, "warn"));

        // Declared before the reports, the capture outlives them and also sees what they pass on
        // when they are destroyed.
        GMTest::MessageCapture messages;
        {
            FailureReport report;
            report.loading(refused);
            qDebug("passes at once");
            // A warning from another thread is held too. Joining before the load starts fixes its
            // place ahead of the loader's own warning.
            std::thread([] { qWarning("a worker's cause"); }).join();
            try {
                HdrImage image(refused);
                QFAIL("loaded");
            } catch (...) {
                QCOMPARE(report.text(),
                         "Error while loading refused.gmraw: Raw Test Loader was unable to load the file.\n"
                         "  a worker's cause\n"
                         "  refused.gmraw: refused on demand");
            }
            QCOMPARE(messages.debugLines(), QStringList{ "passes at once" });
        }
        // The report is gone by now and its warnings were already part of the text, so they must
        // not come out a second time.
        QCOMPARE(messages.otherLines(), QStringList());

        {
            FailureReport report;
            report.loading(accepted);
            const HdrImage image(accepted);
            // The load has succeeded but its step is still open, so the warning is held. Starting
            // the tone mapping step ends the load and releases it.
            QCOMPARE(messages.otherLines(), QStringList());
            report.toneMapping(accepted, 0);
            QCOMPARE(messages.otherLines(), QStringList{ "accepted.gmraw: refused on demand" });
            qWarning("after the load");
        }
        // Checked after the report is destroyed: a warning released earlier must not be repeated
        // then.
        QCOMPARE(messages.otherLines(), (QStringList{ "accepted.gmraw: refused on demand", "after the load" }));
    }

    // A load's report on a worker thread outlives a report begun after it
    // on the GUI thread: the load keeps its warnings meanwhile, and either
    // may end first.
    void loadReportEndsBeforeALaterOne()
    {
        GMTest::MessageCapture messages;
        QString told;
        // Held by pointer so that the report can be destroyed on another thread, and before the
        // later report is.
        auto load = std::make_unique<FailureReport>();
        // Each thread is joined at once, so the steps run in a fixed order. The report is begun on
        // one thread and read on another, so it can't depend on the calling thread staying the
        // same.
        std::thread([&] { load->loading("slow.gmraw"); }).join();
        {
            auto other = std::make_unique<FailureReport>();
            other->toneMapping("shown.png", 0);
            std::thread([] { qWarning("the loader's cause"); }).join();
            // The later report is in a tone mapping step, which holds nothing; the warning is kept
            // because the load is still open.
            QCOMPARE(messages.otherLines(), QStringList());
            std::thread([&] {
                try {
                    throw Exception("cannot read");
                } catch (...) {
                    told = load->text();
                }
                // The load's report ends first, while the other is still open. From here no load
                // is in progress, so the next warning must pass at once.
                load.reset();
            }).join();
            qWarning("while the later report is open");
            QCOMPARE(messages.otherLines(), QStringList{ "while the later report is open" });
        }
        QCOMPARE(told, "cannot read\n  the loader's cause");
        {
            // A new load must be able to hold warnings again after the reports ended out of order.
            // Nobody asks this one for its text, so its warning comes out when it is destroyed.
            FailureReport again;
            again.loading("next.gmraw");
            qWarning("kept by a new report");
        }
        qWarning("after every report");
        QCOMPARE(messages.otherLines(),
                 (QStringList{ "while the later report is open", "kept by a new report", "after every report" }));
    }

    // The name is the tail of an argument as Qt decodes it, as left after an option such as
    // --output= is cut off. The escaped form covers only that tail, with each undecodable byte
    // written as \x and two hex digits.
    void undecodableArguments_data()
    {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QString>("name"); // as Qt decodes it
        QTest::addColumn<QString>("escaped"); // empty: a name Qt can open
        // U+FFFD is what the decoder puts in place of bytes it can't decode. In these rows there
        // is one for each such byte: two for the overlong slash and three for the surrogate.
        const QString fffd(QChar(0xFFFD));
        QTest::newRow("UTF-8 \"é\"") << QByteArray("caf\xC3\xA9.exr") << QString::fromUtf8("caf\xC3\xA9.exr") << "";
        QTest::newRow("Latin-1 \"é\"") << QByteArray("/d/caf\xE9.exr") << "/d/caf" + fffd + ".exr"
                                       << "/d/caf\\xE9.exr";
        QTest::newRow("after --output=") << QByteArray("--output=out\xE9.png") << "out" + fffd + ".png"
                                         << "out\\xE9.png";
        QTest::newRow("after -o") << QByteArray("-oout\xE9.png") << "out" + fffd + ".png"
                                  << "out\\xE9.png";
        // The bad byte is before the name, and the name itself is intact, so Qt can open it and
        // nothing is reported.
        QTest::newRow("valid tail of an undecodable argument") << QByteArray("\xE9/caf.exr") << "caf.exr"
                                                               << "";
        QTest::newRow("cut short") << QByteArray("a\xC3") << "a" + fffd << "a\\xC3";
        QTest::newRow("overlong \"/\"") << QByteArray("\xC0\xAF") << fffd + fffd << "\\xC0\\xAF";
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << fffd + fffd + fffd << "\\xED\\xA0\\x80";
        // Once a name is escaped, its backslashes are escaped as well; otherwise a real backslash
        // could be read as the start of an escape.
        QTest::newRow("backslash and control byte")
            << QByteArray("a\\b\x01\xE9") << "a\\b\x01" + fffd << "a\\x5Cb\\x01\\xE9";
    }
    void undecodableArguments()
    {
        QFETCH(QByteArray, argument);
        QFETCH(QString, name);
        QFETCH(QString, escaped);
        // Checks the row's own assumption first: the local encoding must be UTF-8 for the argument
        // to decode to this name.
        QVERIFY(QString::fromLocal8Bit(argument).endsWith(name));
        const char* argv[] = { "program", "--flag", argument.constData() };
        QCOMPARE(RawArguments(3, argv).undecodable(name), escaped);
    }

    // A borrowed operator goes when its holder drops it: the registry keeps
    // no copy. An activated one stays the registry's until it is released,
    // and releasing an operator that is no longer active leaves the one that is.
    void operatorBorrowing()
    {
        // The registry is one instance for the whole process, so what this test activates would
        // stay active for later code; it ends with no operator active.
        ToneMappingOperatorManager* registry = Singleton<ToneMappingOperatorManager>::instance();
        QVERIFY(registry->registerOperators(GM_TEST_PLUGINS_DIR "/operators").contains("Fake Operator"));

        ToneMappingOperatorPtr borrowed = OperatorBorrowing::borrow("Fake Operator");
        QVERIFY(borrowed);
        QVERIFY(!registry->getActiveOperator());
        // QPointer doesn't own the object and turns null when it is destroyed. That shows that the
        // reset below drops the last reference.
        const QPointer<ToneMappingOperator> watch(borrowed.data());
        borrowed.reset();
        QVERIFY(watch.isNull());

        // Activating the second operator takes the place of the first, although the first pointer
        // is still held. Releasing the first must then change nothing in the registry.
        const ToneMappingOperatorPtr first = OperatorBorrowing::activate("Fake Operator");
        const ToneMappingOperatorPtr second = OperatorBorrowing::activate("Other Operator");
        QVERIFY(first && second);
        QCOMPARE(registry->getActiveOperator(), second);
        OperatorBorrowing::release(first);
        QCOMPARE(registry->getActiveOperator(), second);
        OperatorBorrowing::release(second);
        QVERIFY(!registry->getActiveOperator());

        QVERIFY(!OperatorBorrowing::borrow("No Such Operator"));
        // The returned pointer is dropped at the end of the statement, but the operator stays
        // active in the registry. The failed activation that follows must leave none active, not
        // the previous one.
        QVERIFY(OperatorBorrowing::activate("Fake Operator"));
        QVERIFY(!OperatorBorrowing::activate("No Such Operator"));
        QVERIFY(!registry->getActiveOperator());
    }
};

// Supplies main with an application object and runs the class above. The .moc include after it is
// needed because a Q_OBJECT class defined in a .cpp file has its meta-object code compiled with
// that file.
QTEST_MAIN(tst_HostCommon)

#include "tst_HostCommon.moc"
