// SPDX-License-Identifier: BSD-3-Clause
#include <Color.h>
#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoader.h>
#include <ImageLoaderManager.h>
#include <ToneMappingOperator.h>

#include "ExrFixture.h"
#include "MessageCapture.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPluginLoader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Checks the PFM loader plugin against the OpenEXR loader, then its refusals and a run of the tone
// mapping program. The helpers turn one vector of top-down floats into PFM bytes, and asExr()
// writes the same floats as EXR, so both loaders start from the same bits and their images can be
// compared bit by bit. initTestCase() registers the loaders with the ImageLoaderManager singleton,
// which the tests that ask it for a loader depend on. The files share one temporary directory and
// some names are written over again, so a test must write its own files before reading them.
const float infinity = std::numeric_limits<float>::infinity();

// Values a renderer may write, and the edges of what a float holds.
const float specials[] = {
    0.0f,     -0.0f,           1.0f,     -1.0f,     0.18f,
    65504.0f, 1e10f,           3.4e38f,  -3.4e38f,  1e-40f,
    -1e-40f,  1.17549435e-38f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN(),
    1e-7f,
};

// Value k of pixel i: the specials first, in every channel position, then
// random floats of either sign over about eighteen orders of magnitude.
std::vector<float> values(size_t count, quint32 seed)
{
    // The generator is seeded explicitly, so equal count and seed give the same values on a
    // further run and a failure can be repeated.
    QRandomGenerator random(seed);
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) {
        // The first 48 values come from the table, so a small image holds nothing else: a single
        // RGB pixel gets indices 0, 1 and 2, that is 0, -0 and 1. Later values have a magnitude
        // from 2^-30 up to 2^30, and about one in eight is negative.
        if (i < 3 * std::size(specials))
            v[i] = specials[(i / 3 + i) % std::size(specials)];
        else
            v[i] = float(std::exp2(random.bounded(60.0) - 30.0) * (random.bounded(8) == 0 ? -1.0 : 1.0));
    }
    return v;
}

// A PFM file: header, then the rows of top-down pixels from the bottom up,
// in the byte order asked for.
QByteArray pfmFile(const QByteArray& header, const std::vector<float>& topDown, QSize size, int channels,
                   bool littleEndian)
{
    QByteArray bytes = header;
    // A row holds width times channels floats with no padding, so row r begins at index r *
    // rowValues of topDown.
    const size_t rowValues = size_t(size.width()) * size_t(channels);
    // PFM stores the bottom row first: for a height of 5 the rows go out as 4, 3, 2, 1, 0, while
    // the values within a row keep their order.
    for (int row = size.height() - 1; row >= 0; --row) {
        for (size_t k = 0; k < rowValues; ++k) {
            // The float is handled as a 32-bit integer so that only its byte order changes. NaN
            // bits and the sign of -0 reach the file as they are.
            quint32 u;
            std::memcpy(&u, &topDown[size_t(row) * rowValues + k], sizeof u);
            uchar stored[4];
            if (littleEndian)
                qToLittleEndian(u, stored);
            else
                qToBigEndian(u, stored);
            bytes.append(reinterpret_cast<const char*>(stored), 4);
        }
    }
    return bytes;
}

// Builds the usual header, such as "PF\n7 5\n-1.0\n". The scale is passed as text so that a test
// controls its exact spelling, and the single line feed after it is the last byte before the
// pixels.
QByteArray header(const char* signature, QSize size, const char* scale)
{
    return QByteArray(signature) + '\n' + QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height())
        + '\n' + scale + '\n';
}

// Opening with WriteOnly truncates, so writing a name again leaves no bytes of a longer earlier
// file. The QFile closes on return, before a loader opens the name. False means that the open
// failed or that fewer bytes were accepted.
bool writeFile(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Nine significant digits tell any two different finite floats apart, so a difference in the last
// bit still shows in the message. NaNs with different bits do print alike.
QString describe(const Color& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c[0], 0, 'g', 9).arg(c[1], 0, 'g', 9).arg(c[2], 0, 'g', 9);
}

// The first pixel whose triple differs in any bit; empty when none does.
QString firstDifference(const HdrImage& got, const HdrImage& expected)
{
    // The sizes are compared first because the loops below index both images by the size of got.
    if (got.size() != expected.size())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(got.size().width())
            .arg(got.size().height())
            .arg(expected.size().width())
            .arg(expected.size().height());
    // Pixels are compared as bytes because == would call a NaN different from itself and 0 equal
    // to -0. The scan goes row by row from the top, so the pixel reported is the first in reading
    // order.
    for (int y = 0; y < got.size().height(); ++y)
        for (int x = 0; x < got.size().width(); ++x)
            if (std::memcmp(&got[y][x], &expected[y][x], sizeof(Color)) != 0)
                return QStringLiteral("pixel (%1, %2): %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(describe(got[y][x]), describe(expected[y][x]));
    return QString();
}

// The name here is the bare file name: refusals() loads a full path but expects only "bad.pfm" in
// this text.
QString loadError(const QString& name)
{
    return QStringLiteral("Error while loading %1: PFM Loader was unable to load the file.").arg(name);
}

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase() before the others. A
// slot ending in _data is no test itself: it fills the table whose rows the slot of the same name
// is run with, once for each row.
class tst_PfmLoader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void factory();
    void sameAsExr_data();
    void sameAsExr();
    void fileNames_data();
    void fileNames();
    void refusals_data();
    void refusals();
    void cutShortAfterOpening();
    void endToEnd();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // The same top-down pixels written as float R, G and B (grey as three
    // equal channels) and read by the OpenEXR loader.
    HdrImage asExr(const std::vector<float>& topDown, QSize size, int channels);

    // Lives as long as the test object; the directory and what the tests wrote to it are removed
    // when it is destroyed.
    QTemporaryDir dir;
};

// A check that fails here makes Qt Test skip the other tests, so a plugin that did not register is
// reported once and not as a failure of each test.
void tst_PfmLoader::initTestCase()
{
    QVERIFY(dir.isValid());
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    QVERIFY(Singleton<ImageLoaderManager>::instance()->extensions().contains(QStringLiteral("pfm")));
}

HdrImage tst_PfmLoader::asExr(const std::vector<float>& topDown, QSize size, int channels)
{
    GMTest::ChannelFile f;
    f.setSize(size.width(), size.height());
    // The file has three channels whatever the source has. For pixel 5 an RGB source gives values
    // 15, 16 and 17, and a grey one gives value 5 three times.
    const size_t n = size_t(size.width()) * size_t(size.height());
    const char* names[] = { "R", "G", "B" };
    for (int k = 0; k < 3; ++k) {
        GMTest::ChannelFile::Values& c = f.channels[names[k]];
        // The channels must be 32-bit: half floats would round most of the values and cannot hold
        // 1e10, and the comparison bit by bit would fail.
        c.type = Imf::FLOAT;
        for (size_t i = 0; i < n; ++i)
            c.values.push_back(topDown[i * size_t(channels) + size_t(channels == 3 ? k : 0)]);
    }
    // A further call writes over this file, so the image is loaded from it before the function
    // returns.
    const QString exr = path(QStringLiteral("reference.exr"));
    f.write(exr);
    return HdrImage(exr);
}

// Loads the plugin library directly, without the manager, to check what it exports and how a
// loader behaves before and after a failed openFile().
void tst_PfmLoader::factory()
{
    QPluginLoader plugin(
        QDir(QStringLiteral(GM_LOADERS_DIR)).absoluteFilePath(QStringLiteral("libPfmLoaderPlugin.so")));
    // instance() gives null when the library cannot be loaded; errorString() then holds the
    // reason, which the next check prints.
    QObject* root = plugin.instance();
    QVERIFY2(root, qPrintable(plugin.errorString()));
    QCOMPARE(root->metaObject()->className(), "PfmLoaderFactory");
    // The identifier is compared whole, version included, so a new interface version needs a
    // change here too.
    QCOMPARE(plugin.metaData().value(QLatin1String("IID")).toString(),
             QStringLiteral("Glowmantle.ImageLoaderFactory/1.1"));
    // qobject_cast gives null for an interface that the root object does not declare, so the
    // plugin must not pass for a tone mapping operator as well.
    QVERIFY(!qobject_cast<ToneMappingOperatorFactory*>(root));
    ImageLoaderFactory* factory = qobject_cast<ImageLoaderFactory*>(root);
    QVERIFY(factory);
    QCOMPARE(factory->extensions(), QStringList(QStringLiteral("pfm")));

    // Creating a loader does not touch the file.
    const QString absent = path(QStringLiteral("absent.pfm"));
    const ImageLoaderPtr loader = factory->createLoader(absent);
    QVERIFY(loader);
    QCOMPARE(loader->name(), QStringLiteral("PFM Loader"));
    QCOMPARE(loader->getColorSpace(), HdrImage::Yxy);
    QCOMPARE(loader->getSize(), QSize(0, 0));
    // Asking for pixels before openFile() must give null, not an exception.
    QVERIFY(!loader->getData());
    // Capturing starts just before openFile(), and the whole list is compared: the failed open
    // must give exactly this one warning.
    const GMTest::MessageCapture capture;
    QVERIFY(!loader->openFile());
    QCOMPARE(capture.warningLines(), QStringList{ QStringLiteral("No such file or directory") });
    // A failed open must leave the loader as it was: still no size and no pixels.
    QCOMPARE(loader->getSize(), QSize(0, 0));
    QVERIFY(!loader->getData());
}

// A row describes a file by its header and size only. The pixel values come from values() in the
// test, seeded by the size, so the little-endian and big-endian rows of one size and signature
// hold the same floats.
void tst_PfmLoader::sameAsExr_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("scale");
    QTest::addColumn<QByteArray>("customHeader"); // with %w and %h; empty for the usual one
    QTest::addColumn<QByteArray>("trailing"); // bytes after the last row

    const QByteArray usual, none;
    QTest::newRow("RGB, little-endian") << QByteArray("PF") << QSize(7, 5) << QByteArray("-1.0") << usual << none;
    QTest::newRow("RGB, big-endian") << QByteArray("PF") << QSize(7, 5) << QByteArray("1.0") << usual << none;
    QTest::newRow("grey, little-endian") << QByteArray("Pf") << QSize(9, 4) << QByteArray("-1") << usual << none;
    QTest::newRow("grey, big-endian") << QByteArray("Pf") << QSize(9, 4) << QByteArray("1") << usual << none;
    QTest::newRow("one pixel") << QByteArray("PF") << QSize(1, 1) << QByteArray("-1.0") << usual << none;
    QTest::newRow("one row") << QByteArray("PF") << QSize(23, 1) << QByteArray("1.0") << usual << none;
    QTest::newRow("one column, grey") << QByteArray("Pf") << QSize(1, 19) << QByteArray("-1.0") << usual << none;
    // Neither width a multiple of the kernels' eight lanes.
    QTest::newRow("odd size, RGB") << QByteArray("PF") << QSize(301, 37) << QByteArray("-1.0") << usual << none;
    // 301 is 37 * 8 + 5 and 299 is 37 * 8 + 3, so both widths leave a remainder after whole groups
    // of eight.
    QTest::newRow("odd size, grey, big-endian")
        << QByteArray("Pf") << QSize(299, 41) << QByteArray("1.0") << usual << none;
    // Several strips of rows, the last one short.
    QTest::newRow("many rows, RGB") << QByteArray("PF") << QSize(97, 3001) << QByteArray("-1.0") << usual << none;
    QTest::newRow("many rows, grey, big-endian")
        << QByteArray("Pf") << QSize(257, 2100) << QByteArray("1.0") << usual << none;
    // The scale's magnitude is not applied.
    QTest::newRow("scale -0.5") << QByteArray("PF") << QSize(5, 3) << QByteArray("-0.5") << usual << none;
    // With no minus sign the pixels are big-endian. If the loader multiplied by the scale, these
    // values would come out 4000 times too large.
    QTest::newRow("scale 4e3") << QByteArray("PF") << QSize(5, 3) << QByteArray("4e3") << usual << none;
    QTest::newRow("scale +2.25") << QByteArray("Pf") << QSize(5, 3) << QByteArray("+2.25") << usual << none;
    // However small the magnitude, the scale is not 0 and its sign still gives the byte order.
    QTest::newRow("scale -1e-30") << QByteArray("PF") << QSize(5, 3) << QByteArray("-1e-30") << usual << none;
    QTest::newRow("spaces and tabs") << QByteArray("PF") << QSize(6, 2) << QByteArray()
                                     << QByteArray("PF %w\t%h  -1.0 ") << none;
    // The scale is followed by a line feed alone. With CR LF there, the CR would end the header
    // and the LF would be taken for the first pixel byte.
    QTest::newRow("CR LF between fields")
        << QByteArray("Pf") << QSize(6, 2) << QByteArray() << QByteArray("Pf\r\n%w %h\r\n-1.0\n") << none;
    // One whitespace character ends the header: a pixel may start with what
    // would be whitespace.
    QTest::newRow("first byte a space") << QByteArray("PF") << QSize(4, 2) << QByteArray()
                                        << QByteArray("PF\n%w %h\n-1\n") << none;
    // The pixels take 4 * 3 * 12 = 144 bytes. What follows them must be ignored, not reported as
    // damage.
    QTest::newRow("bytes after the last row")
        << QByteArray("PF") << QSize(4, 3) << QByteArray("-1.0") << usual << QByteArray("trailing junk\n");
}

// Pixels compared bit by bit with the same floats written as EXR and read
// by the OpenEXR loader: the specials (0, -0, huge, denormal, infinite, NaN)
// in every channel, and random values of either sign.
void tst_PfmLoader::sameAsExr()
{
    QFETCH(QByteArray, signature);
    QFETCH(QSize, size);
    QFETCH(QByteArray, scale);
    QFETCH(QByteArray, customHeader);
    QFETCH(QByteArray, trailing);

    const int channels = signature == "PF" ? 3 : 1;
    QByteArray head = header(signature.constData(), size, scale.constData());
    // The sign of the scale is what tells a PFM reader the byte order: minus means little-endian.
    bool littleEndian = scale.startsWith('-');
    if (!customHeader.isEmpty()) {
        head = QByteArray(customHeader)
                   .replace("%w", QByteArray::number(size.width()))
                   .replace("%h", QByteArray::number(size.height()));
        // The custom headers in the table all have a negative scale. A row with a positive one
        // would need its byte order worked out here.
        littleEndian = true;
    }
    std::vector<float> pixels = values(size_t(size.width()) * size_t(size.height()) * size_t(channels),
                                       quint32(size.width() * 1000 + size.height()));
    // The header of this row ends with one line feed, and the four bytes of the first float are
    // all whitespace. A reader that skipped whitespace after the scale would lose them and shift
    // the values that follow.
    if (QByteArray(QTest::currentDataTag()) == "first byte a space") {
        // The little-endian float whose first byte is ' ', and which is a
        // tab, a line feed and a space in the others.
        std::memcpy(&pixels[0], "\x20\x09\x0a\x20", 4);
    }
    const QString name = path(QStringLiteral("image.pfm"));
    QVERIFY(writeFile(name, pfmFile(head, pixels, size, channels, littleEndian) + trailing));

    const HdrImage image(name);
    // Both images hold Yxy, so the comparison also requires the PFM loader's conversion from RGB
    // to agree with the OpenEXR loader's to the last bit.
    QCOMPARE(image.colorSpace(), HdrImage::Yxy);
    const HdrImage expected = asExr(pixels, size, channels);
    const QString difference = firstDifference(image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_PfmLoader::fileNames_data()
{
    QTest::addColumn<QString>("name");
    // The manager lists the extension as "pfm", so the lookup must not depend on case.
    QTest::newRow("upper-case extension") << QStringLiteral("IMAGE.PFM");
    QTest::newRow("spaces") << QStringLiteral("an image with spaces.pfm");
    // The last character before the extension lies outside the Basic Multilingual Plane and takes
    // two UTF-16 units in a QString, so the name also tests surrogate pairs.
    QTest::newRow("non-ASCII") << QStringLiteral("Ämter-été-東京-🌅.pfm");
}

// Every name reaches the file; a loader also reads its pixels twice.
void tst_PfmLoader::fileNames()
{
    QFETCH(QString, name);
    const QSize size(3, 2);
    const std::vector<float> pixels = values(3 * 6, 7);
    QVERIFY(writeFile(path(name), pfmFile(header("PF", size, "-1.0"), pixels, size, 3, true)));

    const HdrImage image(path(name));
    const QString difference = firstDifference(image, asExr(pixels, size, 3));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // The loader is used directly here, because loading through HdrImage does not show whether
    // getData() can be called again.
    const ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(path(name));
    QVERIFY(loader->openFile());
    QCOMPARE(loader->getSize(), size);
    // The caller owns the array that getData() returns. The second call must start again at the
    // first pixel, not where the first call stopped reading, and must return an array of its own.
    const std::unique_ptr<Color[]> first(loader->getData());
    const std::unique_ptr<Color[]> second(loader->getData());
    QVERIFY(first && second && first.get() != second.get());
    QVERIFY(std::memcmp(first.get(), second.get(), 6 * sizeof(Color)) == 0);
}

void tst_PfmLoader::refusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning"); // <file> stands for the file's path

    const QString noPfm = QStringLiteral("<file> is no PFM file: it starts with neither \"PF\" nor \"Pf\"");
    const QString endsBefore = QStringLiteral("<file> is damaged: its header ends before the %1");
    const QString notWhole = QStringLiteral("<file> is damaged: its %1 \"%2\" is not a positive whole number");
    const QString badScale = QStringLiteral("<file> is damaged: its scale \"%1\" is not a finite number other than 0");
    const QString side = QStringLiteral("%1 × %2 is more than the 65536 pixels a side this loader accepts");
    // 268435456 is 16384 * 16384. It limits the whole image, apart from the limit on a side: 16385
    // x 16384 keeps within the sides but has 16384 pixels too many.
    const QString pixels = QStringLiteral("%1 × %2 is more than the 268435456 pixels this loader accepts");
    // The bytes needed are width * height * channels * 4. For 16384 x 16384 in RGB that is
    // 3221225472, more than a signed 32-bit integer holds, so the loader must compute it in a
    // wider type.
    const QString tooShort =
        QStringLiteral("<file> is damaged: its %1 × %2 pixels need %3 bytes, but only %4 follow its header");

    QTest::newRow("empty") << QByteArray() << noPfm;
    QTest::newRow("portable pixmap") << QByteArray("P6\n3 2\n255\n") + QByteArray(18, 'x') << noPfm;
    // 72 bytes are just what 3 x 2 RGB pixels need, so rows that carry them can be refused for
    // their header alone and not for their length.
    QTest::newRow("lower-case signature") << QByteArray("pf\n3 2\n-1\n") + QByteArray(72, 0) << noPfm;
    QTest::newRow("signature run on") << QByteArray("PFM\n3 2\n-1\n") + QByteArray(72, 0) << noPfm;
    QTest::newRow("signature alone") << QByteArray("PF") << endsBefore.arg("width");
    QTest::newRow("no height") << QByteArray("PF\n3") << endsBefore.arg("height");
    QTest::newRow("no scale") << QByteArray("PF\n3 2\n") << endsBefore.arg("scale");
    // The scale is there, but no whitespace ends it, so the header counts as ending before the
    // pixels.
    QTest::newRow("nothing after the scale") << QByteArray("PF\n3 2\n-1") << endsBefore.arg("pixels");
    QTest::newRow("zero width") << QByteArray("PF\n0 2\n-1\n") << notWhole.arg("width", "0");
    // The field is quoted as written: the message must say "00", not "0".
    QTest::newRow("zero height") << QByteArray("Pf\n3 00\n-1\n") << notWhole.arg("height", "00");
    QTest::newRow("negative width") << QByteArray("PF\n-3 2\n-1\n") + QByteArray(72, 0) << notWhole.arg("width", "-3");
    QTest::newRow("negative height") << QByteArray("PF\n3 -2\n-1\n") + QByteArray(72, 0)
                                     << notWhole.arg("height", "-2");
    QTest::newRow("fractional width") << QByteArray("PF\n3.5 2\n-1\n") << notWhole.arg("width", "3.5");
    QTest::newRow("hexadecimal height") << QByteArray("PF\n3 0x2\n-1\n") << notWhole.arg("height", "0x2");
    QTest::newRow("words for a width") << QByteArray("PF\nthree 2\n-1\n") << notWhole.arg("width", "three");
    // Of the 100 characters only the first 24 are quoted, followed by an ellipsis, so a damaged
    // file cannot flood the message.
    QTest::newRow("long field quoted short") << QByteArray("PF\n") + QByteArray(100, 'w') + " 2\n-1\n"
                                             << notWhole.arg("width", QString(24, 'w') + QStringLiteral("…"));
    QTest::newRow("zero scale") << QByteArray("PF\n3 2\n0\n") + QByteArray(72, 0) << badScale.arg("0");
    QTest::newRow("negative zero scale") << QByteArray("PF\n3 2\n-0.0\n") + QByteArray(72, 0) << badScale.arg("-0.0");
    QTest::newRow("infinite scale") << QByteArray("PF\n3 2\n-inf\n") + QByteArray(72, 0) << badScale.arg("-inf");
    QTest::newRow("NaN scale") << QByteArray("PF\n3 2\nnan\n") + QByteArray(72, 0) << badScale.arg("nan");
    // The largest double is about 1.8e308, so 1e999 does not fit and is refused like an infinite
    // scale.
    QTest::newRow("scale beyond double") << QByteArray("PF\n3 2\n1e999\n") + QByteArray(72, 0) << badScale.arg("1e999");
    QTest::newRow("words for a scale") << QByteArray("PF\n3 2\nlittle\n") + QByteArray(72, 0) << badScale.arg("little");
    // The file holds all 4 * 65537 bytes of its pixels, so the width, one over the limit, is the
    // only reason to refuse it.
    QTest::newRow("65537 wide") << QByteArray("Pf\n65537 1\n-1\n") + QByteArray(4 * 65537, 0) << side.arg(65537).arg(1);
    // There are no pixels here, yet the message must name the side: the limits are checked before
    // the length.
    QTest::newRow("65537 high") << QByteArray("Pf\n1 65537\n-1\n") << side.arg(1).arg(65537);
    QTest::newRow("16385 x 16384") << QByteArray("PF\n16385 16384\n-1\n") << pixels.arg(16385).arg(16384);
    QTest::newRow("more digits than 64 bits hold")
        << QByteArray("PF\n99999999999999999999999 1\n-1\n")
        << QStringLiteral(
               "<file> is damaged: its width \"99999999999999999999999\" is more than the 65536 pixels a side "
               "this loader accepts");
    // Within the limits, but 3 GB of pixels that the file does not hold.
    QTest::newRow("16384 square, header only")
        << QByteArray("PF\n16384 16384\n-1\n") << tooShort.arg(16384).arg(16384).arg(3221225472LL).arg(0);
    // 3 * 2 * 12 = 72 bytes are needed and 71 follow, so a single missing byte is enough for a
    // refusal.
    QTest::newRow("one byte short") << QByteArray("PF\n3 2\n-1\n") + QByteArray(71, 0)
                                    << tooShort.arg(3).arg(2).arg(72).arg(71);
    // Grey pixels take 4 bytes, so 24 are needed; the 12 given are one row of three.
    QTest::newRow("grey one row short") << QByteArray("Pf\n3 2\n1\n") + QByteArray(12, 0)
                                        << tooShort.arg(3).arg(2).arg(24).arg(12);
    // The 5000 spaces reach past the first 4096 bytes without a width, so the search for the end
    // of the header has to stop there.
    QTest::newRow("endless header") << QByteArray("PF") + QByteArray(5000, ' ')
                                    << QStringLiteral(
                                           "<file> is damaged: its header does not end within its first 4096 bytes");
}

// A refused file gives the load error, leaves a loaded image as it was, and
// makes the loader give one warning that says why.
void tst_PfmLoader::refusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);

    const QSize size(2, 2);
    const std::vector<float> pixels = values(12, 1);
    const QString good = path(QStringLiteral("good.pfm"));
    QVERIFY(writeFile(good, pfmFile(header("PF", size, "-1"), pixels, size, 3, true)));
    const QString bad = path(QStringLiteral("bad.pfm"));
    QVERIFY(writeFile(bad, content));

    HdrImage image(good);
    // The copy is taken before the refused load, so the last check can tell whether load() changed
    // the image.
    const HdrImage before(image);
    // Capturing starts after the good file is loaded, so the list holds only what loading the bad
    // one prints.
    GMTest::MessageCapture capture;
    try {
        image.load(bad);
        // QFAIL records the failure and returns from the function; it throws nothing, so the catch
        // below does not see it.
        QFAIL("the file loaded");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(), loadError(QStringLiteral("bad.pfm")));
    }
    QCOMPARE(capture.warningLines(), QStringList{ QString(warning).replace(QStringLiteral("<file>"), bad) });
    QVERIFY(firstDifference(image, before).isEmpty());
}

// A file cut short between openFile and getData: an exception that says
// so, and nothing kept.
void tst_PfmLoader::cutShortAfterOpening()
{
    const QSize size(64, 40);
    const std::vector<float> pixels = values(3 * 64 * 40, 3);
    const QString name = path(QStringLiteral("shrinking.pfm"));
    QVERIFY(writeFile(name, pfmFile(header("PF", size, "-1"), pixels, size, 3, true)));
    const ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(name);
    QVERIFY(loader->openFile());
    QCOMPARE(loader->getSize(), size);
    // The header takes 12 bytes and the pixels 64 * 40 * 12 = 30720. Cutting to 1000 leaves the
    // header whole and 988 bytes of pixels, so the length that openFile() accepted no longer holds
    // when getData() reads.
    QVERIFY(QFile::resize(name, 1000));
    try {
        // If pixels do come back, they belong to the caller and are freed before the failure is
        // recorded.
        delete[] loader->getData();
        QFAIL("pixels were delivered");
    } catch (const Exception& e) {
        // The exception names the full path, unlike the load error in refusals(), which has only
        // the file name.
        QCOMPARE(
            e.qWhat(),
            QStringLiteral("PFM Loader was unable to read the pixels of %1: the file is shorter than its header says")
                .arg(name));
    }
}

// gm-tonemap lists the extension and tone maps a PFM file.
void tst_PfmLoader::endToEnd()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value set in the shell that runs the tests must not reach the program, or the result could
    // differ from one machine to another.
    environment.remove(QStringLiteral("GLOWMANTLE_PLUGIN_PATH"));
    const GMTest::ProgramRun formats =
        GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "--list-formats" }, QString(), environment);
    QCOMPARE(formats.code, 0);
    // The output is split into lines so that "pfm" must stand alone on one, not merely occur
    // within a longer word.
    QVERIFY2(formats.out.split('\n').contains(QStringLiteral("pfm")), qPrintable(formats.out));

    const QSize size(40, 30);
    std::vector<float> pixels(3 * 40 * 30);
    // The exponent runs from -6 to 6 in steps of 1/8, giving values from 1/64 to 64, all positive
    // and finite. The cycle of 97 is no multiple of 3, so the channels of a pixel differ.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = float(std::exp2(double(i % 97) / 8 - 6));
    const QString input = path(QStringLiteral("scene.pfm"));
    // The positive scale and the false for littleEndian belong together: changing one alone would
    // have the program read the floats with their bytes reversed.
    QVERIFY(writeFile(input, pfmFile(header("PF", size, "1.0"), pixels, size, 3, false)));
    const QString output = path(QStringLiteral("scene.png"));
    const GMTest::ProgramRun run =
        GMTest::runProgram(QStringLiteral(GM_TONEMAP_EXE), { "-o", output, input }, QString(), environment);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // A missing or unreadable PNG gives a null image of size 0 x 0, which fails the comparison.
    // The colours are not checked, only the size.
    const QImage result(output);
    QCOMPARE(result.size(), size);
}

// Creates a QCoreApplication, so the tests need no display. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_PfmLoader)
#include "tst_PfmLoader.moc"
