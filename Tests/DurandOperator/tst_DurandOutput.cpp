// SPDX-License-Identifier: BSD-3-Clause
// The operator's results against a double-precision evaluation of its
// formulas around its bilateral filter, on tables of pixels; non-finite
// pixels that change no other pixel; the same bits on any number of
// threads; the texture of a dark wall kept beside a bright window, where
// one curve for all pixels loses it; every held image; its refusal of
// images without luminance; the plug-in as the registry finds it.

#include "DurandFixture.h"

#include <ImageLoader.h>
#include <ImageLoaderManager.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtTest>

#include <cstring>
#include <random>

using namespace GMTest;

namespace {

// Feeds lists of luminances to the operator as Yxy images, changes its settings through the
// panel's widgets or its slots, and reads the output luminances back. Small and random scenes are
// held against durandReference(); other tests compare two outputs bit by bit, or check properties
// such as finiteness and local contrast where no reference is computed. A DurandPanel carries the
// operator, its image and the signal spies through each test. The loaders and the operator have to
// be registered before any of this, which initTestCase() does. Setting an image puts the settings
// back to their defaults, so tests choose settings after the image.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Takes the panel's units: spatial is a percentage of the longer side, so 2.0 on a 600 x 400 image
// is a sigma of 12 pixels, and exposure is in tenths of a stop, so -50 multiplies the result by
// 2^-5 = 1/32.
DurandSettings settings(int contrast, double spatial, double range, int exposure)
{
    return DurandSettings{ contrast, spatial, range, exposure };
}

// A dark wall (about 0.05) with a 10 % checker texture and a window 20000
// times brighter with a texture of its own.
QVector<float> wallWithWindow(int w, int h, QVector<bool>* wall)
{
    // The mask is appended to, so the caller passes it empty for its indices to match those of the
    // luminances; null means no mask is wanted.
    QVector<float> Ys;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool window = x >= w / 2 && x < w / 2 + w / 4 && y >= h / 4 && y < 3 * h / 4;
            // Blocks of 2 x 2 pixels alternate between 1.1 and 0.9 times the surface's level.
            const float texture = ((x / 2 + y / 2) % 2) ? 1.1f : 0.9f;
            Ys << (window ? 1000.0f : 0.05f) * texture;
            // For w = 200 the limit is 100 - 12 - 4 = 84, so columns 0 to 83 are marked. The 12 is
            // three spatial sigmas at the default 2 % when the width is the longer side. The wall
            // to the right of the window stays unmarked.
            if (wall)
                // The wall away from the window by more than the filter's
                // reach, where its texture is measured.
                *wall << (x < w / 2 - 3 * w / 50 - 4);
        }
    return Ys;
}

// The standard deviation of log10 Y over the marked pixels.
double logContrast(const QVector<float>& Ys, const QVector<bool>& marked)
{
    // Needs at least one marked pixel, and positive luminances at the marked ones. A common factor
    // drops out in the logs: equal numbers of 0.9 and 1.1 times any level give (0.0414 + 0.0458) /
    // 2 = 0.0436.
    double sum = 0.0, squares = 0.0;
    int n = 0;
    for (int i = 0; i < Ys.size(); ++i)
        if (marked[i]) {
            const double l = std::log10(double(Ys[i]));
            sum += l;
            squares += l * l;
            ++n;
        }
    const double mean = sum / n;
    // With nearly equal values, rounding can leave the difference slightly below zero, and the
    // square root would then be NaN.
    return std::sqrt(std::max(squares / n - mean * mean, 0.0));
}

}

class tst_DurandOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void outputs_data();
    void outputs();
    void nonFinitePixelsChangeNoOtherPixel();
    void sameBitsOnAnyNumberOfThreads();
    void wallKeepsItsTextureBesideAWindow();
    void heldImages_data();
    void heldImages();

    void sameImageTwiceGivesFreshEqualOutput();
    void toneMapBeforeImageDoesNothing();
    void imageWithoutLuminanceIsRefused_data();
    void imageWithoutLuminanceIsRefused();
    void pluginAsTheRegistryFindsIt();
};

void tst_DurandOutput::initTestCase()
{
    // A loader or plug-in problem is best met here: when this function fails, Qt Test runs none of
    // the tests, so a null operator is reported once and not in every row.
    registerRawLoader();
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    QVERIFY(activateDurand());
}

void tst_DurandOutput::outputs_data()
{
    QTest::addColumn<QVector<float>>("luminances");
    QTest::addColumn<int>("width");
    QTest::addColumn<DurandSettings>("settings");

    const DurandSettings defaults;
    const QVector<float> scene{ 0.5f, 1.0f, 4.0f, 8.0f, 0.02f, 120.0f };
    // One pixel, or several equal ones, leave the base without a span. The reference then takes a
    // scale of 0 and the result is 10^(l - b), about 1 whatever the input, black included.
    QTest::newRow("one pixel") << QVector<float>{ 2.5f } << 1 << defaults;
    QTest::newRow("one black pixel") << QVector<float>{ 0.0f } << 1 << defaults;
    QTest::newRow("equal pixels") << QVector<float>(6, 0.75f) << 3 << defaults;
    // Zeros and negatives all count as luminance 0, whose log with the 0.0001 offset is -4.
    QTest::newRow("zero and negative") << QVector<float>{ 0.0f, -1.0f, 4.0f, 0.5f, -0.0f, -1e30f } << 2 << defaults;
    QTest::newRow("NaN among good ones") << QVector<float>{ 1.0f, NaN, 4.0f, 2.0f } << 2 << defaults;
    QTest::newRow("+Inf among good ones") << QVector<float>{ 1.0f, Inf, 4.0f, 2.0f } << 2 << defaults;
    QTest::newRow("-Inf among good ones") << QVector<float>{ 1.0f, -Inf, 4.0f, 2.0f } << 4 << defaults;
    // With no finite base the reference's top stays at minus infinity, below bottom, so its scale
    // is 0 and every pixel is expected to be NaN.
    QTest::newRow("only non-finite") << QVector<float>{ NaN, Inf, -Inf } << 3 << defaults;
    QTest::newRow("no positive luminance") << QVector<float>{ 0.0f, -2.0f, NaN, -0.0f } << 2 << defaults;
    // If the filter left the logs as they are, the base would span 2.079 + 1.697 = 3.776 decades,
    // for a scale of 0.301 / 3.776 = 0.08 at contrast 2 and 2 / 3.776 = 0.53 at contrast 100.
    QTest::newRow("scene, contrast 2") << scene << 3 << settings(2, 2.0, 0.4, 0);
    QTest::newRow("scene, contrast 100") << scene << 3 << settings(100, 2.0, 0.4, 0);
    QTest::newRow("scene, EV -5") << scene << 3 << settings(5, 2.0, 0.4, -50);
    QTest::newRow("scene, EV +5") << scene << 3 << settings(5, 2.0, 0.4, 50);
    QTest::newRow("scene, wide sigmas") << scene << 6 << settings(20, 20.0, 2.0, 13);
    // The offset swamps these values: the logs run from -4 to log10(1.03e-4) = -3.987. A base
    // spanning at most 0.013 decades is stretched to the 0.7 of contrast 5, so the scale is far
    // above 1 here.
    QTest::newRow("tiny luminances") << QVector<float>{ 1e-30f, 1e-20f, 1e-10f, 0.0f, 1e-38f, 3e-6f } << 3 << defaults;
    QTest::newRow("huge luminances") << QVector<float>{ 3.4e38f, 1e38f, 1.0f, 1e-3f } << 2
                                     << settings(50, 2.0, 0.4, 50);
    QTest::newRow("huge and tiny, narrow range sigma")
        << QVector<float>{ 3.4e38f, 1e-30f, 0.0f, 1e-45f } << 4 << settings(5, 0.5, 0.05, -50);
    QVector<float> many = lognormalScene(600 * 400, 7);
    // At a width of 600 the four odd pixels lie in rows 0, 116, 233 and 333, spread over the
    // height of the image.
    many[5] = NaN;
    many[70000] = -Inf;
    many[140000] = Inf;
    many[200001] = -3.0f;
    QTest::newRow("random scene over several bands") << many << 600 << defaults;
    QTest::newRow("random scene, contrast 30, sigmas 5 % and 0.8") << many << 600 << settings(30, 5.0, 0.8, -22);
}

void tst_DurandOutput::outputs()
{
    QFETCH(QVector<float>, luminances);
    QFETCH(int, width);
    QFETCH(DurandSettings, settings);

    DurandPanel panel;
    const QVector<float> values = yxyValues(luminances);
    panel.image = makeImage(width, int(luminances.size() / width), HdrImage::Yxy, values);
    QVERIFY(panel.image);
    panel.op->setImage(panel.image.get());
    // Has to follow setImage(), which would put these settings back to the defaults.
    panel.set(settings);

    const QVector<double> want = durandReference(luminances, width, settings);
    const QVector<float> got = panel.output();
    const int bad = firstDurandMismatch(got, want);
    QVERIFY2(bad < 0, mismatch(got, want, bad));

    // The chromaticity of every pixel kept, NaN ones included; the input
    // untouched.
    const HdrImage* out = panel.op->getToneMappedImage();
    QVERIFY(out != panel.image.get());
    QCOMPARE(out->colorSpace(), HdrImage::Yxy);
    // The first scanline's pointer is used for the whole image: pixels are three floats, Y, x, y,
    // and the rows follow one another.
    const float* o = reinterpret_cast<const float*>((*out)[0]);
    const float* in = reinterpret_cast<const float*>((*panel.image)[0]);
    for (int i = 0; i < luminances.size(); ++i) {
        QCOMPARE(o[3 * i + 1], values[3 * i + 1]);
        QCOMPARE(o[3 * i + 2], values[3 * i + 2]);
    }
    // Compared as bytes because some inputs hold NaN, which never equals itself.
    QCOMPARE(std::memcmp(in, values.constData(), values.size() * sizeof(float)), 0);
}

void tst_DurandOutput::nonFinitePixelsChangeNoOtherPixel()
{
    // The same scene with NaN, +Inf or -Inf in the same places: those
    // pixels are NaN, every other has the same bits, and is finite.
    const int w = 300, h = 200;
    const QVector<float> scene = lognormalScene(w * h, 3);
    QVector<QVector<float>> results;
    for (float bad : { NaN, Inf, -Inf }) {
        QVector<float> Ys = scene;
        for (int i = 11; i < Ys.size(); i += 997)
            Ys[i] = bad;
        // Built without a panel, so the operator runs at its default settings.
        DurandPanel panel(false);
        panel.setImage(Ys, w);
        results << panel.output();
    }
    for (int i = 0; i < scene.size(); ++i) {
        // The same places as filled above: 11, 1008, 2005 and so on. A step of 997 in rows of 300
        // moves three rows down and 97 columns across, so the marks do not line up.
        const bool marked = i >= 11 && (i - 11) % 997 == 0;
        for (const QVector<float>& r : results)
            QVERIFY2(marked ? std::isnan(r[i]) : std::isfinite(r[i]) && r[i] > 0.0f, qPrintable(QString::number(i)));
    }
    // Covers the marked pixels too: their NaN must have the same bits whether the input was NaN,
    // +Inf or -Inf.
    QCOMPARE(std::memcmp(results[0].constData(), results[1].constData(), scene.size() * sizeof(float)), 0);
    QCOMPARE(std::memcmp(results[0].constData(), results[2].constData(), scene.size() * sizeof(float)), 0);
}

void tst_DurandOutput::sameBitsOnAnyNumberOfThreads()
{
    QVector<float> Ys = lognormalScene(1000 * 1400, 11);
    // Cycles through NaN at 0, -Inf at 9973 and -1 at 19946. The -1 is finite, so a number is
    // expected there and not NaN.
    for (int i = 0; i < Ys.size(); i += 9973)
        Ys[i] = (i / 9973) % 3 == 0 ? NaN : (i / 9973) % 3 == 1 ? -Inf : -1.0f;
    DurandPanel panel(false);
    panel.image = makeImage(1000, 1400, HdrImage::Yxy, yxyValues(Ys));
    QVERIFY(panel.image);
    QVector<float> first;
    for (int threads : { 1, 16 }) {
        PoolThreads pool(threads);
        // Setting the image again returns the settings to their defaults, so both rounds start
        // alike.
        panel.op->setImage(panel.image.get());
        // There are no widgets without a panel, so the slots are called by name. The range sigma
        // is not touched and stays at the 0.4 given to the reference below.
        QMetaObject::invokeMethod(panel.op.data(), "updateContrast", Q_ARG(int, 12));
        QMetaObject::invokeMethod(panel.op.data(), "updateSpatialSigma", Q_ARG(double, 3.5));
        QMetaObject::invokeMethod(panel.op.data(), "updateExposure", Q_ARG(int, 17));
        panel.toneMap();
        const QVector<float> got = panel.output();
        // The round with one thread is held against the reference, and the round with 16 against
        // its bits, which ties both to the formulas.
        if (first.isEmpty()) {
            first = got;
            const QVector<double> want = durandReference(Ys, 1000, settings(12, 3.5, 0.4, 17));
            const int bad = firstDurandMismatch(got, want);
            QVERIFY2(bad < 0, mismatch(got, want, bad));
        } else {
            QCOMPARE(got.size(), first.size());
            QCOMPARE(std::memcmp(got.constData(), first.constData(), got.size() * sizeof(float)), 0);
        }
    }
}

void tst_DurandOutput::wallKeepsItsTextureBesideAWindow()
{
    // The scene spans 4.6 decades; a contrast of 5 leaves 0.7. One curve
    // for all pixels that fits the scene into that (log Yout = s log Y,
    // s = 0.7 / 4.6) scales the wall's texture by s too; the bilateral
    // operator compresses the base alone, so the wall's texture keeps the
    // contrast it had.
    const int w = 200, h = 150;
    QVector<bool> wall;
    const QVector<float> Ys = wallWithWindow(w, h, &wall);
    DurandPanel panel;
    panel.setImage(Ys, w);
    const QVector<float> out = panel.output();

    const double input = logContrast(Ys, wall);
    const double kept = logContrast(out, wall);
    const double lo = std::log10(0.05 * 0.9 + 1e-4), hi = std::log10(1000.0 * 1.1 + 1e-4);
    // What one curve would leave: 0.0436 * 0.699 / 4.39 = 0.0069, about a sixth of the input, so
    // the factor of 5 asked for below is within reach if the texture is kept.
    const double global = input * std::log10(5.0) / (hi - lo);
    qInfo("wall texture, std of log10 Y: input %.4f, bilateral %.4f, one curve %.4f", input, kept, global);
    QVERIFY2(kept > 0.95 * input, qPrintable(QString::number(kept / input)));
    QVERIFY(kept > 5.0 * global);

    // And the window came down: its mean within the target contrast of
    // the wall's.
    double wallMean = 0.0, windowMean = 0.0;
    int walls = 0, windows = 0;
    for (int i = 0; i < Ys.size(); ++i) {
        if (wall[i]) {
            wallMean += std::log10(out[i]);
            ++walls;
        } else if (Ys[i] > 100.0f) {
            // The input tells the window apart: its pixels are 900 or 1100, the wall's at most
            // 0.055. Wall pixels outside the mask count towards neither mean.
            windowMean += std::log10(out[i]);
            ++windows;
        }
    }
    const double step = windowMean / windows - wallMean / walls;
    // In decades: the window may end up about 3.2 to 7.9 times as bright as the wall, against
    // 20000 times in the input.
    QVERIFY2(step > 0.5 && step < std::log10(5.0) + 0.2, qPrintable(QString::number(step)));
}

void tst_DurandOutput::heldImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("sample scene") << QStringLiteral(GM_SAMPLE_FILE);
    const QString images = QStringLiteral(GM_OPENEXR_IMAGES_DIR);
    QDirIterator it(images, { QStringLiteral("*.exr") }, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QStringLiteral("/Damaged/")))
            files << path;
    }
    // Directory iteration promises no order; sorting keeps the rows in the same order from run to
    // run.
    files.sort();
    for (const QString& path : files)
        QTest::newRow(qPrintable(QDir(images).relativeFilePath(path))) << path;
    // Without any file the directory itself becomes the row. heldImages() finds that it is not a
    // file and skips with a message, so the absence shows in the log.
    if (files.isEmpty())
        QTest::newRow("held images") << images;
}

void tst_DurandOutput::heldImages()
{
    QFETCH(QString, file);
    if (!QFileInfo(file).isFile())
        QSKIP(qPrintable("skipped: " + file + " is not there"));
    const HdrImage image(file);
    QVERIFY(image.hasY());
    const QVector<float> Ys = luminancesOf(image);

    DurandPanel panel;
    panel.op->setImage(&image);
    // No reference here, just the rule that finite pixels give finite results of at least 0 and
    // the others give NaN, at the defaults and at two far-apart combinations.
    for (const DurandSettings& s : { DurandSettings{}, settings(100, 0.5, 0.05, 30), settings(2, 20.0, 2.0, -50) }) {
        panel.set(s);
        const QVector<float> got = panel.output();
        QCOMPARE(got.size(), Ys.size());
        for (int i = 0; i < Ys.size(); ++i) {
            const bool good = std::isfinite(Ys[i]) ? std::isfinite(got[i]) && got[i] >= 0.0f : std::isnan(got[i]);
            if (!good)
                QFAIL(qPrintable(QStringLiteral("pixel %1: %2 from %3").arg(i).arg(got[i]).arg(Ys[i])));
        }
    }
}

void tst_DurandOutput::sameImageTwiceGivesFreshEqualOutput()
{
    DurandPanel panel;
    const QVector<float> scene{ 0.5f, 1.0f, 4.0f, 8.0f };
    panel.setImage(scene, 2);
    const QVector<float> first = panel.output();
    panel.set(settings(40, 7.0, 0.9, 20));
    // Makes sure the settings did change the result; otherwise the equality after the second
    // setImage() would prove nothing.
    QVERIFY(panel.output() != first);
    panel.clearSpies();

    panel.op->setImage(panel.image.get());
    QCOMPARE(panel.contrast()->value(), 5);
    QCOMPARE(panel.spatialSigma()->value(), 2.0);
    QCOMPARE(panel.rangeSigma()->value(), 0.4);
    QCOMPARE(panel.exposure()->value(), 0);
    QCOMPARE(panel.output(), first);
    // One update and one message for the whole call: putting four controls back must not tone map
    // once for each.
    QCOMPARE(panel.updates.count(), 1);
    QCOMPARE(panel.messages.count(), 1);
    const QString message = panel.messages.first().first().toString();
    QVERIFY2(QRegularExpression("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$").match(message).hasMatch(),
             qPrintable(message));
}

void tst_DurandOutput::toneMapBeforeImageDoesNothing()
{
    DurandPanel panel;
    // Four ways in, a direct call, a slider, a spin box and a key press, and none may emit a
    // signal or create an output while there is no image.
    panel.toneMap();
    panel.contrast()->setValue(60);
    panel.spatialSigma()->setValue(4.0);
    QTest::keyClick(panel.exposure(), Qt::Key_Right);
    QCOMPARE(panel.messages.count(), 0);
    QCOMPARE(panel.updates.count(), 0);
    QVERIFY(!panel.op->getToneMappedImage());
}

void tst_DurandOutput::imageWithoutLuminanceIsRefused_data()
{
    QTest::addColumn<int>("space");
    QTest::newRow("RGB") << int(HdrImage::RGB);
    QTest::newRow("no colour space") << int(HdrImage::NONE);
}

void tst_DurandOutput::imageWithoutLuminanceIsRefused()
{
    QFETCH(int, space);
    DurandPanel panel;
    const QVector<float> scene{ 0.5f, 1.0f, 4.0f, 8.0f };
    panel.setImage(scene, 2);
    // Moved off the default of 5, so that a refused image that reset the settings would be
    // noticed.
    panel.contrast()->setValue(60);
    const HdrImage* out = panel.op->getToneMappedImage();
    const QVector<float> before = panel.output();
    panel.clearSpies();

    std::unique_ptr<HdrImage> refused = space == int(HdrImage::RGB)
        ? makeImage(1, 1, HdrImage::RGB, { 1.0f, 2.0f, 3.0f })
        : std::make_unique<HdrImage>();
    QVERIFY(refused && !refused->hasY());
    QCOMPARE(panel.refusalOf(refused.get()),
             QStringLiteral("Durand Bilateral cannot tone map an image without luminance (Y)"));
    // The same pointer as well as the same values: a refusal must neither replace nor recompute
    // the earlier output.
    QCOMPARE(panel.op->getToneMappedImage(), out);
    QCOMPARE(panel.output(), before);
    QCOMPARE(panel.contrast()->value(), 60);
    QCOMPARE(panel.updates.count(), 0);
    QCOMPARE(panel.messages.count(), 0);

    // The earlier image is still the one tone mapped.
    panel.exposure()->setValue(-10);
    QCOMPARE(panel.updates.count(), 1);
    // The contrast of 60 still applies, and -10 tenths is one stop down, which halves every
    // result.
    QCOMPARE(firstDurandMismatch(panel.output(), durandReference(scene, 2, settings(60, 2.0, 0.4, -10))), -1);
}

void tst_DurandOutput::pluginAsTheRegistryFindsIt()
{
    // The lib prefix and .so suffix are written out, as plug-ins are named on Linux.
    verifyOperatorPlugin(durandName(), "DurandOperator", QStringLiteral("libDurandOperatorPlugin.so"));
}

QTEST_MAIN(tst_DurandOutput)
#include "tst_DurandOutput.moc"
