// SPDX-License-Identifier: BSD-3-Clause
// The local operator's results against a double-precision evaluation of
// its definition on small images; a bright window in a dark textured wall,
// against the global operator; non-finite pixels; the same bits on any
// number of threads; every public OpenEXR image; its refusal of images
// without luminance; the plug-in as the registry finds it.

#include "ReinhardLocalFixture.h"

#include <ImageLoader.h>
#include <ImageLoaderManager.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QtTest>

#include <cstring>
#include <random>

using namespace GMTest;

// Lets the parameters travel as a column of a test table. The macro has to stand outside any
// namespace and before the first use as a column type.
Q_DECLARE_METATYPE(GMTest::LocalParameters)

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Yxy pixels with a chromaticity that differs from pixel to pixel.
std::unique_ptr<HdrImage> yxyImage(const QVector<float>& Ys, int width)
{
    // Three floats a pixel, in the order Y, x, y. With periods of 1000 and 700 the pair (x, y)
    // repeats only after 7000 pixels, so a chromaticity copied from the wrong pixel shows; x stays
    // below 0.3 and y below 0.39.
    QVector<float> values;
    for (int i = 0; i < Ys.size(); ++i)
        values << Ys[i] << 0.2f + 0.0001f * float(i % 1000) << 0.25f + 0.0002f * float(i % 700);
    return makeImage(width, int(Ys.size() / width), HdrImage::Yxy, values);
}

// The key is in hundredths like the slider's value, so 60 means a = 0.6; the other values are
// passed as they are.
LocalParameters with(int key, double phi, double epsilon, int scales, bool burnOut = false, double white = 0.0)
{
    LocalParameters p;
    p.key = key;
    p.phi = phi;
    p.epsilon = epsilon;
    p.scales = scales;
    p.burnOut = burnOut;
    p.white = white;
    return p;
}

// Gives an empty text for i = -1, the result when nothing differs. Both lookups check the index,
// because firstLocalMismatch also returns 0 when the sizes differ, and then either side may have
// no pixel 0.
QByteArray mismatch(const QVector<float>& got, const LocalReference& want, int i)
{
    if (i < 0)
        return QByteArray();
    return "pixel " + QByteArray::number(i) + ": " + QByteArray::number(got.value(i), 'g', 9) + ", expected "
        + QByteArray::number(i < int(want.Yout.size()) ? want.Yout[i] : 0.0, 'g', 17);
}

// The mean difference of horizontal neighbours over their mean, in the
// rectangle [x0, x1) x [y0, y1): the texture's contrast as a viewer sees
// it.
double localContrast(const QVector<float>& Y, int width, int x0, int x1, int y0, int y1)
{
    // Dividing by the sum makes the result independent of brightness: the row 0.8, 1.2, 0.8 over x
    // in [0, 2) gives 0.8 / 2.0 = 0.4, and so does the same row times ten. Since the pixel at x +
    // 1 is read, x1 may be at most width - 1.
    double differences = 0.0, sum = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            differences += std::fabs(Y[y * width + x + 1] - Y[y * width + x]);
            sum += Y[y * width + x];
        }
    return differences / sum;
}

}

class tst_ReinhardLocalOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void outputs_data();
    void outputs();
    void windowInADarkWallKeepsTheWallsTexture();
    void nonFinitePixelsSpoilOnlyThemselves_data();
    void nonFinitePixelsSpoilOnlyThemselves();
    void sameBitsOnAnyNumberOfThreads();
    void openExrImages_data();
    void openExrImages();

    void setImageWithoutPanel();
    void sameImageTwiceGivesFreshEqualOutput();
    void anotherImageIsWalkedAfresh();
    void imageWithoutLuminanceIsRefused();
    void pluginAsTheRegistryFindsIt();
};

// A failure here keeps Qt Test from running the other tests, so a missing plug-in is reported
// once.
void tst_ReinhardLocalOutput::initTestCase()
{
    registerRawLoader();
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    QVERIFY(activateLocal());
}

void tst_ReinhardLocalOutput::outputs_data()
{
    QTest::addColumn<QVector<float>>("luminances");
    QTest::addColumn<int>("width");
    QTest::addColumn<LocalParameters>("parameters");

    const LocalParameters defaults;
    const QVector<float> scene = lognormalScene(30 * 20, 4, 2.0f);
    // Pixels 211 and 212 are neighbours with infinities of opposite sign, whose sum in a blur
    // would be NaN. The reference expects NaN at the three non-finite pixels and 0 at the negative
    // and the black one.
    QVector<float> spoiled = scene;
    spoiled[17] = NaN;
    spoiled[211] = Inf;
    spoiled[212] = -Inf;
    spoiled[400] = -3.0f;
    spoiled[401] = 0.0f;
    // 3.4e38 lies just below the largest float, so scaling it up by even a tenth of a percent in
    // float would overflow, while the reference has room in double.
    QVector<float> huge = scene;
    huge[100] = 3.4e38f;
    huge[300] = 1e37f;

    QTest::newRow("one pixel") << QVector<float>{ 2.5f } << 1 << defaults;
    QTest::newRow("one black pixel") << QVector<float>{ 0.0f } << 1 << defaults;
    QTest::newRow("equal pixels") << QVector<float>(12, 0.75f) << 4 << defaults;
    QTest::newRow("only non-finite") << QVector<float>{ NaN, Inf, -Inf, NaN } << 2 << defaults;
    QTest::newRow("one column") << lognormalScene(50, 8, 2.0f) << 1 << defaults;
    QTest::newRow("one row") << lognormalScene(50, 9, 2.0f) << 50 << defaults;
    QTest::newRow("scene") << scene << 30 << defaults;
    QTest::newRow("scene, key 0.05") << scene << 30 << with(5, 8.0, 0.05, 8);
    QTest::newRow("scene, key 0.99") << scene << 30 << with(99, 8.0, 0.05, 8);
    QTest::newRow("scene, phi 1, epsilon 0.01") << scene << 30 << with(18, 1.0, 0.01, 8);
    QTest::newRow("scene, phi 20, epsilon 0.5") << scene << 30 << with(18, 20.0, 0.5, 8);
    QTest::newRow("scene, one scale") << scene << 30 << with(18, 8.0, 0.05, 1);
    QTest::newRow("scene, twelve scales") << scene << 30 << with(30, 8.0, 0.05, 12);
    // With burn-out the curve gains the factor 1 + L / white^2, so an L of 3 amid surroundings of
    // 3 gives 3 / 4 * (1 + 3 / 9) = 1, and brighter pixels go above 1.
    QTest::newRow("scene, burn-out at 3") << scene << 30 << with(18, 8.0, 0.05, 8, true, 3.0);
    QTest::newRow("scene, burn-out at 0.4") << scene << 30 << with(40, 6.0, 0.1, 5, true, 0.4);
    QTest::newRow("non-finite, negative and black among them") << spoiled << 30 << defaults;
    QTest::newRow("near the largest float") << huge << 30 << defaults;
    QTest::newRow("tiny luminances") << QVector<float>{ 1e-30f, 1e-20f, 1e-10f, 0.0f, 1e-30f, 3e-6f } << 3 << defaults;
}

void tst_ReinhardLocalOutput::outputs()
{
    QFETCH(QVector<float>, luminances);
    QFETCH(int, width);
    QFETCH(LocalParameters, parameters);

    // The image goes in before the parameters, because setting an image puts them back to their
    // defaults.
    LocalPanel panel;
    panel.setImage(yxyImage(luminances, width));
    panel.set(parameters);

    const LocalReference want = localReference(luminances, width, parameters);
    // Borderline pixels are left out of the comparison, so their share is capped at 2 %; otherwise
    // a row could pass with little compared.
    QVERIFY2(borderlineCount(want) <= luminances.size() / 50, "too many pixels on the threshold to judge");
    const QVector<float> got = panel.output();
    const int bad = firstLocalMismatch(got, want);
    QVERIFY2(bad < 0, mismatch(got, want, bad));

    // The chromaticity kept, the input untouched.
    const HdrImage* out = panel.op->getToneMappedImage();
    QVERIFY(out != panel.image.get());
    QCOMPARE(out->colorSpace(), HdrImage::Yxy);
    // Pixels are read as three consecutive floats, so 3 * i is pixel i's Y and the next two its
    // chromaticity.
    const float* o = reinterpret_cast<const float*>((*out)[0]);
    const float* in = reinterpret_cast<const float*>((*panel.image)[0]);
    for (int i = 0; i < luminances.size(); ++i) {
        QCOMPARE(o[3 * i + 1], in[3 * i + 1]);
        QCOMPARE(o[3 * i + 2], in[3 * i + 2]);
        // Compared as bytes because some rows hold NaN, which is not equal to itself.
        QVERIFY(std::memcmp(&in[3 * i], &luminances[i], sizeof(float)) == 0);
    }
}

void tst_ReinhardLocalOutput::windowInADarkWallKeepsTheWallsTexture()
{
    // A shadowed floor below, a wall of 30 % grain above with a window onto
    // a scene ten thousand times brighter: the wall lies above the
    // log-average, where the global curve flattens it.
    const int width = 160, height = 120;
    // The geometric mean of this scene is about 0.015, so at key 0.18 a wall pixel of 0.2 becomes
    // an L of roughly 2.3. A curve L / (1 + L) scales small contrasts by 1 / (1 + L), which keeps
    // about 0.3 of the grain there.
    std::mt19937 random(21);
    std::uniform_real_distribution<float> grain(0.7f, 1.3f);
    QVector<float> Ys;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool window = x >= 100 && x < 130 && y >= 20 && y < 50;
            // Floor and window are flat and draw no random number; only the wall has grain.
            Ys << (y >= 60 ? 0.0005f : window ? 2000.0f : 0.2f * grain(random));
        }

    LocalPanel local;
    local.setImage(Ys, width);
    OperatorFixture global(operatorNamed(QStringLiteral("Reinhard Global Operator"), Registry::LetsGo), false);
    QVERIFY(global.op);
    global.setImage(Ys, width);

    // The wall left of the window, clear of the window and the floor.
    const double input = localContrast(Ys, width, 10, 80, 5, 50);
    // Contrast is given as a share of the input's, so 1 means the grain is fully kept. The
    // rectangle ends 20 columns before the window and 10 rows above the floor.
    const double kept = localContrast(local.output(), width, 10, 80, 5, 50) / input;
    const double keptGlobally = localContrast(global.output(), width, 10, 80, 5, 50) / input;
    QVERIFY2(kept > 0.9 && keptGlobally < 0.6 && kept > 1.5 * keptGlobally,
             qPrintable(QString("local %1, global %2 of the wall's contrast").arg(kept).arg(keptGlobally)));

    // And the window is not blown out more than the global curve does it.
    const float windowLocal = local.output()[35 * width + 115];
    const float windowGlobal = global.output()[35 * width + 115];
    // Row 35, column 115 is the middle of the window. The lower bound catches a window that was
    // darkened in order to keep the wall's texture.
    QVERIFY2(windowLocal <= 1.0f && windowLocal > 0.5f * windowGlobal,
             qPrintable(QString("window %1, globally %2").arg(windowLocal).arg(windowGlobal)));
}

void tst_ReinhardLocalOutput::nonFinitePixelsSpoilOnlyThemselves_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<bool>("nanExpected");
    QTest::newRow("NaN") << NaN << true;
    QTest::newRow("+Inf") << Inf << true;
    QTest::newRow("-Inf") << -Inf << true;
    // A negative value is finite, so it counts as black and comes out as 0 instead of NaN.
    QTest::newRow("negative") << -7.0f << false;
}

void tst_ReinhardLocalOutput::nonFinitePixelsSpoilOnlyThemselves()
{
    QFETCH(float, value);
    QFETCH(bool, nanExpected);

    // Corners, an edge and the middle of an image: each such pixel counts
    // as black wherever a neighbour's blur reads it, and is NaN itself.
    const int width = 90, height = 70;
    const QVector<float> clean = lognormalScene(width * height, 13, 2.0f);
    QVector<float> black = clean, spoiled = clean;
    // Three corners, two adjacent pixels in the middle, each inside the other's blur, and one on
    // the top edge.
    const QVector<int> where{ 0, width - 1, width * height - 1, 35 * width + 45, 35 * width + 46, 12 };
    for (int i : where) {
        black[i] = 0.0f;
        spoiled[i] = value;
    }

    // Both operators run without a panel on their default parameters. The outputs can only agree
    // bit for bit if the log-average treats the spoiled pixels as black too, since it scales the
    // whole image.
    LocalPanel a(false), b(false);
    a.setImage(black, width);
    b.setImage(spoiled, width);
    const QVector<float> want = a.output(), got = b.output();
    for (int i = 0; i < got.size(); ++i) {
        const bool right = where.contains(i) ? (nanExpected ? std::isnan(got[i]) : got[i] == 0.0f)
                                             : std::memcmp(&got[i], &want[i], sizeof(float)) == 0;
        if (!right)
            QFAIL(qPrintable(QString("pixel %1: %2, expected %3").arg(i).arg(got[i]).arg(want[i])));
    }
}

void tst_ReinhardLocalOutput::sameBitsOnAnyNumberOfThreads()
{
    // Several bands of rows, burn-out and twelve scales on.
    const int width = 300, height = 900;
    QVector<float> Ys = lognormalScene(width * height, 11, 3.0f);
    // Spoils 28 pixels, alternately -1 and NaN starting with -1 at pixel 0. A step of 9973 is 33
    // rows and 73 columns, so they spread over columns and bands.
    for (int i = 0; i < Ys.size(); i += 9973)
        Ys[i] = (i / 9973) % 2 ? NaN : -1.0f;
    const std::unique_ptr<HdrImage> image = yxyImage(Ys, width);
    QVector<float> first;
    // The run on one thread is kept as the yardstick for the run on sixteen.
    for (int threads : { 1, 16 }) {
        PoolThreads pool(threads);
        LocalPanel panel(false);
        panel.op->setImage(image.get());
        // The slots are called by name through the meta-object, so names and argument types must
        // match the plug-in's slots. They come after setImage, which would otherwise reset them,
        // and toneMap then applies them together.
        QMetaObject::invokeMethod(panel.op.data(), "updateKeyValue", Q_ARG(int, 30));
        QMetaObject::invokeMethod(panel.op.data(), "updateScales", Q_ARG(int, 12));
        QMetaObject::invokeMethod(panel.op.data(), "updateBurnOut", Q_ARG(bool, true));
        QMetaObject::invokeMethod(panel.op.data(), "updateWhiteValue", Q_ARG(double, 20.0));
        panel.toneMap();
        const QVector<float> got = panel.output();
        if (first.isEmpty()) {
            first = got;
        } else {
            QCOMPARE(got.size(), first.size());
            // Comparing bytes also requires the NaN pixels to carry the same bits, which a
            // comparison of floats could not check.
            QCOMPARE(std::memcmp(got.constData(), first.constData(), got.size() * sizeof(float)), 0);
        }
    }
}

void tst_ReinhardLocalOutput::openExrImages_data()
{
    QTest::addColumn<QString>("file");
    const QString dir = QStringLiteral(GM_OPENEXR_IMAGES_DIR);
    QStringList files;
    QDirIterator it(dir, { QStringLiteral("*.exr") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // QDirIterator promises no order; sorting keeps the rows in the same order from run to run.
    files.sort();
    // A table without rows would leave the test function uncalled, so an empty file name stands in
    // and the test reports the skip itself.
    if (files.isEmpty())
        QTest::newRow("no images") << QString();
    for (const QString& file : files)
        QTest::newRow(qPrintable(QDir(dir).relativeFilePath(file))) << file;
}

void tst_ReinhardLocalOutput::openExrImages()
{
    QFETCH(QString, file);
    if (file.isEmpty())
        QSKIP("skipped: the public OpenEXR images are not in " GM_OPENEXR_IMAGES_DIR);
    std::unique_ptr<HdrImage> image;
    // A file the loaders cannot read is skipped rather than failed, because this test is about
    // tone mapping and not about loading.
    try {
        image = std::make_unique<HdrImage>(file);
    } catch (const Exception& e) {
        QSKIP(qPrintable("skipped: " + file + " does not load (" + e.qWhat() + ")"));
    }
    if (!image->hasY() || image->size().isEmpty())
        QSKIP(qPrintable("skipped: " + file + " has no luminance to tone map"));

    // Declared after the image, so the panel and its operator are destroyed first and never
    // outlive the image they were given.
    LocalPanel panel;
    panel.op->setImage(image.get());
    const QVector<float> Yin = luminancesOf(*image);
    // The direct reference would take up to 599 x 599 taps per pixel with twelve scales, too slow
    // for full-size images. So only the range is checked: finite luminance must give a finite
    // result of at least 0. There is no upper bound, since burn-out may exceed 1.
    for (const LocalParameters& p : { LocalParameters(), with(50, 4.0, 0.2, 12, true, 2.0) }) {
        panel.set(p);
        const QVector<float> got = panel.output();
        QCOMPARE(got.size(), Yin.size());
        for (int i = 0; i < got.size(); ++i)
            if (std::isfinite(Yin[i]) && !(std::isfinite(got[i]) && got[i] >= 0.0f))
                QFAIL(qPrintable(QString("pixel %1: %2 from %3").arg(i).arg(got[i]).arg(Yin[i])));
    }
}

void tst_ReinhardLocalOutput::setImageWithoutPanel()
{
    LocalPanel panel(false);
    const QVector<float> Ys = lognormalScene(12 * 9, 2, 2.0f);
    // Without an image there is nothing to tone map, so these calls must not emit an update.
    QMetaObject::invokeMethod(panel.op.data(), "updateKeyValue", Q_ARG(int, 60));
    QMetaObject::invokeMethod(panel.op.data(), "updateScales", Q_ARG(int, 3));
    QCOMPARE(panel.updates.count(), 0);

    // setImage resets the parameters to the panel's defaults.
    panel.setImage(Ys, 12);
    QCOMPARE(panel.messages.count(), 1);
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(firstLocalMismatch(panel.output(), localReference(Ys, 12, LocalParameters())), -1);

    QMetaObject::invokeMethod(panel.op.data(), "updateKeyValue", Q_ARG(int, 60));
    QMetaObject::invokeMethod(panel.op.data(), "updatePhi", Q_ARG(double, 5.0));
    QMetaObject::invokeMethod(panel.op.data(), "updateEpsilon", Q_ARG(double, 0.1));
    QMetaObject::invokeMethod(panel.op.data(), "updateScales", Q_ARG(int, 3));
    QMetaObject::invokeMethod(panel.op.data(), "updateBurnOut", Q_ARG(bool, true));
    QMetaObject::invokeMethod(panel.op.data(), "updateWhiteValue", Q_ARG(double, 1.5));
    panel.toneMap();
    // Six parameter changes and one toneMap add a single update: without a panel the slots only
    // store their values.
    QCOMPARE(panel.updates.count(), 2);
    QCOMPARE(firstLocalMismatch(panel.output(), localReference(Ys, 12, with(60, 5.0, 0.1, 3, true, 1.5))), -1);
}

void tst_ReinhardLocalOutput::sameImageTwiceGivesFreshEqualOutput()
{
    LocalPanel panel;
    panel.setImage(lognormalScene(20 * 10, 6, 2.0f), 20);
    const QVector<float> first = panel.output();
    // Read back from the panel, not written as a constant like the other defaults, to be compared
    // after the same image is set again.
    const double white = panel.white()->value();
    panel.set(with(40, 3.0, 0.2, 4, true, 1.0));
    // Makes sure the settings changed the output; otherwise its later equality with the first
    // would not show that they were reset.
    QVERIFY(panel.output() != first);
    panel.clearSpies();

    panel.op->setImage(panel.image.get());
    QCOMPARE(panel.key()->value(), 18);
    QCOMPARE(panel.phi()->value(), 8.0);
    QCOMPARE(panel.epsilon()->value(), 0.05);
    QCOMPARE(panel.scales()->value(), 8);
    QVERIFY(!panel.burnOut()->isChecked());
    QCOMPARE(panel.white()->value(), white);
    QCOMPARE(panel.output(), first);
    // Putting several controls back to their defaults must not tone map once for each: the host
    // sees one update and one message.
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    const QString message = panel.messages.first().first().toString();
    QVERIFY2(QRegularExpression("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$").match(message).hasMatch(),
             qPrintable(message));
}

void tst_ReinhardLocalOutput::anotherImageIsWalkedAfresh()
{
    // The same size and settings, another scene: no scale chosen for the
    // first may stay, neither after setImage nor after a key change.
    LocalPanel panel;
    // The key divides out of V, so chosen scales stay valid when only the key changes, and reusing
    // them is legitimate there. A new image invalidates them, which is why the result is checked
    // right after setImage and again after a key change.
    const QVector<float> first = lognormalScene(30 * 20, 31, 2.0f), second = lognormalScene(30 * 20, 32, 2.0f);
    panel.setImage(first, 30);
    panel.key()->setValue(25);
    panel.setImage(second, 30);
    QCOMPARE(firstLocalMismatch(panel.output(), localReference(second, 30, LocalParameters())), -1);
    panel.key()->setValue(25);
    LocalParameters p;
    p.key = 25;
    QCOMPARE(firstLocalMismatch(panel.output(), localReference(second, 30, p)), -1);
}

void tst_ReinhardLocalOutput::imageWithoutLuminanceIsRefused()
{
    LocalPanel panel;
    const QVector<float> Ys{ 0.5f, 1.0f, 4.0f, 8.0f };
    panel.setImage(Ys, 2);
    panel.key()->setValue(60);
    // Pointer and contents are both kept, as the refusal must neither replace the output image nor
    // write into it.
    const HdrImage* out = panel.op->getToneMappedImage();
    const QVector<float> before = panel.output();
    panel.clearSpies();

    const std::unique_ptr<HdrImage> refused = makeImage(1, 1, HdrImage::RGB, { 1.0f, 2.0f, 3.0f });
    QVERIFY(refused && !refused->hasY());
    QCOMPARE(panel.refusalOf(refused.get()),
             QStringLiteral("Reinhard Local Operator cannot tone map an image without luminance (Y)"));
    QCOMPARE(panel.op->getToneMappedImage(), out);
    QCOMPARE(panel.output(), before);
    QCOMPARE(panel.updates.count(), 0);
    QCOMPARE(panel.messages.count(), 0);

    // The earlier image is still the one tone mapped.
    panel.scales()->setValue(2);
    QCOMPARE(panel.updates.count(), 1);
    // The key of 60 set before the refusal still counts here, so a refused image must not reset
    // the parameters either.
    QCOMPARE(firstLocalMismatch(panel.output(), localReference(Ys, 2, with(60, 8.0, 0.05, 2))), -1);
}

void tst_ReinhardLocalOutput::pluginAsTheRegistryFindsIt()
{
    verifyOperatorPlugin(localName(), "ReinhardLocalOperator", QStringLiteral("libReinhardLocalOperatorPlugin.so"));
}

// The panels are widgets, which need a QApplication before the first is built; the main function
// this expands to creates it when Qt Widgets is in use.
QTEST_MAIN(tst_ReinhardLocalOutput)
#include "tst_ReinhardLocalOutput.moc"
