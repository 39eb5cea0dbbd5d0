// SPDX-License-Identifier: BSD-3-Clause
// The Radiance loader against the OpenEXR loader: every picture is also
// written as float RGB in OpenEXR, holding the values that the format's rule
// gives for the stored bytes, and both must load to the same bits.
#include "Exceptions.h"
#include "HdrImage.h"
#include "ImageLoader.h"
#include "ImageLoaderManager.h"
#include "ToneMappingOperator.h"

#include "ExrFixture.h"
#include "MessageCapture.h"
#include "ProgramRun.h"
#include "RgbeFixture.h"

#include <ImfChromaticities.h>
#include <ImfThreading.h>

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <vector>

// Builds Radiance files byte by byte, loads them and checks the pixels, or the warning that
// explains a refusal. For most pictures pattern makes floats, encode turns them into stored
// pixels, and these go two ways: through RgbeFile and write into the Radiance file, and through
// decoded and reference into the OpenEXR file. difference then compares the two loaded images.
// initTestCase must run first, since it registers the loaders with the shared ImageLoaderManager.
// The tests also share one temporary directory, where later files replace earlier ones of the same
// name. The two declarations here let the types serve as columns of test data.
Q_DECLARE_METATYPE(GMTest::RgbeCoding)
Q_DECLARE_METATYPE(const Imf::Chromaticities*)

namespace {

using GMTest::RgbeCoding;
using GMTest::RgbeFile;
using GMTest::RgbePixel;

// Adobe RGB (1998) primaries with the D50 white point.
const Imf::Chromaticities adobeD50(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.21f, 0.71f), Imath::V2f(0.15f, 0.06f),
                                   Imath::V2f(0.3457f, 0.3585f));

// Returns the float's representation as an integer, 0x3f800000 for 1.0f. Comparing these is
// stricter than comparing floats: 0.0f and -0.0f count as different, and two NaNs of the same
// pattern as equal. memcpy avoids the undefined behaviour of reading a float through an integer
// pointer.
quint32 bits(float f)
{
    quint32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Nine significant digits are enough to tell any two different finite floats apart, so a failure
// by a single bit still prints two different numbers.
QString describe(const Color& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c[0], 0, 'g', 9).arg(c[1], 0, 'g', 9).arg(c[2], 0, 'g', 9);
}

// Takes the bare file name, not the path: refusals loads from the temporary directory but expects
// only "refused.hdr" in the text.
QString loadError(const QString& fileName)
{
    return QStringLiteral("Error while loading %1: Radiance RGBE Loader was unable to load the file.").arg(fileName);
}

// The first pixel in which two images differ, or an empty string.
QString difference(const HdrImage& got, const HdrImage& expected)
{
    // Must come first, because the loops below take their bounds from got and index expected with
    // them; a smaller expected image would be read beyond its end.
    if (got.size() != expected.size())
        return QStringLiteral("size %1 x %2, not %3 x %4")
            .arg(got.size().width())
            .arg(got.size().height())
            .arg(expected.size().width())
            .arg(expected.size().height());
    // The three components compared below are luminance followed by the chromaticities x and y, so
    // an image in another space is reported as such instead of as a puzzling pixel.
    if (got.colorSpace() != HdrImage::Yxy)
        return QStringLiteral("not Yxy");
    for (int y = 0; y < got.size().height(); ++y)
        for (int x = 0; x < got.size().width(); ++x)
            for (int k = 0; k < 3; ++k)
                if (bits(got[y][x][k]) != bits(expected[y][x][k]))
                    return QStringLiteral("pixel (%1, %2) is %3, not %4")
                        .arg(x)
                        .arg(y)
                        .arg(describe(got[y][x]), describe(expected[y][x]));
    // Callers test the result with isEmpty and print it when it is not, so an empty text has to
    // mean equality in size, colour space and bits.
    return QString();
}

// Smooth gradients over many stops, blocks of one value (runs), black
// pixels and noise, so that every kind of run and literal occurs; from 257
// pixels on, each line begins with 257 equal pixels: 256 repetitions.
std::vector<float> pattern(int w, int h)
{
    // Three floats a pixel, row by row from the top. Widening to size_t before multiplying keeps
    // the product out of int arithmetic.
    std::vector<float> rgb(3 * size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &rgb[3 * (size_t(y) * w + x)];
            // Unsigned arithmetic wraps modulo 2^32 by definition, so this noise depends on x and
            // y alone and a failing pixel comes out the same in the next run.
            const quint32 noise = (quint32(x) * 2654435761u) ^ (quint32(y) * 40503u + 12345u);
            // Blocks are 11 pixels wide and repeat in cycles of five: the first holds one value,
            // the second stays black because v keeps its 0, and the other three hold the noisy
            // gradient. Pixels 0 to 10 are thus a run, 11 to 21 black and 22 to 54 gradient.
            const int block = x / 11;
            float v = 0.0f, g = 0.5f;
            // Taken for widths above 300 only, so a line of 300 pixels has no such start while one
            // of 600 or 700 does. The value depends on y alone, as does the blue factor below,
            // which makes all 257 pixels of the line equal.
            if (w > 300 && x < 257) {
                v = 3.0f + y;
            } else if (block % 5 == 0) {
                // The blocks that come here are multiples of five, so the exponent runs from -20
                // to 15 in steps of 5: pixels 0 to 10 get 2^-20, pixels 55 to 65 get 2^-15.
                v = std::exp2(float(block % 40) - 20.0f);
            } else if (block % 5 != 1) {
                // The exponent climbs by a third of a stop per pixel from -10 and starts over
                // after 60 pixels; the noise multiplies that by a factor from 1 to just under 2.
                // Green gets a factor from 0.25 to about 1.23, so the largest channel is not
                // always red.
                v = std::exp2(float((x + 3 * y) % 60) / 3.0f - 10.0f) * (1.0f + float(noise % 97) / 97.0f);
                g = 0.25f + float((noise >> 8) % 64) / 64.0f;
            }
            p[0] = v;
            p[1] = v * g;
            p[2] = v * (0.5f + float(y % 7) / 14.0f);
        }
    return rgb;
}

// Here precision is lost: what follows must be checked against the stored pixels, not against the
// floats passed in, unless a tolerance allows for the 8-bit mantissas. The input has to hold whole
// triples, because a remainder would be dropped by the division.
std::vector<RgbePixel> encode(const std::vector<float>& rgb)
{
    std::vector<RgbePixel> pixels(rgb.size() / 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = GMTest::toRgbe(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return pixels;
}

// QString::arg fills the lowest-numbered marker first, wherever it stands, so width and height are
// passed in one order for both kinds of layout. For 300 and 4, "-Y %2 +X %1" becomes "-Y 4 +X 300"
// and "+X %1 -Y %2" becomes "+X 300 -Y 4".
QByteArray resolution(const char* layout, int w, int h)
{
    return QString::fromLatin1(layout).arg(w).arg(h).toLatin1();
}

} // namespace

// Qt Test calls the private slots itself: initTestCase once before the others, and each function
// ending in _data to fill the table for the test of that name, which then runs once per row. A new
// table therefore needs a matching pair of names.
class tst_RadianceLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void factory();
    void decodingRule_data();
    void decodingRule();
    void scanLineCodings_data();
    void scanLineCodings();
    void orientations_data();
    void orientations();
    void headerLines_data();
    void headerLines();
    void strips_data();
    void strips();
    void refusals_data();
    void refusals();
    void claimedSize();
    void fileNames_data();
    void fileNames();
    void gmTonemap();

private:
    QString write(const QString& name, const QByteArray& bytes) const;
    // The OpenEXR file of float RGB, row-major from the top, with the given
    // chromaticities (none when null).
    QString reference(const QString& name, int w, int h, const std::vector<float>& rgb,
                      const Imf::Chromaticities* chromaticities = nullptr) const;
    // The format's values of upright pixels, each channel times its scale.
    static std::vector<float> decoded(const std::vector<RgbePixel>& pixels, const float scale[3] = nullptr);
    // Loads the Radiance file and its reference and compares them bit for bit.
    void compareWithReference(const QString& hdrName, const RgbeFile& file, int w, int h,
                              const std::vector<RgbePixel>& upright);

    // Lives as long as the test object and removes its contents on destruction. Rows of a table
    // write to the same names again, so a path returned by write or reference holds its contents
    // only until the next file of that name.
    QTemporaryDir dir;
};

void tst_RadianceLoader::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the other tests, which would have
    // nowhere to write their files.
    QVERIFY(dir.isValid());
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    const QStringList extensions = Singleton<ImageLoaderManager>::instance()->extensions();
    // "hdr" and "pic" belong to the loader under test; "exr" is needed as well, because the
    // reference images are loaded through the OpenEXR loader.
    QVERIFY(extensions.contains(QStringLiteral("hdr")));
    QVERIFY(extensions.contains(QStringLiteral("pic")));
    QVERIFY(extensions.contains(QStringLiteral("exr")));
}

// Returns the full path. An error ends the whole program with qFatal, since the checking macros of
// Qt Test return without a value and cannot be used in a function that returns one. The QFile
// closes as the function returns, so the caller finds the file complete.
QString tst_RadianceLoader::write(const QString& name, const QByteArray& bytes) const
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString tst_RadianceLoader::reference(const QString& name, int w, int h, const std::vector<float>& rgb,
                                      const Imf::Chromaticities* chromaticities) const
{
    GMTest::ChannelFile f;
    f.setSize(w, h);
    f.chromaticities = chromaticities;
    const char* names[] = { "R", "G", "B" };
    for (int k = 0; k < 3; ++k) {
        GMTest::ChannelFile::Values& c = f.channels[names[k]];
        // Full 32-bit floats, because the comparison is by bits: half floats would round the
        // values, and could not hold those above 65504.
        c.type = Imf::FLOAT;
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            c.values.push_back(rgb[3 * i + k]);
    }
    const QString path = dir.filePath(name);
    f.write(path);
    return path;
}

// Applies the fixture's decoding to each stored channel. A scale is multiplied in as a float after
// decoding; doing it in another order or in double could round differently in the last bit and
// break the exact comparison in headerLines.
std::vector<float> tst_RadianceLoader::decoded(const std::vector<RgbePixel>& pixels, const float scale[3])
{
    std::vector<float> rgb(3 * pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int k = 0; k < 3; ++k)
            rgb[3 * i + k] = scale ? GMTest::rgbeValue(pixels[i], k) * scale[k] : GMTest::rgbeValue(pixels[i], k);
    return rgb;
}

// w and h are those of the upright picture, whatever the direction and order in which the file
// stores its lines. When a check fails, the macro returns from this function only, so a caller
// with further steps carries on with them.
void tst_RadianceLoader::compareWithReference(const QString& hdrName, const RgbeFile& file, int w, int h,
                                              const std::vector<RgbePixel>& upright)
{
    const QString path = write(hdrName, file.bytes());
    const QString exr = reference(QStringLiteral("reference.exr"), w, h, decoded(upright));
    // Started once both files are written and kept through both loads, so a warning from either
    // loader makes the last check fail even if the pixels agree.
    GMTest::MessageCapture capture;
    const HdrImage got(path);
    const HdrImage expected(exr);
    QCOMPARE(got.size(), QSize(w, h));
    const QString diff = difference(got, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    QCOMPARE(capture.warningLines(), QStringList());
}

void tst_RadianceLoader::factory()
{
    QDir loaders(QStringLiteral(GM_LOADERS_DIR));
    // The library is opened by its full file name, prefix and suffix included, so renaming the
    // plug-in target or building where shared libraries are named otherwise needs a change here.
    QPluginLoader plugin(loaders.absoluteFilePath(QStringLiteral("libRadianceLoaderPlugin.so")));
    QObject* root = plugin.instance();
    QVERIFY2(root, qPrintable(plugin.errorString()));
    QCOMPARE(root->metaObject()->className(), "RadianceLoaderFactory");
    // The plug-in must answer to the loader interface alone; a root object that also passed for an
    // operator factory could be registered twice over.
    QVERIFY(!qobject_cast<ToneMappingOperatorFactory*>(root));
    ImageLoaderFactory* factory = qobject_cast<ImageLoaderFactory*>(root);
    QVERIFY(factory);
    // qt_metacast looks an interface up by its identifier string, so this pins the version as well
    // as the type. The cast to void* is taken from factory, not root, because the interface is a
    // separate base class and may lie at another address in the object.
    QCOMPARE(root->qt_metacast("Glowmantle.ImageLoaderFactory/1.1"), static_cast<void*>(factory));
    QCOMPARE(factory->extensions(), QStringList({ "hdr", "pic" }));

    // Creating a loader does not touch the file; opening a missing one says why.
    {
        const ImageLoaderPtr loader = factory->createLoader(dir.filePath(QStringLiteral("absent.hdr")));
        QVERIFY(loader);
        QCOMPARE(loader->name(), QStringLiteral("Radiance RGBE Loader"));
        QCOMPARE(loader->getColorSpace(), HdrImage::Yxy);
        QCOMPARE(loader->getSize(), QSize(0, 0));
        GMTest::MessageCapture capture;
        QVERIFY(!loader->openFile());
        // Comparing the whole list asks for exactly one warning line. The text is the operating
        // system's reason, passed on unaltered.
        QCOMPARE(capture.warningLines(), QStringList("No such file or directory"));
        // The failed opening must leave the loader as it was: still 0 x 0, and with no pixels to
        // hand out.
        QCOMPARE(loader->getSize(), QSize(0, 0));
        QVERIFY(!loader->getData());
    }

    // Each getData decodes the file anew into an array of its own.
    RgbeFile f;
    const std::vector<RgbePixel> upright = encode(pattern(12, 5));
    f.setUpright(upright, 12, 5, "-Y 5 +X 12");
    const ImageLoaderPtr loader = factory->createLoader(write(QStringLiteral("twice.hdr"), f.bytes()));
    QVERIFY(loader->openFile());
    QCOMPARE(loader->getSize(), QSize(12, 5));
    // The caller owns the array and frees it with delete[], hence the array form of unique_ptr.
    // Both arrays are alive at once, so two separate allocations are bound to have different
    // addresses.
    const std::unique_ptr<Color[]> first(loader->getData());
    const std::unique_ptr<Color[]> second(loader->getData());
    QVERIFY(first && second && first.get() != second.get());
    // 60 is the 12 x 5 pixels of the picture; change the two together.
    QVERIFY(std::memcmp(first.get(), second.get(), 60 * sizeof(Color)) == 0);
}

// Each expected value is (mantissa + 0.5) * 2^(exponent - 136), written out as a number. For
// exponent 129 and mantissa 128 that is 128.5 / 128 = 1.00390625. These rows do not go through the
// fixture's own decoding, on which the other tests rely for their references.
void tst_RadianceLoader::decodingRule_data()
{
    QTest::addColumn<QByteArray>("pixel"); // mantissas and exponent as stored
    QTest::addColumn<float>("r");
    QTest::addColumn<float>("g");
    QTest::addColumn<float>("b");

    // The casts keep the bit pattern of values above 127, and the explicit length keeps zero
    // bytes, which would otherwise end the array early.
    const auto bytes = [](int r, int g, int b, int e) {
        const char p[4] = { char(r), char(g), char(b), char(e) };
        return QByteArray(p, 4);
    };
    QTest::newRow("exponent 136: the mantissas plus a half") << bytes(7, 100, 255, 136) << 7.5f << 100.5f << 255.5f;
    QTest::newRow("exponent 129") << bytes(128, 64, 32, 129) << 1.00390625f << 0.50390625f << 0.25390625f;
    QTest::newRow("mantissa 0 at exponent 128 is half a step")
        << bytes(255, 0, 0, 128) << 0.998046875f << 0.001953125f << 0.001953125f;
    // Exponent 0 is a case of its own: the rule above would give 200.5 * 2^-136 for the first
    // channel, tiny but not black.
    QTest::newRow("exponent 0 is black whatever the mantissas") << bytes(200, 100, 50, 0) << 0.0f << 0.0f << 0.0f;
    QTest::newRow("largest exponent") << bytes(255, 128, 0, 255) << std::ldexp(255.5f, 119) << std::ldexp(128.5f, 119)
                                      << std::ldexp(0.5f, 119);
    // The smallest normal float is 2^-126, while these values lie between 2^-136 and about 2^-131.
    // They are still exact as subnormal floats, so the row fails if they are flushed to zero on
    // the way.
    QTest::newRow("smallest exponent, below the normal floats")
        << bytes(10, 1, 0, 1) << std::ldexp(10.5f, -135) << std::ldexp(1.5f, -135) << std::ldexp(0.5f, -135);
}

// One pixel of known bytes against its float values written as OpenEXR.
void tst_RadianceLoader::decodingRule()
{
    QFETCH(QByteArray, pixel);
    QFETCH(float, r);
    QFETCH(float, g);
    QFETCH(float, b);

    // The file is put together by hand, without RgbeFile, so that its four pixel bytes are exactly
    // those of the row. The empty line ends the header.
    const QString path = write(QStringLiteral("rule.hdr"), "#?RADIANCE\n\n-Y 1 +X 1\n" + pixel);
    const HdrImage got(path);
    const HdrImage expected(reference(QStringLiteral("rule.exr"), 1, 1, { r, g, b }));
    const QString diff = difference(got, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

// The widths sit on both sides of the limits for run-length lines: 7 and 32768 are just outside, 8
// and 32767 just inside.
void tst_RadianceLoader::scanLineCodings_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<RgbeCoding>>("codings"); // line by line, the last for the rest

    const RgbeCoding flat = RgbeCoding::Flat, rle = RgbeCoding::RunLength, old = RgbeCoding::OldRuns;
    QTest::newRow("run-length, 8 wide") << 8 << 3 << QList<RgbeCoding>{ rle };
    QTest::newRow("run-length, 300 wide: long literals and runs") << 300 << 4 << QList<RgbeCoding>{ rle };
    QTest::newRow("run-length, 32767 wide") << 32767 << 2 << QList<RgbeCoding>{ rle };
    QTest::newRow("flat, 1 wide") << 1 << 5 << QList<RgbeCoding>{ flat };
    QTest::newRow("flat, 7 wide: too short for run-length lines") << 7 << 3 << QList<RgbeCoding>{ flat };
    QTest::newRow("flat, 300 wide") << 300 << 2 << QList<RgbeCoding>{ flat };
    QTest::newRow("flat, 32768 wide: too long for run-length lines") << 32768 << 2 << QList<RgbeCoding>{ flat };
    QTest::newRow("old runs, 7 wide") << 7 << 4 << QList<RgbeCoding>{ old };
    // At this width each line starts with 257 equal pixels, that is one pixel and 256 repetitions,
    // one more than a single count byte can hold.
    QTest::newRow("old runs, 700 wide: 256 repetitions and more") << 700 << 3 << QList<RgbeCoding>{ old };
    QTest::newRow("old runs, 40000 wide") << 40000 << 2 << QList<RgbeCoding>{ old };
    // Seven codings for seven lines. The loader has to recognise the coding of each line by
    // itself; one that settles on the first line's coding for the whole file fails here.
    QTest::newRow("mixed line by line") << 40 << 7 << QList<RgbeCoding>{ rle, flat, old, rle, old, flat, rle };
}

void tst_RadianceLoader::scanLineCodings()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<RgbeCoding>, codings);

    const std::vector<float> original = pattern(width, height);
    const std::vector<RgbePixel> upright = encode(original);
    RgbeFile f;
    f.setUpright(upright, width, height, resolution("-Y %2 +X %1", width, height));
    f.codings.assign(codings.begin(), codings.end());
    compareWithReference(QStringLiteral("codings.hdr"), f, width, height, upright);

    // And against the floats before they were stored: within a step of the
    // 8-bit mantissa of each pixel's largest channel.
    const HdrImage got(dir.filePath(QStringLiteral("codings.hdr")));
    // Imath multiplies row vectors from the left, so the weights of red, green and blue for Y
    // stand in column 1. The default chromaticities are those of BT.709 with D65, which apply
    // because this file states no primaries.
    const Imath::M44f M = Imf::RGBtoXYZ(Imf::Chromaticities(), 1.0f);
    for (int i = 0; i < width * height; ++i) {
        const float* p = &original[3 * size_t(i)];
        // The reference above comes from the same stored pixels, so an error in encoding them
        // would show on both sides and go unnoticed; this check goes back to the original floats.
        // A largest channel of 3 is stored in steps of 4/256, about 0.016, within the tolerance of
        // 3/128, about 0.023. For black the tolerance is 0, so the luminance must be exactly 0.
        const float largest = std::max(p[0], std::max(p[1], p[2]));
        const float Y = p[0] * M[0][1] + p[1] * M[1][1] + p[2] * M[2][1];
        const float luminance = got[i / width][i % width][0];
        QVERIFY2(std::fabs(luminance - Y) <= largest / 128,
                 qPrintable(QStringLiteral("pixel %1: Y %2, not about %3").arg(i).arg(luminance).arg(Y)));
    }
}

// All eight combinations of axis order and direction. The codings alternate among the rows so that
// run-length, flat and old-run lines each occur both as rows and as columns.
void tst_RadianceLoader::orientations_data()
{
    QTest::addColumn<QByteArray>("layout"); // %1 the width, %2 the height
    QTest::addColumn<RgbeCoding>("coding");

    QTest::newRow("-Y +X: rows from the top, each from the left") << QByteArray("-Y %2 +X %1") << RgbeCoding::RunLength;
    QTest::newRow("+Y +X: rows from the bottom") << QByteArray("+Y %2 +X %1") << RgbeCoding::RunLength;
    QTest::newRow("-Y -X: rows from the right") << QByteArray("-Y %2 -X %1") << RgbeCoding::Flat;
    QTest::newRow("+Y -X: rotated half a turn") << QByteArray("+Y %2 -X %1") << RgbeCoding::OldRuns;
    QTest::newRow("+X -Y: columns from the left, each from the top")
        << QByteArray("+X %1 -Y %2") << RgbeCoding::RunLength;
    QTest::newRow("+X +Y: columns from the bottom") << QByteArray("+X %1 +Y %2") << RgbeCoding::RunLength;
    QTest::newRow("-X -Y: columns from the right") << QByteArray("-X %1 -Y %2") << RgbeCoding::Flat;
    QTest::newRow("-X +Y: columns from the right, each from the bottom")
        << QByteArray("-X %1 +Y %2") << RgbeCoding::OldRuns;
}

// Every pixel has a value of its own, so that a misplaced one shows.
void tst_RadianceLoader::orientations()
{
    QFETCH(QByteArray, layout);
    QFETCH(RgbeCoding, coding);

    // The sides differ, so that a swap of width and height shows, and both are at least 8, so that
    // run-length lines are possible whether a line is a row or a column.
    const int w = 9, h = 13;
    std::vector<float> rgb;
    // Red tells the column, green the row, and blue counts the pixels: the last one, x = 8 and y =
    // 12, gets 9, 13 and 29.5. At that size the mantissa steps are 1/8, finer than blue's 1/4 per
    // pixel, so neighbours stay distinct once stored.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), { 1.0f + x, 1.0f + y, 0.5f + 0.25f * (x + w * y) });
    const std::vector<RgbePixel> upright = encode(rgb);
    RgbeFile f;
    f.setUpright(upright, w, h, resolution(layout.constData(), w, h));
    f.codings = { coding };
    compareWithReference(QStringLiteral("orientation.hdr"), f, w, h, upright);
}

void tst_RadianceLoader::headerLines_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<double>("exposure"); // the product the values are divided by
    QTest::addColumn<QList<double>>("correction"); // the same for each channel
    QTest::addColumn<const Imf::Chromaticities*>("primaries"); // null: BT.709 and D65
    QTest::addColumn<bool>("xyz");

    using Lines = QList<QByteArray>;
    using Factors = QList<double>;
    // A typed null pointer, since the table checks the type of each value against its column and a
    // bare nullptr would not match. The list of ones has its own variable for the same reason.
    const Imf::Chromaticities* none = nullptr;
    const Factors one{ 1, 1, 1 };
    const QByteArray radiance("#?RADIANCE");
    QTest::newRow("RGBE") << radiance << Lines{ "FORMAT=32-bit_rle_rgbe" } << 1.0 << one << none << false;
    QTest::newRow("signature #?RGBE") << QByteArray("#?RGBE") << Lines{ "FORMAT=32-bit_rle_rgbe" } << 1.0 << one << none
                                      << false;
    QTest::newRow("any program's #? line") << QByteArray("#?SOMEWRITER 2.1") << Lines{} << 1.0 << one << none << false;
    QTest::newRow("no FORMAT line") << radiance << Lines{} << 1.0 << one << none << false;
    // The last two lines look like exposures but must not count, one for want of a value and the
    // other for its lower-case name; hence the expected exposure of 1.
    QTest::newRow("comments and other lines skipped")
        << radiance << Lines{ "# written by hand", "SOFTWARE=tst_RadianceLoader", "VIEW= -vtv -vp 0 0 0 -vd 0 1 0",
                              "PIXASPECT=1.0",     "FORMAT=32-bit_rle_rgbe",      "EXPOSURE",
                              "exposure=4" }
        << 1.0 << one << none << false;
    QTest::newRow("one exposure") << radiance << Lines{ "FORMAT=32-bit_rle_rgbe", "EXPOSURE=2" } << 2.0 << one << none
                                  << false;
    // The product is 1.875. The lines stand before and after FORMAT, one has a space behind the
    // equals sign and one an exponent, and each of them must be counted.
    QTest::newRow("exposures multiply") << radiance
                                        << Lines{ "EXPOSURE=0.5", "FORMAT=32-bit_rle_rgbe", "EXPOSURE= 3",
                                                  "EXPOSURE=1.25e0" }
                                        << 0.5 * 3 * 1.25 << one << none << false;
    // Channel by channel 2 * 1.5 = 3, 0.5 * 1 = 0.5 and 4 * 0.7 = 2.8. With the exposure of 3, the
    // values are divided by 9, 1.5 and 8.4. The tab must separate numbers as a space does.
    QTest::newRow("colour corrections multiply, with an exposure")
        << radiance << Lines{ "COLORCORR=2 0.5 4", "EXPOSURE=3", "COLORCORR= 1.5\t1 0.7" } << 3.0
        << Factors{ 3, 0.5, 2.8 } << none << false;
    QTest::newRow("primaries") << radiance
                               << Lines{ "FORMAT=32-bit_rle_rgbe",
                                         "PRIMARIES= 0.64 0.33 0.21 0.71 0.15 0.06 0.3457 0.3585" }
                               << 1.0 << one << &adobeD50 << false;
    QTest::newRow("primaries, exposure and colour correction")
        << radiance
        << Lines{ "PRIMARIES=0.64 0.33 0.21 0.71 0.15 0.06 0.3457 0.3585", "EXPOSURE=0.1", "COLORCORR=1 2 1" } << 0.1
        << Factors{ 1, 2, 1 } << &adobeD50 << false;
    QTest::newRow("XYZE") << radiance << Lines{ "FORMAT=32-bit_rle_xyze" } << 1.0 << one << none << true;
    // The primaries here would change the result if they were applied, while the exposure and the
    // corrections still must be.
    QTest::newRow("XYZE ignores primaries, not exposures")
        << radiance
        << Lines{ "FORMAT=32-bit_rle_xyze", "PRIMARIES=0.64 0.33 0.21 0.71 0.15 0.06 0.3457 0.3585", "EXPOSURE=4",
                  "COLORCORR=1 0.5 2" }
        << 4.0 << Factors{ 1, 0.5, 2 } << none << true;
}

void tst_RadianceLoader::headerLines()
{
    QFETCH(QByteArray, signature);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(double, exposure);
    QFETCH(QList<double>, correction);
    QFETCH(const Imf::Chromaticities*, primaries);
    QFETCH(bool, xyz);

    const int w = 20, h = 3;
    const std::vector<RgbePixel> upright = encode(pattern(w, h));
    RgbeFile f;
    f.signature = signature;
    f.headerLines = lines;
    f.setUpright(upright, w, h, "-Y 3 +X 20");
    const HdrImage got(write(QStringLiteral("header.hdr"), f.bytes()));

    // The divisor is formed in double and its reciprocal rounded to float once. Since the results
    // are compared by bits, the expected values depend on this order of steps.
    float scale[3];
    for (int k = 0; k < 3; ++k)
        scale[k] = float(1.0 / (exposure * correction[k]));
    const std::vector<float> values = decoded(upright, scale);
    // The reference file holds RGB and goes through a colour matrix when loaded. Values that are
    // X, Y and Z already must skip that matrix, so they are worked out directly below.
    if (!xyz) {
        const HdrImage expected(reference(QStringLiteral("header.exr"), w, h, values, primaries));
        const QString diff = difference(got, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        return;
    }
    // X, Y and Z as they are.
    QCOMPARE(got.size(), QSize(w, h));
    for (int i = 0; i < w * h; ++i) {
        const float X = values[3 * i], Y = values[3 * i + 1], Z = values[3 * i + 2];
        // Float addition is not associative, so the brackets fix the order in which the sum is
        // rounded; another order could change the last bit of x and y.
        const float s = (X + Y) + Z;
        // X = 1, Y = 2, Z = 1 gives a sum of 4 and the pixel (2, 0.25, 0.5). Black is set apart
        // because 0 / 0 would make its chromaticities NaN.
        const Color expected = s > 0 ? Color(Y, X / s, Y / s) : Color(0.0f, 0.0f, 0.0f);
        const Color& c = got[i / w][i % w];
        QVERIFY2(bits(c[0]) == bits(expected[0]) && bits(c[1]) == bits(expected[1]) && bits(c[2]) == bits(expected[2]),
                 qPrintable(QStringLiteral("pixel %1: %2, not %3").arg(i).arg(describe(c), describe(expected))));
    }
}

void tst_RadianceLoader::strips_data()
{
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("threads"); // OpenEXR's global pool, which converts the strips

    // The same picture as in the next row, so a failure in that row alone points at the threads
    // and not at the decoding.
    QTest::newRow("rows, many strips, no threads") << QByteArray("-Y %2 +X %1") << 600 << 1300 << 0;
    QTest::newRow("rows, many strips, 4 threads") << QByteArray("-Y %2 +X %1") << 600 << 1300 << 4;
    QTest::newRow("rows from the bottom, reversed, 3 threads") << QByteArray("+Y %2 -X %1") << 900 << 700 << 3;
    QTest::newRow("columns, many strips, 3 threads") << QByteArray("-X %1 +Y %2") << 1500 << 400 << 3;
    QTest::newRow("long lines, one a strip, 2 threads") << QByteArray("-Y %2 +X %1") << 30000 << 20 << 2;
}

// Images of several strips, the strips converted on worker threads while
// the next is decoded, give the same bits as on one thread.
void tst_RadianceLoader::strips()
{
    QFETCH(QByteArray, layout);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, threads);
    Imf::setGlobalThreadCount(threads);
    // The thread pool belongs to the whole process. The guard puts it back to no threads on every
    // way out of the function, including a failed check, so later tests do not inherit this row's
    // setting.
    const auto singleThreaded = qScopeGuard([] { Imf::setGlobalThreadCount(0); });

    const std::vector<RgbePixel> upright = encode(pattern(width, height));
    RgbeFile f;
    f.setUpright(upright, width, height, resolution(layout.constData(), width, height));
    compareWithReference(QStringLiteral("strips.hdr"), f, width, height, upright);
}

// Each row gives the bytes of a damaged file, the stage that has to refuse it and the exact
// warning. Where opens is false, openFile refuses; where it is true, the header is valid and
// getData fails.
void tst_RadianceLoader::refusals_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens"); // refused by getData, once the header is read
    QTest::addColumn<QString>("cause");

    const QByteArray head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    const QByteArray pad(16, '\0'); // keeps the file long enough for its lines
    // Takes ints so that bytes above 127, such as the run marker 128 + 11, can be written without
    // a cast each.
    const auto pixels = [](std::initializer_list<int> bytes) {
        QByteArray out;
        for (int b : bytes)
            out.append(char(b));
        return out;
    };
    RgbeFile valid;
    valid.setUpright(encode(pattern(10, 3)), 10, 3, "-Y 3 +X 10");
    // Taken before codings is changed, so these bytes keep the fixture's default coding; the same
    // object then yields the flat version.
    const QByteArray rle = valid.bytes();
    valid.codings = { RgbeCoding::Flat };
    const QByteArray flat = valid.bytes();
    const QByteArray line10 = GMTest::rgbeLine(encode(pattern(10, 1)), RgbeCoding::RunLength);

    QTest::newRow("empty file") << QByteArray() << false
                                << "The file does not begin with the signature of a Radiance picture (#?RADIANCE, "
                                   "#?RGBE or another #? line)";
    QTest::newRow("no signature") << QByteArray("RADIANCE\n\n-Y 1 +X 1\n") + pad << false
                                  << "The file does not begin with the signature of a Radiance picture (#?RADIANCE, "
                                     "#?RGBE or another #? line)";
    QTest::newRow("file ends in the header")
        << QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n") << false << "The file ends within its header";
    // The filler is 1000 lines of 1101 bytes, 1,101,000 in all, and so passes the limit of
    // 1,048,576 although the header is otherwise well formed.
    QTest::newRow("header of more than 1 MB") << "#?RADIANCE\n" + QByteArray(1100, 'x').append('\n').repeated(1000)
            + "\n-Y 1 +X 1\n" + pad << false << "The header does not end within its first 1048576 bytes";
    QTest::newRow("no resolution line") << head << false << "The file ends before its resolution line";
    QTest::newRow("resolution line cut short")
        << head + "-Y 3 +X" << false << "\"-Y 3 +X\" is no resolution line such as -Y 480 +X 640";
    QTest::newRow("unknown axis") << head + "-Y 3 +Z 5\n" + pad << false
                                  << "\"-Y 3 +Z 5\" is no resolution line such as -Y 480 +X 640";
    QTest::newRow("one axis twice") << head + "-Y 3 -Y 5\n" + pad << false
                                    << "\"-Y 3 -Y 5\" is no resolution line such as -Y 480 +X 640";
    QTest::newRow("negative size") << head + "-Y -3 +X 5\n" + pad << false
                                   << "\"-Y -3 +X 5\" is no resolution line such as -Y 480 +X 640";
    // One digit more than in the row "18 digits" below: 19 digits are refused as a malformed line,
    // while 18 are read as a number and refused for their size.
    QTest::newRow("19 digits") << head + "-Y 1000000000000000000 +X 5\n" + pad << false
                               << "\"-Y 1000000000000000000 +X 5\" is no resolution line such as -Y 480 +X 640";
    QTest::newRow("no pixels") << head + "-Y 0 +X 5\n" + pad << false << "5 × 0 is an image without pixels";
    QTest::newRow("65537 wide") << head + "-Y 1 +X 65537\n" + pad << false
                                << "65537 × 1 is more than the 65536 pixels a side this loader accepts";
    QTest::newRow("65537 high, in columns") << head + "+X 1 -Y 65537\n" + pad << false
                                            << "1 × 65537 is more than the 65536 pixels a side this loader accepts";
    // Both sides are within 65536, so the limit on the product is what refuses it: 16385 * 16384 =
    // 268451840, while 16384 * 16384 is exactly the 268435456 allowed.
    QTest::newRow("16385 x 16384") << head + "-Y 16384 +X 16385\n" + pad << false
                                   << "16385 × 16384 is more than the 268435456 pixels this loader accepts";
    QTest::newRow("18 digits") << head + "-Y 999999999999999999 +X 5\n" + pad << false
                               << "5 × 999999999999999999 is more than the 65536 pixels a side this loader accepts";
    // 100 lines of 100 pixels take at least 8 bytes each.
    QTest::newRow("more lines than the file holds")
        << head + "-Y 100 +X 100\n" + QByteArray(799, '\0') << false
        << QStringLiteral("100 × 100 is more than a file of %1 bytes can hold").arg(head.size() + 14 + 799);
    QTest::newRow("another FORMAT") << QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgba\n\n-Y 1 +X 1\n") + pad << false
                                    << "FORMAT=32-bit_rle_rgba is neither 32-bit_rle_rgbe nor 32-bit_rle_xyze";
    QTest::newRow("exposure 0") << QByteArray("#?RADIANCE\nEXPOSURE=0\n\n-Y 1 +X 1\n") + pad << false
                                << "EXPOSURE=0 is no positive exposure";
    QTest::newRow("exposure no number") << QByteArray("#?RADIANCE\nEXPOSURE=bright\n\n-Y 1 +X 1\n") + pad << false
                                        << "EXPOSURE=bright is no positive exposure";
    // Each 1e-30 fits a float by itself, but the product 1e-60 does not, so the check has to look
    // at the product of the lines.
    QTest::newRow("exposure beyond single precision")
        << QByteArray("#?RADIANCE\nEXPOSURE=1e-30\nEXPOSURE=1e-30\n\n-Y 1 +X 1\n") + pad << false
        << "An exposure of 1e-60 with a colour correction of 1 is beyond single precision";
    QTest::newRow("two colour corrections") << QByteArray("#?RADIANCE\nCOLORCORR=1 2\n\n-Y 1 +X 1\n") + pad << false
                                            << "COLORCORR=1 2 is not three positive colour corrections";
    QTest::newRow("negative colour correction") << QByteArray("#?RADIANCE\nCOLORCORR=1 -2 1\n\n-Y 1 +X 1\n") + pad
                                                << false << "COLORCORR=1 -2 1 is not three positive colour corrections";
    QTest::newRow("white point at y = 0")
        << QByteArray("#?RADIANCE\nPRIMARIES=0.64 0.33 0.3 0.6 0.15 0.06 0.3 0\n\n-Y 1 +X 1\n") + pad << false
        << "PRIMARIES=0.64 0.33 0.3 0.6 0.15 0.06 0.3 0 are not the primaries and white point of a colour space";
    // Red, green and blue lie on the line x = y and span no triangle, so no conversion matrix can
    // be derived from them.
    QTest::newRow("primaries on one line")
        << QByteArray("#?RADIANCE\nPRIMARIES=0 0 0.5 0.5 1 1 0.3 0.3\n\n-Y 1 +X 1\n") + pad << false
        << "PRIMARIES=0 0 0.5 0.5 1 1 0.3 0.3 are not the primaries and white point of a colour space";
    QTest::newRow("seven primaries") << QByteArray("#?RADIANCE\nPRIMARIES=0.64 0.33 0.3 0.6 0.15 0.06 0.3\n\n-Y 1 "
                                                   "+X 1\n")
            + pad << false
                                     << "PRIMARIES=0.64 0.33 0.3 0.6 0.15 0.06 0.3 are not the primaries and white "
                                        "point of a colour space";

    // The scan lines, read by getData.
    QTest::newRow("run-length line cut short")
        << rle.left(rle.size() - 5) << true << "The file ends within scan line 3 of 3";
    QTest::newRow("flat line cut short") << flat.left(flat.size() - 5) << true
                                         << "The file ends within scan line 3 of 3";
    // The first four bytes mark a run-length line of 0 * 256 + 10 pixels. 128 + 11 then asks for
    // 11 copies of the value 7, one more than fits.
    QTest::newRow("run beyond the line") << head + "-Y 1 +X 10\n" + pixels({ 2, 2, 0, 10, 128 + 11, 7 }) + pad << true
                                         << "A run in scan line 1 of 1 reaches beyond its 10 pixels";
    // A literal of 4 bytes fits, but the one of 7 after it would end at 11. The check must
    // therefore count what the line already holds, not just the length of each run.
    QTest::newRow("literal beyond the line")
        << head + "-Y 1 +X 10\n" + pixels({ 2, 2, 0, 10, 4, 1, 2, 3, 4, 7, 1, 2, 3, 4, 5, 6, 7 }) + pad << true
        << "A run in scan line 1 of 1 reaches beyond its 10 pixels";
    QTest::newRow("run beyond the line, in the exponents")
        << head + "-Y 2 +X 10\n" + line10 + pixels({ 2, 2, 0, 10, 138, 1, 138, 2, 138, 3, 137, 4, 130, 5 }) + pad
        << true << "A run in scan line 2 of 2 reaches beyond its 10 pixels";
    QTest::newRow("literal of nothing") << head + "-Y 1 +X 10\n" + pixels({ 2, 2, 0, 10, 0 }) + pad << true
                                        << "Scan line 1 of 1 holds a literal of no bytes";
    QTest::newRow("length other than the line's") << head + "-Y 1 +X 10\n" + pixels({ 2, 2, 0, 9 }) + pad << true
                                                  << "Scan line 1 of 1 states 9 pixels instead of 10";
    QTest::newRow("old runs: a repetition first") << head + "-Y 1 +X 10\n" + pixels({ 1, 1, 1, 5 })
            + pad << true << "Scan line 1 of 1 begins with a repetition, with no pixel to repeat";
    // One pixel and 10 repetitions make 11.
    QTest::newRow("old runs beyond the line") << head + "-Y 1 +X 10\n" + pixels({ 9, 8, 7, 130, 1, 1, 1, 10 }) + pad
                                              << true << "A run in scan line 1 of 1 reaches beyond its 10 pixels";
    // The first marker repeats the pixel once; the second follows directly, so its count of 1 is
    // shifted by 8 bits and means 256. Together that is 258 pixels in a line of 100.
    QTest::newRow("old runs: a shifted count beyond the line")
        << head + "-Y 1 +X 100\n" + pixels({ 9, 8, 7, 130, 1, 1, 1, 1, 1, 1, 1, 1 }) + pad << true
        << "A run in scan line 1 of 1 reaches beyond its 100 pixels";
    // Lines of several bands, decoded side by side: the first damaged line
    // in the file is the one named, whichever band is decoded first.
    const auto manyLines = [&](int damagedAt, const QByteArray& damage, int cutAt) {
        QByteArray out = head + "-Y 1300 +X 600\n";
        const std::vector<RgbePixel> row = encode(pattern(600, 1));
        const QByteArray good = GMTest::rgbeLine(row, RgbeCoding::RunLength);
        const QByteArray old = GMTest::rgbeLine(row, RgbeCoding::OldRuns);
        for (int i = 1; i <= 1300 && i != cutAt; ++i)
            out += i == damagedAt || i == 1250 ? damage : i % 3 ? good : old;
        return cutAt ? out + good.left(100) : out + pad;
    };
    QTest::newRow("first damaged line of many bands")
        << manyLines(901, pixels({ 2, 2, 2, 88, 0 }), 0) << true << "Scan line 901 of 1300 holds a literal of no bytes";
    QTest::newRow("damage in the last band only")
        << manyLines(0, pixels({ 2, 2, 2, 88, 128 + 127, 1 }).repeated(5), 0) << true
        << "A run in scan line 1250 of 1300 reaches beyond its 600 pixels";
    QTest::newRow("many bands, cut short")
        << manyLines(0, GMTest::rgbeLine(encode(pattern(600, 1)), RgbeCoding::RunLength), 1100) << true
        << "The file ends within scan line 1100 of 1300";
    // Each repetition of nothing takes four bytes and makes no pixel.
    QTest::newRow("old runs: repetitions of nothing to the end") << head + "-Y 1 +X 10\n" + pixels({ 9, 8, 7, 130 })
            + pixels({ 1, 1, 1, 0 }).repeated(100000) << true << "The file ends within scan line 1 of 1";
}

// Each refusal ends in the load error with one warning that says why; one
// that the header shows comes from openFile, before the pixels are allocated.
void tst_RadianceLoader::refusals()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QFETCH(QString, cause);

    const QString path = write(QStringLiteral("refused.hdr"), bytes);
    {
        // Lives in a block of its own so that its messages are not mixed with those of the second
        // capture below.
        GMTest::MessageCapture capture;
        try {
            HdrImage image(path);
            // Reached only if the constructor did not throw. An exception of another type is not
            // caught here either, so it fails the test too.
            QFAIL("loaded");
        } catch (const Exception& e) {
            QCOMPARE(e.qWhat(), loadError(QStringLiteral("refused.hdr")));
        }
        QCOMPARE(capture.warningLines(), QStringList(cause));
    }
    // The second pass asks the loader directly, because the exception above is the same whichever
    // stage refused; only here does the difference between openFile and getData show.
    const ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(path);
    GMTest::MessageCapture capture;
    QCOMPARE(loader->openFile(), opens);
    if (opens)
        QVERIFY(!loader->getData());
    QCOMPARE(capture.warningLines(), QStringList(cause));
}

// A line of 256 pixels takes at least 8 bytes: a pixel and 255 repetitions.
// Lines that fit load; one line more is refused before anything is
// allocated.
void tst_RadianceLoader::claimedSize()
{
    // The pixel has mantissas 9, 8, 7 and exponent 131, so red is 9.5 / 32 = 0.296875. The second
    // group repeats it 0xff = 255 times, which makes 256 pixels in 8 bytes.
    const QByteArray line = QByteArray("\x09\x08\x07\x83\x01\x01\x01\xff", 8);
    const QByteArray head = "#?RADIANCE\n\n-Y 1000 +X 256\n";
    const HdrImage image(write(QStringLiteral("fewest.hdr"), head + line.repeated(1000)));
    QCOMPARE(image.size(), QSize(256, 1000));
    const std::vector<float> rgb = decoded(std::vector<RgbePixel>(256000, RgbePixel{ 9, 8, 7, 0x83 }));
    const QString diff = difference(image, HdrImage(reference(QStringLiteral("fewest.exr"), 256, 1000, rgb)));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    // 1001 lines need 8008 bytes and 8000 follow the header. The file as a whole has 8027, so the
    // refusal depends on leaving the header out of the count, although the warning states the size
    // of the whole file.
    const QByteArray claiming = "#?RADIANCE\n\n-Y 1001 +X 256\n" + line.repeated(1000);
    const ImageLoaderPtr loader =
        Singleton<ImageLoaderManager>::instance()->getLoader(write(QStringLiteral("claiming.hdr"), claiming));
    GMTest::MessageCapture capture;
    QVERIFY(!loader->openFile());
    QCOMPARE(capture.warningLines(),
             QStringList(QStringLiteral("256 × 1001 is more than a file of %1 bytes can hold").arg(claiming.size())));
}

// The names check that paths outside ASCII reach the file system intact and that the loader is
// found by extension regardless of case.
void tst_RadianceLoader::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("non-ASCII") << QStringLiteral("Bild äöü 日本 ☀.hdr");
    QTest::newRow("upper-case extension") << QStringLiteral("SCENE.PIC");
    QTest::newRow("pic") << QStringLiteral("scene.pic");
}

void tst_RadianceLoader::fileNames()
{
    QFETCH(QString, name);
    const std::vector<RgbePixel> upright = encode(pattern(10, 4));
    RgbeFile f;
    f.setUpright(upright, 10, 4, "-Y 4 +X 10");
    compareWithReference(name, f, 10, 4, upright);
}

// Through gm-tonemap, as a user runs it: listed, converted, and a damaged
// file refused with the cause on the line below the load error.
void tst_RadianceLoader::gmTonemap()
{
    const GMTest::ProgramRun formats = GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--list-formats" });
    QCOMPARE(formats.code, 0);
    // Splitting into lines makes contains look for a whole entry, so an extension that merely has
    // "hdr" or "pic" in it does not count.
    const QStringList extensions = formats.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(extensions.contains("hdr") && extensions.contains("pic"), qPrintable(formats.out));

    RgbeFile f;
    f.setUpright(encode(pattern(30, 20)), 30, 20, "-Y 20 +X 30");
    const QString input = write(QStringLiteral("scene.hdr"), f.bytes());
    const QString output = dir.filePath(QStringLiteral("scene.png"));
    const GMTest::ProgramRun run = GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "-o", output, input });
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // Checks that a readable picture of the right size was written; its pixels are left out, since
    // they depend on the tone mapping.
    QCOMPARE(QImage(output).size(), QSize(30, 20));

    const QByteArray bytes = f.bytes();
    // Three bytes less cut into the last scan line and leave the header whole, so the refusal
    // comes while the pixels are decoded.
    const QString damaged = write(QStringLiteral("damaged.hdr"), bytes.left(bytes.size() - 3));
    const GMTest::ProgramRun refused = GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--info", damaged });
    QVERIFY(refused.code != 0);
    // The cause must follow directly on the next line, indented by two spaces; matching both in
    // one string pins their order and layout.
    QVERIFY2(
        refused.err.contains(loadError(QStringLiteral("damaged.hdr")) + "\n  The file ends within scan line 20 of 20"),
        qPrintable(refused.err));
}

// Runs with a QCoreApplication, so the tests need no display; QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(tst_RadianceLoader)

#include "tst_RadianceLoader.moc"
