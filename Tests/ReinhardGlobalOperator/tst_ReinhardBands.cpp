// SPDX-License-Identifier: BSD-3-Clause
// The operator's passes run in bands on the global thread pool: the results
// on images of several bands, for one thread and for many, against the
// formulas with the log-average the other operators start from.

#include "ReinhardFixture.h"

#include <ImageStatistics.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtTest>

#include <cstring>
#include <limits>
#include <random>

using namespace GMTest;

namespace {

// Log-normal luminances with every awkward value strewn in, and a
// chromaticity that differs from pixel to pixel, so that a band copied to
// the wrong place or left out shows.
QVector<float> sceneValues(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::lognormal_distribution<float> scene(-1.0f, 2.5f);
    QVector<float> values;
    values.reserve(3 * count);
    for (int i = 0; i < count; ++i)
        values << scene(random) << 0.2f + float(i % 997) * 1e-4f << 0.3f + float(i % 1009) * 1e-4f;
    const float awkward[] = { 0.0f,
                              -2.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::denorm_min(),
                              3e38f };
    for (int i = 0, k = 0; i < count; i += 7919, ++k)
        values[3 * i] = awkward[k % 7];
    return values;
}

QVector<float> valuesOf(const HdrImage& image)
{
    const qint64 n = qint64(image.size().width()) * image.size().height();
    const float* p = reinterpret_cast<const float*>(image[0]);
    return QVector<float>(p, p + 3 * n);
}

QByteArray bytesOf(const HdrImage& image)
{
    const qint64 n = qint64(image.size().width()) * image.size().height();
    return QByteArray(reinterpret_cast<const char*>(image[0]), int(n * sizeof(Color)));
}

// The first pixel whose output differs from the formulas, the luminance
// taken from the log-average of ImageStatistics and the chromaticity copied
// from the input; empty when none does.
QByteArray mismatch(const HdrImage& input, const HdrImage* output, float key, bool burnOut, float white)
{
    if (!output)
        return "no result";
    if (output->size() != input.size() || output->colorSpace() != input.colorSpace())
        return "size or colour space changed";
    const QVector<float> in = valuesOf(input);
    const QVector<float> out = valuesOf(*output);
    const qint64 n = in.size() / 3;
    const double avLum = ImageStatistics::ofLuminance(in.constData(), n, 0).logAverage;
    for (qint64 i = 0; i < n; ++i) {
        const float L = scaled(in[3 * i], key, avLum);
        float expected;
        if (!burnOut)
            expected = plainCurve(L);
        else if (white > 0.0f)
            expected = burnOutCurve(L, white);
        else
            expected = L > 0.0f ? 1.0f : plainCurve(L);
        const bool sameY = out[3 * i] == expected || (std::isnan(out[3 * i]) && std::isnan(expected));
        if (!sameY)
            return "pixel " + QByteArray::number(i) + ": Y " + QByteArray::number(in[3 * i], 'g', 9) + " gave "
                + QByteArray::number(out[3 * i], 'g', 9) + ", expected " + QByteArray::number(expected, 'g', 9);
        if (std::memcmp(&out[3 * i + 1], &in[3 * i + 1], 2 * sizeof(float)) != 0)
            return "pixel " + QByteArray::number(i) + ": chromaticity not copied";
    }
    return QByteArray();
}

// The global pool limited to threads for the life of the guard.
auto poolOf(int threads)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int saved = pool->maxThreadCount();
    pool->setMaxThreadCount(threads);
    return qScopeGuard([pool, saved] { pool->setMaxThreadCount(saved); });
}

}

class tst_ReinhardBands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sameBitsForAnyThreadCount_data();
    void sameBitsForAnyThreadCount();
    void realImages_data();
    void realImages();
};

void tst_ReinhardBands::initTestCase()
{
    registerRawLoader();
    registerOperators();
}

void tst_ReinhardBands::sameBitsForAnyThreadCount_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("withPanel");
    QTest::addColumn<bool>("burnOutBefore");

    // The bands hold 65536 pixels.
    QTest::newRow("five bands and a short one, no panel") << 1000 << 331 << false << false;
    QTest::newRow("five bands and a short one, with a panel") << 1000 << 331 << true << false;
    // Unchecking burn-out during setImage's reset gives the first result.
    QTest::newRow("first result from the reset of burn-out") << 1000 << 331 << true << true;
    QTest::newRow("exactly two bands") << 512 << 256 << true << false;
    QTest::newRow("one band and one pixel") << 65537 << 1 << false << false;
}

void tst_ReinhardBands::sameBitsForAnyThreadCount()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, withPanel);
    QFETCH(bool, burnOutBefore);

    const std::unique_ptr<HdrImage> image = makeImage(width, height, HdrImage::Yxy, sceneValues(width * height, 7));
    QVERIFY(image);
    const int threads[2] = { 1, 16 };
    QByteArray first[2], second[2];
    for (int t = 0; t < 2; ++t) {
        const auto pool = poolOf(threads[t]);
        ReinhardPanel panel(withPanel);
        if (burnOutBefore) {
            panel.setImage({ 0.5f, 1.0f, 4.0f, 8.0f }, 2);
            panel.burnOutBox()->setChecked(true);
        }
        panel.clearSpies();
        panel.op->setImage(image.get());
        QCOMPARE(panel.updates.count(), burnOutBefore ? 2 : 1);
        const QByteArray setImageResult = mismatch(*image, panel.op->getToneMappedImage(), 0.18f, false, 0.0f);
        QVERIFY2(setImageResult.isEmpty(), setImageResult.constData());
        first[t] = bytesOf(*panel.op->getToneMappedImage());

        // A second result over the first: key 0.45 with burn-out, the white
        // value 2 on the panel, 1 (the operator's own) without.
        float white = 1.0f;
        if (withPanel) {
            white = 2.0f;
            panel.slider()->setValue(45);
            panel.whiteBox()->setValue(white);
            panel.burnOutBox()->setChecked(true);
        } else {
            QMetaObject::invokeMethod(panel.op.data(), "updateKeyValue", Q_ARG(int, 45));
            QMetaObject::invokeMethod(panel.op.data(), "updateBurnOut", Q_ARG(bool, true));
        }
        const QByteArray toneMapResult = mismatch(*image, panel.op->getToneMappedImage(), 0.45f, true, white);
        QVERIFY2(toneMapResult.isEmpty(), toneMapResult.constData());
        second[t] = bytesOf(*panel.op->getToneMappedImage());
    }
    QVERIFY(first[0] == first[1]);
    QVERIFY(second[0] == second[1]);
}

void tst_ReinhardBands::realImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("pinned");

    // Pinned: the first results as they were when the statistics ran as one
    // pass on one thread. The band sums move GoldenGate's log-average by 3
    // units in the last place, the sample scene's not at all; no output bit
    // changes on either.
    QTest::newRow("the sample scene") << QStringLiteral(GM_SAMPLE_FILE)
                                      << QByteArray("63a503600aa4b78f0be8b92c45e66e74");
    QTest::newRow("OpenEXR GoldenGate, 17 bands") << QStringLiteral(GM_OPENEXR_IMAGES_DIR "/Tiles/GoldenGate.exr")
                                                  << QByteArray("d95447a10d0ea272279fa52d4c037698");
    QTest::newRow("OpenEXR MtTamNorth, luminance and chroma")
        << QStringLiteral(GM_OPENEXR_IMAGES_DIR "/LuminanceChroma/MtTamNorth.exr") << QByteArray();
    QTest::newRow("OpenEXR BrightRingsNanInf")
        << QStringLiteral(GM_OPENEXR_IMAGES_DIR "/TestImages/BrightRingsNanInf.exr") << QByteArray();
}

void tst_ReinhardBands::realImages()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, pinned);
    if (!QFileInfo::exists(file))
        QSKIP(qPrintable(QStringLiteral("%1 is absent: no test on it").arg(file)));
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    const std::unique_ptr<HdrImage> image(new HdrImage(file));
    QVERIFY(image->hasY());

    QByteArray results[2];
    const int threads[2] = { 1, 16 };
    for (int t = 0; t < 2; ++t) {
        const auto pool = poolOf(threads[t]);
        ReinhardPanel panel(false);
        panel.op->setImage(image.get());
        const QByteArray problem = mismatch(*image, panel.op->getToneMappedImage(), 0.18f, false, 0.0f);
        QVERIFY2(problem.isEmpty(), problem.constData());
        results[t] = bytesOf(*panel.op->getToneMappedImage());
    }
    QVERIFY(results[0] == results[1]);
    if (!pinned.isEmpty())
        QCOMPARE(QCryptographicHash::hash(results[0], QCryptographicHash::Md5).toHex(), pinned);
}

QTEST_MAIN(tst_ReinhardBands)
#include "tst_ReinhardBands.moc"
