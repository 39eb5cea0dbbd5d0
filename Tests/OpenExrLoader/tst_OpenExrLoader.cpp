// SPDX-License-Identifier: BSD-3-Clause
#include "Exceptions.h"
#include "HdrImage.h"
#include "ImageLoader.h"
#include "ImageLoaderManager.h"
#include "ToneMappingOperator.h"

#include "ExrFixture.h"
#include "IsaRows.h"
#include "MessageCapture.h"
#include "RgbYxyConversion.h"

#include <ImathMatrix.h>
#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFloatVectorAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfPreviewImage.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfStringVectorAttribute.h>
#include <ImfThreading.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

// Writes OpenEXR files into a temporary directory, loads them through the plugin that the image
// loader registry finds, and compares the Yxy pixels bit for bit with a reference made from
// Imath's own matrix product. Qt Test runs initTestCase first, which registers the loaders; after
// that a test calls its _data slot for rows and runs once per row. The helpers up front build
// windows, reference colours and expected messages, or alter bytes of a written file so that
// damaged headers and pixels can be tried. Tests share the directory, the registry singleton and
// OpenEXR's process-wide thread count, so those that raise the count put it back to 0. The tests
// on public images skip themselves when their directory is absent.
Q_DECLARE_METATYPE(Imath::Box2i)
Q_DECLARE_METATYPE(Imf::LineOrder)
Q_DECLARE_METATYPE(Imf::Compression)
Q_DECLARE_METATYPE(Color)
Q_DECLARE_METATYPE(const Imf::Chromaticities*)
Q_DECLARE_METATYPE(Imath::M44f)
Q_DECLARE_METATYPE(Imf::PixelType)

namespace {

const float infinity = std::numeric_limits<float>::infinity();
const float notANumber = std::numeric_limits<float>::quiet_NaN();

const Imf::Chromaticities rec709; // the library's defaults: BT.709 with D65
// Adobe RGB (1998) primaries with the D50 white point.
const Imf::Chromaticities adobeD50(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.21f, 0.71f), Imath::V2f(0.15f, 0.06f),
                                   Imath::V2f(0.3457f, 0.3585f));
// R, G and B are CIE X, Y and Z.
const Imf::Chromaticities xyzPrimaries(Imath::V2f(1, 0), Imath::V2f(0, 1), Imath::V2f(0, 0),
                                       Imath::V2f(1.0f / 3, 1.0f / 3));

// Both corners belong to the box, as in OpenEXR's data windows: box(0, 0, 6, 4) is 7 pixels wide
// and 5 high. Sizes are therefore max - min + 1, and a window for width w ends at w - 1.
Imath::Box2i box(int x0, int y0, int x1, int y1)
{
    return Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1, y1));
}

// OpenEXR takes file names as bytes, and QFile::encodeName gives the bytes Qt itself uses for the
// same path. The result is a temporary in the callers, so its constData() may be used only within
// the full expression that calls this.
QByteArray path8(const QString& fileName)
{
    return QFile::encodeName(fileName);
}

// The address whose element (x, y) of a frame buffer with the given origin
// and row length is pixels[0] + (y - y0) * rowLength + (x - x0).
Imf::Rgba* shiftedBase(Imf::Rgba* pixels, int x0, int y0, int rowLength)
{
    // The product is formed in 64 bits because a window far from the origin takes y0 * rowLength
    // out of the range of int. With x0 = 10, y0 = 20 and rowLength = 100 the origin is 2010, and
    // the library's own 2010 for the pixel (10, 20) then lands on pixels[0].
    const qint64 origin = x0 + qint64(y0) * rowLength;
    // The shift is done on integers because a pointer outside its array is undefined in C++. A
    // negative origin wraps to a large unsigned number, and the subtraction wraps it back, so
    // windows with negative corners work as well. The result must not be dereferenced without
    // adding a position inside the window.
    return reinterpret_cast<Imf::Rgba*>(reinterpret_cast<quintptr>(pixels) - quintptr(origin) * sizeof(Imf::Rgba));
}

using GMTest::ChannelFile;
using GMTest::ExrFile;
using GMTest::ExrLayout;

// The conversion as defined: Imath's row vector times the library's 4 x 4
// matrix, then Yxy of the XYZ sum when it is positive.
Color expectedYxy(const Imath::V3f& rgb, const Imath::M44f& M)
{
    // Imath treats the vector as a row, adds the matrix's fourth row and divides by the resulting
    // w. A kernel must keep to that order of operations to match this result in the last bit.
    const Imath::V3f XYZ = rgb * M;
    const float s = XYZ.x + XYZ.y + XYZ.z;
    // The comparison is written so that NaN fails it too: NaN, zero and negative sums all fall
    // through to black, and no division by zero takes place. The sign of Y alone is not looked at,
    // so a negative Y with a positive sum is kept.
    if (s > 0)
        return Color(XYZ.y, XYZ.x / s, XYZ.y / s);
    return Color(0.0f, 0.0f, 0.0f);
}

// Widens the three halves to float, which is exact, and drops alpha. The product is thus computed
// in float precision, as for channels read as float.
Color expectedYxy(const Imf::Rgba& p, const Imath::M44f& M)
{
    return expectedYxy(Imath::V3f(float(p.r), float(p.g), float(p.b)), M);
}

// The second argument of RGBtoXYZ is the luminance given to RGB white, so with 1 the colour (1, 1,
// 1) gets Y = 1. The matrix is built anew in each call, so loops over many pixels use the overload
// that takes a matrix where they can.
Color expectedYxy(const Imf::Rgba& p, const Imf::Chromaticities& c)
{
    return expectedYxy(p, Imf::RGBtoXYZ(c, 1.0f));
}

// Copies the representation with memcpy, since reading a float through an integer pointer would
// break the aliasing rules.
quint32 bits(float f)
{
    quint32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

QString describe(const Color& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c[0], 0, 'g', 9).arg(c[1], 0, 'g', 9).arg(c[2], 0, 'g', 9);
}

// Stricter than ==: 0.0 and -0.0 count as different, while a NaN equals one with the same bits.
// The tests can therefore hold a kernel to the exact result, signs of zero included.
bool sameBits(const Color& a, const Color& b)
{
    return bits(a[0]) == bits(b[0]) && bits(a[1]) == bits(b[1]) && bits(a[2]) == bits(b[2]);
}

// The message names the file as it is passed here. The tests load by full path but pass the bare
// name, so they also establish that the error shows the name without its directory.
QString loadError(const QString& fileName)
{
    return QStringLiteral("Error while loading %1: OpenEXR Loader was unable to load the file.").arg(fileName);
}

// The message that loading fileName throws; empty when it loads.
QString loadFailure(const QString& fileName)
{
    // Constructing the image does the loading, and the image itself is thrown away. Only Exception
    // is turned into text; an exception of another type leaves this function and fails the calling
    // test, which keeps a refusal by the loader apart from an error of the library.
    try {
        HdrImage image(fileName);
    } catch (const Exception& e) {
        return e.qWhat();
    }
    return QString();
}

// Writes over existing bytes in place. ReadWrite leaves the content as it is, whereas WriteOnly
// alone would cut the file to nothing first. A failing QVERIFY here returns from this helper only:
// the test is marked as failed, but its caller carries on.
void overwrite(const QString& fileName, qint64 offset, const QByteArray& bytes)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(offset));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Replaces the data window stored in a file's header, which the library
// refuses to write when it is out of range.
void patchDataWindow(const QString& fileName, const Imath::Box2i& window)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    f.close();
    // The length is given because the key holds zero bytes that a plain string constructor would
    // stop at: 10 characters, a zero, 5 characters and a zero make 17. Searching for name and type
    // together avoids a hit on the name alone.
    const QByteArray key("dataWindow\0box2i\0", 17);
    const qsizetype at = content.indexOf(key);
    QVERIFY(at > 0);
    const qint32 values[4] = { window.min.x, window.min.y, window.max.x, window.max.y };
    // The four bytes after the type hold the value's size and stay as they are, since the new
    // window takes the same 16 bytes as the old. The integers are copied in the machine's byte
    // order, which has to be the little-endian one of the format.
    overwrite(fileName, at + key.size() + 4, QByteArray(reinterpret_cast<const char*>(values), sizeof values));
}

// Linux reports ru_maxrss in units of 1024 bytes. The number is the highest the process has
// reached so far and never falls, so memory used by earlier tests in the same run counts too.
qint64 peakResidentBytes()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

class tst_OpenExrLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void factory();
    void conversion_data();
    void conversion();
    void dataWindow_data();
    void dataWindow();
    void channelTypes_data();
    void channelTypes();
    void colourChannels_data();
    void colourChannels();
    void fileNames_data();
    void fileNames();
    void unreadableFiles_data();
    void unreadableFiles();
    void sizeLimits_data();
    void sizeLimits();
    void headerClaims_data();
    void headerClaims();
    void kernels_data();
    void kernels();
    void damagedPixels_data();
    void damagedPixels();
    void reopening_data();
    void reopening();

    void publicImages_data();
    void publicImages();
    void publicChromaticities();
    void publicDamaged_data();
    void publicDamaged();

private:
    QString tempPath(const QString& name) const { return dir.filePath(name); }
    QString writeGradient(const QString& name, int width, int height);

    // Removed with its content when the test object is destroyed. Several tests write the same
    // name again for each row, so a file here lasts only until the next row that uses its name.
    QTemporaryDir dir;
    QString images = QStringLiteral(GM_OPENEXR_IMAGES_DIR);
};

// When a check in here fails, Qt Test runs none of the test functions. That suits this test, since
// without a registered loader for exr each load by file name would fail for a reason of its own.
void tst_OpenExrLoader::initTestCase()
{
    QVERIFY(dir.isValid());
    // The manager is a singleton, so registering once serves the HdrImage constructor as well as
    // the tests that ask it for a loader directly.
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    QVERIFY(Singleton<ImageLoaderManager>::instance()->extensions().contains(QStringLiteral("exr")));
}

// Fills the pixels row by row from the top, the order in which the other tests index them too:
// pixel (x, y) is at y * width + x. Red grows with the column and green with the row, so
// neighbouring pixels differ. Returns the full path of the new file.
QString tst_OpenExrLoader::writeGradient(const QString& name, int width, int height)
{
    ExrFile f;
    f.dataWindow = box(0, 0, width - 1, height - 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.pixels.push_back(Imf::Rgba(0.01f * x, 0.02f * y, 0.5f, 1.0f));
    const QString path = tempPath(name);
    f.write(path);
    return path;
}

void tst_OpenExrLoader::factory()
{
    QDir loaders(QStringLiteral(GM_LOADERS_DIR));
    QPluginLoader plugin(loaders.absoluteFilePath(QStringLiteral("libExrLoaderPlugin.so")));
    QObject* root = plugin.instance();
    QVERIFY2(root, qPrintable(plugin.errorString()));
    // A second QPluginLoader on the same library yields the same root object, because Qt keeps one
    // instance per loaded plugin. The address is therefore expected to match, not merely the type.
    QCOMPARE(QPluginLoader(plugin.fileName()).instance(), root);
    QCOMPARE(root->metaObject()->className(), "OpenExrLoaderFactory");
    // No parent may own the root object, and it must not pass for a tone mapping factory either,
    // or a search for plugins of that kind would pick up the loader.
    QVERIFY(!root->parent());
    QVERIFY(!qobject_cast<ToneMappingOperatorFactory*>(root));
    ImageLoaderFactory* factory = qobject_cast<ImageLoaderFactory*>(root);
    QVERIFY(factory);
    // qobject_cast to a plugin interface goes by its identifier string. Asking with the literal
    // string pins that identifier down, so that changing it shows up here and not as a plugin that
    // silently no longer matches. The result is the address of the interface part, which may
    // differ from that of the QObject.
    QCOMPARE(root->qt_metacast("Glowmantle.ImageLoaderFactory/1.1"), static_cast<void*>(factory));
    QCOMPARE(factory->extensions(), QStringList(QStringLiteral("exr")));

    // Creating a loader does not touch the file.
    const ImageLoaderPtr loader = factory->createLoader(tempPath(QStringLiteral("absent.exr")));
    QVERIFY(loader);
    QCOMPARE(loader->name(), QStringLiteral("OpenEXR Loader"));
    QCOMPARE(loader->getColorSpace(), HdrImage::Yxy);
    // A failed opening has to leave a usable loader behind: the size reads as (0, 0) and the data
    // as null, so a caller that goes on asking gets no stale picture.
    QVERIFY(!loader->openFile());
    QCOMPARE(loader->getSize(), QSize(0, 0));
    QVERIFY(!loader->getData());
}

// The expected colours are literals worked out apart from the library's matrix. White gives the
// white point, a pure primary gives its own chromaticity with its share of the luminance, and
// colours without a positive XYZ sum give black.
void tst_OpenExrLoader::conversion_data()
{
    QTest::addColumn<float>("r");
    QTest::addColumn<float>("g");
    QTest::addColumn<float>("b");
    QTest::addColumn<const Imf::Chromaticities*>("declared"); // null: no attribute
    QTest::addColumn<Color>("expected");
    QTest::addColumn<float>("tolerance");

    const Color white709(1.0f, 0.3127f, 0.3290f);
    QTest::newRow("white, no chromaticities")
        << 1.0f << 1.0f << 1.0f << (const Imf::Chromaticities*)nullptr << white709 << 1e-6f;
    QTest::newRow("grey 0.25, no chromaticities")
        << 0.25f << 0.25f << 0.25f << (const Imf::Chromaticities*)nullptr << Color(0.25f, 0.3127f, 0.3290f) << 1e-6f;
    // The tolerance is absolute, so it grows with the value: neighbouring floats at 4096 are
    // 2^-11, about 0.0005, apart, and 2e-3 allows roughly four such steps.
    QTest::newRow("grey 4096, no chromaticities")
        << 4096.0f << 4096.0f << 4096.0f << (const Imf::Chromaticities*)nullptr << Color(4096.0f, 0.3127f, 0.3290f)
        << 2e-3f;
    QTest::newRow("red, no chromaticities")
        << 1.0f << 0.0f << 0.0f << (const Imf::Chromaticities*)nullptr << Color(0.212639f, 0.64f, 0.33f) << 1e-5f;
    QTest::newRow("blue, no chromaticities")
        << 0.0f << 0.0f << 1.0f << (const Imf::Chromaticities*)nullptr << Color(0.0721923f, 0.15f, 0.06f) << 1e-5f;
    QTest::newRow("white, declared BT.709") << 1.0f << 1.0f << 1.0f << &rec709 << white709 << 1e-6f;
    QTest::newRow("white, Adobe primaries, D50")
        << 1.0f << 1.0f << 1.0f << &adobeD50 << Color(1.0f, 0.3457f, 0.3585f) << 1e-6f;
    QTest::newRow("green, Adobe primaries, D50")
        << 0.0f << 1.0f << 0.0f << &adobeD50 << Color(0.612067f, 0.21f, 0.71f) << 1e-4f;
    // With these primaries RGB is XYZ itself, so white has X = Y = Z = 1: Y stays 1 and both
    // chromaticities are 1 / 3. Red in the next row has X alone, which gives Y = 0, x = 1 and y =
    // 0.
    QTest::newRow("white, XYZ primaries")
        << 1.0f << 1.0f << 1.0f << &xyzPrimaries << Color(1.0f, 1.0f / 3, 1.0f / 3) << 1e-6f;
    QTest::newRow("red, XYZ primaries") << 1.0f << 0.0f << 0.0f << &xyzPrimaries << Color(0.0f, 1.0f, 0.0f) << 1e-6f;
    QTest::newRow("black") << 0.0f << 0.0f << 0.0f << (const Imf::Chromaticities*)nullptr << Color(0.0f, 0.0f, 0.0f)
                           << 0.0f;
    QTest::newRow("negative grey") << -1.0f << -1.0f << -1.0f << (const Imf::Chromaticities*)nullptr
                                   << Color(0.0f, 0.0f, 0.0f) << 0.0f;
    QTest::newRow("negative zero") << -0.0f << -0.0f << -0.0f << (const Imf::Chromaticities*)nullptr
                                   << Color(0.0f, 0.0f, 0.0f) << 0.0f;
    // Red's XYZ sum is 0.2126 / 0.33 = 0.644 and green's is 0.7152 / 0.60 = 1.192, so 1 and -2 of
    // them add up to about -1.74. One positive channel is not enough to avoid black.
    QTest::newRow("mixed signs, negative sum")
        << 1.0f << -2.0f << 0.0f << (const Imf::Chromaticities*)nullptr << Color(0.0f, 0.0f, 0.0f) << 0.0f;
    QTest::newRow("NaN red") << notANumber << 1.0f << 1.0f << (const Imf::Chromaticities*)nullptr
                             << Color(0.0f, 0.0f, 0.0f) << 0.0f;
    // Infinity times the zero in the matrix's last column is NaN, so w, and with it X, Y and Z,
    // become NaN. The sum then fails the test for being positive and the pixel turns black instead
    // of spreading infinities.
    QTest::newRow("infinite red") << infinity << 0.0f << 0.0f << (const Imf::Chromaticities*)nullptr
                                  << Color(0.0f, 0.0f, 0.0f) << 0.0f;
    // Y = 0.2126 - 0.5 * 0.7152 < 0 while X + Y + Z > 0: kept as computed.
    QTest::newRow("negative luminance, positive sum") << 1.0f << -0.5f << 0.0f << (const Imf::Chromaticities*)nullptr
                                                      << Color(-0.144945f, 4.82774f, -2.99556f) << 1e-3f;
}

// Each case is a 2 x 1 image whose pixels differ only in alpha.
void tst_OpenExrLoader::conversion()
{
    QFETCH(float, r);
    QFETCH(float, g);
    QFETCH(float, b);
    QFETCH(const Imf::Chromaticities*, declared);
    QFETCH(Color, expected);
    QFETCH(float, tolerance);

    ExrFile f;
    f.dataWindow = box(0, 0, 1, 0);
    f.chromaticities = declared;
    // Alpha is 1 in one pixel and 0 in the other, and both must give the same colour: alpha
    // neither scales nor masks the result.
    f.pixels = { Imf::Rgba(r, g, b, 1.0f), Imf::Rgba(r, g, b, 0.0f) };
    const QString path = tempPath(QStringLiteral("conversion.exr"));
    f.write(path);

    const HdrImage image(path);
    QCOMPARE(image.size(), QSize(2, 1));
    QCOMPARE(image.colorSpace(), HdrImage::Yxy);
    // A file without the attribute is to be read as BT.709, so the reference takes those primaries
    // when none are declared.
    const Color reference = expectedYxy(f.pixels[0], declared ? *declared : rec709);
    for (int x = 0; x < 2; ++x) {
        const Color got = image[0][x];
        // The two checks complete each other. The bits are compared with a reference that uses the
        // library's matrix, which alone would not notice a wrong matrix; the literals from the row
        // catch that, but only within a tolerance.
        QVERIFY2(sameBits(got, reference), qPrintable(describe(got) + " != " + describe(reference)));
        for (int k = 0; k < 3; ++k)
            QVERIFY2(std::fabs(got[k] - expected[k]) <= tolerance,
                     qPrintable(describe(got) + " is not near " + describe(expected)));
    }
}

void tst_OpenExrLoader::dataWindow_data()
{
    QTest::addColumn<Imath::Box2i>("window");
    QTest::addColumn<Imath::Box2i>("display");
    QTest::addColumn<Imf::LineOrder>("order");
    QTest::addColumn<bool>("tiled");
    QTest::addColumn<Imf::Compression>("compression");
    QTest::addColumn<int>("threads"); // the library's worker threads
    QTest::addColumn<Imf::PixelType>("type"); // of R, G and B

    const Imath::Box2i same;
    QTest::newRow("at the origin") << box(0, 0, 6, 4) << same << Imf::INCREASING_Y << false << Imf::ZIP_COMPRESSION << 0
                                   << Imf::HALF;
    QTest::newRow("offset inside a larger display window")
        << box(10, 20, 109, 69) << box(0, 0, 199, 99) << Imf::INCREASING_Y << false << Imf::ZIP_COMPRESSION << 0
        << Imf::HALF;
    QTest::newRow("negative corner, beyond the display window")
        << box(-40, -7, 12, 30) << box(0, 0, 9, 9) << Imf::INCREASING_Y << false << Imf::ZIP_COMPRESSION << 0
        << Imf::HALF;
    QTest::newRow("one pixel away from the origin")
        << box(900, -300, 900, -300) << same << Imf::INCREASING_Y << false << Imf::ZIP_COMPRESSION << 0 << Imf::HALF;
    // The window is 41 x 31 pixels, yet the offset of its first row is -1000000000 * 41, far
    // outside 32 bits. Such an origin passes only when the loader computes its frame buffer
    // address in a wider type.
    QTest::newRow("corner a billion pixels out")
        << box(1000000000, -1000000000, 1000000040, -999999970) << same << Imf::INCREASING_Y << false
        << Imf::ZIP_COMPRESSION << 0 << Imf::HALF;
    QTest::newRow("decreasing line order")
        << box(3, 5, 40, 33) << same << Imf::DECREASING_Y << false << Imf::ZIP_COMPRESSION << 0 << Imf::HALF;
    // Both corners lie off the tile grid of a window starting at 0, and x starts below zero.
    // Placing pixels by display window or by absolute coordinates would go wrong here.
    QTest::newRow("tiled, offset") << box(-13, 7, 50, 30) << box(0, 0, 63, 63) << Imf::INCREASING_Y << true
                                   << Imf::ZIP_COMPRESSION << 0 << Imf::HALF;
    // Taller than one strip of the loader, whose last strip is a short one.
    QTest::newRow("many strips, ZIP") << box(-3, 11, 9, 1300) << same << Imf::INCREASING_Y << false
                                      << Imf::ZIP_COMPRESSION << 0 << Imf::HALF;
    // Wide enough for the library's worker threads to share each strip.
    QTest::newRow("many strips, ZIP, 3 threads")
        << box(0, -5, 403, 997) << same << Imf::INCREASING_Y << false << Imf::ZIP_COMPRESSION << 3 << Imf::HALF;
    QTest::newRow("many strips, uncompressed, decreasing")
        << box(2, 0, 6, 700) << same << Imf::DECREASING_Y << false << Imf::NO_COMPRESSION << 0 << Imf::HALF;
    // Decreasing line order makes the file store the lowest lines first, while the picture still
    // has to come out top down. Combined with several strips and worker threads, this catches a
    // loader that depends on the stored order.
    QTest::newRow("many strips, PIZ, decreasing, 4 threads")
        << box(0, 0, 20, 1100) << same << Imf::DECREASING_Y << false << Imf::PIZ_COMPRESSION << 4 << Imf::HALF;
    QTest::newRow("many strips, tiled, 2 threads")
        << box(-1, 3, 610, 800) << same << Imf::INCREASING_Y << true << Imf::ZIP_COMPRESSION << 2 << Imf::HALF;
    // Float channels are read through another interface, in strips of their own.
    QTest::newRow("float, offset inside a larger display window")
        << box(10, 20, 109, 69) << box(0, 0, 199, 99) << Imf::INCREASING_Y << false << Imf::ZIP_COMPRESSION << 0
        << Imf::FLOAT;
    QTest::newRow("float, tiled, offset") << box(-13, 7, 50, 30) << box(0, 0, 63, 63) << Imf::INCREASING_Y << true
                                          << Imf::ZIP_COMPRESSION << 0 << Imf::FLOAT;
    QTest::newRow("float, many strips, ZIP, 3 threads")
        << box(0, -5, 403, 997) << same << Imf::INCREASING_Y << false << Imf::ZIP_COMPRESSION << 3 << Imf::FLOAT;
    QTest::newRow("float, many strips, PIZ, decreasing, 4 threads")
        << box(0, 0, 20, 1100) << same << Imf::DECREASING_Y << false << Imf::PIZ_COMPRESSION << 4 << Imf::FLOAT;
    // Unsigned channels take the same path as float ones in this test: the values are whole
    // numbers below 1500, so they convert without rounding.
    QTest::newRow("unsigned, many strips, tiled, 2 threads")
        << box(-1, 3, 610, 800) << same << Imf::INCREASING_Y << true << Imf::ZIP_COMPRESSION << 2 << Imf::UINT;
}

// Every pixel of the file is (x mod 1000 + 500, y mod 1000 + 500, 1) for its
// own coordinates, so a misplaced one has the wrong value.
void tst_OpenExrLoader::dataWindow()
{
    QFETCH(Imath::Box2i, window);
    QFETCH(Imath::Box2i, display);
    QFETCH(Imf::LineOrder, order);
    QFETCH(bool, tiled);
    QFETCH(Imf::Compression, compression);
    QFETCH(int, threads);
    QFETCH(Imf::PixelType, type);
    // The thread count belongs to the whole process. The guard after it resets the count when the
    // function ends, also when a failing check returns early, so that later rows and tests start
    // without worker threads.
    Imf::setGlobalThreadCount(threads);
    const auto singleThreaded = qScopeGuard([] { Imf::setGlobalThreadCount(0); });

    ExrFile f;
    f.dataWindow = window;
    f.compression = compression;
    f.displayWindow = display;
    f.lineOrder = order;
    f.tiled = tiled;
    // C++ gives % the sign of the left operand, so 1000 is added and the remainder taken again: x
    // = -13 gives -13, then 987, and the stored red is 1487. The results lie from 500 to 1499,
    // below 2048, up to which half precision holds each whole number exactly.
    for (int y = window.min.y; y <= window.max.y; ++y)
        for (int x = window.min.x; x <= window.max.x; ++x)
            f.pixels.push_back(Imf::Rgba((x % 1000 + 1000) % 1000 + 500.0f, (y % 1000 + 1000) % 1000 + 500.0f, 1.0f));
    const QString path = tempPath(QStringLiteral("window.exr"));
    if (type == Imf::HALF) {
        f.write(path);
    } else {
        // The same values, exact in every type.
        ChannelFile typed;
        // Both file types derive from ExrLayout, so this copies just that shared part: the
        // windows, line order, compression and tiling of the row. The channels are filled
        // separately below from the same pixels, which lets one reference serve both forms.
        static_cast<ExrLayout&>(typed) = f;
        for (const char* name : { "R", "G", "B" })
            typed.channels[name].type = type;
        for (const Imf::Rgba& p : f.pixels) {
            typed.channels["R"].values.push_back(p.r);
            typed.channels["G"].values.push_back(p.g);
            typed.channels["B"].values.push_back(p.b);
        }
        typed.write(path);
    }

    const HdrImage image(path);
    QCOMPARE(image.size(), QSize(f.width(), f.height()));
    // Row i of the image is line window.min.y + i of the file, and column j is x = window.min.x +
    // j. Pixels were added in that same order, so the index is i * width + j without any offset; i
    // is widened first so that the product is not formed in int.
    for (int i = 0; i < f.height(); ++i)
        for (int j = 0; j < f.width(); ++j) {
            const Color expected = expectedYxy(f.pixels[size_t(i) * f.width() + j], rec709);
            if (!sameBits(image[i][j], expected))
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: %3, expected %4")
                                     .arg(i)
                                     .arg(j)
                                     .arg(describe(image[i][j]), describe(expected))));
        }
}

// Half precision ends at 65504 and 65536 already becomes infinite in it. Most rows therefore use
// values that are lost if a channel passes through half on its way, and the mixed rows show that
// one such channel does not drag the others along.
void tst_OpenExrLoader::channelTypes_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("types"); // per channel: h half, f float, u unsigned
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("luminance"); // of the BT.709 primaries, in double precision

    // The luminance each BT.709 primary contributes; together they make 1, so a grey keeps its
    // value. The mixed row gives 1e5 * 0.21264 + 0.5 * 0.71517 + 70000 * 0.07219, about 26317.7.
    const double r = 0.2126390059, g = 0.7151686788, b = 0.0721923154;
    const QStringList rgb{ "R", "G", "B" };
    QTest::newRow("float grey of 1e5") << rgb << "fff" << QList<double>{ 1e5, 1e5, 1e5 } << 1e5;
    QTest::newRow("float grey of 1e30") << rgb << "fff" << QList<double>{ 1e30, 1e30, 1e30 } << 1e30;
    QTest::newRow("float sun of 200000 in red") << rgb << "fff" << QList<double>{ 2e5, 0, 0 } << 2e5 * r;
    QTest::newRow("float 1e30 in blue") << rgb << "fff" << QList<double>{ 0, 0, 1e30 } << 1e30 * b;
    QTest::newRow("float just above the half range") << rgb << "fff" << QList<double>{ 65536, 65536, 65536 } << 65536.0;
    QTest::newRow("float red, half green and blue") << rgb << "fhh" << QList<double>{ 3e5, 1, 1 } << 3e5 * r + g + b;
    QTest::newRow("float, half and unsigned")
        << rgb << "fhu" << QList<double>{ 1e5, 0.5, 70000 } << 1e5 * r + 0.5 * g + 70000 * b;
    // 4e9 fits an unsigned 32-bit integer but not a signed one, so reading the channel as int
    // would turn it negative. It is also exact in float.
    QTest::newRow("unsigned grey of 4e9") << rgb << "uuu" << QList<double>{ 4e9, 4e9, 4e9 } << 4e9;
    // A single colour channel is enough for a load: the ones that are missing count as zero, so
    // green alone gives 123456 times green's share of the luminance.
    QTest::newRow("unsigned green only") << QStringList{ "G" } << "u" << QList<double>{ 123456 } << 123456 * g;
    // A luminance channel stands for all three colours, which makes the pixel grey and its Y equal
    // to the stored value.
    QTest::newRow("float luminance only") << QStringList{ "Y" } << "f" << QList<double>{ 1e5 } << 1e5;
    QTest::newRow("float green only, half alpha")
        << QStringList{ "A", "G" } << "hf" << QList<double>{ 0.5, 1e30 } << 1e30 * g;
}

// Channels of float and unsigned type are read at their own precision,
// whole or mixed with half ones: values beyond the range of half precision
// reach the Yxy result as Imath's product makes them.
void tst_OpenExrLoader::channelTypes()
{
    QFETCH(QStringList, names);
    QFETCH(QString, types);
    QFETCH(QList<double>, values);
    QFETCH(double, luminance);

    ChannelFile f;
    f.dataWindow = box(0, 0, 1, 0);
    for (int k = 0; k < names.size(); ++k) {
        ChannelFile::Values& c = f.channels[names[k].toStdString()];
        c.type = types[k] == 'h' ? Imf::HALF : types[k] == 'u' ? Imf::UINT : Imf::FLOAT;
        // The second pixel is black, so that a value leaking into its neighbour shows.
        c.values = { values[k], 0.0 };
    }
    const QString path = tempPath(QStringLiteral("types.exr"));
    f.write(path);

    const HdrImage image(path);
    QCOMPARE(image.size(), QSize(2, 1));
    const bool grey = names.contains(QStringLiteral("Y"));
    // A file with Y uses it for R, G and B; otherwise the three are asked for by name, including
    // those the row does not write. The values come back as the file holds them, so the reference
    // starts from the same numbers as the loader.
    const Imath::V3f rgb =
        grey ? Imath::V3f(f.stored("Y", 0)) : Imath::V3f(f.stored("R", 0), f.stored("G", 0), f.stored("B", 0));
    const Color expected = expectedYxy(rgb, Imf::RGBtoXYZ(rec709, 1.0f));
    QVERIFY2(sameBits(image[0][0], expected), qPrintable(describe(image[0][0]) + " != " + describe(expected)));
    // The bound is relative, as the values reach from 1e4 to 1e30. It allows for float rounding
    // and compares with a luminance computed in double precision, independent of the library's
    // matrix.
    QVERIFY2(std::fabs(image[0][0][0] - luminance) <= 1e-6 * luminance,
             qPrintable(QStringLiteral("luminance %1, expected %2").arg(image[0][0][0], 0, 'g', 9).arg(luminance)));
    QVERIFY2(sameBits(image[0][1], Color(0.0f, 0.0f, 0.0f)), qPrintable(describe(image[0][1])));
}

// The rows fix an order of choice: any colour channel at the top level wins, even red alone beside
// a whole layer; then the first whole layer by name; then a partial layer. Channels such as A and
// Z never count as colour.
void tst_OpenExrLoader::colourChannels_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<Imf::PixelType>("type");
    QTest::addColumn<QString>("layer"); // the layer read: empty for the top level, null when the load fails
    QTest::addColumn<QString>("warning"); // when it fails, after the file's name

    const QString top = QStringLiteral("");
    const QString none;
    QTest::newRow("top level beside a layer")
        << QStringList{ "R", "G", "B", "diffuse.R", "diffuse.G", "diffuse.B" } << Imf::HALF << top << QString();
    QTest::newRow("top-level red alone beside a whole layer")
        << QStringList{ "R", "diffuse.R", "diffuse.G", "diffuse.B" } << Imf::HALF << top << QString();
    QTest::newRow("top-level luminance beside a layer")
        << QStringList{ "Y", "diffuse.R", "diffuse.G", "diffuse.B" } << Imf::HALF << top << QString();
    QTest::newRow("one layer") << QStringList{ "diffuse.R", "diffuse.G", "diffuse.B" } << Imf::HALF
                               << QStringLiteral("diffuse") << QString();
    QTest::newRow("one float layer, alpha and depth at the top")
        << QStringList{ "A", "Z", "diffuse.R", "diffuse.G", "diffuse.B" } << Imf::FLOAT << QStringLiteral("diffuse")
        << QString();
    QTest::newRow("the first layer in name order")
        << QStringList{ "specular.R", "specular.G", "specular.B", "diffuse.R", "diffuse.G", "diffuse.B" } << Imf::HALF
        << QStringLiteral("diffuse") << QString();
    // Layer a comes first by name but has only R, so b with all three is taken. Choosing by name
    // alone would give a red picture although a full one is in the file.
    QTest::newRow("a whole layer before a partial one")
        << QStringList{ "a.R", "b.R", "b.G", "b.B" } << Imf::HALF << QStringLiteral("b") << QString();
    QTest::newRow("a luminance layer") << QStringList{ "A", "beauty.Y" } << Imf::UINT << QStringLiteral("beauty")
                                       << QString();
    QTest::newRow("only a partial layer")
        << QStringList{ "Z", "mask.G" } << Imf::HALF << QStringLiteral("mask") << QString();
    QTest::newRow("a nested layer") << QStringList{ "render.Z", "render.diffuse.R", "render.diffuse.G",
                                                    "render.diffuse.B" }
                                    << Imf::FLOAT << QStringLiteral("render.diffuse") << QString();

    QTest::newRow("alpha only") << QStringList{ "A" } << Imf::HALF << none
                                << QStringLiteral("has no colour channels (R, G, B or Y); its channels are A");
    QTest::newRow("depth only") << QStringList{ "Z" } << Imf::FLOAT << none
                                << QStringLiteral("has no colour channels (R, G, B or Y); its channels are Z");
    QTest::newRow("alpha and depth") << QStringList{ "A", "Z" } << Imf::HALF << none
                                     << QStringLiteral("has no colour channels (R, G, B or Y); its channels are A, Z");
    // Colour channels are recognised by their exact name after the last dot, so a channel called
    // red is not one, and neither are Z and A within layers.
    QTest::newRow("layers without colour") << QStringList{ "depth.Z", "mask.A", "red" } << Imf::HALF << none
                                           << QStringLiteral("has no colour channels (R, G, B or Y); its channels "
                                                             "are depth.Z, mask.A, red");
    // A terminal escape in a name reaches no terminal.
    QTest::newRow("a control character in a channel's name")
        << QStringList{ QStringLiteral("\x1b[2Jz") } << Imf::HALF << none
        << QStringLiteral("has no colour channels (R, G, B or Y); its channels are \\x1b[2Jz");
    QStringList many;
    // Numbers are padded to two digits so that order by name equals order by number. The message
    // lists 16 names, c00 to c15, and counts the remaining 20 - 16 = 4.
    for (int i = 0; i < 20; ++i)
        many << QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("twenty channels without colour")
        << many << Imf::HALF << none
        << QStringLiteral("has no colour channels (R, G, B or Y); its channels are c00, c01, c02, c03, c04, c05, "
                          "c06, c07, c08, c09, c10, c11, c12, c13, c14, c15, and 4 more");
}

// Which channels give the colours, and what a load says about them: a
// debug line naming the layer when the top level has none, a warning
// naming the channels when there is no colour at all.
void tst_OpenExrLoader::colourChannels()
{
    QFETCH(QStringList, names);
    QFETCH(Imf::PixelType, type);
    QFETCH(QString, layer);
    QFETCH(QString, warning);

    ChannelFile f;
    f.dataWindow = box(0, 0, 2, 1);
    for (int k = 0; k < names.size(); ++k) {
        ChannelFile::Values& c = f.channels[names[k].toStdString()];
        c.type = type;
        // Channel k holds 4 * k + i + 1 at pixel i, for instance 7 for the second channel's third
        // pixel. The channels of one pixel differ, none is zero, and the largest number here is
        // 82, exact in all three types. Swapped, missing or shifted channels therefore change the
        // result.
        for (int i = 0; i < 6; ++i)
            c.values.push_back(4 * k + i + 1);
    }
    const QString path = tempPath(QStringLiteral("channels.exr"));
    f.write(path);

    // Has to exist before the load, since it collects the messages printed during its lifetime.
    // Other lines must match exactly, so an unexpected additional warning fails the test too.
    GMTest::MessageCapture capture;
    if (layer.isNull()) {
        QCOMPARE(loadFailure(path), loadError(QStringLiteral("channels.exr")));
        QCOMPARE(capture.otherLines(), QStringList(path + ' ' + warning));
        return;
    }
    const HdrImage image(path);
    QCOMPARE(capture.otherLines(), QStringList());
    // Only lines about layers are compared, so other debug output does not matter. With colours at
    // the top level the list must be empty, and otherwise it holds one line with the layer and the
    // full path.
    QStringList layerLines = capture.debugLines().filter(QRegularExpression(QStringLiteral("^Reading layer ")));
    QCOMPARE(layerLines,
             layer.isEmpty() ? QStringList() : QStringList(QStringLiteral("Reading layer %1 of %2").arg(layer, path)));

    // Turns the layer into what precedes its channels' names: diffuse becomes "diffuse.", so R is
    // looked up as diffuse.R. At the top level the prefix stays empty and the names are used
    // plainly.
    const std::string prefix = layer.isEmpty() ? std::string() : layer.toStdString() + '.';
    const bool grey = f.channels.count(prefix + "Y") > 0;
    const Imath::M44f M = Imf::RGBtoXYZ(rec709, 1.0f);
    // The window is 3 x 2, so pixel i lies in row i / 3 and column i % 3; pixel 4 is in the second
    // row, second column.
    for (int i = 0; i < 6; ++i) {
        const Imath::V3f rgb = grey
            ? Imath::V3f(f.stored(prefix + "Y", i))
            : Imath::V3f(f.stored(prefix + "R", i), f.stored(prefix + "G", i), f.stored(prefix + "B", i));
        const Color expected = expectedYxy(rgb, M);
        QVERIFY2(sameBits(image[i / 3][i % 3], expected),
                 qPrintable(QStringLiteral("pixel %1: %2, expected %3")
                                .arg(i)
                                .arg(describe(image[i / 3][i % 3]), describe(expected))));
    }
}

// The names go through two conversions to bytes, one when the test writes the file and one when
// the loader opens it, and both have to agree. The last row needs the registry to match the
// extension without regard to case.
void tst_OpenExrLoader::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Cyrillic") << QStringLiteral("снимок.exr");
    QTest::newRow("Japanese") << QStringLiteral("夜景.exr");
    QTest::newRow("Latin-1 accents and a blank") << QStringLiteral("café noir.exr");
    QTest::newRow("upper-case extension") << QStringLiteral("NIGHT.EXR");
}

void tst_OpenExrLoader::fileNames()
{
    QFETCH(QString, name);
    const QString path = writeGradient(name, 5, 3);
    const HdrImage image(path);
    QCOMPARE(image.size(), QSize(5, 3));
    QVERIFY(!image.isNull());
}

void tst_OpenExrLoader::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // written as is; null: no file
    QTest::addColumn<QString>("warning"); // how the one warning begins, %1 the file

    // A working file serves as the source for the cut ones. The block closes it once its bytes are
    // read.
    QByteArray valid;
    {
        QFile f(writeGradient(QStringLiteral("source.exr"), 8, 8));
        QVERIFY(f.open(QIODevice::ReadOnly));
        valid = f.readAll();
    }
    QByteArray degenerate;
    {
        // Primaries on one line: the library has no matrix for them.
        const Imf::Chromaticities onALine(Imath::V2f(0.6f, 0.3f), Imath::V2f(0.4f, 0.3f), Imath::V2f(0.2f, 0.3f),
                                          Imath::V2f(0.3127f, 0.329f));
        ExrFile e(4, 4);
        e.chromaticities = &onALine;
        const QString path = tempPath(QStringLiteral("degenerate.exr"));
        e.write(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        degenerate = f.readAll();
    }
    const QString cannotRead = QStringLiteral("Cannot read image file \"%1\". ");
    QTest::newRow("missing") << QByteArray() << cannotRead + "No such file or directory";
    QTest::newRow("empty") << QByteArray("") << cannotRead + "Early end of file";
    QTest::newRow("text") << QByteArray("This is no image.\n") << cannotRead + "File is not an image file";
    QTest::newRow("magic number only") << valid.left(4) << cannotRead + "Early end of file";
    // Magic number and version take 8 bytes, the name "channels" with its zero 9, the type
    // "chlist" with its zero 7 and the size 4: 28 in all, which leaves 60 - 28 = 32. The claim is
    // for four channels of 18 bytes each plus a closing zero, 73 bytes.
    QTest::newRow("header cut short") << valid.left(60)
                                      << QStringLiteral("%1 is damaged: its header attribute \"channels\" claims 73 "
                                                        "bytes, but only 32 follow it");
    QTest::newRow("degenerate chromaticities")
        << degenerate << QStringLiteral("%1 declares chromaticities that give no colour conversion");
}

// The load error as given, and the library's reason in a warning.
void tst_OpenExrLoader::unreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    const QString path = tempPath(QStringLiteral("unreadable.exr"));
    // The rows share one name, so the file of the row before must go; otherwise the row for a
    // missing file would find one.
    QFile::remove(path);
    // A null content means that no file is written, while an empty one creates a file of no bytes.
    // The file object ends with the block, which flushes and closes it before the load.
    if (!content.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    GMTest::MessageCapture capture;
    QCOMPARE(loadFailure(path), loadError(QStringLiteral("unreadable.exr")));
    QCOMPARE(capture.otherLines().size(), 1);
    // Compares the beginning only, so the library may add to its reason. Where a row's text has no
    // %1, QString::arg leaves it unchanged apart from a message of Qt's own.
    QVERIFY2(capture.otherLines()[0].startsWith(warning.arg(path)), qPrintable(capture.otherLines()[0]));
}

void tst_OpenExrLoader::sizeLimits_data()
{
    QTest::addColumn<Imath::Box2i>("window");
    QTest::addColumn<bool>("patched"); // the window written into the header by hand
    QTest::addColumn<bool>("admitted");
    QTest::addColumn<QString>("warning"); // how the one warning of a refusal begins, %1 the file

    QByteArray degenerate;
    {
        // Primaries on one line: the library has no matrix for them.
        const Imf::Chromaticities onALine(Imath::V2f(0.6f, 0.3f), Imath::V2f(0.4f, 0.3f), Imath::V2f(0.2f, 0.3f),
                                          Imath::V2f(0.3127f, 0.329f));
        ExrFile e(4, 4);
        e.chromaticities = &onALine;
        const QString path = tempPath(QStringLiteral("degenerate.exr"));
        e.write(path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        degenerate = f.readAll();
    }
    const QString cannotRead = QStringLiteral("Cannot read image file \"%1\". ");
    QTest::newRow("120 megapixels") << box(0, 0, 11999, 9999) << false << true << QString();
    // From -8192 to 8191 are 16384 pixels a side, and 16384 * 16384 = 268435456 is exactly the
    // limit, which is still admitted. One row more, 16384 * 16385 = 268451840, is refused in the
    // next case.
    QTest::newRow("at the pixel limit") << box(-8192, -8192, 8191, 8191) << false << true << QString();
    QTest::newRow("one row beyond the pixel limit")
        << box(0, 0, 16383, 16384) << false << false
        << QStringLiteral("16384 × 16385 is more than the 268435456 pixels this loader accepts");
    // A single row of 65536 pixels is the widest admitted. The case after it is 65537 high and
    // only one pixel wide, so it can fail on the side and not on the number of pixels.
    QTest::newRow("at the side limit") << box(0, 0, 65535, 0) << false << true << QString();
    QTest::newRow("beyond the side limit")
        << box(0, 0, 0, 65536) << false << false << cannotRead + "The height of the data window exceeds";
    QTest::newRow("20000 x 20000") << box(0, 0, 19999, 19999) << false << false
                                   << QStringLiteral(
                                          "20000 × 20000 is more than the 268435456 pixels this loader accepts");
    // Exceeds both limits, and the expected message shows that the library's check of the sides
    // comes before the loader's count of pixels.
    QTest::newRow("100000 x 100000") << box(0, 0, 99999, 99999) << false << false
                                     << cannotRead + "The width of the data window exceeds";
    // The width would be INT_MAX - INT_MIN + 1 = 2^32, which int cannot hold. Computed carelessly
    // it wraps to 0 and looks harmless, so the refusal has to come from a check that allows for
    // this.
    QTest::newRow("width overflowing int") << box(INT_MIN, 0, INT_MAX, 0) << true << false << cannotRead;
    QTest::newRow("inverted window") << box(10, 10, 0, 0) << true << false
                                     << cannotRead + "Invalid data window in image header";
}

// Files whose header alone declares the window; none holds pixel data. A
// refusal says why, once.
void tst_OpenExrLoader::sizeLimits()
{
    QFETCH(Imath::Box2i, window);
    QFETCH(bool, patched);
    QFETCH(bool, admitted);
    QFETCH(QString, warning);

    ExrFile f;
    // The library does not write a window that is out of range, so such a row starts as a valid 4
    // x 4 file and has the window in its header replaced afterwards.
    f.dataWindow = patched ? box(0, 0, 3, 3) : window;
    f.pixelsWritten = false;
    const QString path = tempPath(QStringLiteral("huge.exr"));
    f.write(path);
    if (patched)
        patchDataWindow(path, window);

    // Works with the loader itself and asks only for the size of an admitted file. Loading an
    // image at the limit would need at least 268435456 * 12 bytes, 3 GiB, and the files have no
    // pixels to read anyway.
    const ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(path);
    {
        // The capture ends with this block, so the warning from the second attempt by loadFailure
        // below is not counted with that of openFile.
        GMTest::MessageCapture capture;
        QCOMPARE(loader->openFile(), admitted);
        QCOMPARE(capture.otherLines().size(), admitted ? 0 : 1);
        if (!admitted)
            QVERIFY2(capture.otherLines()[0].startsWith(warning.arg(path)), qPrintable(capture.otherLines()[0]));
    }
    if (admitted) {
        // Plain int is enough here because only windows within the side limit are admitted; the
        // one that overflows never reaches this line.
        const QSize expected(window.max.x - window.min.x + 1, window.max.y - window.min.y + 1);
        QCOMPARE(loader->getSize(), expected);
    } else {
        QCOMPARE(loader->getSize(), QSize(0, 0));
        QVERIFY(!loader->getData());
        QCOMPARE(loadFailure(path), loadError(QStringLiteral("huge.exr")));
    }
}

// Each row rewrites the size field of one attribute. A claim of -1 means the bytes that really
// remain, to which excess is added, so the boundary is tried on both sides: one byte too many is
// caught by the loader, exactly up to the end is left to the library.
void tst_OpenExrLoader::headerClaims_data()
{
    QTest::addColumn<QByteArray>("attribute"); // name and type, as the header stores them
    QTest::addColumn<int>("part");
    QTest::addColumn<qint64>("claim"); // the size claimed; -1: the bytes left, plus excess
    QTest::addColumn<int>("excess");
    QTest::addColumn<bool>("ours"); // refused before the library reads the header
    QTest::addColumn<bool>("hidden"); // the channel list claims to hold the attribute as well

    // The length is spelled out to keep the zero bytes that end name and type: 5 + 1 and 6 + 1
    // make 13. The pattern must match the file byte for byte, as the size field is found right
    // behind it.
    const QByteArray string("owner\0string\0", 13);
    QTest::newRow("a string claiming 2^31 - 1 bytes") << string << 0 << qint64(INT_MAX) << 0 << true << false;
    QTest::newRow("a float vector claiming 2^31 - 1 bytes")
        << QByteArray("gm.weights\0floatvector\0", 23) << 0 << qint64(INT_MAX) << 0 << true << false;
    QTest::newRow("a string vector claiming 2^31 - 1 bytes")
        << QByteArray("gm.tags\0stringvector\0", 21) << 0 << qint64(INT_MAX) << 0 << true << false;
    QTest::newRow("a preview image claiming 2^31 - 1 bytes")
        << QByteArray("preview\0preview\0", 16) << 0 << qint64(INT_MAX) << 0 << true << false;
    QTest::newRow("chromaticities claiming 2^31 - 1 bytes")
        << QByteArray("chromaticities\0chromaticities\0", 30) << 0 << qint64(INT_MAX) << 0 << true << false;
    QTest::newRow("a string one byte beyond the file") << string << 0 << qint64(-1) << 1 << true << false;
    // Within the file: the library reads it and finds the header's end missing.
    QTest::newRow("a string up to the file's end") << string << 0 << qint64(-1) << 0 << false << false;
    QTest::newRow("the second part's string claiming 2^31 - 1 bytes")
        << string << 1 << qint64(INT_MAX) << 0 << true << false;
    // The library reads a channel list up to its end, whatever its size says.
    QTest::newRow("a string behind a channel list that claims it")
        << QByteArray("channels.note\0string\0", 21) << 0 << qint64(INT_MAX) << 0 << true << true;
}

// A header attribute that claims more bytes than follow it is refused
// before the library allocates them.
void tst_OpenExrLoader::headerClaims()
{
    QFETCH(QByteArray, attribute);
    QFETCH(int, part);
    QFETCH(qint64, claim);
    QFETCH(int, excess);
    QFETCH(bool, ours);
    QFETCH(bool, hidden);

    const QString path = tempPath(QStringLiteral("claims.exr"));
    {
        // These limits are static in the library and apply to the whole process, and zero means no
        // limit. Clearing them keeps whatever an earlier load has set from interfering with the
        // writing of this file.
        Imf::Header::setMaxImageSize(0, 0);
        Imf::Header::setMaxTileSize(0, 0);
        // Two parts with the same attributes, so that each attribute occurs twice in the file and
        // a row can pick the one in the second header. Parts of one file need distinct names and a
        // type, which the loop sets.
        std::vector<Imf::Header> headers(2, Imf::Header(3, 2));
        for (size_t i = 0; i < headers.size(); ++i) {
            Imf::Header& h = headers[i];
            h.setName("part" + std::to_string(i));
            h.setType(Imf::SCANLINEIMAGE);
            for (const char* c : { "R", "G", "B" })
                h.channels().insert(c, Imf::Channel(Imf::HALF));
            Imf::addOwner(h, "someone");
            // The header is written in order of the names, and this one sorts directly behind
            // "channels". The row that hides an attribute within the channel list depends on
            // nothing coming between the two.
            h.insert("channels.note", Imf::StringAttribute("RGB"));
            Imf::addChromaticities(h, adobeD50);
            h.insert("gm.weights", Imf::FloatVectorAttribute({ 1.0f, 2.0f }));
            h.insert("gm.tags", Imf::StringVectorAttribute({ "a", "bc" }));
            h.setPreviewImage(Imf::PreviewImage(2, 2));
        }
        Imf::MultiPartOutputFile out(path8(path).constData(), headers.data(), int(headers.size()));
        std::vector<Imf::Rgba> pixels(6, Imf::Rgba(1.0f, 0.5f, 0.25f));
        for (int i = 0; i < out.parts(); ++i) {
            Imf::OutputPart p(out, i);
            Imf::FrameBuffer fb;
            const std::pair<const char*, half*> channels[] = { { "R", &pixels[0].r },
                                                               { "G", &pixels[0].g },
                                                               { "B", &pixels[0].b } };
            // All three slices step by whole Rgba elements through the same array and begin at
            // different members of its first pixel. The window starts at (0, 0), so the base
            // address needs no shift; a row is 3 pixels.
            for (const auto& [name, first] : channels)
                fb.insert(
                    name,
                    Imf::Slice(Imf::HALF, reinterpret_cast<char*>(first), sizeof(Imf::Rgba), 3 * sizeof(Imf::Rgba)));
            p.setFrameBuffer(fb);
            p.writePixels(2);
        }
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    qsizetype at = -1;
    // Finds the occurrence that belongs to the wanted part: each round searches from one byte
    // behind the last hit, and the first starts at 0. For part 1 the second hit is in the second
    // header.
    for (int i = 0; i <= part; ++i) {
        at = bytes.indexOf(attribute, at + 1);
        QVERIFY(at > 0);
    }
    const qint64 sizeField = at + attribute.size();
    // Counts what follows the four bytes of the size field up to the end of the file, pixel data
    // included. A claim is impossible only beyond this number, which is also the one the message
    // has to give.
    const qint64 left = bytes.size() - sizeField - 4;
    const qint32 claimed = qint32(claim >= 0 ? claim : left + excess);
    overwrite(path, sizeField, QByteArray(reinterpret_cast<const char*>(&claimed), 4));
    if (hidden) {
        // The attribute follows the channel list directly, in name order.
        const QByteArray channels("channels\0chlist\0", 16);
        const qint64 channelsSize = bytes.indexOf(channels) + channels.size();
        qint32 size;
        std::memcpy(&size, bytes.constData() + channelsSize, 4);
        // Makes sure that the attribute starts exactly where the channel list ends. The offsets
        // come from the bytes read before any change, so the first overwrite does not disturb
        // them.
        QCOMPARE(channelsSize + 4 + size, qint64(at));
        // Adds 21 + 4 + 3 = 28 for the attribute that follows. A list of three channels takes 3 *
        // 18 + 1 = 55 bytes, so it now claims 83, and a check that merely skips by the claimed
        // size would step over the altered attribute without seeing it.
        size += qint32(attribute.size() + 4) + 3; // the attribute's name, type, size and value
        overwrite(path, channelsSize, QByteArray(reinterpret_cast<const char*>(&size), 4));
    }

    GMTest::MessageCapture capture;
    QCOMPARE(loadFailure(path), loadError(QStringLiteral("claims.exr")));
    QCOMPARE(capture.otherLines().size(), 1);
    // Path and name are inserted in one call, so a percent sign in the path is not taken for a
    // placeholder. The two numbers then fill the lowest ones left, %3 and %4. In the other case
    // the wording after the file's name is up to the library.
    const QString expected = ours
        ? QStringLiteral("%1 is damaged: its header attribute \"%2\" claims %3 bytes, but only %4 follow it")
              .arg(path, QString::fromLatin1(attribute.left(attribute.indexOf('\0'))))
              .arg(claimed)
              .arg(left)
        : QStringLiteral("Cannot read image file \"%1\".").arg(path);
    QVERIFY2(capture.otherLines()[0].startsWith(expected), qPrintable(capture.otherLines()[0]));
}

void tst_OpenExrLoader::kernels_data()
{
    QTest::addColumn<Isa>("isa");
    QTest::addColumn<Imath::M44f>("M");

    // Imath divides by w; the library's matrices make it 1, this one does not.
    const Imath::M44f projective(0.4f, 0.2f, 0.02f, 0.001f, 0.35f, 0.7f, 0.1f, -0.002f, 0.2f, 0.07f, 0.95f, 0.0005f,
                                 0.01f, -0.02f, 0.03f, 1.5f);
    const struct
    {
        const char* name;
        Imath::M44f M;
    } matrices[] = {
        { "BT.709", Imf::RGBtoXYZ(rec709, 1.0f) },
        { "Adobe primaries, D50", Imf::RGBtoXYZ(adobeD50, 1.0f) },
        { "XYZ primaries", Imf::RGBtoXYZ(xyzPrimaries, 1.0f) },
        { "projective", projective },
    };
    // Makes a row for each pair of instruction set and matrix, so a failure names both. Sets that
    // the machine lacks are skipped when the row runs and still show up in the log.
    for (Isa isa : GMLoaders::Kernels::isas)
        for (const auto& m : matrices)
            QTest::addRow("%s, %s", GMTest::isaName(isa), m.name) << isa << m.M;
}

// Each kernel against Imath's own product: every half value in each channel,
// random bit patterns (NaN, infinities and subnormals among them) and rows
// of every length up to a few vectors, bit for bit.
void tst_OpenExrLoader::kernels()
{
    QFETCH(Isa, isa);
    QFETCH(Imath::M44f, M);
    GM_SKIP_UNLESS_AVAILABLE(GMLoaders::Kernels, isa);

    auto halfBits = [](quint32 bits) {
        half h;
        h.setBits(quint16(bits));
        return h;
    };
    // A fixed seed gives the same pixels in each run, so a failure can be repeated.
    QRandomGenerator random(7);
    std::vector<Imf::Rgba> pixels;
    // Walks through all 65536 bit patterns and puts each into red, green and blue in turn, with
    // random patterns in the other two places. That makes 196608 pixels; alpha is random as well
    // and must not influence the colour.
    for (quint32 v = 0; v < 0x10000; ++v) {
        const quint32 other = random.generate();
        const half a = halfBits(v), b = halfBits(other), c = halfBits(other >> 16), alpha = halfBits(random.generate());
        pixels.push_back(Imf::Rgba(a, b, c, alpha));
        pixels.push_back(Imf::Rgba(b, a, c, alpha));
        pixels.push_back(Imf::Rgba(c, b, a, alpha));
    }
    // Random values of either sign over the range of real pictures, where
    // sums near zero and negative luminances are common.
    for (int i = 0; i < 200000; ++i) {
        // The first factor lies from -0.5 to below 1.5, so about a quarter of the values are
        // negative. The exponent runs from -16 to 15, which keeps the magnitude below 1.5 * 2^15 =
        // 49152 and thus finite in half precision.
        auto channel = [&] { return float(random.bounded(2.0) - 0.5) * std::exp2(float(random.bounded(-16, 16))); };
        pixels.push_back(Imf::Rgba(channel(), channel(), channel(), 1.0f));
    }

    // Returns a description of the first pixel that differs, or an empty string when none does. A
    // lambda with a return value cannot use Qt's checking macros, so the callers do the verifying.
    // The input is shown as bits because NaN and subnormals are hard to tell apart as decimals.
    auto check = [&](const Imf::Rgba* src, const Color* got, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const Color expected = expectedYxy(src[i], M);
            if (!sameBits(got[i], expected))
                return QStringLiteral("RGB bits %1 %2 %3: %4, expected %5")
                    .arg(src[i].r.bits(), 4, 16, QLatin1Char('0'))
                    .arg(src[i].g.bits(), 4, 16, QLatin1Char('0'))
                    .arg(src[i].b.bits(), 4, 16, QLatin1Char('0'))
                    .arg(describe(got[i]), describe(expected));
        }
        return QString();
    };
    std::vector<Color> got(pixels.size());
    GMLoaders::halfRgbaToYxy(pixels.data(), got.data(), pixels.size(), M, isa);
    QString failure = check(pixels.data(), got.data(), pixels.size());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Short runs exercise the code for pixels left over after whole vectors, and the shifted start
    // varies the alignment of the source. Each output has exactly n elements, so nothing may be
    // written beyond them; with n = 0 the kernel gets an empty vector's pointer and must not use
    // it.
    for (size_t offset = 0; offset < 3; ++offset)
        for (size_t n = 0; n <= 25; ++n) {
            std::vector<Color> few(n);
            GMLoaders::halfRgbaToYxy(pixels.data() + offset, few.data(), n, M, isa);
            failure = check(pixels.data() + offset, few.data(), n);
            QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("%1 pixels: ").arg(n) + failure));
        }

    // The same pixels as planes of floats, then every float bit pattern's
    // neighbourhood: random patterns of all exponents, NaN and infinities
    // among them, and values of either sign far beyond the half range.
    std::vector<float> planes[3];
    // The half pixels come first in the planes, in their old order, so index j below halves means
    // the same pixel in got. checkPlanes relies on that when it compares the two kernels.
    for (const Imf::Rgba& p : pixels) {
        planes[0].push_back(p.r);
        planes[1].push_back(p.g);
        planes[2].push_back(p.b);
    }
    const size_t halves = pixels.size();
    for (int i = 0; i < 300000; ++i)
        for (std::vector<float>& plane : planes) {
            // Odd rounds take the raw pattern as a float, even ones a scaled number with an
            // exponent from -40 to 119. The latter stays below 1.5 * 2^119 and is thus finite, but
            // the sums of such values go far past what half can hold.
            const quint32 pattern = random.generate();
            float f;
            std::memcpy(&f, &pattern, sizeof f);
            plane.push_back(i % 2 ? f : float(random.bounded(2.0) - 0.5) * std::exp2(float(random.bounded(-40, 120))));
        }
    // The counterpart of check for planes; first is the position at which the tested run starts,
    // so gotten[i] belongs to planes index first + i. For grey the vector takes the first plane's
    // value three times. The comparison with the half kernel uses results of the same matrix and
    // instruction set.
    auto checkPlanes = [&](size_t first, const Color* gotten, size_t n, bool grey) {
        for (size_t i = 0; i < n; ++i) {
            const size_t j = first + i;
            const Imath::V3f rgb =
                grey ? Imath::V3f(planes[0][j]) : Imath::V3f(planes[0][j], planes[1][j], planes[2][j]);
            const Color expected = expectedYxy(rgb, M);
            if (!sameBits(gotten[i], expected))
                return QStringLiteral("pixel %1 (%2, %3, %4): %5, expected %6")
                    .arg(j)
                    .arg(rgb.x, 0, 'g', 9)
                    .arg(rgb.y, 0, 'g', 9)
                    .arg(rgb.z, 0, 'g', 9)
                    .arg(describe(gotten[i]), describe(expected));
            // Half channels give the bits of the half kernel.
            if (!grey && j < halves && !sameBits(gotten[i], got[j]))
                return QStringLiteral("pixel %1: %2 as floats, %3 as halves")
                    .arg(j)
                    .arg(describe(gotten[i]), describe(got[j]));
        }
        return QString();
    };
    const size_t n = planes[0].size();
    std::vector<Color> fromPlanes(n);
    for (const bool grey : { false, true }) {
        // For grey the same pointer is passed three times, so the kernel has to accept input
        // planes that are one and the same memory.
        const float* r = planes[0].data();
        const float* g = grey ? r : planes[1].data();
        const float* b = grey ? r : planes[2].data();
        GMLoaders::rgbPlanesToYxy(r, g, b, fromPlanes.data(), n, M, isa);
        failure = checkPlanes(0, fromPlanes.data(), n, grey);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("grey %1: ").arg(grey) + failure));
        for (size_t offset = 0; offset < 3; ++offset)
            for (size_t few = 0; few <= 25; ++few) {
                std::vector<Color> out(few);
                GMLoaders::rgbPlanesToYxy(r + offset, g + offset, b + offset, out.data(), few, M, isa);
                failure = checkPlanes(offset, out.data(), few, grey);
                QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("%1 pixels: ").arg(few) + failure));
            }
    }
}

// Damage is given as a fraction of the file's size, so a row holds whatever the compression makes
// of the data. Truncated rows keep 0.6 or 0.9 of the file; garbled ones keep the whole length and
// have 256 bytes overwritten.
void tst_OpenExrLoader::damagedPixels_data()
{
    QTest::addColumn<Imf::Compression>("compression");
    QTest::addColumn<double>("keep"); // fraction of the file kept
    QTest::addColumn<double>("garbleAt"); // where garbage overwrites bytes; < 0: nowhere
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("threads");

    QTest::newRow("uncompressed, truncated") << Imf::NO_COMPRESSION << 0.6 << -1.0 << 64 << 0;
    QTest::newRow("ZIP, truncated") << Imf::ZIP_COMPRESSION << 0.6 << -1.0 << 64 << 0;
    QTest::newRow("PIZ, truncated") << Imf::PIZ_COMPRESSION << 0.6 << -1.0 << 64 << 0;
    QTest::newRow("ZIP, garbled") << Imf::ZIP_COMPRESSION << 1.0 << 0.5 << 64 << 0;
    QTest::newRow("PIZ, garbled") << Imf::PIZ_COMPRESSION << 1.0 << 0.5 << 64 << 0;
    // The loader reads in strips: these fail after the first ones were read.
    QTest::newRow("uncompressed, tall, truncated near the end") << Imf::NO_COMPRESSION << 0.9 << -1.0 << 640 << 0;
    QTest::newRow("ZIP, tall, garbled near the end") << Imf::ZIP_COMPRESSION << 1.0 << 0.9 << 640 << 0;
    // With worker threads, the strips before the failing one are still
    // being converted while it is decoded.
    QTest::newRow("uncompressed, tall, truncated near the end, 3 threads")
        << Imf::NO_COMPRESSION << 0.9 << -1.0 << 640 << 3;
    QTest::newRow("ZIP, tall, garbled near the end, 4 threads") << Imf::ZIP_COMPRESSION << 1.0 << 0.9 << 640 << 4;
    QTest::newRow("ZIP, tall, garbled a third in, 2 threads") << Imf::ZIP_COMPRESSION << 1.0 << 0.3 << 640 << 2;
}

// The library's error passes through unchanged, naming the file, and an
// image that already held a picture keeps it.
void tst_OpenExrLoader::damagedPixels()
{
    QFETCH(Imf::Compression, compression);
    QFETCH(double, keep);
    QFETCH(double, garbleAt);
    QFETCH(int, height);
    QFETCH(int, threads);
    Imf::setGlobalThreadCount(threads);
    const auto singleThreaded = qScopeGuard([] { Imf::setGlobalThreadCount(0); });

    ExrFile f;
    f.dataWindow = box(0, 0, 63, height - 1);
    f.compression = compression;
    // A simple generator, whose unsigned overflow wraps by definition, gives the same varied
    // pixels each time. Varied data compresses badly, so pixel data makes up most of the file and
    // the damage hits it and not the header. Red and green stay below 256 and blue below 32, all
    // finite in half precision.
    quint32 noise = 12345;
    for (int i = 0; i < 64 * height; ++i) {
        noise = noise * 1664525u + 1013904223u;
        f.pixels.push_back(Imf::Rgba((noise >> 8) / 65536.0f, (noise >> 12) / 4096.0f, (noise & 0xff) / 8.0f, 1));
    }
    const QString path = tempPath(QStringLiteral("damaged.exr"));
    f.write(path);
    QFile file(path);
    const qint64 size = file.size();
    // The size is taken before the cut, and both the cut and the place of the garbage are
    // fractions of it. Rows with garbage keep 1.0, so the resize leaves their length unchanged and
    // the bytes fall inside the file.
    QVERIFY(file.resize(qint64(size * keep)));
    if (garbleAt >= 0)
        overwrite(path, qint64(size * garbleAt), QByteArray(256, '\x5a'));

    // Starts from an image that already holds a 4 x 2 picture. The failed load has to throw before
    // it replaces anything, which the size and colour space show afterwards.
    HdrImage image(writeGradient(QStringLiteral("intact.exr"), 4, 2));
    try {
        // Exception is caught first because here it means the wrong outcome: the loader's general
        // message in place of the library's. The handler after it accepts any std::exception,
        // provided that its text contains the full path.
        image.load(path);
        QFAIL("the damaged file loaded");
    } catch (const Exception& e) {
        QFAIL(qPrintable("the library's error was replaced: " + e.qWhat()));
    } catch (const std::exception& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
    QCOMPARE(image.size(), QSize(4, 2));
    QCOMPARE(image.colorSpace(), HdrImage::Yxy);
}

void tst_OpenExrLoader::reopening_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QSize>("size"); // after the second opening; (0, 0): it fails

    const QString small = writeGradient(QStringLiteral("small.exr"), 3, 2);
    const QString wide = writeGradient(QStringLiteral("wide.exr"), 9, 1);
    const QString absent = tempPath(QStringLiteral("absent.exr"));
    QTest::newRow("same file twice") << small << small << QSize(3, 2);
    QTest::newRow("another file") << small << wide << QSize(9, 1);
    QTest::newRow("then a missing file") << small << absent << QSize(0, 0);
    QTest::newRow("a missing file, then a real one") << absent << wide << QSize(9, 1);
}

void tst_OpenExrLoader::reopening()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QSize, size);

    const ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(first);
    // The first opening may fail, as in the row that starts with a missing file. When it succeeds,
    // the file is read completely, so the loader holds the state of one full use before it gets
    // another name. The array belongs to the caller and is released with delete[].
    if (loader->openFile()) {
        loader->getSize();
        delete[] loader->getData();
    }
    // The new name has to discard what was known of the old file: after a valid file and then a
    // missing one, the size must be (0, 0) and not the earlier 3 x 2.
    loader->setFileName(second);
    QCOMPARE(loader->openFile(), !size.isEmpty());
    QCOMPARE(loader->getSize(), size);
    Color* data = loader->getData();
    QCOMPARE(data != nullptr, !size.isEmpty());
    if (data) {
        // Each call reads the file anew into a new array.
        Color* again = loader->getData();
        // The first array is still alive at this point, so two different addresses prove two
        // arrays. Had it been freed before, the allocator could have handed out the same memory
        // again.
        QVERIFY(again != data);
        QVERIFY(std::memcmp(data, again, sizeof(Color) * size_t(size.width() * size.height())) == 0);
        delete[] again;
    }
    delete[] data;
}

void tst_OpenExrLoader::publicImages_data()
{
    QTest::addColumn<QString>("path");
    if (!QDir(images).exists()) {
        // A single row with an empty path makes the test run once and skip with a message, so the
        // log shows that the images were not there.
        QTest::newRow("absent") << QString();
        return;
    }
    QDirIterator it(images, { QStringLiteral("*.exr") }, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/Damaged/")))
            files << path;
    }
    // The iterator promises no order, so the list is sorted to give the same sequence of rows on
    // each machine. Damaged files were left out above and have a test of their own.
    files.sort();
    for (const QString& path : files)
        QTest::newRow(qPrintable(QDir(images).relativeFilePath(path))) << path;
}

// Size from the data window, the window's first and last pixels where the
// library puts them, and every pixel as a whole-window read converts.
namespace {

// Lines y0 to y1 of a file's data window as the file holds their colours:
// R, G and B (or Y for all three) read into float, or for luminance and
// chroma the library's reconstruction of RGB.
std::vector<Imath::V3f> fileColours(const QString& path, int y0, int y1)
{
    Imf::InputFile in(path8(path).constData());
    const Imath::Box2i window = in.header().dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const size_t n = size_t(width) * size_t(y1 - y0 + 1);
    std::vector<Imath::V3f> colours(n);
    const Imf::ChannelList& channels = in.header().channels();
    // RY and BY hold colour differences, often at half the resolution. They cannot be read as R, G
    // and B, so RgbaInputFile rebuilds the colours, in half precision. The base address is shifted
    // by y0 and not by the window's top because the buffer begins at the first line asked for.
    if (channels.findChannel("RY") || channels.findChannel("BY")) {
        Imf::RgbaInputFile rgba(path8(path).constData());
        std::vector<Imf::Rgba> pixels(n);
        rgba.setFrameBuffer(shiftedBase(pixels.data(), window.min.x, y0, width), 1, size_t(width));
        rgba.readPixels(y0, y1);
        for (size_t i = 0; i < n; ++i)
            colours[i] = Imath::V3f(pixels[i].r, pixels[i].g, pixels[i].b);
        return colours;
    }
    const bool grey = channels.findChannel("Y") != nullptr;
    std::vector<float> planes(3 * n);
    Imf::FrameBuffer frameBuffer;
    const char* names[] = { "R", "G", "B" };
    // The three planes lie one after another, n floats each; grey fills only the first. The base
    // is moved back by min.x + y0 * width floats, so the library's own offset for the pixel
    // (min.x, y0) leads to the plane's start. A channel absent from the file is filled with the
    // slice's default, zero.
    for (int k = 0; k < (grey ? 1 : 3); ++k) {
        const quintptr base = reinterpret_cast<quintptr>(planes.data() + k * n)
            - quintptr(window.min.x + qint64(y0) * width) * sizeof(float);
        frameBuffer.insert(grey ? "Y" : names[k],
                           Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(base), sizeof(float), sizeof(float) * width));
    }
    in.setFrameBuffer(frameBuffer);
    in.readPixels(y0, y1);
    for (size_t i = 0; i < n; ++i)
        colours[i] = grey ? Imath::V3f(planes[i]) : Imath::V3f(planes[i], planes[n + i], planes[2 * n + i]);
    return colours;
}

}

void tst_OpenExrLoader::publicImages()
{
    QFETCH(QString, path);
    if (path.isEmpty())
        QSKIP(qPrintable("No public OpenEXR images in " + images));

    Imf::InputFile in(path8(path).constData());
    const Imath::Box2i window = in.header().dataWindow();
    const int width = window.max.x - window.min.x + 1;
    const int height = window.max.y - window.min.y + 1;
    const Imf::Chromaticities c = Imf::hasChromaticities(in.header()) ? Imf::chromaticities(in.header()) : rec709;
    const Imath::M44f M = Imf::RGBtoXYZ(c, 1.0f);
    // Reads just the first line and just the last line on their own, and takes the outermost pixel
    // of each. This settles where the window's corners go with reads that do not involve the rest
    // of the picture.
    const Color first = expectedYxy(fileColours(path, window.min.y, window.min.y).front(), M);
    const Color last = expectedYxy(fileColours(path, window.max.y, window.max.y).back(), M);

    const HdrImage image(path);
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.colorSpace(), HdrImage::Yxy);
    QVERIFY2(sameBits(image[0][0], first), qPrintable(describe(image[0][0]) + " != " + describe(first)));
    QVERIFY2(sameBits(image[height - 1][width - 1], last),
             qPrintable(describe(image[height - 1][width - 1]) + " != " + describe(last)));

    // Every pixel as one read of the whole window gives it, which a strip
    // misplaced or a luminance/chroma file's filter cut at a strip would change.
    const std::vector<Imath::V3f> all = fileColours(path, window.min.y, window.max.y);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            const Color expected = expectedYxy(all[size_t(i) * width + j], M);
            if (!sameBits(image[i][j], expected))
                QFAIL(qPrintable(QStringLiteral("row %1, column %2: %3, expected %4")
                                     .arg(i)
                                     .arg(j)
                                     .arg(describe(image[i][j]), describe(expected))));
        }
}

// One picture stored with BT.709 primaries, with XYZ primaries and as
// luminance and chroma: the same Yxy, within what half precision allows.
void tst_OpenExrLoader::publicChromaticities()
{
    const QDir chroma(images + QStringLiteral("/Chromaticities"));
    if (!chroma.exists())
        QSKIP(qPrintable("No public OpenEXR images in " + chroma.path()));

    const HdrImage rec709Image(chroma.filePath(QStringLiteral("Rec709.exr")));
    const HdrImage xyzImage(chroma.filePath(QStringLiteral("XYZ.exr")));
    const HdrImage ycImage(chroma.filePath(QStringLiteral("Rec709_YC.exr")));
    const QSize size = rec709Image.size();
    QCOMPARE(xyzImage.size(), size);
    QCOMPARE(ycImage.size(), size);

    // Keeps the largest deviation seen together with its place, for the message. A NaN never
    // replaces the maximum, since comparisons with it are false, and with no deviation at all the
    // place stays at -1.
    struct Worst
    {
        double value = 0;
        int row = -1, column = -1;
        void take(double v, int i, int j)
        {
            if (v > value) {
                value = v;
                row = i;
                column = j;
            }
        }
        QString where() const { return QStringLiteral("%1 at row %2, column %3").arg(value).arg(row).arg(column); }
    } luminance, chromaticity, ycLuminance;
    double ySum = 0, ycDiffSum = 0;
    int checked = 0;
    for (int i = 0; i < size.height(); ++i)
        for (int j = 0; j < size.width(); ++j) {
            const Color a = rec709Image[i][j];
            const Color b = xyzImage[i][j];
            const Color c = ycImage[i][j];
            // Leaves out very dark pixels, where a tiny absolute difference is a large relative
            // one. Written with a negation it skips a NaN luminance as well, and it guarantees
            // that the divisions below have a divisor above zero.
            if (!(a[0] > 1e-3f))
                continue;
            ++checked;
            luminance.take(std::fabs(a[0] - b[0]) / a[0], i, j);
            // Chromaticities are already ratios of XYZ, so their absolute difference is taken,
            // whereas luminance is compared relative to its own size.
            chromaticity.take(qMax(std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])), i, j);
            ycLuminance.take(std::fabs(a[0] - c[0]) / a[0], i, j);
            ySum += a[0];
            ycDiffSum += std::fabs(a[0] - c[0]);
        }
    // More than half of the pixels must have been compared; otherwise a picture read as black
    // would pass because each pixel was skipped. It also ensures that ySum is positive in the last
    // check.
    QVERIFY(checked > size.width() * size.height() / 2);
    // Each RGB file rounds every channel to half precision (2^-11 relative)
    // on its own, so the two differ by about twice that at most.
    QVERIFY2(luminance.value <= 1.0 / 1024, qPrintable("relative luminance error " + luminance.where()));
    QVERIFY2(chromaticity.value <= 1.0 / 1024, qPrintable("chromaticity error " + chromaticity.where()));
    // Luminance/chroma keeps luminance in half precision but subsamples and
    // quantises chroma, which leaks a little into luminance on the way back.
    QVERIFY2(ycLuminance.value <= 0.01, qPrintable("relative luminance error " + ycLuminance.where()));
    // Dividing the summed differences by the summed luminance weights bright pixels more. It
    // allows 0.3 percent on the whole, while a single pixel may be off by 1 percent.
    QVERIFY2(ycDiffSum <= 3e-3 * ySum, qPrintable(QStringLiteral("mean relative error %1").arg(ycDiffSum / ySum)));
}

void tst_OpenExrLoader::publicDamaged_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("threads"); // the library's own worker threads, which a host may start
    const QDir damaged(images + QStringLiteral("/Damaged"));
    if (!damaged.exists()) {
        QTest::newRow("absent") << QString() << 0;
        return;
    }
    // Each file is tried without and with worker threads, because an error raised in a worker
    // takes another way back to the caller than one on the calling thread.
    for (const int threads : { 0, 4 })
        for (const QString& name : damaged.entryList(QDir::Files, QDir::Name))
            QTest::addRow("%s, %d threads", qPrintable(name), threads) << damaged.filePath(name) << threads;
}

// Damaged files end quickly in an exception with a message or in a clean
// image, within the loader's size limit.
void tst_OpenExrLoader::publicDamaged()
{
    QFETCH(QString, path);
    QFETCH(int, threads);
    if (path.isEmpty())
        QSKIP(qPrintable("No damaged OpenEXR images in " + images + "/Damaged"));
    Imf::setGlobalThreadCount(threads);
    const auto singleThreaded = qScopeGuard([] { Imf::setGlobalThreadCount(0); });

    // The names carry no .exr, which the registry needs.
    const QString link = tempPath(QStringLiteral("damaged-link.exr"));
    // A link cannot be created over an existing one, and the row before has left its own. Removing
    // it takes away the link and leaves the image it points to alone.
    QFile::remove(link);
    QVERIFY(QFile::link(path, link));

    QElapsedTimer timer;
    timer.start();
    // Both outcomes are acceptable: a picture within 2^28 pixels, or an exception that says
    // something. The last handler catches whatever is not derived from std::exception, which a
    // caller could not report.
    try {
        const HdrImage image(link);
        QVERIFY(!image.isNull());
        QVERIFY(qint64(image.size().width()) * image.size().height() <= (qint64(1) << 28));
    } catch (const std::exception& e) {
        QVERIFY2(std::strlen(e.what()) > 0, "an exception without a message");
    } catch (...) {
        QFAIL("an exception of no std::exception type");
    }
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QStringLiteral("took %1 ms").arg(timer.elapsed())));
    // The peak covers the whole process up to now, earlier tests included. A picture at the pixel
    // limit takes 3 GiB for three floats a pixel, so 4 GiB leaves room for buffers but not for a
    // second full copy.
    QVERIFY2(peakResidentBytes() < (qint64(4) << 30),
             qPrintable(QStringLiteral("peak memory %1 MB").arg(peakResidentBytes() >> 20)));
}

// Creates a QCoreApplication, so the test needs no display. The class is declared in a .cpp file,
// which is why moc's output has to be included at the end, after the declaration it refers to.
QTEST_GUILESS_MAIN(tst_OpenExrLoader)
#include "tst_OpenExrLoader.moc"
