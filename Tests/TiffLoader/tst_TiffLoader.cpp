// SPDX-License-Identifier: BSD-3-Clause
// The TIFF loader against the other loaders: float and half files give the
// bits of the same values written as OpenEXR and read by the OpenEXR
// loader, integer files those of the 8-bit loader, whatever the layout and
// compression; LogLuv within its encoding step; and every refusal says why.
#include "Exceptions.h"
#include "HdrImage.h"
#include "ImageLoader.h"
#include "ImageLoaderManager.h"
#include "ToneMappingOperator.h"

#include "ClaimedSizes.h"
#include "ExrFixture.h"
#include "MessageCapture.h"
#include "ProgramRun.h"
#include "TiffFixture.h"

#include <ImfChromaticities.h>

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

Q_DECLARE_METATYPE(GMTest::TiffFile)

namespace {

using GMTest::ChannelFile;
using GMTest::TiffFile;

QString loadError(const QString& name)
{
    return QStringLiteral("Error while loading %1: TIFF Loader was unable to load the file.").arg(name);
}

// The message that loading fileName throws; empty when it loads.
QString loadFailure(const QString& fileName)
{
    try {
        HdrImage image(fileName);
    } catch (const Exception& e) {
        return e.qWhat();
    }
    return QString();
}

quint32 bits(float f)
{
    quint32 u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

bool sameBits(const Color& a, const Color& b)
{
    return bits(a[0]) == bits(b[0]) && bits(a[1]) == bits(b[1]) && bits(a[2]) == bits(b[2]);
}

QString describe(const Color& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c[0], 0, 'g', 9).arg(c[1], 0, 'g', 9).arg(c[2], 0, 'g', 9);
}

struct Pixels
{
    QSize size;
    std::vector<Color> values;
};

Pixels pixelsOf(const HdrImage& image)
{
    Pixels p{ image.size(), {} };
    for (int y = 0; y < p.size.height(); ++y)
        for (int x = 0; x < p.size.width(); ++x)
            p.values.push_back(image[y][x]);
    return p;
}

// The pixels that the loader of the plug-in file gives for path, driven as
// HdrImage drives it; an empty size when it refuses.
Pixels loadWith(const QString& plugin, const QString& path)
{
    QPluginLoader loader(QDir(QStringLiteral(GM_LOADERS_DIR)).absoluteFilePath(plugin));
    ImageLoaderFactory* factory = qobject_cast<ImageLoaderFactory*>(loader.instance());
    if (!factory)
        return {};
    const ImageLoaderPtr l = factory->createLoader(path);
    if (!l->openFile())
        return {};
    const QSize size = l->getSize();
    std::unique_ptr<Color[]> data(l->getData());
    if (!data)
        return {};
    Pixels p{ size, std::vector<Color>(data.get(), data.get() + qint64(size.width()) * size.height()) };
    return p;
}

// Empty when both hold the same bits; otherwise the first difference.
QString difference(const Pixels& got, const Pixels& expected)
{
    if (got.size != expected.size)
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(got.size.width())
            .arg(got.size.height())
            .arg(expected.size.width())
            .arg(expected.size.height());
    for (size_t i = 0; i < got.values.size(); ++i)
        if (!sameBits(got.values[i], expected.values[i]))
            return QStringLiteral("pixel %1: %2, expected %3")
                .arg(i)
                .arg(describe(got.values[i]), describe(expected.values[i]));
    return QString();
}

enum class Type { U8, U16, Half, Float };

void setType(TiffFile& f, Type type)
{
    f.bitsPerSample = type == Type::U8 ? 8 : type == Type::Float ? 32 : 16;
    f.sampleFormat = type == Type::Half || type == Type::Float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
}

// An 8-bit value for sample c of pixel (x, y), alpha included.
int byteAt(int x, int y, int c)
{
    return (x * 37 + y * 11 + c * 101 + 7) % 256;
}

// Scene-linear values over many stops, with a black, a negative and a
// bright pixel (31840, as the issue's float TIFF holds).
double linearAt(Type type, int x, int y, int c)
{
    if (x == 0 && y == 0)
        return 0.0;
    if (x == 3 && y == 2)
        return -0.5;
    if (x == 5 && y == 5)
        return 31840.0;
    const int stops = type == Type::Half ? 28 : 40;
    return std::exp2(double((x * 7 + y * 13 + c * 5) % stops) - stops / 2) * (1.0 + 0.1 * c);
}

// A file of type with spp samples a pixel (grey, grey and alpha, RGB, RGBA).
TiffFile patternFile(Type type, int spp, int width = 37, int height = 21)
{
    TiffFile f;
    f.width = width;
    f.height = height;
    f.samplesPerPixel = spp;
    setType(f, type);
    f.photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (spp == 2 || spp == 4)
        f.extraSamples = { EXTRASAMPLE_UNASSALPHA };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < spp; ++c) {
                const int b = byteAt(x, y, c);
                f.values.push_back(type == Type::U8 ? b : type == Type::U16 ? b * 257 : linearAt(type, x, y, c));
            }
    return f;
}

// The colour samples of f as an OpenEXR file (R, G, B or Y) of the same type.
ChannelFile exrOf(const TiffFile& f, int colours)
{
    ChannelFile e;
    e.setSize(f.width, f.height);
    const Imf::PixelType type = f.bitsPerSample == 16 ? Imf::HALF : Imf::FLOAT;
    const char* names[] = { "R", "G", "B" };
    for (int c = 0; c < colours; ++c) {
        ChannelFile::Values& v = e.channels[colours == 1 ? "Y" : names[c]];
        v.type = type;
        for (size_t i = 0; i < size_t(f.width) * f.height; ++i)
            v.values.push_back(f.stored(i, c));
    }
    return e;
}

// The colour bytes of an integer file as a plain 8-bit grey or RGB TIFF.
TiffFile eightBitOf(const TiffFile& f, int colours)
{
    TiffFile e;
    e.width = f.width;
    e.height = f.height;
    e.samplesPerPixel = colours;
    setType(e, Type::U8);
    e.photometric = colours == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    e.rowsPerStrip = f.height;
    const int scale = f.bitsPerSample == 16 ? 257 : 1;
    for (size_t i = 0; i < size_t(f.width) * f.height; ++i)
        for (int c = 0; c < colours; ++c)
            e.values.push_back(f.values[i * f.samplesPerPixel + c] / scale);
    return e;
}

QString codecName(int compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return QStringLiteral("uncompressed");
    case COMPRESSION_LZW:
        return QStringLiteral("LZW");
    case COMPRESSION_ADOBE_DEFLATE:
        return QStringLiteral("deflate");
    case COMPRESSION_PACKBITS:
        return QStringLiteral("PackBits");
    case COMPRESSION_ZSTD:
        return QStringLiteral("zstd");
    case COMPRESSION_LZMA:
        return QStringLiteral("LZMA");
    default:
        return QString::number(compression);
    }
}

// What a file looks like when opened in an editor and saved by hand.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// The offset of the first strip or tile of a file written by TiffFile.
quint64 firstBlockOffset(const QString& path)
{
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t)
        return 0;
    const quint64 offset = TIFFGetStrileOffset(t, 0);
    TIFFClose(t);
    return offset;
}

// CIE 1976 u' and v' of a Yxy triple, the coordinates LogLuv encodes.
double uPrime(const Color& c)
{
    return 4.0 * c[1] / (-2.0 * c[1] + 12.0 * c[2] + 3.0);
}

double vPrime(const Color& c)
{
    return 9.0 * c[2] / (-2.0 * c[1] + 12.0 * c[2] + 3.0);
}

// The PrimaryChromaticities and WhitePoint that libtiff reads back from a
// file: rationals, not quite the floats written.
Imf::Chromaticities readBack(const QString& path)
{
    Imf::Chromaticities c(Imath::V2f(0.64f, 0.33f), Imath::V2f(0.30f, 0.60f), Imath::V2f(0.15f, 0.06f),
                          Imath::V2f(0.3127f, 0.3290f));
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t)
        return c;
    float* p = nullptr;
    if (TIFFGetField(t, TIFFTAG_PRIMARYCHROMATICITIES, &p)) {
        c.red = Imath::V2f(p[0], p[1]);
        c.green = Imath::V2f(p[2], p[3]);
        c.blue = Imath::V2f(p[4], p[5]);
    }
    float* w = nullptr;
    if (TIFFGetField(t, TIFFTAG_WHITEPOINT, &w))
        c.white = Imath::V2f(w[0], w[1]);
    TIFFClose(t);
    return c;
}

} // namespace

class tst_TiffLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void factory();
    void registryOrder();
    void layouts_data();
    void layouts();
    void eightBit_data();
    void eightBit();
    void sixteenBit();
    void logLuv_data();
    void logLuv();
    void chromaticities_data();
    void chromaticities();
    void degenerateChromaticities();
    void orientation_data();
    void orientation();
    void bands_data();
    void bands();
    void fileNames_data();
    void fileNames();
    void refusals_data();
    void refusals();
    void damagedPixels_data();
    void damagedPixels();
    void floatTiffEndToEnd();

private:
    QString tempPath(const QString& name) const { return dir.filePath(name); }
    QString write(const TiffFile& f, const QString& name)
    {
        const QString path = tempPath(name);
        return f.write(path) ? path : QString();
    }

    QTemporaryDir dir;
};

void tst_TiffLoader::initTestCase()
{
    QVERIFY(dir.isValid());
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
}

void tst_TiffLoader::factory()
{
    QPluginLoader plugin(
        QDir(QStringLiteral(GM_LOADERS_DIR)).absoluteFilePath(QStringLiteral("libTiffLoaderPlugin.so")));
    QObject* root = plugin.instance();
    QVERIFY2(root, qPrintable(plugin.errorString()));
    QCOMPARE(root->metaObject()->className(), "TiffLoaderFactory");
    QVERIFY(!qobject_cast<ToneMappingOperatorFactory*>(root));
    ImageLoaderFactory* factory = qobject_cast<ImageLoaderFactory*>(root);
    QVERIFY(factory);
    QCOMPARE(root->qt_metacast("Glowmantle.ImageLoaderFactory/1.1"), static_cast<void*>(factory));
    QCOMPARE(factory->extensions(), (QStringList{ "tif", "tiff" }));

    // Creating a loader does not touch the file.
    const ImageLoaderPtr loader = factory->createLoader(tempPath(QStringLiteral("absent.tif")));
    QCOMPARE(loader->name(), QStringLiteral("TIFF Loader"));
    QCOMPARE(loader->getColorSpace(), HdrImage::Yxy);
    GMTest::MessageCapture capture;
    QVERIFY(!loader->openFile());
    QCOMPARE(capture.warningLines().size(), 1);
    QCOMPARE(loader->getSize(), QSize(0, 0));
    QVERIFY(!loader->getData());
}

// The registry reads a directory in name order, ignoring case, and a later
// plug-in takes an extension from an earlier one: libTiffLoaderPlugin.so
// comes after libLdrLoaderPlugin.so, so both extensions lead here, and the
// 8-bit loader keeps the others. Renamed so that the 8-bit loader comes
// last, it takes "tiff" back.
void tst_TiffLoader::registryOrder()
{
    ImageLoaderManager* registry = Singleton<ImageLoaderManager>::instance();
    const QString loaders = QStringLiteral(GM_LOADERS_DIR);
    QVERIFY(QFileInfo::exists(loaders + "/libLdrLoaderPlugin.so"));
    QVERIFY(QFileInfo::exists(loaders + "/libTiffLoaderPlugin.so"));
    const auto served = [&](const QString& name) { return registry->getLoader(tempPath(name))->name(); };
    for (const char* name : { "a.tiff", "b.tif", "C.TIFF", "d.Tif" })
        QCOMPARE(served(name), QStringLiteral("TIFF Loader"));
    QCOMPARE(served("e.png"), QStringLiteral("LDR Formats Loader"));

    QTemporaryDir swapped;
    QVERIFY(swapped.isValid());
    QVERIFY(QFile::link(loaders + "/libTiffLoaderPlugin.so", swapped.filePath("a-tiff.so")));
    QVERIFY(QFile::link(loaders + "/libLdrLoaderPlugin.so", swapped.filePath("B-ldr.so")));
    registry->registerLoaders(swapped.path());
    QCOMPARE(served("a.tiff"), QStringLiteral("LDR Formats Loader"));
    QCOMPARE(served("b.tif"), QStringLiteral("TIFF Loader"));

    registry->registerLoaders(loaders);
    QCOMPARE(served("a.tiff"), QStringLiteral("TIFF Loader"));
}

void tst_TiffLoader::layouts_data()
{
    QTest::addColumn<TiffFile>("file");
    QTest::addColumn<int>("colours");

    std::vector<int> codecs{ COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS };
    for (int extra : { COMPRESSION_ZSTD, COMPRESSION_LZMA })
        if (TIFFIsCODECConfigured(uint16_t(extra)))
            codecs.push_back(extra);
    const struct
    {
        Type type;
        const char* name;
    } types[] = { { Type::U8, "8-bit" }, { Type::U16, "16-bit" }, { Type::Half, "half" }, { Type::Float, "float" } };
    const char* spps[] = { "", "grey", "grey+alpha", "RGB", "RGBA" };
    for (const auto& type : types)
        for (int spp = 1; spp <= 4; ++spp)
            for (bool separate : { false, true })
                for (bool tiled : { false, true })
                    for (int codec : codecs) {
                        TiffFile f = patternFile(type.type, spp);
                        f.planarConfig = separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
                        f.tiled = tiled;
                        f.compression = codec;
                        const bool floating = type.type == Type::Half || type.type == Type::Float;
                        // The predictors: horizontal differences for integers, the
                        // floating-point one for floats.
                        if (codec != COMPRESSION_NONE && codec != COMPRESSION_PACKBITS)
                            f.predictor = floating ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL;
                        QTest::addRow("%s %s %s %s %s%s", type.name, spps[spp], separate ? "separate" : "contiguous",
                                      tiled ? "tiles" : "strips", qPrintable(codecName(codec)),
                                      f.predictor ? " predictor" : "")
                            << f << (spp >= 3 ? 3 : 1);
                    }
}

// Every layout of the same samples gives the same bits: those of the
// OpenEXR loader for float and half, of the 8-bit loader for integers
// (16-bit values b * 257 giving the bits of 8-bit b). Alpha plays no part.
void tst_TiffLoader::layouts()
{
    QFETCH(TiffFile, file);
    QFETCH(int, colours);
    const QString path = write(file, QStringLiteral("layout.tif"));
    QVERIFY(!path.isEmpty());
    const HdrImage image(path);
    Pixels expected;
    if (file.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        const QString exr = tempPath(QStringLiteral("layout.exr"));
        exrOf(file, colours).write(exr);
        expected = pixelsOf(HdrImage(exr));
    } else {
        const QString plain = write(eightBitOf(file, colours), QStringLiteral("plain.tiff"));
        expected = loadWith(QStringLiteral("libLdrLoaderPlugin.so"), plain);
    }
    QVERIFY(!expected.values.empty());
    const QString d = difference(pixelsOf(image), expected);
    QVERIFY2(d.isEmpty(), qPrintable(d));
}

void tst_TiffLoader::eightBit_data()
{
    QTest::addColumn<TiffFile>("file");

    const auto filled = [](TiffFile f, int levels) {
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                for (int c = 0; c < f.samplesPerPixel; ++c)
                    f.values.push_back(byteAt(x, y, c) % levels);
        return f;
    };
    TiffFile grey;
    grey.width = 19;
    grey.height = 7;
    grey.samplesPerPixel = 1;
    setType(grey, Type::U8);
    grey.photometric = PHOTOMETRIC_MINISBLACK;
    TiffFile rgb = grey;
    rgb.samplesPerPixel = 3;
    rgb.photometric = PHOTOMETRIC_RGB;

    QTest::newRow("grey") << filled(grey, 256);
    TiffFile greyAlpha = grey;
    greyAlpha.samplesPerPixel = 2;
    greyAlpha.extraSamples = { EXTRASAMPLE_UNASSALPHA };
    QTest::newRow("grey and alpha") << filled(greyAlpha, 256);
    QTest::newRow("RGB") << filled(rgb, 256);
    TiffFile big = rgb;
    big.bigEndian = true;
    QTest::newRow("RGB, big-endian") << filled(big, 256);
    TiffFile lzw = rgb;
    lzw.compression = COMPRESSION_LZW;
    lzw.predictor = PREDICTOR_HORIZONTAL;
    QTest::newRow("RGB, LZW with predictor") << filled(lzw, 256);
    TiffFile planes = rgb;
    planes.planarConfig = PLANARCONFIG_SEPARATE;
    QTest::newRow("RGB planes") << filled(planes, 256);
    // Colour premultiplied by alpha is what the file holds.
    TiffFile associated = rgb;
    associated.samplesPerPixel = 4;
    associated.extraSamples = { EXTRASAMPLE_ASSOCALPHA };
    QTest::newRow("RGBA, associated alpha") << filled(associated, 256);
    TiffFile opaque = associated;
    opaque.extraSamples = { EXTRASAMPLE_UNASSALPHA };
    opaque = filled(opaque, 256);
    for (size_t i = 3; i < opaque.values.size(); i += 4)
        opaque.values[i] = 255;
    QTest::newRow("RGBA, opaque unassociated alpha") << opaque;

    // Through libtiff's RGBA reader.
    TiffFile white = grey;
    white.photometric = PHOTOMETRIC_MINISWHITE;
    QTest::newRow("white-is-zero grey") << filled(white, 256);
    TiffFile bilevel = grey;
    bilevel.bitsPerSample = 1;
    QTest::newRow("bilevel") << filled(bilevel, 2);
    TiffFile bilevelFax = bilevel;
    bilevelFax.photometric = PHOTOMETRIC_MINISWHITE;
    bilevelFax.compression = COMPRESSION_CCITTFAX4;
    if (TIFFIsCODECConfigured(COMPRESSION_CCITTFAX4))
        QTest::newRow("bilevel, CCITT group 4") << filled(bilevelFax, 2);
    TiffFile grey4 = grey;
    grey4.bitsPerSample = 4;
    QTest::newRow("4-bit grey") << filled(grey4, 16);
    TiffFile palette = grey;
    palette.photometric = PHOTOMETRIC_PALETTE;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            palette.colorMap.push_back(uint16_t((i * (c + 3) * 97 + c * 5000) % 65536));
    QTest::newRow("palette") << filled(palette, 256);
    TiffFile palette4 = palette;
    palette4.bitsPerSample = 4;
    palette4.colorMap.clear();
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i)
            palette4.colorMap.push_back(uint16_t(i * 4369 ^ (c * 0x5a5a)));
    QTest::newRow("4-bit palette") << filled(palette4, 16);
    TiffFile cmyk = rgb;
    cmyk.samplesPerPixel = 4;
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    QTest::newRow("CMYK") << filled(cmyk, 256);
}

// A file that the 8-bit loader reads gives its bits here.
void tst_TiffLoader::eightBit()
{
    QFETCH(TiffFile, file);
    const QString path = write(file, QStringLiteral("eight.tiff"));
    QVERIFY(!path.isEmpty());
    const Pixels today = loadWith(QStringLiteral("libLdrLoaderPlugin.so"), path);
    QVERIFY(!today.values.empty());
    const HdrImage image(path);
    const QString d = difference(pixelsOf(image), today);
    QVERIFY2(d.isEmpty(), qPrintable(d));
}

// 16-bit samples keep their precision: neighbouring values stay apart, and
// the ends of the range are those of 8-bit files.
void tst_TiffLoader::sixteenBit()
{
    TiffFile f;
    f.width = 4;
    f.height = 1;
    setType(f, Type::U16);
    f.values = { 0x8000, 0x8000, 0x8000, 0x8001, 0x8001, 0x8001, 65535, 65535, 65535, 0, 0, 0 };
    const HdrImage image(write(f, QStringLiteral("sixteen.tif")));
    QCOMPARE(image.size(), QSize(4, 1));
    QVERIFY(image[0][1][0] > image[0][0][0]);
    QVERIFY(std::fabs(image[0][0][0] / 0.999394f - 32768.0f / 65535.0f) < 1e-6f);
    QVERIFY(std::fabs(image[0][2][0] - 0.999394f) < 1e-6f);
    QVERIFY(std::fabs(image[0][2][1] - 0.334002f) < 1e-6f);
    QVERIFY(std::fabs(image[0][2][2] - 0.334342f) < 1e-6f);
    QVERIFY(sameBits(image[0][3], Color(0.0f, 0.0f, 0.0f)));
}

void tst_TiffLoader::logLuv_data()
{
    QTest::addColumn<TiffFile>("file");
    QTest::addColumn<double>("luminanceStep"); // relative
    QTest::addColumn<double>("chromaStep"); // in u' and v'

    // Luminance over the stops given, chromaticities over much of the gamut.
    const auto logLuvFile = [](int compression, double lowestStop, double stops) {
        TiffFile f;
        f.width = 23;
        f.height = 9;
        f.photometric = PHOTOMETRIC_LOGLUV;
        f.compression = compression;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const double Y = std::exp2(lowestStop + stops * (x + f.width * y) / (f.width * f.height));
                const double cx = 0.2 + 0.02 * y, cy = 0.15 + 0.02 * x;
                f.values.insert(f.values.end(), { Y * cx / cy, Y, Y * (1 - cx - cy) / cy });
            }
        return f;
    };
    const TiffFile f = logLuvFile(COMPRESSION_SGILOG, -20, 40);
    // Half a step of each encoding: SGILOG has 256 steps of luminance a stop
    // and steps of 1/410 in u' and v'; SGILOG24 64 a stop and a grid of
    // 0.0035 in u' and v'.
    QTest::newRow("SGILOG strips") << f << std::exp2(1.0 / 512) - 1 << 0.5 / 410;
    TiffFile tiles = f;
    tiles.tiled = true;
    QTest::newRow("SGILOG tiles") << tiles << std::exp2(1.0 / 512) - 1 << 0.5 / 410;
    // SGILOG24 holds 2^-12 to 2^4.
    const TiffFile f24 = logLuvFile(COMPRESSION_SGILOG24, -11.5, 15);
    QTest::newRow("SGILOG24") << f24 << std::exp2(1.0 / 128) - 1 << 0.0035 / 2;
    TiffFile grey = f;
    grey.photometric = PHOTOMETRIC_LOGL;
    grey.samplesPerPixel = 1;
    grey.values.clear();
    for (size_t i = 0; i < f.values.size(); i += 3)
        grey.values.push_back(f.values[i + 1]);
    QTest::newRow("LogL") << grey << std::exp2(1.0 / 512) - 1 << 0.0;
}

// LogLuv files read as XYZ, the same values written as OpenEXR with X, Y
// and Z as primaries: within the encoding's step.
void tst_TiffLoader::logLuv()
{
    QFETCH(TiffFile, file);
    QFETCH(double, luminanceStep);
    QFETCH(double, chromaStep);
    const QString path = write(file, QStringLiteral("logluv.tif"));
    QVERIFY(!path.isEmpty());
    const HdrImage image(path);
    QCOMPARE(image.size(), QSize(file.width, file.height));

    const bool grey = file.samplesPerPixel == 1;
    ChannelFile e;
    e.setSize(file.width, file.height);
    const Imf::Chromaticities xyz(Imath::V2f(1, 0), Imath::V2f(0, 1), Imath::V2f(0, 0), Imath::V2f(1.0f / 3, 1.0f / 3));
    if (!grey)
        e.chromaticities = &xyz;
    const char* names[] = { "R", "G", "B" };
    for (int c = 0; c < (grey ? 1 : 3); ++c) {
        ChannelFile::Values& v = e.channels[grey ? "Y" : names[c]];
        v.type = Imf::FLOAT;
        for (size_t i = 0; i < size_t(file.width) * file.height; ++i)
            v.values.push_back(file.values[i * file.samplesPerPixel + c]);
    }
    const QString exr = tempPath(QStringLiteral("logluv.exr"));
    e.write(exr);
    const HdrImage reference(exr);

    double worstY = 0, worstChroma = 0;
    for (int y = 0; y < file.height; ++y)
        for (int x = 0; x < file.width; ++x) {
            const Color got = image[y][x], want = reference[y][x];
            worstY = std::max(worstY, std::fabs(double(got[0]) / want[0] - 1));
            const double u[2] = { uPrime(got), uPrime(want) }, v[2] = { vPrime(got), vPrime(want) };
            if (!grey)
                worstChroma = std::max({ worstChroma, std::fabs(u[0] - u[1]), std::fabs(v[0] - v[1]) });
        }
    qInfo("largest differences: %.3f %% in luminance, %.5f in u' or v'", 100 * worstY, worstChroma);
    QVERIFY2(worstY <= luminanceStep + 1e-5, qPrintable(QString::number(worstY)));
    QVERIFY2(worstChroma <= chromaStep + 1e-5, qPrintable(QString::number(worstChroma)));
}

void tst_TiffLoader::chromaticities_data()
{
    QTest::addColumn<std::vector<float>>("primaries");
    QTest::addColumn<std::vector<float>>("white");
    QTest::addColumn<bool>("integer");

    const std::vector<float> adobe{ 0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f };
    const std::vector<float> d50{ 0.3457f, 0.3585f };
    QTest::newRow("none: BT.709 and D65") << std::vector<float>() << std::vector<float>() << false;
    QTest::newRow("Adobe primaries, D50") << adobe << d50 << false;
    QTest::newRow("Adobe primaries, white absent") << adobe << std::vector<float>() << false;
    QTest::newRow("BT.709 primaries, D50") << std::vector<float>() << d50 << false;
    // The 8-bit loader's fixed matrix is not the file's to change.
    QTest::newRow("integer samples ignore them") << adobe << d50 << true;
}

// Float pixels are converted through the primaries and white point the tags
// give, as libtiff reads them back, exactly as the OpenEXR loader converts
// a file declaring the same.
void tst_TiffLoader::chromaticities()
{
    QFETCH(std::vector<float>, primaries);
    QFETCH(std::vector<float>, white);
    QFETCH(bool, integer);
    TiffFile f = patternFile(integer ? Type::U8 : Type::Float, 3, 9, 5);
    f.primaries = primaries;
    f.whitePoint = white;
    const QString path = write(f, QStringLiteral("chromaticities.tif"));
    QVERIFY(!path.isEmpty());
    Pixels expected;
    if (integer) {
        f.primaries.clear();
        f.whitePoint.clear();
        expected = pixelsOf(HdrImage(write(f, QStringLiteral("plain.tif"))));
    } else {
        ChannelFile e = exrOf(f, 3);
        const Imf::Chromaticities declared = readBack(path);
        e.chromaticities = &declared;
        const QString exr = tempPath(QStringLiteral("chromaticities.exr"));
        e.write(exr);
        expected = pixelsOf(HdrImage(exr));
    }
    const QString d = difference(pixelsOf(HdrImage(path)), expected);
    QVERIFY2(d.isEmpty(), qPrintable(d));
}

// Primaries on one line give no conversion: the file is refused, not read
// with the library's exception for a message.
void tst_TiffLoader::degenerateChromaticities()
{
    TiffFile f = patternFile(Type::Float, 3, 9, 5);
    f.primaries = { 0.6f, 0.3f, 0.4f, 0.3f, 0.2f, 0.3f };
    const QString path = write(f, QStringLiteral("degenerate.tif"));
    QVERIFY(!path.isEmpty());
    GMTest::MessageCapture capture;
    QVERIFY_THROWS_EXCEPTION(Exception, HdrImage{ path });
    QVERIFY2(capture.otherLines().join('\n').contains("give no colour conversion"),
             qPrintable(capture.otherLines().join('\n')));
}

void tst_TiffLoader::orientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("palette"); // through libtiff's RGBA reader
    QTest::addColumn<QList<int>>("order"); // the stored pixel at each place of the upright image

    // Stored 3 x 2: pixels 0 1 2 over 3 4 5.
    const struct
    {
        int tag;
        const char* name;
        QList<int> order;
    } cases[] = {
        { ORIENTATION_TOPLEFT, "top left", { 0, 1, 2, 3, 4, 5 } },
        { ORIENTATION_TOPRIGHT, "top right", { 2, 1, 0, 5, 4, 3 } },
        { ORIENTATION_BOTRIGHT, "bottom right", { 5, 4, 3, 2, 1, 0 } },
        { ORIENTATION_BOTLEFT, "bottom left", { 3, 4, 5, 0, 1, 2 } },
        { ORIENTATION_LEFTTOP, "left top", { 0, 3, 1, 4, 2, 5 } },
        { ORIENTATION_RIGHTTOP, "right top (turned 90 degrees)", { 3, 0, 4, 1, 5, 2 } },
        { ORIENTATION_RIGHTBOT, "right bottom", { 5, 2, 4, 1, 3, 0 } },
        { ORIENTATION_LEFTBOT, "left bottom", { 2, 5, 1, 4, 0, 3 } },
    };
    for (const auto& c : cases) {
        QTest::addRow("float, %s", c.name) << c.tag << false << c.order;
        QTest::addRow("palette, %s", c.name) << c.tag << true << c.order;
    }
}

// The image comes out as the Orientation tag says it is to be seen.
void tst_TiffLoader::orientation()
{
    QFETCH(int, orientation);
    QFETCH(bool, palette);
    QFETCH(QList<int>, order);
    TiffFile f;
    f.width = 3;
    f.height = 2;
    if (palette) {
        f.samplesPerPixel = 1;
        setType(f, Type::U8);
        f.photometric = PHOTOMETRIC_PALETTE;
        f.colorMap.assign(3 * 256, 0);
        for (int i = 0; i < 6; ++i)
            f.colorMap[size_t(i)] = uint16_t(10000 * (i + 1)); // red grows with the index
        f.values = { 0, 1, 2, 3, 4, 5 };
    } else {
        for (int i = 0; i < 6; ++i)
            f.values.insert(f.values.end(), { double(i + 1), 0.0, 0.0 });
    }
    f.orientation = orientation;
    const HdrImage image(write(f, QStringLiteral("oriented.tif")));
    const bool turned = orientation >= ORIENTATION_LEFTTOP;
    QCOMPARE(image.size(), turned ? QSize(2, 3) : QSize(3, 2));
    f.orientation = 0;
    const Pixels plain = pixelsOf(HdrImage(write(f, QStringLiteral("plain.tif"))));
    const Pixels got = pixelsOf(image);
    for (int i = 0; i < 6; ++i)
        QVERIFY2(sameBits(got.values[size_t(i)], plain.values[size_t(order[i])]),
                 qPrintable(QStringLiteral("place %1: %2, expected stored pixel %3")
                                .arg(i)
                                .arg(describe(got.values[size_t(i)]))
                                .arg(order[i])));
}

void tst_TiffLoader::bands_data()
{
    QTest::addColumn<bool>("tiled");
    QTest::addColumn<int>("damaged"); // the strip or tile whose data is damaged, -1 for none
    QTest::newRow("strips") << false << -1;
    QTest::newRow("tiles") << true << -1;
    QTest::newRow("last strip damaged") << false << 49;
    QTest::newRow("first tile damaged") << true << 0;
}

// Images large enough to be decoded in bands on several threads give the
// same bits, and a damaged strip in any band fails the load with its cause.
void tst_TiffLoader::bands()
{
    QFETCH(bool, tiled);
    QFETCH(int, damaged);
    TiffFile f = patternFile(Type::Float, 3, 1000, 800);
    f.compression = COMPRESSION_ADOBE_DEFLATE;
    f.predictor = PREDICTOR_FLOATINGPOINT;
    f.rowsPerStrip = 16;
    f.tiled = tiled;
    f.tileWidth = f.tileHeight = 128;
    const QString path = write(f, QStringLiteral("bands.tif"));
    QVERIFY(!path.isEmpty());
    if (damaged < 0) {
        const QString exr = tempPath(QStringLiteral("bands.exr"));
        exrOf(f, 3).write(exr);
        const QString d = difference(pixelsOf(HdrImage(path)), pixelsOf(HdrImage(exr)));
        QVERIFY2(d.isEmpty(), qPrintable(d));
        return;
    }
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    QVERIFY(t);
    const quint64 offset = TIFFGetStrileOffset(t, uint32_t(damaged));
    TIFFClose(t);
    QByteArray bytes = fileBytes(path);
    for (int i = 0; i < 16; ++i)
        bytes[qsizetype(offset) + i] = char(0xff - i);
    writeBytes(path, bytes);
    GMTest::MessageCapture capture;
    QCOMPARE(loadFailure(path), loadError(QStringLiteral("bands.tif")));
    QCOMPARE(capture.warningLines().size(), 1);
    QVERIFY2(capture.warningLines()[0].contains(QStringLiteral("ZIPDecode")), qPrintable(capture.warningLines()[0]));
}

void tst_TiffLoader::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Cyrillic") << QStringLiteral("снимок.tif");
    QTest::newRow("Japanese") << QStringLiteral("夜景.tiff");
    QTest::newRow("Latin-1 accents and a blank") << QStringLiteral("café noir.tif");
    QTest::newRow("upper-case extension") << QStringLiteral("NIGHT.TIF");
}

void tst_TiffLoader::fileNames()
{
    QFETCH(QString, name);
    const QString ascii = write(patternFile(Type::Float, 3, 5, 3), QStringLiteral("ascii.tif"));
    const QString path = tempPath(name);
    QFile::remove(path);
    QVERIFY(QFile::rename(ascii, path));
    const HdrImage image(path);
    QCOMPARE(image.size(), QSize(5, 3));
}

void tst_TiffLoader::refusals_data()
{
    QTest::addColumn<QByteArray>("content"); // written as is; null: no file
    QTest::addColumn<QString>("warning"); // how the one warning begins, %1 the file

    const auto bytesOf = [](const TiffFile& f) { return f.bytes(); };
    const TiffFile valid = patternFile(Type::Float, 3, 8, 8);
    const QByteArray validBytes = bytesOf(valid);
    QVERIFY(!validBytes.isEmpty());

    QTest::newRow("missing") << QByteArray() << QStringLiteral("Cannot open %1: ");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("Cannot read TIFF header");
    QTest::newRow("text") << QByteArray("This is no image.\n") << QStringLiteral("Not a TIFF");
    QTest::newRow("header only") << validBytes.left(8) << QStringLiteral("");
    // The pixels follow the header; the directory comes last.
    QTest::newRow("directory cut short") << validBytes.left(validBytes.size() - 20) << QStringLiteral("");

    TiffFile wide = valid;
    wide.width = 65537;
    wide.height = 1;
    wide.rowsPerStrip = 1;
    wide.compression = COMPRESSION_ADOBE_DEFLATE;
    wide.values.assign(size_t(65537) * 3, 1.0);
    QTest::newRow("65537 x 1") << bytesOf(wide)
                               << QStringLiteral("65537 × 1 is more than the 65536 pixels a side this loader accepts");
    QTest::newRow("16385 x 16384") << GMTest::tiffClaiming(
        16385, 16384, true) << QStringLiteral("16385 × 16384 is more than the 268435456 pixels this loader accepts");
    QTest::newRow("0 x 5") << GMTest::tiffClaiming(0, 5, true, 10) << QStringLiteral("Computed scanline size is zero");
    // libtiff takes a single strip's byte count that is too small for its
    // rows as wrong and counts them in full.
    QTest::newRow("strip shorter than its rows")
        << GMTest::tiffClaiming(10, 10, true, 100)
        << QStringLiteral("strip 0 claims 300 bytes at 128, beyond the end of the file (228 bytes)");
    // libtiff makes strips of 27 rows from the one strip of a large
    // uncompressed image; those past the file's end are found there.
    QTest::newRow("strips made beyond the end of the file")
        << GMTest::tiffClaiming(100, 100, true, 300)
        << QStringLiteral("strip 0 claims 8100 bytes at 128, beyond the end of the file (428 bytes)");
    // The one strip's offset, the sixth entry of the directory, beyond the
    // file's end.
    QByteArray beyond = GMTest::tiffClaiming(10, 10, true, 300);
    const int offsetAt = 8 + 2 + 12 * 5 + 8;
    beyond[offsetAt] = char(0xa0);
    beyond[offsetAt + 1] = char(0x86);
    beyond[offsetAt + 2] = char(0x01);
    QTest::newRow("strip beyond the end of the file")
        << beyond << QStringLiteral("strip 0 claims 300 bytes at 100000, beyond the end of the file (428 bytes)");
    QTest::newRow("signed integers") << [&] {
        TiffFile f = patternFile(Type::U16, 3, 4, 4);
        f.sampleFormat = SAMPLEFORMAT_INT;
        return f.bytes();
    }() << QStringLiteral("signed integer samples are not read");
    QTest::newRow("float palette") << [&] {
        TiffFile f = patternFile(Type::Float, 1, 4, 4);
        f.photometric = PHOTOMETRIC_SEPARATED;
        f.samplesPerPixel = 1;
        return f.bytes();
    }() << QStringLiteral("float samples of separated (CMYK) are not read");
    QTest::newRow("RGB of two samples") << [&] {
        TiffFile f = patternFile(Type::Float, 2, 4, 4);
        f.photometric = PHOTOMETRIC_RGB;
        f.extraSamples.clear();
        return f.bytes();
    }() << QStringLiteral("2 samples a pixel are too few for RGB");
    QTest::newRow("8-bit float") << [&] {
        TiffFile f = patternFile(Type::U8, 1, 4, 4);
        f.sampleFormat = SAMPLEFORMAT_IEEEFP;
        return f.bytes();
    }() << QStringLiteral("8-bit float samples are not read");
}

// The load error as given, and the cause in one warning.
void tst_TiffLoader::refusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    const QString path = tempPath(QStringLiteral("refused.tif"));
    QFile::remove(path);
    if (!content.isNull())
        writeBytes(path, content);
    GMTest::MessageCapture capture;
    QCOMPARE(loadFailure(path), loadError(QStringLiteral("refused.tif")));
    QCOMPARE(capture.warningLines().size(), 1);
    QVERIFY2(capture.warningLines()[0].contains(warning.arg(path)), qPrintable(capture.warningLines()[0]));
}

void tst_TiffLoader::damagedPixels_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("tiled");
    QTest::addColumn<QString>("warning");
    QTest::newRow("deflate strips") << int(COMPRESSION_ADOBE_DEFLATE) << false << QStringLiteral("ZIPDecode");
    QTest::newRow("deflate tiles") << int(COMPRESSION_ADOBE_DEFLATE) << true << QStringLiteral("ZIPDecode");
    QTest::newRow("LZW strips") << int(COMPRESSION_LZW) << false << QStringLiteral("Using code not yet in table");
}

// Compressed data that libtiff cannot decode shows only in getData: the
// load error, with libtiff's cause in one warning.
void tst_TiffLoader::damagedPixels()
{
    QFETCH(int, compression);
    QFETCH(bool, tiled);
    QFETCH(QString, warning);
    TiffFile f = patternFile(Type::Float, 3, 40, 40);
    f.compression = compression;
    f.tiled = tiled;
    const QString path = write(f, QStringLiteral("damaged.tif"));
    const quint64 offset = firstBlockOffset(path);
    QVERIFY(offset > 0);
    QByteArray bytes = fileBytes(path);
    for (int i = 0; i < 16; ++i)
        bytes[qsizetype(offset) + i] = char(0xff - i);
    writeBytes(path, bytes);
    GMTest::MessageCapture capture;
    QCOMPARE(loadFailure(path), loadError(QStringLiteral("damaged.tif")));
    QCOMPARE(capture.warningLines().size(), 1);
    QVERIFY2(capture.warningLines()[0].contains(warning), qPrintable(capture.warningLines()[0]));
}

// A float TIFF keeps its luminance all the way through gm-tonemap, which
// once clipped it to 1.
void tst_TiffLoader::floatTiffEndToEnd()
{
    TiffFile f;
    f.width = 2;
    f.height = 1;
    f.photometric = PHOTOMETRIC_MINISBLACK;
    f.samplesPerPixel = 1;
    f.values = { 0.5, 31840.0 };
    const QString path = write(f, QStringLiteral("bright.tif"));
    const GMTest::ProgramRun info = GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--info", path });
    QVERIFY2(info.code == 0, qPrintable(info.err));
    const QRegularExpression maximum("\\n  maximum luminance: ([^\\n]*)");
    const double y = maximum.match(info.out).captured(1).toDouble();
    QVERIFY2(std::fabs(y / 31840.0 - 1) < 1e-5, qPrintable(info.out));

    const QString png = tempPath(QStringLiteral("bright.png"));
    const GMTest::ProgramRun run = GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "-q", "-o", png, path });
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(png).size() > 0);

    // A damaged one fails with the cause on the next line, and nothing of
    // libtiff's own reaches stderr.
    const QString text = tempPath(QStringLiteral("text.tif"));
    writeBytes(text, "II*\0garbage");
    const GMTest::ProgramRun failed = GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "-q", "--info", text });
    QCOMPARE(failed.code, 1);
    const QStringList lines = failed.err.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(loadError(QStringLiteral("text.tif"))), qPrintable(failed.err));
    QVERIFY2(lines[1].startsWith(QStringLiteral("  ")), qPrintable(failed.err));
}

QTEST_GUILESS_MAIN(tst_TiffLoader)

#include "tst_TiffLoader.moc"
