// SPDX-License-Identifier: BSD-3-Clause
// gm-tonemap's output depths, compressions and metadata, end to end: each
// file is read back with the format's own library and its samples checked
// against the float result of the same run.

#include "FileContents.h"
#include <ExrFixture.h>
#include <ProgramRun.h>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>

#include <half.h>
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using Run = GMTest::ProgramRun;

// Each test drives the built program through this one call and then judges the exit code, the
// error text and the files left behind, so nothing of the tone mapper is linked in for comparison.
Run gmTonemap(const QStringList& args)
{
    return GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), args);
}

using GMTest::contents;

// The 16-bit code of a linear value by the sRGB curve, in double.
int srgb16(double v)
{
    // Written as a negated test so that NaN takes this way out along with zero and negatives;
    // std::lround has no defined result for NaN.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 65535;
    // The curve is a straight line up to 0.0031308 and a power law above it. For example 0.001
    // gives 12.92 * 0.001 = 0.01292, times 65535 is 846.7, so the code is 847.
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return int(std::lround(s * 65535));
}

// A decoded TIFF: its samples (8- or 16-bit, as read) and its tags.
struct Tiff
{
    // Stays 0 when the file could not be opened or decoded, so a caller that compares the depth
    // first sees the failure there.
    int bits = 0;
    int compression = 0;
    // Row by row from the top, the samples of a pixel side by side: the same order as pngSamples
    // and the float result, which lets them be compared index by index.
    std::vector<int> samples;
    std::map<int, QString> text; // by tag
    bool hasIcc = false;
};

// Reads the tags first and then the pixels. A file that fails to open, or a row that fails to
// decode, gives a default Tiff instead of a partly filled one.
Tiff readTiff(const QString& path)
{
    Tiff t;
    // With TIFFClose as the deleter the handle is closed on every way out, the early return inside
    // the row loop included; the deleter is not run for a null pointer.
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(QFile::encodeName(path).constData(), "r"), TIFFClose);
    if (!tif)
        return t;
    // TIFFGetField is variadic and writes through the pointers unchecked, so these widths must
    // match what libtiff stores for each tag: 32 bits for the dimensions, 16 bits for the rest.
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 0, comp = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &comp);
    t.bits = bits;
    t.compression = comp;
    // The strings belong to the TIFF handle, so they are copied into QStrings while it is still
    // open. A tag that is absent gets no entry in the map, which is what the tests for missing
    // metadata look at.
    for (int tag : { TIFFTAG_SOFTWARE, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_COPYRIGHT, TIFFTAG_DATETIME }) {
        const char* s = nullptr;
        if (TIFFGetField(tif.get(), tag, &s) && s)
            t.text[tag] = QString::fromUtf8(s);
    }
    uint32_t iccSize = 0;
    void* icc = nullptr;
    // The profile tag hands back two values, a byte count and a pointer owned by the handle. Only
    // its presence is kept, not its contents.
    t.hasIcc = TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && iccSize > 0;
    // One buffer of a decoded row's size, reused for each row. Rows are read in ascending order,
    // as compressed strips are decoded sequentially.
    std::vector<uchar> row(size_t(TIFFScanlineSize(tif.get())));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif.get(), row.data(), y, 0) < 0)
            return Tiff();
        // libtiff has already put 16-bit samples into the machine's byte order, so the row can be
        // read as uint16_t directly. A row holds w * spp samples: 24 pixels of three samples make
        // 72.
        for (uint32_t i = 0; i < w * spp; ++i)
            t.samples.push_back(bits == 16 ? reinterpret_cast<const uint16_t*>(row.data())[i] : row[i]);
    }
    return t;
}

// Samples of a PNG as Qt decodes it: 16-bit when the file is.
std::vector<int> pngSamples(const QImage& image, bool sixteen)
{
    // Alpha is left out, so there are three values a pixel, in the order of the float result.
    std::vector<int> s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The flag must agree with the image's real depth: the cast takes 8 bytes a pixel, and
            // on a 32-bit image it would run past the row. srgbDepths compares the depth before it
            // calls this.
            if (sixteen) {
                const QRgba64 p = reinterpret_cast<const QRgba64*>(image.constScanLine(y))[x];
                s.insert(s.end(), { p.red(), p.green(), p.blue() });
            } else {
                const QRgb p = image.pixel(x, y);
                s.insert(s.end(), { qRed(p), qGreen(p), qBlue(p) });
            }
        }
    return s;
}

// The comment segments of a JPEG, in order.
QStringList jpegComments(const QByteArray& jpeg)
{
    QStringList comments;
    // Starts behind the two-byte start marker. Each segment is 0xff, a marker byte, then a
    // big-endian length that counts its own two bytes but not the marker's. A comment of "Hi" has
    // length 4: its text is the 2 bytes at i + 4, and the next segment begins at i + 6.
    for (int i = 2; i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xff;) {
        const uchar marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker == 0xfe)
            comments << QString::fromUtf8(jpeg.mid(i + 4, length - 2));
        // Entropy-coded data follows the scan header and carries no segment lengths, so the walk
        // cannot go on through it.
        if (marker == 0xda) // the scan: no more headers
            break;
        i += 2 + length;
    }
    return comments;
}

// The text an output records, by the names of its metadata fields.
using Texts = std::map<QString, QString>;

// Brings four ways of storing text down to one set of field names, so that metadata() can compare
// any format with a single expected map. A field the file lacks has no entry, and a map compared
// as a whole fails on surplus fields as well as on missing ones.
Texts recordedTexts(const QString& path, const QString& format)
{
    Texts t;
    if (format == "png") {
        const QImage image(path);
        const std::pair<const char*, const char*> keys[] = { { "software", "Software" },
                                                             { "settings", "Comment" },
                                                             { "owner", "Copyright" },
                                                             { "comments", "Description" },
                                                             { "capDate", "Creation Time" } };
        for (const auto& [field, key] : keys)
            if (!image.text(key).isEmpty())
                t[field] = image.text(key);
    } else if (format == "tiff") {
        Tiff tiff = readTiff(path);
        // TIFF gets a field name of its own, "description", because the comments and the settings
        // share that one tag.
        const std::pair<const char*, int> tags[] = { { "software", TIFFTAG_SOFTWARE },
                                                     { "description", TIFFTAG_IMAGEDESCRIPTION },
                                                     { "owner", TIFFTAG_COPYRIGHT },
                                                     { "capDate", TIFFTAG_DATETIME } };
        // The count comes first because operator[] would insert an empty text for a missing tag.
        for (const auto& [field, tag] : tags)
            if (tiff.text.count(tag))
                t[field] = tiff.text[tag];
    } else if (format == "jpg") {
        for (const QString& c : jpegComments(contents(path))) {
            const int colon = c.indexOf(": ");
            const QString key = c.left(colon);
            const QString field = key == "Software" ? "software"
                : key == "Settings"                 ? "settings"
                : key == "Copyright"                ? "owner"
                : key == "Description"              ? "comments"
                : key == "Creation Time"            ? "capDate"
                                                    : key;
            t[field] = c.mid(colon + 2);
        }
    } else {
        Imf::InputFile in(QFile::encodeName(path).constData());
        const std::pair<const char*, const char*> names[] = { { "software", "software" },
                                                              { "settings", "toneMappingSettings" },
                                                              { "owner", "owner" },
                                                              { "comments", "comments" },
                                                              { "capDate", "capDate" } };
        // The typed lookup gives null both for a missing attribute and for one that is not a
        // string, and either counts as not recorded.
        for (const auto& [field, name] : names)
            if (const auto* a = in.header().findTypedAttribute<Imf::StringAttribute>(name))
                t[field] = QString::fromStdString(a->value());
    }
    return t;
}

}

// initTestCase fills the members once, before any other slot, and the tests then only read them.
// Slots ending in _data supply the rows for the slot of the same name. Everything is written below
// the temporary directory, which is removed with the object.
class tst_TonemapOutputs : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString scene; // an EXR with owner, comments and capDate
    QString plain; // an EXR with none
    // Made with --key 0.9, so a test that compares samples with it has to pass that same key.
    std::vector<float> linear; // the scene's float EXR result
    QSize size;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Both inputs get identical pixels; the header fields are the only difference between them.
    static void writeScene(const QString& fileName, bool withFields)
    {
        GMTest::ExrFile file(24, 16);
        file.rgbaChannels = Imf::WRITE_RGB;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                // A ramp over five decades, coloured, with a few clipped and
                // black pixels: every part of the curve.
                const float v = std::pow(10.0f, -3.0f + 5.0f * float(x + 24 * y) / (24 * 16));
                // Red runs from 0.001 at the first index to about 97 at the last. Green is 0.3 to
                // 0.6 of it, cycling over seven columns, and blue a tenth, so swapped channels
                // would not go unnoticed.
                file.pixels[size_t(x + 24 * y)] = Imf::Rgba(v, v * (0.3f + 0.05f * float(x % 7)), v * 0.1f, 1);
            }
        // Replaces the ramp's first value by true black, the input behind the samples of code 0
        // that srgbDepths asks for.
        file.pixels[0] = Imf::Rgba(0, 0, 0, 1);
        Imf::Header header = file.header();
        if (withFields) {
            // metadata() repeats these three texts in its expected values, so a change here has to
            // be made there too.
            Imf::addOwner(header, "Ingrid Photographer");
            Imf::addComments(header, "Harbour at dusk → bracketed ±2 EV");
            Imf::addCapDate(header, "2024:06:01 21:14:05");
        }
        file.write(fileName, header);
    }

private slots:
    // Qt Test runs no test function when this one fails, so the others can rely on both inputs and
    // on the reference result.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        scene = path("scene.exr");
        plain = path("plain.exr");
        writeScene(scene, true);
        writeScene(plain, false);
        // A key that clips the brightest pixels, so that 1 is reached too.
        const Run r = gmTonemap({ "--key", "0.9", "-o", path("reference.exr"), scene });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        linear = GMTest::readFloatRgb(path("reference.exr"), &size);
        QCOMPARE(size, QSize(24, 16));
    }

    // 16-bit PNG and TIFF samples are the float result through the sRGB
    // curve to the nearest of 65536 codes; 8-bit TIFF has the 8-bit PNG's.
    void srgbDepths_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("compression"); // TIFF's tag; 0 for PNG
        QTest::newRow("png 16") << "png" << QStringList{ "--depth", "16" } << 16 << 0;
        QTest::newRow("png 8 by default") << "png" << QStringList{} << 8 << 0;
        QTest::newRow("tiff 16, deflate by default")
            << "tiff" << QStringList{ "--depth", "16" } << 16 << int(COMPRESSION_ADOBE_DEFLATE);
        QTest::newRow("tiff 16 lzw") << "tiff" << QStringList{ "--depth", "16", "--compression", "lzw" } << 16
                                     << int(COMPRESSION_LZW);
        QTest::newRow("tiff 16 none") << "tiff" << QStringList{ "--depth", "16", "--compression", "none" } << 16
                                      << int(COMPRESSION_NONE);
        QTest::newRow("tiff 8 deflate") << "tiff" << QStringList{ "--depth", "8" } << 8
                                        << int(COMPRESSION_ADOBE_DEFLATE);
        // Without --depth this row also pins 8 bits as TIFF's default, and the capitals show that
        // compression names are matched regardless of case.
        QTest::newRow("tiff 8 lzw, name in capitals")
            << "tiff" << QStringList{ "--compression", "LZW" } << 8 << int(COMPRESSION_LZW);
    }
    void srgbDepths()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, options);
        QFETCH(int, bits);
        QFETCH(int, compression);
        const QString output = path("depth." + format);
        // Same key and input as the reference run, so only the encoding can differ from the float
        // result.
        const Run r = gmTonemap(QStringList{ "--key", "0.9", "-o", output, scene } + options);
        QVERIFY2(r.code == 0, qPrintable(r.err));

        std::vector<int> samples;
        if (format == "png") {
            const QImage image(output);
            // Qt decodes a 16-bit colour PNG to 64 bits a pixel and an 8-bit one to 32.
            QCOMPARE(image.depth(), bits == 16 ? 64 : 32);
            samples = pngSamples(image, bits == 16);
        } else {
            const Tiff tiff = readTiff(output);
            QCOMPARE(tiff.bits, bits);
            QCOMPARE(tiff.compression, compression);
            QVERIFY(tiff.hasIcc);
            samples = tiff.samples;
        }
        // Guards the indexing of the float result below, and would also catch an extra alpha
        // channel, since the reference has three values a pixel.
        QCOMPARE(samples.size(), linear.size());
        if (bits == 16) {
            // No tolerance: one code off in a single sample is a failure, and the message gives
            // the float value that led to it.
            for (size_t i = 0; i < samples.size(); ++i)
                if (samples[i] != srgb16(linear[i]))
                    QFAIL(qPrintable(QString("sample %1: %2 for %3, the curve gives %4")
                                         .arg(i)
                                         .arg(samples[i])
                                         .arg(double(linear[i]), 0, 'g', 9)
                                         .arg(srgb16(linear[i]))));
            // Makes sure that both ends of the range really occur, so that the clamped cases of
            // srgb16 are exercised too.
            QVERIFY(std::count(samples.begin(), samples.end(), 65535) > 0);
            QVERIFY(std::count(samples.begin(), samples.end(), 0) > 0);
        } else {
            // 8-bit samples are not held against srgb16 but against a PNG written with the default
            // depth, which ties the TIFF and PNG encodings to each other.
            const Run png = gmTonemap({ "--key", "0.9", "-o", path("eight.png"), scene });
            QVERIFY2(png.code == 0, qPrintable(png.err));
            QVERIFY(samples == pngSamples(QImage(path("eight.png")), false));
        }
        // Rows of one format share this name, so the file goes away before the next row writes its
        // own.
        QFile::remove(output);
    }

    // Half EXR holds the float result rounded to half, losslessly through
    // every lossless compression; the header names what was asked for.
    void exrDepthsAndCompressions_data()
    {
        QTest::addColumn<QStringList>("options");
        // The OpenEXR enums travel as int, which needs no metatype registration; the test casts
        // what it reads in the same way.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("lossless");
        QTest::newRow("float zip by default") << QStringList{} << int(Imf::FLOAT) << int(Imf::ZIP_COMPRESSION) << true;
        QTest::newRow("half, piz by default")
            << QStringList{ "--depth", "half" } << int(Imf::HALF) << int(Imf::PIZ_COMPRESSION) << true;
        QTest::newRow("half zip") << QStringList{ "--depth", "half", "--compression", "zip" } << int(Imf::HALF)
                                  << int(Imf::ZIP_COMPRESSION) << true;
        QTest::newRow("half none") << QStringList{ "--depth", "half", "--compression", "none" } << int(Imf::HALF)
                                   << int(Imf::NO_COMPRESSION) << true;
        QTest::newRow("half zips") << QStringList{ "--depth", "half", "--compression", "zips" } << int(Imf::HALF)
                                   << int(Imf::ZIPS_COMPRESSION) << true;
        QTest::newRow("half dwaa") << QStringList{ "--depth", "half", "--compression", "dwaa" } << int(Imf::HALF)
                                   << int(Imf::DWAA_COMPRESSION) << false;
        QTest::newRow("float piz") << QStringList{ "--depth", "float", "--compression", "piz" } << int(Imf::FLOAT)
                                   << int(Imf::PIZ_COMPRESSION) << true;
    }
    void exrDepthsAndCompressions()
    {
        QFETCH(QStringList, options);
        QFETCH(int, type);
        QFETCH(int, compression);
        QFETCH(bool, lossless);
        const QString output = path("depth.exr");
        const Run r = gmTonemap(QStringList{ "--key", "0.9", "-o", output, scene } + options);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        {
            // The inner scope closes this reader before the file is opened again for its pixels
            // and finally removed.
            Imf::InputFile in(QFile::encodeName(output).constData());
            QCOMPARE(int(in.header().compression()), compression);
            for (const char* c : { "R", "G", "B" })
                QCOMPARE(int(in.header().channels().findChannel(c)->type), type);
        }
        QSize got;
        const std::vector<float> px = GMTest::readFloatRgb(output, &got);
        QCOMPARE(got, size);
        QCOMPARE(px.size(), linear.size());
        double error = 0, total = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            // Converting through half rounds as the file must: 0.1 becomes 0.0999755859375, and
            // that is the value expected back, exactly.
            const float expected = type == Imf::HALF ? float(half(linear[i])) : linear[i];
            if (lossless && px[i] != expected)
                QFAIL(qPrintable(QString("sample %1: %2, expected %3").arg(i).arg(px[i]).arg(expected)));
            // Sums absolute differences and absolute values, so the bound is on their ratio: with
            // a total of 400 the error may reach 20. Lossless rows arrive there with an error of
            // 0, having passed the exact comparison.
            error += std::fabs(double(px[i]) - expected);
            total += std::fabs(double(expected));
        }
        // DWAA's quantisation is lossy, but only a little on the whole.
        QVERIFY2(error <= 0.05 * total, qPrintable(QString("mean error %1 of the mean").arg(error / total)));
        QFile::remove(output);
    }

    // Each format records the program, the settings and the input's EXR
    // fields where it has a place; --no-metadata records none of it.
    void metadata_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("withMetadata");
        // The comments reach beyond Latin-1, which PNG keeps in iTXt.
        for (const char* f : { "png", "tiff", "jpg", "exr" }) {
            QTest::addRow("%s", f) << f << true;
            QTest::addRow("%s --no-metadata", f) << f << false;
        }
    }
    void metadata()
    {
        QFETCH(QString, format);
        QFETCH(bool, withMetadata);
        const QString output = path("meta." + format);
        QStringList args{ "--key", "0.25", "--burn-out", "--set", "whiteValueSpinBox=3.5", "-o", output, scene };
        if (!withMetadata)
            args << "--no-metadata";
        const Run r = gmTonemap(args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const Texts t = recordedTexts(output, format);
        if (!withMetadata) {
            // The program's own name and settings must be gone as well, not just the fields taken
            // from the input.
            QCOMPARE(t, Texts());
            return;
        }
        // Settings are recorded under the names of the controls and in their units: --key 0.25
        // turns into keyValueSlider=25 and --burn-out into burnOutGroupBox=on. The operator is
        // named although the command line left it out.
        const QString settings = "--operator 'Reinhard Global Operator' --set keyValueSlider=25 "
                                 "--set burnOutGroupBox=on --set whiteValueSpinBox=3.5";
        Texts expected{ { "software", "gm-tonemap " GM_VERSION },
                        { "owner", "Ingrid Photographer" },
                        { "capDate", "2024:06:01 21:14:05" } };
        if (format == "tiff") {
            // Comments first, then a line break, then the settings, all in the one description
            // tag.
            expected["description"] = QString::fromUtf8("Harbour at dusk → bracketed ±2 EV\n") + settings;
        } else {
            expected["settings"] = settings;
            expected["comments"] = QString::fromUtf8("Harbour at dusk → bracketed ±2 EV");
        }
        QCOMPARE(t, expected);
    }

    // The recorded settings line, given back to the program, makes the
    // same file.
    void settingsLineReproducesTheResult()
    {
        const Run first = gmTonemap({ "--key", "0.4", "--burn-out", "-o", path("first.png"), plain });
        QVERIFY2(first.code == 0, qPrintable(first.err));
        const QString line = QImage(path("first.png")).text("Comment");
        QVERIFY(line.startsWith("--operator "));
        // The line is quoted for a shell.
        const Run again = GMTest::runProgram(
            "/bin/sh", { "-c", "\"$0\" " + line + " -o \"$1\" \"$2\"", GM_TONEMAP_EXE, path("again.png"), plain });
        QVERIFY2(again.code == 0, qPrintable(again.err));
        // Whole files are compared, so the settings recorded by the second run must equal the
        // first run's, and a time of writing in the file would break this.
        QCOMPARE(contents(path("again.png")), contents(path("first.png")));
    }

    // An input with none of the EXR fields gives an output with none of them.
    void nothingCarriedFromAPlainInput()
    {
        const Run r = gmTonemap({ "-o", path("plain.exr.png"), plain });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const Texts t = recordedTexts(path("plain.exr.png"), "png");
        // Finding the program's name shows that the texts were read, which gives the zero counts
        // below their meaning.
        QCOMPARE(t.count("software"), size_t(1));
        QCOMPARE(t.count("owner") + t.count("comments") + t.count("capDate"), size_t(0));
    }

    // Workers of a batch write what the batch was asked for.
    void workersKeepTheOutputOptions()
    {
        QVERIFY(QDir().mkpath(path("batch")));
        QVERIFY(QFile::copy(plain, path("batch/a.exr")) && QFile::copy(plain, path("batch/b.exr")));
        // There is no -o, so each result is looked for beside its input under the extension of the
        // chosen format.
        const Run r = gmTonemap({ "-j", "2", "-f", "tiff", "--depth", "16", "--compression", "lzw", "--no-metadata",
                                  path("batch/a.exr"), path("batch/b.exr") });
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (const char* name : { "batch/a.tiff", "batch/b.tiff" }) {
            const Tiff t = readTiff(path(name));
            // The depth is compared before the texts, since a file that could not be read has no
            // texts either but reports 0 bits.
            QCOMPARE(t.bits, 16);
            QCOMPARE(t.compression, int(COMPRESSION_LZW));
            QVERIFY(t.text.empty());
        }
    }

    // JPEG is written at quality 90 unless told otherwise.
    void jpegQualityDefault()
    {
        for (const auto& [name, quality] :
             { std::pair{ "default.jpg", QString() }, std::pair{ "q90.jpg", QString("90") },
               std::pair{ "q75.jpg", QString("75") } }) {
            // Leaving the metadata out keeps recorded text from entering the byte comparisons,
            // which then rest on the image encoding.
            QStringList args{ "--no-metadata", "-o", path(name), plain };
            if (!quality.isEmpty())
                args << "--quality" << quality;
            const Run r = gmTonemap(args);
            QVERIFY2(r.code == 0, qPrintable(r.err));
        }
        QCOMPARE(contents(path("default.jpg")), contents(path("q90.jpg")));
        // Without this the equality above would also hold if --quality were ignored.
        QVERIFY(contents(path("default.jpg")) != contents(path("q75.jpg")));
    }

    void usageErrors_data()
    {
        // Rows leave out the input file, which usageErrors appends. The format comes from the
        // extension given to -o or, in one row, from -f. The messages list the accepted names in
        // order, so adding a depth or compression to the program changes them here too.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("16 for exr") << QStringList{ "--depth", "16", "-o", "x.exr" }
                                    << "exr output takes --depth float|half, not 16";
        QTest::newRow("half for png") << QStringList{ "--depth", "half", "-o", "x.png" }
                                      << "png output takes --depth 8|16, not half";
        QTest::newRow("float for tiff") << QStringList{ "--depth", "float", "-f", "tiff" }
                                        << "tiff output takes --depth 8|16, not float";
        QTest::newRow("16 for jpg") << QStringList{ "--depth", "16", "-o", "x.jpg" }
                                    << "--depth applies to png, tiff and exr output only";
        QTest::newRow("unknown depth") << QStringList{ "--depth", "12", "-o", "x.png" }
                                       << "--depth must be 8, 16, half or float, not \"12\"";
        QTest::newRow("depth twice") << QStringList{ "--depth", "8", "--depth", "16", "-o", "x.png" }
                                     << "--depth is given more than once";
        QTest::newRow("compression for png") << QStringList{ "--compression", "zip", "-o", "x.png" }
                                             << "--compression applies to tiff and exr output only";
        QTest::newRow("exr name for tiff") << QStringList{ "--compression", "piz", "-o", "x.tiff" }
                                           << "unknown tiff compression \"piz\" (use deflate, lzw, none)";
        QTest::newRow("tiff name for exr") << QStringList{ "--compression", "lzw", "-o", "x.exr" }
                                           << "unknown exr compression \"lzw\" (use zip, none, zips, piz, dwaa)";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // A readable input is added so that the options are the only thing to complain about.
        const Run r = gmTonemap(args << plain);
        QCOMPARE(r.code, 2);
        // The line break is part of the match: the message must be the complete first line, while
        // further text may follow it.
        QVERIFY2(r.err.startsWith("gm-tonemap: " + message + "\n"), qPrintable(r.err));
    }
};

// The guiless main sets up a QCoreApplication only, so the tests need no display; QImage works
// without one.
QTEST_GUILESS_MAIN(tst_TonemapOutputs)
#include "tst_TonemapOutputs.moc"
