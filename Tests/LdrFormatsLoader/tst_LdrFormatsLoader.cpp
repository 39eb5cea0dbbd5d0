// SPDX-License-Identifier: BSD-3-Clause
#include <Color.h>
#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoader.h>
#include <ImageLoaderManager.h>
#include <ToneMappingOperator.h>

#include "ClaimedSizes.h"
#include "IsaRows.h"
#include "LdrYxyConversion.h"
#include "MessageCapture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Checks the 8-bit image loader plugin by writing image files into a temporary directory and
// comparing what comes back with a separate, step-by-step conversion of the same pixels to Yxy.
// initTestCase has to come first: it registers the plugin with the shared ImageLoaderManager and
// writes blocks.png, which later tests load. Helpers build the fixtures that need exact control,
// such as GIF data, random pixels and EXIF orientation. The tests load through HdrImage, the
// manager's loader or the plugin's own factory, and the kernel test calls the conversion directly.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

const char* const loadError = "Error while loading %1: LDR Formats Loader was unable to load the file.";

// The conversion every pixel must go through, written out step by step.
Color expectedYxy(QRgb p)
{
    // The division is done in double and only its result is rounded to float. Dividing in float
    // could change the last bit, and the callers that compare with memcmp would then report a
    // difference. Alpha is never read.
    const float r = float(qRed(p) / 255.0);
    const float g = float(qGreen(p) / 255.0);
    const float b = float(qBlue(p) / 255.0);
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    // The products are added one at a time in this order because float sums round differently in
    // another. Pure red gives X 0.5141364, Y 0.265068 and Z 0.0241188, so s is 0.8033232, x is
    // 0.640012 and y is 0.329964, as the rows of edgeColours have it.
    X += 0.5141364f * r;
    X += 0.3238786f * g;
    X += 0.16036376f * b;
    Y += 0.265068f * r;
    Y += 0.67023426f * g;
    Y += 0.06409157f * b;
    Z += 0.0241188f * r;
    Z += 0.1228178f * g;
    Z += 0.84442663f * b;
    const float s = (X + Y) + Z;
    // Black has a sum of zero, and dividing by it would give not-a-number; it becomes three zeros
    // instead.
    if (s > 0.0f)
        return Color(Y, X / s, Y / s);
    return Color(0.0f, 0.0f, 0.0f);
}

QString describe(const Color& c)
{
    // Nine significant digits tell any two floats apart, so a triple that is wrong only in its
    // last bit still prints differently from the expected one.
    return QStringLiteral("(%1, %2, %3)").arg(c[0], 0, 'g', 9).arg(c[1], 0, 'g', 9).arg(c[2], 0, 'g', 9);
}

// The first pixel of image whose triple differs in any bit from the one that
// QImage::pixel of decoded leads to; empty when every pixel agrees.
QString firstDifference(const HdrImage& image, const QImage& decoded)
{
    // The loops run over the size of decoded and index image with it, so the sizes must agree
    // before any pixel is read.
    if (image.size() != decoded.size())
        return QStringLiteral("size differs");
    for (int y = 0; y < decoded.height(); ++y) {
        for (int x = 0; x < decoded.width(); ++x) {
            const Color expected = expectedYxy(decoded.pixel(x, y));
            // Comparing bytes is stricter than comparing floats: it tells 0.0 from -0.0, and it
            // does not let a tolerance hide a rounding difference.
            if (std::memcmp(&image[y][x], &expected, sizeof(Color)) != 0)
                return QStringLiteral("pixel (%1, %2) of 0x%3: %4, expected %5")
                    .arg(x)
                    .arg(y)
                    .arg(decoded.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(describe(image[y][x]), describe(expected));
        }
    }
    return QString();
}

// Compares two images bit for bit, a whole row at a time, after making sure that both have the
// same size; colour space is not looked at.
bool sameTriples(const HdrImage& a, const HdrImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.size().height(); ++y)
        if (std::memcmp(a[y], b[y], sizeof(Color) * size_t(a.size().width())) != 0)
            return false;
    return true;
}

// Qt reads GIF but does not write it. Codes are 8 bits wide (minimum code
// size 7, so at most 128 colours), every pixel is a literal and a clear code
// comes before the code table would grow to 9 bits.
QByteArray gifData(const QImage& indexed)
{
    QByteArray gif("GIF89a");
    // GIF stores 16-bit numbers low byte first: a width of 301, which is 0x012d, is written as 2d
    // 01.
    auto put16 = [&gif](int v) {
        gif.append(char(v & 0xff));
        gif.append(char(v >> 8));
    };
    put16(indexed.width());
    put16(indexed.height());
    // The low three bits are 6, which announces 2^(6 + 1) = 128 table entries, so the loop below
    // must write exactly 128 triples whatever the image's own palette holds.
    gif.append(char(0xf6)); // global table of 128 entries
    gif.append(char(0));
    gif.append(char(0));
    for (int i = 0; i < 128; ++i) {
        // Unused entries are filled with black. Palette entries from 128 on would be dropped, and
        // pixels using them would clash with the clear and end codes, so callers must keep to
        // indices 0 to 127.
        const QRgb c = i < indexed.colorCount() ? indexed.color(i) : 0;
        gif.append(char(qRed(c)));
        gif.append(char(qGreen(c)));
        gif.append(char(qBlue(c)));
    }
    // The image descriptor: placed at the origin, as large as the screen, with flags of zero for
    // no local colour table and no interlacing.
    gif.append(char(0x2c));
    put16(0);
    put16(0);
    put16(indexed.width());
    put16(indexed.height());
    gif.append(char(0));
    gif.append(char(7));

    // With a minimum code size of 7 the first two codes after the 128 literals are reserved, 128
    // for clear and 129 for end. At 8 bits a code, every code is exactly one byte and no bit
    // packing is needed.
    const char clear = char(128), end = char(129);
    QByteArray codes;
    // Starting at the limit puts a clear code before the first pixel. New table entries begin at
    // 130 and the first literal after a clear adds none, so 126 literals fill at most 130 to 254,
    // and the next code is still read as 8 bits.
    int sinceClear = 126;
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x) {
            if (sinceClear == 126) {
                codes.append(clear);
                sinceClear = 0;
            }
            codes.append(char(indexed.pixelIndex(x, y)));
            ++sinceClear;
        }
    }
    codes.append(end);
    // Image data travels in blocks of at most 255 bytes, each led by its length, which has to fit
    // one byte. 600 codes become blocks of 255, 255 and 90.
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    // A block of length zero ends the image data; the byte after it is the trailer that ends the
    // file.
    gif.append(char(0));
    gif.append(char(0x3b));
    return gif;
}

// Pixels of format f drawn at random: any colour bytes under any alpha, for
// premultiplied formats any colour up to alpha, for float formats values
// beyond [0, 1] and some not-a-number and infinite ones.
QImage randomImage(QImage::Format f, QSize size, quint32 seed)
{
    // The generator is seeded by the caller, so the same format, size and seed give the same
    // pixels in each run and a failure can be repeated.
    QRandomGenerator rng(seed);
    if (f == QImage::Format_Indexed8 || f == QImage::Format_Mono) {
        QImage image(size, f);
        // 100 colours stay below the 128 that gifData can write, so a random palette image can be
        // saved as GIF too. Mono has only the indices 0 and 1.
        const int colours = f == QImage::Format_Indexed8 ? 100 : 2;
        for (int i = 0; i < colours; ++i)
            image.setColor(i, rng.generate());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, rng.bounded(colours));
        return image;
    }
    // Relies on the floating-point formats standing next to each other in the QImage::Format
    // enumeration, from 16-bit RGBX to premultiplied 32-bit RGBA.
    if (f >= QImage::Format_RGBX16FPx4 && f <= QImage::Format_RGBA32FPx4_Premultiplied) {
        QImage image(size, QImage::Format_RGBA32FPx4);
        for (int y = 0; y < size.height(); ++y) {
            float* p = reinterpret_cast<float*>(image.scanLine(y));
            for (int i = 0; i < 4 * size.width(); ++i) {
                const quint32 special = rng.bounded(64);
                // One value in 64 on average is not-a-number and one in 64 infinite. The rest run
                // from -1 up to 2, so about two thirds of them lie outside [0, 1] and have to be
                // clamped when read as 8-bit colour.
                p[i] = special == 0 ? qQNaN() : special == 1 ? qInf() : float(rng.generateDouble() * 3 - 1);
            }
        }
        return image.convertToFormat(f);
    }
    // Random 64-bit pixels are made in one wide format and then converted, so that Qt sees to the
    // rules of the target format, such as premultiplied colours not exceeding their alpha.
    QImage wide(size, QImage::Format_RGBA64);
    for (int y = 0; y < size.height(); ++y) {
        quint64* p = reinterpret_cast<quint64*>(wide.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            p[x] = rng.generate64();
    }
    return wide.convertToFormat(f);
}

// Where pixel (x, y) of the image as shown comes from in the stored one of
// width w and height h, for each EXIF orientation (1 to 8), as the tag's
// definition has it: 6 is stored turned a quarter anticlockwise, to be
// shown turned a quarter clockwise, and so on.
QPoint storedPixel(int orientation, int x, int y, int w, int h)
{
    // The width and height are those of the stored image, so for 5 to 8 x runs up to h - 1 and y
    // up to w - 1. With orientation 6 and a stored image 32 wide and 48 high, the shown corner (0,
    // 0) comes from (0, 47), the bottom left, and (47, 0) comes from (0, 0).
    switch (orientation) {
    case 2:
        return QPoint(w - 1 - x, y);
    case 3:
        return QPoint(w - 1 - x, h - 1 - y);
    case 4:
        return QPoint(x, h - 1 - y);
    case 5:
        return QPoint(y, x);
    case 6:
        return QPoint(y, h - 1 - x);
    case 7:
        return QPoint(w - 1 - y, h - 1 - x);
    case 8:
        return QPoint(w - 1 - y, x);
    default:
        return QPoint(x, y);
    }
}

// The image to store so that it shows as upright under orientation.
QImage storedFor(const QImage& upright, int orientation)
{
    // Orientations 5 to 8 swap the axes, so a 48 x 32 picture is stored as 32 x 48. The mapping is
    // one to one, so the loops below, which run over the upright pixels, set each stored pixel
    // once.
    const bool turned = orientation >= 5;
    const QSize size = turned ? upright.size().transposed() : upright.size();
    QImage stored(size, QImage::Format_RGB32);
    for (int y = 0; y < upright.height(); ++y)
        for (int x = 0; x < upright.width(); ++x)
            stored.setPixel(storedPixel(orientation, x, y, size.width(), size.height()), upright.pixel(x, y));
    return stored;
}

// jpeg with an APP1 segment after its start (and after a JFIF segment,
// when there is one) holding an EXIF directory of one entry: the
// orientation, in either byte order.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation, bool bigEndian)
{
    // The lengths are given because the literals contain a zero byte, at which a QByteArray made
    // from the bare string would stop.
    QByteArray tiff = bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    // Appends the lowest bytes of value in the directory's byte order: 0x0112 in two bytes becomes
    // 01 12 when big-endian and 12 01 when little-endian.
    auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
            tiff.append(char((value >> shift) & 0xff));
        }
    };
    // The header is 8 bytes long, these four included, so the directory follows it directly.
    put(8, 4); // the directory's offset
    put(1, 2); // one entry
    put(0x0112, 2); // Orientation
    put(3, 2); // SHORT
    put(1, 4); // one value
    // A SHORT sits at the start of the entry's four-byte value field and is padded after it.
    // Written as one four-byte number, a big-endian orientation would land in the last two bytes
    // and be read as zero.
    put(quint32(orientation), 2);
    put(0, 2);
    put(0, 4); // no further directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A segment's length counts its own two bytes but not the marker. The directory block is 26
    // bytes, the payload 32 with its 6-byte prefix, so the length written is 34.
    const int length = int(payload.size()) + 2;
    const QByteArray segment = QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
    qsizetype at = 2;
    // A JFIF segment has to come directly after the two-byte start marker, so the new one goes
    // behind it. Its length field is at bytes 4 and 5 and counts from there: a length of 16 makes
    // the insertion point 20. The casts to uchar keep bytes above 127 from turning negative.
    if (jpeg.mid(2, 2) == QByteArray("\xff\xe0", 2))
        at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return QByteArray(jpeg).insert(at, segment);
}

// The 8-bit loader itself, whichever loader the registry would choose.
ImageLoaderPtr ldrLoader(const QString& fileName)
{
    // A QPluginLoader that goes out of scope does not unload its library, so the returned loader's
    // code stays available after this function ends.
    QPluginLoader plugin(
        QDir(QStringLiteral(GM_LOADERS_DIR)).absoluteFilePath(QStringLiteral("libLdrLoaderPlugin.so")));
    // The cast of a null instance is null, so a plugin that cannot be loaded gives an empty
    // pointer, which the tests check before using it.
    ImageLoaderFactory* factory = qobject_cast<ImageLoaderFactory*>(plugin.instance());
    return factory ? factory->createLoader(fileName) : ImageLoaderPtr();
}

} // namespace

class tst_LdrFormatsLoader : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests and removed with its contents when the test object is destroyed. Names
    // must differ between tests unless overwriting is meant, and blocks.png must stay as
    // initTestCase wrote it.
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Writes image under name, as GIF when the name says so.
    void write(const QImage& image, const QString& name)
    {
        // A failing check in here returns only from this helper; the test that called it is marked
        // as failed but carries on with its next line.
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix == QLatin1String("gif")) {
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(gifData(image)) > 0);
            return;
        }
        // Qt's writer knows the format as tiff, so tif is mapped to it, and the lower-cased suffix
        // lets BLOCKS.PNG be written as png. Quality 100 keeps the loss of JPEG small.
        const QByteArray format = suffix == QLatin1String("tif") ? QByteArray("tiff") : suffix.toLatin1();
        QVERIFY2(image.save(path(name), format.constData(), 100), qPrintable(name));
    }

    // 48 x 32 pixels in six flat blocks of 16 x 16, each its own palette
    // colour, so that even JPEG keeps every block's colour.
    static QImage blocks()
    {
        QImage image(48, 32, QImage::Format_Indexed8);
        image.setColorTable({ qRgb(200, 30, 40), qRgb(20, 180, 60), qRgb(30, 40, 220), qRgb(240, 240, 230),
                              qRgb(90, 90, 90), qRgb(250, 200, 20) });
        // The block index counts three to a row: pixel (40, 20) gives 20 / 16 * 3 + 40 / 16 = 5,
        // the last colour of the table.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, uint(y / 16 * 3 + x / 16));
        return image;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY2(QImageReader::supportedImageFormats().contains("tiff"),
                 "Qt reads no TIFF: qt6-image-formats-plugins is missing (scripts/install-deps installs it)");
        // This loader alone: the TIFF loader beside it in the build's
        // directory takes "tiff" from it there.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("loaders")));
        QVERIFY(
            QFile::link(QDir(QStringLiteral(GM_LOADERS_DIR)).absoluteFilePath(QStringLiteral("libLdrLoaderPlugin.so")),
                        path(QStringLiteral("loaders/libLdrLoaderPlugin.so"))));
        // The manager is a singleton, so this registration serves every later test that goes
        // through getLoader or HdrImage. Qt Test runs initTestCase before the others and skips
        // them if it fails.
        Singleton<ImageLoaderManager>::instance()->registerLoaders(path(QStringLiteral("loaders")));
        write(blocks(), QStringLiteral("blocks.png"));
    }

    void rootObject()
    {
        QPluginLoader plugin(
            QDir(QStringLiteral(GM_LOADERS_DIR)).absoluteFilePath(QStringLiteral("libLdrLoaderPlugin.so")));
        QObject* root = plugin.instance();
        QVERIFY2(root, qPrintable(plugin.errorString()));
        // Asking again must give the same root object, not a second factory.
        QCOMPARE(plugin.instance(), root);
        QCOMPARE(plugin.metaData().value(QLatin1String("IID")).toString(),
                 QStringLiteral("Glowmantle.ImageLoaderFactory/1.1"));
        QCOMPARE(root->metaObject()->className(), "LdrFormatsLoaderFactory");
        // The factory derives from QObject directly, with no other QObject class in between.
        QCOMPARE(root->metaObject()->superClass(), &QObject::staticMetaObject);
        QVERIFY(!root->parent());

        ImageLoaderFactory* factory = qobject_cast<ImageLoaderFactory*>(root);
        QVERIFY(factory);
        // Asked for by interface name, the root must answer with its interface part. That part can
        // lie at another address than the QObject, which is why it is compared with factory and
        // the class name below with root.
        QCOMPARE(root->qt_metacast("ImageLoaderFactory"), static_cast<void*>(factory));
        QCOMPARE(root->qt_metacast("LdrFormatsLoaderFactory"), static_cast<void*>(root));
        QVERIFY(!qobject_cast<ToneMappingOperatorFactory*>(root));
        // The list is compared in order as well as in content. It has no tif, on which
        // tifFindsNoLoader depends.
        QCOMPARE(factory->extensions(), QStringList({ "bmp", "gif", "jpg", "jpeg", "png", "tiff" }));
    }

    void loaderBeforeOpening()
    {
        // The file is never created: a loader has to be found from the name alone, and the missing
        // file may only matter once openFile is called.
        const QString missing = path(QStringLiteral("nowhere.png"));
        ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(missing);
        QVERIFY(loader);
        QCOMPARE(loader->name(), QStringLiteral("LDR Formats Loader"));
        QCOMPARE(loader->getColorSpace(), HdrImage::Yxy);
        QCOMPARE(loader->getSize(), QSize(0, 0));
        // Before any file is open getData still returns an array that is not null, and the caller
        // has to free it with delete[] like any other.
        Color* none = loader->getData();
        QVERIFY(none);
        delete[] none;
        // Must stand before the call that warns; Qt Test also fails the test if the expected
        // message never comes.
        QTest::ignoreMessage(QtWarningMsg, "File not found");
        QVERIFY(!loader->openFile());
        QCOMPARE(loader->getSize(), QSize(0, 0));
    }

    void edgeColours_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<float>("Y");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");

        const QImage::Format rgb = QImage::Format_RGB32, argb = QImage::Format_ARGB32,
                             palette = QImage::Format_Indexed8, grey = QImage::Format_Grayscale8;
        QTest::newRow("black") << "black.png" << rgb << qRgb(0, 0, 0) << 0.0f << 0.0f << 0.0f;
        // White has Y = 0.265068 + 0.670234 + 0.064092, about 0.999394. A grey keeps the x and y
        // of white and scales only Y: level 128 gives 128 / 255 * 0.999394, about 0.501657.
        QTest::newRow("white") << "white.png" << rgb << qRgb(255, 255, 255) << 0.999394f << 0.334002f << 0.334342f;
        QTest::newRow("mid-grey") << "grey.png" << rgb << qRgb(128, 128, 128) << 0.501657f << 0.334002f << 0.334342f;
        QTest::newRow("red") << "red.png" << rgb << qRgb(255, 0, 0) << 0.265068f << 0.640012f << 0.329964f;
        QTest::newRow("green") << "green.png" << rgb << qRgb(0, 255, 0) << 0.670234f << 0.289972f << 0.600068f;
        QTest::newRow("blue") << "blue.png" << rgb << qRgb(0, 0, 255) << 0.064092f << 0.150029f << 0.059961f;
        // The colour of a pixel counts even at zero alpha, so this row expects the same triple as
        // opaque red.
        QTest::newRow("transparent red") << "clear-red.png" << argb << qRgba(255, 0, 0, 0) << 0.265068f << 0.640012f
                                         << 0.329964f;
        QTest::newRow("half-transparent blue")
            << "veiled-blue.png" << argb << qRgba(0, 0, 255, 128) << 0.064092f << 0.150029f << 0.059961f;
        QTest::newRow("red tiff") << "red.tiff" << rgb << qRgb(255, 0, 0) << 0.265068f << 0.640012f << 0.329964f;
        QTest::newRow("green bmp") << "green.bmp" << rgb << qRgb(0, 255, 0) << 0.670234f << 0.289972f << 0.600068f;
        QTest::newRow("palette red png") << "palette-red.png" << palette << qRgb(255, 0, 0) << 0.265068f << 0.640012f
                                         << 0.329964f;
        QTest::newRow("palette green gif")
            << "palette-green.gif" << palette << qRgb(0, 255, 0) << 0.670234f << 0.289972f << 0.600068f;
        QTest::newRow("palette blue bmp")
            << "palette-blue.bmp" << palette << qRgb(0, 0, 255) << 0.064092f << 0.150029f << 0.059961f;
        QTest::newRow("palette black gif") << "palette-black.gif" << palette << qRgb(0, 0, 0) << 0.0f << 0.0f << 0.0f;
        QTest::newRow("grey white") << "grey-white.png" << grey << qRgb(255, 255, 255) << 0.999394f << 0.334002f
                                    << 0.334342f;
        QTest::newRow("grey mid") << "grey-mid.png" << grey << qRgb(128, 128, 128) << 0.501657f << 0.334002f
                                  << 0.334342f;
        QTest::newRow("grey black") << "grey-black.png" << grey << qRgb(0, 0, 0) << 0.0f << 0.0f << 0.0f;
        QTest::newRow("grey16 white") << "grey16-white.png" << QImage::Format_Grayscale16 << qRgb(255, 255, 255)
                                      << 0.999394f << 0.334002f << 0.334342f;
        QTest::newRow("grey jpeg white") << "grey-white.jpg" << grey << qRgb(255, 255, 255) << 0.999394f << 0.334002f
                                         << 0.334342f;
    }

    void edgeColours()
    {
        QFETCH(QString, fileName);
        QFETCH(QImage::Format, format);
        QFETCH(QRgb, colour);
        QFETCH(float, Y);
        QFETCH(float, x);
        QFETCH(float, y);

        QImage source(3, 2, format);
        if (format == QImage::Format_Indexed8) {
            // The colour under test is entry 1 and entry 0 is a different one, so reading the
            // wrong palette entry shows up as a wrong triple.
            source.setColorTable({ qRgb(10, 20, 30), colour });
            source.fill(1);
        } else {
            // fromRgba keeps the alpha of the colour, whereas constructing a QColor straight from
            // a QRgb would make it opaque and defeat the two transparent rows.
            source.fill(QColor::fromRgba(colour));
        }
        write(source, fileName);

        const HdrImage image(path(fileName));
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.colorSpace(), HdrImage::Yxy);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 3; ++column) {
                const Color& c = image[row][column];
                // The table gives six decimals, so an expected value can be off by half a
                // millionth; the tolerance covers that and the rounding of floats.
                QVERIFY2(std::fabs(c[0] - Y) < 1e-6f && std::fabs(c[1] - x) < 1e-6f && std::fabs(c[2] - y) < 1e-6f,
                         qPrintable(describe(c)));
            }
        }
    }

    // Every extension through the registry and HdrImage(fileName), with
    // size, layout and colours.
    void formats_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("lossy");
        QTest::newRow("bmp") << "blocks.bmp" << false;
        QTest::newRow("gif") << "blocks.gif" << false;
        QTest::newRow("jpg") << "blocks.jpg" << true;
        QTest::newRow("jpeg") << "blocks.jpeg" << true;
        QTest::newRow("png") << "blocks.png" << false;
        QTest::newRow("tiff") << "blocks.tiff" << false;
        // The suffix must be matched without regard to case.
        QTest::newRow("upper-case extension") << "BLOCKS.PNG" << false;
    }

    void formats()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, lossy);

        const QImage source = blocks();
        write(source, fileName);
        const HdrImage image(path(fileName));
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(48, 32));
        QCOMPARE(image.colorSpace(), HdrImage::Yxy);
        // JPEG blurs colour across block edges; block interiors keep theirs.
        const int margin = lossy ? 3 : 0;
        // A tolerance of zero with the comparison by <= below asks for exact equality, which the
        // lossless formats have to meet.
        const float tolerance = lossy ? 0.01f : 0.0f;
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x) {
                // The distance to the nearest edge of the 16-pixel block, in each direction. With
                // a margin of 3 only offsets 3 to 12 are compared, 10 x 10 pixels a block; with 0
                // nothing is skipped.
                if (qMin(x % 16, 15 - x % 16) < margin || qMin(y % 16, 15 - y % 16) < margin)
                    continue;
                const Color expected = expectedYxy(source.pixel(x, y));
                const Color& c = image[y][x];
                QVERIFY2(std::fabs(c[0] - expected[0]) <= tolerance && std::fabs(c[1] - expected[1]) <= tolerance
                             && std::fabs(c[2] - expected[2]) <= tolerance,
                         qPrintable(QStringLiteral("pixel (%1, %2): %3, expected %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(describe(c), describe(expected))));
            }
        }
    }

    // The triples equal, to the last bit, those that QImage::pixel of the
    // decoded image leads to, whatever form the file decodes to. The images
    // are wider than a conversion band is high, so bands join too; narrow
    // ones end where pixels decoded into the triples' array meet the
    // triples written over them.
    void samePixelsAsQImagePixel_data()
    {
        // The written format is the one the image is saved from, the decoded one what Qt's reader
        // makes of the file. They can differ: a palette GIF comes back as RGB32, an RGB888 TIFF as
        // RGB32 too.
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QImage::Format>("written");
        QTest::addColumn<QImage::Format>("decoded");
        QTest::addColumn<QSize>("size");

        // The width is odd, so no row divides evenly into steps of two, four or eight pixels and
        // the end of each row is exercised as well.
        const QSize size(301, 230);
        QTest::newRow("mono png") << "mono.png" << QImage::Format_Mono << QImage::Format_Mono << size;
        QTest::newRow("palette png") << "palette.png" << QImage::Format_Indexed8 << QImage::Format_Indexed8 << size;
        QTest::newRow("palette gif") << "palette.gif" << QImage::Format_Indexed8 << QImage::Format_RGB32 << size;
        QTest::newRow("palette bmp") << "palette.bmp" << QImage::Format_Indexed8 << QImage::Format_Indexed8 << size;
        QTest::newRow("palette tiff") << "palette.tiff" << QImage::Format_Indexed8 << QImage::Format_Indexed8 << size;
        QTest::newRow("grey png") << "grey.png" << QImage::Format_Grayscale8 << QImage::Format_Grayscale8 << size;
        QTest::newRow("grey jpeg") << "grey.jpg" << QImage::Format_Grayscale8 << QImage::Format_Grayscale8 << size;
        QTest::newRow("grey16 png") << "grey16.png" << QImage::Format_Grayscale16 << QImage::Format_Grayscale16 << size;
        QTest::newRow("grey16 tiff") << "grey16.tiff" << QImage::Format_Grayscale16 << QImage::Format_Grayscale16
                                     << size;
        QTest::newRow("rgb png") << "rgb.png" << QImage::Format_RGB32 << QImage::Format_RGB32 << size;
        QTest::newRow("rgb bmp") << "rgb.bmp" << QImage::Format_RGB32 << QImage::Format_RGB32 << size;
        QTest::newRow("rgb jpeg") << "rgb.jpeg" << QImage::Format_RGB32 << QImage::Format_RGB32 << size;
        QTest::newRow("rgb888 tiff") << "rgb.tiff" << QImage::Format_RGB888 << QImage::Format_RGB32 << size;
        QTest::newRow("alpha png") << "alpha.png" << QImage::Format_ARGB32 << QImage::Format_ARGB32 << size;
        QTest::newRow("premultiplied alpha tiff")
            << "alpha.tiff" << QImage::Format_ARGB32 << QImage::Format_ARGB32_Premultiplied << size;
        QTest::newRow("rgb16 png") << "rgb16.png" << QImage::Format_RGBX64 << QImage::Format_RGBX64 << size;
        QTest::newRow("rgba16 png") << "rgba16.png" << QImage::Format_RGBA64 << QImage::Format_RGBA64 << size;
        QTest::newRow("premultiplied rgba16 tiff")
            << "rgba16.tiff" << QImage::Format_RGBA64_Premultiplied << QImage::Format_RGBA64_Premultiplied << size;
        QTest::newRow("half float tiff") << "half.tiff" << QImage::Format_RGBA16FPx4 << QImage::Format_RGBA16FPx4
                                         << size;
        QTest::newRow("premultiplied half float tiff") << "half-pm.tiff" << QImage::Format_RGBA16FPx4_Premultiplied
                                                       << QImage::Format_RGBA16FPx4_Premultiplied << size;
        QTest::newRow("float tiff") << "float.tiff" << QImage::Format_RGBA32FPx4 << QImage::Format_RGBA32FPx4 << size;
        QTest::newRow("opaque float tiff")
            << "float-x.tiff" << QImage::Format_RGBX32FPx4 << QImage::Format_RGBX32FPx4 << size;
        QTest::newRow("one rgb pixel") << "dot.png" << QImage::Format_RGB32 << QImage::Format_RGB32 << QSize(1, 1);
        QTest::newRow("rgb column") << "column.png" << QImage::Format_RGB32 << QImage::Format_RGB32 << QSize(1, 40);
        QTest::newRow("narrow rgb jpeg") << "narrow.jpg" << QImage::Format_RGB32 << QImage::Format_RGB32
                                         << QSize(3, 17);
        QTest::newRow("narrow alpha png")
            << "narrow-alpha.png" << QImage::Format_ARGB32 << QImage::Format_ARGB32 << QSize(5, 9);
        QTest::newRow("grey column") << "grey-column.png" << QImage::Format_Grayscale8 << QImage::Format_Grayscale8
                                     << QSize(1, 33);
        QTest::newRow("narrow palette bmp")
            << "narrow-palette.bmp" << QImage::Format_Indexed8 << QImage::Format_Indexed8 << QSize(2, 11);
        QTest::newRow("mono column") << "mono-column.png" << QImage::Format_Mono << QImage::Format_Mono << QSize(1, 70);
        QTest::newRow("rgb row") << "row.bmp" << QImage::Format_RGB32 << QImage::Format_RGB32 << QSize(97, 1);
    }

    void samePixelsAsQImagePixel()
    {
        QFETCH(QString, fileName);
        QFETCH(QImage::Format, written);
        QFETCH(QImage::Format, decoded);
        QFETCH(QSize, size);

        // The format's number serves as seed, so each format gets its own pixels and the same ones
        // in every run.
        write(randomImage(written, size, quint32(written)), fileName);
        QImage reference;
        // The reference is read back from the file instead of being the image that was saved, so
        // what JPEG or a change of format does to the pixels affects both sides alike.
        QVERIFY(reference.load(path(fileName)));
        // Makes sure the row still covers the form it was written for. If Qt decoded the file to
        // another format, the comparison below could pass without testing the intended path.
        QCOMPARE(reference.format(), decoded);

        const HdrImage image(path(fileName));
        QCOMPARE(image.colorSpace(), HdrImage::Yxy);
        const QString difference = firstDifference(image, reference);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // Pixels decoded into the array that the first getData hands out are
    // gone once converted; a second call decodes the file again into a new
    // array of the same triples, and says so when it no longer can.
    void getDataTwice_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("rgb png") << "twice.png" << QImage::Format_RGB32;
        QTest::newRow("grey jpeg") << "twice.jpg" << QImage::Format_Grayscale8;
        QTest::newRow("palette bmp") << "twice.bmp" << QImage::Format_Indexed8;
        QTest::newRow("gif") << "twice.gif" << QImage::Format_Indexed8;
        QTest::newRow("rgb16 png") << "twice16.png" << QImage::Format_RGBX64;
    }

    void getDataTwice()
    {
        QFETCH(QString, fileName);
        QFETCH(QImage::Format, format);

        const QSize size(37, 21);
        write(randomImage(format, size, 99), fileName);
        ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(path(fileName));
        QVERIFY(loader->openFile());
        QCOMPARE(loader->getSize(), size);
        // Each call hands over an array that the caller owns. Both are kept alive here, so
        // different addresses prove that they are separate arrays.
        const std::unique_ptr<Color[]> first(loader->getData());
        const std::unique_ptr<Color[]> second(loader->getData());
        QVERIFY(first.get() != second.get());
        QCOMPARE(loader->getSize(), size);
        QVERIFY(std::memcmp(first.get(), second.get(), sizeof(Color) * size_t(size.width() * size.height())) == 0);

        // From here on a loader that needs the file again cannot have it, which separates those
        // that kept their decoded image from those that gave it away.
        QVERIFY(QFile::remove(path(fileName)));
        const GMTest::MessageCapture quiet; // the warning that the file is gone
        try {
            // Either outcome can be right, depending on the row: returning is accepted only for
            // the 16-bit PNG and the GIF, and an exception must carry the exact message. If
            // getData throws, there is no array to free.
            delete[] loader->getData();
            // Readers that kept their decoded image need not read again.
            QVERIFY(format == QImage::Format_RGBX64 || fileName.endsWith(QLatin1String(".gif")));
        } catch (const Exception& e) {
            QCOMPARE(e.qWhat(), QStringLiteral("LDR Formats Loader was unable to read %1 again.").arg(path(fileName)));
        }
    }

    // Opened and dropped without handing out its pixels, the loader frees
    // them (the sanitizer build reports a leak otherwise).
    void openedAndDropped()
    {
        write(randomImage(QImage::Format_RGB32, QSize(64, 48), 5), QStringLiteral("dropped.png"));
        ImageLoaderPtr loader =
            Singleton<ImageLoaderManager>::instance()->getLoader(path(QStringLiteral("dropped.png")));
        QVERIFY(loader->openFile());
        // Opening again while the first pixels are still held must neither fail nor lose them
        // without freeing them.
        QVERIFY(loader->openFile());
        QCOMPARE(loader->getSize(), QSize(64, 48));
    }

    void loadErrors_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");

        QByteArray png;
        {
            // The buffer lives in a scope of its own, so it is closed and gone before the bytes in
            // png are used below.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(randomImage(QImage::Format_RGB32, QSize(64, 64), 7).save(&buffer, "png"));
        }
        const QString undecodable = QStringLiteral("Unable to read image data");
        const QString unknown = QStringLiteral("Unsupported image format");
        QTest::newRow("missing") << "missing.png" << false << QByteArray() << "File not found";
        QTest::newRow("empty") << "empty.png" << true << QByteArray() << unknown;
        QTest::newRow("text") << "text.jpg" << true << QByteArray("no image in here\n") << unknown;
        // A valid signature makes the reader take the file for a PNG and fail while decoding,
        // which gives another warning than content of no known format.
        QTest::newRow("corrupt png") << "corrupt.png" << true
                                     << QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200, 'x') << undecodable;
        // Random pixels hardly compress, so half of the file ends well inside the image data,
        // after a header that reads correctly.
        QTest::newRow("truncated png") << "truncated.png" << true << png.left(png.size() / 2) << undecodable;
        // 40 GB of 8-bit RGB; the reader would refuse it too, but only at 4 bytes a pixel.
        QTest::newRow("huge png") << "huge.png" << true << GMTest::zeroPng(100000, 100000, 8, 2, 1)
                                  << QStringLiteral(
                                         "100000 × 100000 is more than the 65536 pixels a side this loader accepts");
        // Qt's reader refuses this header itself.
        QTest::newRow("huge bmp") << "huge.bmp" << true << GMTest::bmpHeader(100000, 100000, false) << undecodable;
        // 65535 a side is within the limit of 65536, so the refusal has to come from the pixel
        // count.
        QTest::newRow("huge gif") << "huge.gif" << true << GMTest::gifScreen(65535, 65535)
                                  << QStringLiteral(
                                         "65535 × 65535 is more than the 268435456 pixels this loader accepts");
        // 16384 x 16384 is exactly 2^28 pixels and passes both size limits, which leaves the
        // length of the file as the reason to refuse it.
        QTest::newRow("gif screen beyond its file")
            << "screen.gif" << true << GMTest::gifScreen(16384, 16384)
            << QStringLiteral("16384 × 16384 is more than a file of 35 bytes can hold");
    }

    // A file that cannot be loaded gives the load error, leaves a loaded
    // image as it was and makes the loader give one warning that says why.
    void loadErrors()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);

        if (exists) {
            // The file object is closed at the end of this block, which flushes its buffer; the
            // load below would otherwise find an incomplete file.
            QFile file(path(fileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        // The image already holds a picture when the failing load begins, and before records it
        // for the comparison at the end.
        HdrImage image(path(QStringLiteral("blocks.png")));
        const HdrImage before(image);
        GMTest::MessageCapture capture;
        try {
            image.load(path(fileName));
            QFAIL("the file loaded");
        } catch (const Exception& e) {
            // The message names the file without its directory, although load was given the full
            // path.
            QCOMPARE(e.qWhat(), QString::fromLatin1(loadError).arg(fileName));
        }
        // The whole list is compared, so a second warning fails the test just as a missing one
        // does.
        QCOMPARE(capture.warningLines(), QStringList{ warning });
        QVERIFY(!image.isNull());
        QCOMPARE(image.colorSpace(), HdrImage::Yxy);
        QVERIFY(sameTriples(image, before));
    }

    // The limits of 65536 a side and 2^28 pixels, reached and passed, with
    // files whose pixels are all there. Only opened, to spare the 3 GB of
    // triples.
    void sizeLimits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("warning"); // empty when it opens

        // Both accepted sizes hold exactly 2^28 = 268435456 pixels, and the second also reaches
        // the limit on a side, so the limits themselves are allowed.
        QTest::newRow("16384 square") << QSize(16384, 16384) << QString();
        QTest::newRow("65536 x 4096") << QSize(65536, 4096) << QString();
        // One column more makes 268451840 pixels, with both sides still well within their limit.
        QTest::newRow("16385 x 16384") << QSize(
            16385, 16384) << QStringLiteral("16385 × 16384 is more than the 268435456 pixels this loader accepts");
        // This size passes both limits, with 268439552 pixels, and the warning expected is the one
        // about the side, so that check has to come first.
        QTest::newRow("65537 x 4096") << QSize(
            65537, 4096) << QStringLiteral("65537 × 4096 is more than the 65536 pixels a side this loader accepts");
    }

    void sizeLimits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, warning);

        const QString fileName = path(QStringLiteral("limit.png"));
        {
            // The scope closes the file, and so writes out what is buffered, and frees these bytes
            // before the loader opens it.
            const QByteArray content =
                GMTest::zeroPng(quint32(size.width()), quint32(size.height()), 1, 0, quint32(size.height()));
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        }
        ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(fileName);
        GMTest::MessageCapture capture;
        const bool opens = warning.isEmpty();
        QCOMPARE(loader->openFile(), opens);
        // A refused file must leave the size at zero, not at the size its header gave.
        QCOMPARE(loader->getSize(), opens ? size : QSize(0, 0));
        QCOMPARE(capture.warningLines(), opens ? QStringList() : QStringList{ warning });
    }

    void orientation_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("bigEndian"); // of the EXIF directory

        // Indexed by the orientation itself, which starts at 1, so the first entry is only a
        // filler.
        const char* names[] = { "",
                                "upright",
                                "mirrored",
                                "turned half",
                                "flipped",
                                "transposed",
                                "turned a quarter clockwise",
                                "transversed",
                                "turned a quarter anticlockwise" };
        // The byte order matters to the JPEG rows alone; for TIFF the writer lays out the
        // directory itself and the flag goes unused.
        for (const char* format : { "jpeg", "tiff" })
            for (int o = 1; o <= 8; ++o)
                QTest::addRow("%s %d, %s", format, o, names[o]) << QString::fromLatin1(format) << o << true;
        QTest::newRow("jpeg 6, little-endian EXIF") << QStringLiteral("jpeg") << 6 << false;
        QTest::newRow("jpeg 3, little-endian EXIF") << QStringLiteral("jpeg") << 3 << false;
    }

    // A file stored as orientation would have it comes out upright: the six
    // flat blocks of blocks() in their places, the interiors of JPEG's blocks
    // within its loss. Read by the 8-bit loader itself.
    void orientation()
    {
        QFETCH(QString, format);
        QFETCH(int, orientation);
        QFETCH(bool, bigEndian);

        const QImage upright = blocks().convertToFormat(QImage::Format_RGB32);
        const QImage stored = storedFor(upright, orientation);
        const QString fileName = path(QStringLiteral("oriented-%1.%2").arg(orientation).arg(format));
        // Qt's name for each orientation, indexed by the tag's value, with a filler at 0. The
        // order must match the cases of storedPixel: 6 is Rotate90 here and a quarter turn
        // clockwise there.
        const QImageIOHandler::Transformations transformations[] = {
            QImageIOHandler::TransformationNone,      QImageIOHandler::TransformationNone,
            QImageIOHandler::TransformationMirror,    QImageIOHandler::TransformationRotate180,
            QImageIOHandler::TransformationFlip,      QImageIOHandler::TransformationFlipAndRotate90,
            QImageIOHandler::TransformationRotate90,  QImageIOHandler::TransformationMirrorAndRotate90,
            QImageIOHandler::TransformationRotate270,
        };
        // The JPEG gets its orientation spliced in by hand, which allows either byte order. For
        // TIFF the writer records it as a tag, and the pixels it is given are already turned by
        // storedFor.
        if (format == QLatin1String("jpeg")) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            QVERIFY(buffer.open(QIODevice::WriteOnly));
            QVERIFY(stored.save(&buffer, "jpeg", 100));
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(withExifOrientation(jpeg, orientation, bigEndian)) > 0);
        } else {
            QImageWriter writer(fileName, "tiff");
            writer.setTransformation(transformations[orientation]);
            QVERIFY2(writer.write(stored), qPrintable(writer.errorString()));
        }
        // The fixture says what it is meant to.
        QCOMPARE(QImageReader(fileName).transformation(), transformations[orientation]);

        const ImageLoaderPtr loader = ldrLoader(fileName);
        QVERIFY(loader);
        QVERIFY(loader->openFile());
        // The size reported is that of the shown image: for orientations 5 to 8 the file holds 32
        // x 48 and the loader must say 48 x 32.
        QCOMPARE(loader->getSize(), upright.size());
        const std::unique_ptr<Color[]> data(loader->getData());
        const bool lossy = format == QLatin1String("jpeg");
        const int margin = lossy ? 3 : 0;
        const float tolerance = lossy ? 0.01f : 0.0f;
        for (int y = 0; y < upright.height(); ++y) {
            for (int x = 0; x < upright.width(); ++x) {
                if (qMin(x % 16, 15 - x % 16) < margin || qMin(y % 16, 15 - y % 16) < margin)
                    continue;
                const Color expected = expectedYxy(upright.pixel(x, y));
                // The triples lie row by row without gaps, at the width of the upright image;
                // taking the stored width would mix up rows for the turned orientations.
                const Color& c = data[size_t(y) * size_t(upright.width()) + size_t(x)];
                QVERIFY2(std::fabs(c[0] - expected[0]) <= tolerance && std::fabs(c[1] - expected[1]) <= tolerance
                             && std::fabs(c[2] - expected[2]) <= tolerance,
                         qPrintable(QStringLiteral("pixel (%1, %2): %3, expected %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(describe(c), describe(expected))));
            }
        }
    }

    // The limits apply to the image as shown: a JPEG stored 16385 wide and
    // 16384 high, to be turned a quarter, is refused as 16384 x 16385.
    void orientedSizeLimits_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("warning");
        const QString pixels = QStringLiteral("%1 × %2 is more than the 268435456 pixels this loader accepts");
        QTest::newRow("turned clockwise") << QSize(16385, 16384) << 6 << pixels.arg(16384).arg(16385);
        // 65500 x 4099 is 268484500 pixels, just over the limit, while both sides stay below
        // 65536, so only the pixel count can refuse it. The turned rows expect width and height
        // swapped in the warning.
        QTest::newRow("turned anticlockwise") << QSize(65500, 4099) << 8 << pixels.arg(4099).arg(65500);
        QTest::newRow("transposed") << QSize(4099, 65500) << 5 << pixels.arg(65500).arg(4099);
        // Mirroring keeps width and height in place, so the warning names them in stored order.
        QTest::newRow("mirrored") << QSize(16385, 16384) << 2 << pixels.arg(16385).arg(16384);
    }

    void orientedSizeLimits()
    {
        QFETCH(QSize, stored);
        QFETCH(int, orientation);
        QFETCH(QString, warning);

        const QString fileName = path(QStringLiteral("oriented-limit.jpg"));
        {
            QFile file(fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // JPEG holds its width and height in 16 bits each, and the sizes in the rows fit, so
            // the narrowing loses nothing.
            const QByteArray jpeg = GMTest::jpegClaiming(quint16(stored.width()), quint16(stored.height()), 8192);
            QVERIFY(file.write(withExifOrientation(jpeg, orientation, true)) > 0);
        }
        const ImageLoaderPtr loader = ldrLoader(fileName);
        QVERIFY(loader);
        GMTest::MessageCapture capture;
        QVERIFY(!loader->openFile());
        QCOMPARE(capture.warningLines(), QStringList{ warning });
    }

    void tifFindsNoLoader()
    {
        // The content is a proper TIFF, since write maps the suffix, so the extension alone is
        // what keeps a loader from being found.
        write(blocks(), QStringLiteral("blocks.tif"));
        try {
            HdrImage image(path(QStringLiteral("blocks.tif")));
            QFAIL("the file loaded");
        } catch (const Exception& e) {
            QCOMPARE(e.qWhat(), QStringLiteral("Error while loading blocks.tif : No suitable loader found."));
        }
    }

    void kernels_data()
    {
        QTest::addColumn<Isa>("isa");
        // One row for each instruction set the kernels list, so that a failure names the variant
        // it came from.
        for (Isa isa : GMLoaders::Kernels::isas)
            QTest::newRow(GMTest::isaName(isa)) << isa;
    }

    // Every 24-bit colour, under random alpha, in rows whose lengths and
    // starting points leave every possible remainder to the kernel's tail.
    void kernels()
    {
        QFETCH(Isa, isa);
        // A variant that this build or processor cannot run is skipped instead of failing or being
        // called.
        GM_SKIP_UNLESS_AVAILABLE(GMLoaders::Kernels, isa);
        QRandomGenerator random(20240611);
        // One row holds the 65536 combinations of green and blue for a single red; 256 such rows
        // make up the 2^24 colours.
        std::vector<QRgb> row(1 << 16);
        std::vector<Color> got(row.size());
        for (quint32 red = 0; red < 256; ++red) {
            for (quint32 gb = 0; gb < row.size(); ++gb)
                row[gb] = (random.generate() & 0xff000000u) | red << 16 | gb;
            // The start moves by 0 to 8 pixels and the end by 0 to 12, on different cycles. Red 20
            // gives an offset of 2 and a cut of 7, so 65527 pixels; the changing offset also
            // varies the alignment of the input.
            const size_t offset = red % 9;
            const size_t n = row.size() - offset - red % 13;
            GMLoaders::argbPixelsToYxy(row.data() + offset, got.data(), n, isa);
            for (size_t i = 0; i < n; ++i) {
                const Color expected = expectedYxy(row[offset + i]);
                if (std::memcmp(&got[i], &expected, sizeof(Color)) != 0)
                    QFAIL(qPrintable(QStringLiteral("ARGB %1: %2, expected %3")
                                         .arg(row[offset + i], 8, 16, QLatin1Char('0'))
                                         .arg(describe(got[i]), describe(expected))));
            }
        }
        // Short rows, from none at all to 17 pixels, reach the cases in which a kernel may have no
        // full step to take. The extra last element is a guard: no converted colour has a Y of 7,
        // so a write past n shows.
        for (size_t n = 0; n <= 17; ++n) {
            std::vector<Color> few(n + 1, Color(7.0f, 7.0f, 7.0f));
            GMLoaders::argbPixelsToYxy(row.data(), few.data(), n, isa);
            QCOMPARE(few[n][0], 7.0f); // nothing written beyond n
        }
    }

    // The loader raises the reader's limit only while it reads.
    void hostsAllocationLimitKept()
    {
        // The limit belongs to the whole process, so it is put back before the comparison: a
        // failing QCOMPARE returns at once and would leave 64 in force for the tests that follow.
        const int previous = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(64);
        const HdrImage image(path(QStringLiteral("blocks.png")));
        const int after = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(previous);
        QCOMPARE(after, 64);
    }

    // 100 megapixels of 8-bit colour decode to 400 MB, beyond Qt's default
    // limit. Only decoding is asked for, to spare the 1.2 GB of triples.
    void hundredMegapixels()
    {
        const QString fileName = path(QStringLiteral("panorama.png"));
        {
            // The source alone takes 300 MB at three bytes a pixel, and the scope frees it before
            // the loader decodes its own copy. 10^8 pixels are below the loader's limit of 2^28.
            QImage panorama(10000, 10000, QImage::Format_RGB888);
            panorama.fill(QColor(90, 140, 200));
            // PNG is lossless, so the quality sets only how hard it is compressed; a high value
            // asks for little and saves time.
            QVERIFY(panorama.save(fileName, "png", 90));
        }
        ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(fileName);
        QVERIFY(loader->openFile());
        QCOMPARE(loader->getSize(), QSize(10000, 10000));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed; reading and writing images
// works without one.
QTEST_GUILESS_MAIN(tst_LdrFormatsLoader)
#include "tst_LdrFormatsLoader.moc"
