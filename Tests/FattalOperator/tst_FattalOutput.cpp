// SPDX-License-Identifier: BSD-3-Clause
// The operator's results against the whole method evaluated in double on
// small images; its effect where locality shows; pixels without a finite
// luminance; the same bits on any number of threads; every held image;
// its contract with the host: one result per setImage, refused images, no
// panel.

#include "FattalFixture.h"

#include <Exceptions.h>
#include <ImageLoaderManager.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <cstring>

using namespace GMTest;

namespace {

std::unique_ptr<HdrImage> loaded(const QString& path)
{
    try {
        return std::make_unique<HdrImage>(path);
    } catch (const Exception&) {
        return nullptr;
    }
}

QVector<float> floatsOf(const HdrImage& image)
{
    const float* p = reinterpret_cast<const float*>(image[0]);
    return QVector<float>(p, p + 3 * image.size().width() * image.size().height());
}

// Empty when every pixel whose input Y is finite has a finite, non-negative
// result; otherwise the first that does not.
QString finiteWhereInputIs(const HdrImage& in, const HdrImage& out)
{
    for (int y = 0; y < in.size().height(); ++y)
        for (int x = 0; x < in.size().width(); ++x) {
            if (!std::isfinite(in[y][x][0]))
                continue;
            const Color& o = out[y][x];
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(o[c]) || o[c] < 0.0f)
                    return QString("pixel (%1, %2): %3 %4 %5").arg(x).arg(y).arg(o[0]).arg(o[1]).arg(o[2]);
        }
    return QString();
}

// A dark textured wall, a checker of 0.02 and 0.03, with a window of 500
// in its right half.
QVector<float> windowInAWall(int width, int height)
{
    QVector<float> p;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool window = x >= width / 2 && y >= height / 4 && y < 3 * height / 4;
            p << (window ? 500.0f : ((x / 2 + y / 2) % 2 ? 0.03f : 0.02f)) << 0.3127f << 0.329f;
        }
    return p;
}

// The display encoding the hosts apply, clipped to [0, 1].
double displayed(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The wall's local contrast as a viewer sees it: the mean difference of
// neighbouring texture cells left of the window, display-encoded.
double wallTexture(const HdrImage& image, int width, int height)
{
    double sum = 0.0;
    int n = 0;
    for (int y = height / 4; y < 3 * height / 4; y += 2)
        for (int x = 4; x < width / 2 - 8; x += 2) {
            sum += std::fabs(displayed(image[y][x][0]) - displayed(image[y][x + 2][0]));
            ++n;
        }
    return sum / n;
}

}

class tst_FattalOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerRawLoader();
        Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
        registerOperators();
        QVERIFY(Fattal(false).op);
    }

    void againstTheMethodInDouble_data()
    {
        QTest::addColumn<QVector<float>>("pixels");
        QTest::addColumn<int>("width");
        QTest::addColumn<Parameters>("parameters");
        const Parameters defaults;
        QTest::newRow("one pixel") << QVector<float>{ 5.0f, 0.4f, 0.35f } << 1 << defaults;
        QTest::newRow("one black pixel") << QVector<float>{ 0.0f, 0.3127f, 0.329f } << 1 << defaults;
        QVector<float> equal;
        for (int j = 0; j < 6; ++j)
            equal << 2.0f << 0.5f << 0.4f;
        QTest::newRow("equal pixels") << equal << 3 << defaults;
        QTest::newRow("random 9 x 7") << randomScene(63, 1) << 9 << defaults;
        QTest::newRow("random 9 x 7, strong, percentile 90, saturation 0.4")
            << randomScene(63, 2) << 9 << with(0.2, 0.75, 90.0, 0.4);
        QTest::newRow("random 9 x 7, mild, percentile 100, saturation 1")
            << randomScene(63, 3) << 9 << with(5.0, 0.95, 100.0, 1.0);
        QVector<float> odd = randomScene(48, 4);
        const float oddY[] = { 0.0f, -2.0f, NaN, Inf, -Inf };
        for (int k = 0; k < 5; ++k)
            odd[3 * (7 * k + 3)] = oddY[k];
        QTest::newRow("zero, negative, NaN, infinities among 8 x 6") << odd << 8 << defaults;
        QTest::newRow("only non-finite") << QVector<float>{ NaN, 0.3f, 0.3f, Inf, 0.2f, 0.4f } << 2 << defaults;
        QTest::newRow("40 x 30, five orders of magnitude")
            << randomScene(1200, 5, 4.0f) << 40 << with(1.0, 0.85, 99.5, 0.8);
        QTest::newRow("a window in a wall, 96 x 70, two levels") << windowInAWall(96, 70) << 96 << defaults;
    }
    void againstTheMethodInDouble()
    {
        QFETCH(QVector<float>, pixels);
        QFETCH(int, width);
        QFETCH(Parameters, parameters);
        const std::unique_ptr<HdrImage> image = yxyImage(pixels, width);
        QVERIFY(image);
        Fattal o(false);
        o.op->setImage(image.get());
        o.set(parameters);
        const HdrImage* out = o.op->getToneMappedImage();
        QVERIFY(out && out != image.get());
        const QString fault = compareResult(*image, *out, referenceResult(*image, parameters));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY(floatsOf(*image) == pixels); // the input is left as it was
    }

    // beta = 1 attenuates nothing: the result is the luminance itself,
    // scaled so that the percentile is 1, with the input's chromaticity at
    // saturation 1, on an image far past what a direct solve can check.
    // The field is made of floats: the rounding of its 240000 differences
    // adds up to 1e-4 of the luminance over the image (double rows in the
    // solver do not change that).
    void betaOneGivesBackTheLuminance()
    {
        const int width = 400, height = 300;
        const std::unique_ptr<HdrImage> image = yxyImage(randomScene(width * height, 6, 3.0f), width);
        Fattal o(false);
        o.op->setImage(image.get());
        o.set(with(1.0, 1.0, 95.0, 1.0));
        const HdrImage& out = *o.op->getToneMappedImage();
        std::vector<double> H;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                H.push_back((*image)[y][x][0] + double(0.0001f));
        std::vector<double> sorted = H;
        std::sort(sorted.begin(), sorted.end());
        const double top = sorted[size_t(std::ceil(0.95 * sorted.size())) - 1];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double want = H[size_t(y) * width + x] / top;
                const Color& o = out[y][x];
                QVERIFY2(std::fabs(o[0] - want) <= 3e-4 * std::max(1.0, want),
                         qPrintable(QString("(%1, %2): %3, expected %4").arg(x).arg(y).arg(o[0]).arg(want)));
                QVERIFY(std::fabs(o[1] - (*image)[y][x][1]) < 1e-5f && std::fabs(o[2] - (*image)[y][x][2]) < 1e-5f);
            }
    }

    // A window 20000 times as bright as the wall around it: the step to it
    // is compressed, the wall's texture kept and brought into view. The
    // global curve that brings the window into range leaves the wall dark,
    // its texture a few code values.
    void wallKeepsItsTextureBesideABrightWindow()
    {
        const int width = 256, height = 192;
        const std::unique_ptr<HdrImage> image = yxyImage(windowInAWall(width, height), width);
        Fattal o(false);
        o.op->setImage(image.get());
        const HdrImage& out = *o.op->getToneMappedImage();
        const float wall = out[height / 2][width / 4][0], window = out[height / 2][3 * width / 4][0];
        QVERIFY2(std::log(window / wall) < 0.5 * std::log(500.0 / 0.025), qPrintable(QString::number(window / wall)));
        QVERIFY2(wall > 0.1f && window > 0.8f, qPrintable(QString("%1 %2").arg(wall).arg(window)));
        // The texture's ratio is kept or raised.
        double ratio = 0.0;
        int n = 0;
        for (int x = 4; x < width / 2 - 8; x += 2, ++n)
            ratio += std::fabs(std::log(out[height / 2][x][0] / out[height / 2][x + 2][0]));
        QVERIFY2(ratio / n > 0.9 * std::log(1.5), qPrintable(QString::number(ratio / n)));

        registerOperators();
        OperatorFixture global(operatorNamed(QStringLiteral("Reinhard Global Operator"), Registry::LetsGo), false);
        QVERIFY(global.op);
        global.op->setImage(image.get());
        const double local = wallTexture(out, width, height);
        const double flat = wallTexture(*global.op->getToneMappedImage(), width, height);
        QVERIFY2(local > 2.0 * flat, qPrintable(QString("%1 against %2").arg(local).arg(flat)));
    }

    // A pixel without a finite luminance: NaN there with its chromaticity,
    // and its neighbours as they would be had it the value around it.
    void nonFinitePixelsSpoilOnlyThemselves_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("NaN") << NaN;
        QTest::newRow("+Inf") << Inf;
        QTest::newRow("-Inf") << -Inf;
    }
    void nonFinitePixelsSpoilOnlyThemselves()
    {
        QFETCH(float, value);
        const int width = 150, height = 100;
        QVector<float> pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels << std::exp(0.03f * x + 0.02f * y) << 0.33f << 0.34f;
        const std::unique_ptr<HdrImage> clean = yxyImage(pixels, width);
        const int spoilt = 50 * width + 70;
        pixels[3 * spoilt] = value;
        pixels[3 * spoilt + 1] = 0.2f;
        const std::unique_ptr<HdrImage> image = yxyImage(pixels, width);
        Fattal withGap(false), without(false);
        withGap.op->setImage(image.get());
        without.op->setImage(clean.get());
        const HdrImage& out = *withGap.op->getToneMappedImage();
        const HdrImage& ref = *without.op->getToneMappedImage();
        QVERIFY(std::isnan(out[50][70][0]));
        QCOMPARE(out[50][70][1], 0.2f);
        QCOMPARE(out[50][70][2], 0.34f);
        const QString fault = finiteWhereInputIs(*image, out);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // On a smooth ramp the gap is filled from its neighbourhood: the rest
        // of the image hardly notices it.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (y * width + x != spoilt)
                    QVERIFY2(std::fabs(out[y][x][0] / ref[y][x][0] - 1.0f) < 0.02f,
                             qPrintable(
                                 QString("(%1, %2): %3 against %4").arg(x).arg(y).arg(out[y][x][0]).arg(ref[y][x][0])));
    }

    void sameBitsOnAnyNumberOfThreads()
    {
        const int width = 900, height = 700;
        QVector<float> pixels = randomScene(width * height, 11, 3.0f);
        for (int j = 0; j < width * height; j += 9973)
            pixels[3 * j] = (j / 9973) % 3 == 0 ? NaN : (j / 9973) % 3 == 1 ? Inf : -1.0f;
        const std::unique_ptr<HdrImage> image = yxyImage(pixels, width);
        QVector<float> first;
        for (int threads : { 1, 16, 3 }) {
            PoolThreads pool(threads);
            Fattal o(false);
            o.op->setImage(image.get());
            o.set(with(0.7, 0.8, 99.0, 0.6));
            const QVector<float> got = floatsOf(*o.op->getToneMappedImage());
            if (first.isEmpty()) {
                first = got;
                continue;
            }
            QVERIFY2(std::memcmp(got.constData(), first.constData(), got.size() * sizeof(float)) == 0,
                     qPrintable(QString("%1 threads differ from one").arg(threads)));
        }
    }

    void everyHeldImage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("sample scene") << QStringLiteral(GM_SAMPLE_FILE);
        const QString dir = QStringLiteral(GM_OPENEXR_IMAGES_DIR);
        QDirIterator files(dir, { QStringLiteral("*.exr") }, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (files.hasNext())
            paths << files.next();
        paths.sort();
        for (const QString& path : paths)
            QTest::newRow(qPrintable(QDir(dir).relativeFilePath(path))) << path;
        if (paths.isEmpty())
            QTest::newRow("the public OpenEXR images") << dir;
    }
    void everyHeldImage()
    {
        QFETCH(QString, path);
        if (!QFileInfo(path).isFile())
            QSKIP(qPrintable("skipped: " + path + " does not exist (the public OpenEXR images are not there)"));
        const std::unique_ptr<HdrImage> image = loaded(path);
        if (!image || !image->hasY())
            QSKIP(qPrintable("skipped: " + path + " does not load as an image with luminance"));
        Fattal o(false);
        o.op->setImage(image.get());
        const HdrImage* out = o.op->getToneMappedImage();
        QVERIFY(out);
        const QString fault = finiteWhereInputIs(*image, *out);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void setImageGivesOneResult_data()
    {
        QTest::addColumn<bool>("withPanel");
        QTest::newRow("with a panel") << true;
        QTest::newRow("without a panel") << false;
    }
    void setImageGivesOneResult()
    {
        QFETCH(bool, withPanel);
        const std::unique_ptr<HdrImage> image = yxyImage(randomScene(63, 8), 9);
        Fattal o(withPanel);
        o.set(with(0.3, 0.9, 90.0, 0.5)); // no image yet: nothing happens
        QCOMPARE(o.updates.count(), 0);
        QVERIFY(!o.op->getToneMappedImage());
        o.op->setImage(image.get());
        QCOMPARE(o.updates.count(), 1);
        QCOMPARE(o.messages.count(), 1);
        const QString message = o.messages.first().first().toString();
        QVERIFY2(QRegularExpression("^Operator Init: \\d+ ms  Tone Mapping: \\d+ ms$").match(message).hasMatch(),
                 qPrintable(message));
        // setImage goes back to the defaults.
        const QString fault = compareResult(*image, *o.op->getToneMappedImage(), referenceResult(*image, {}));
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        if (withPanel) {
            QCOMPARE(o.alpha()->value(), 1.0);
            QCOMPARE(o.beta()->value(), 0.85);
            QCOMPARE(o.percentile()->value(), 99.5);
            QCOMPARE(o.saturation()->value(), 0.8);
        }
    }

    void imageWithoutLuminanceIsRefused_data()
    {
        QTest::addColumn<int>("space");
        QTest::newRow("RGB") << int(HdrImage::RGB);
        QTest::newRow("no colour space") << int(HdrImage::NONE);
    }
    void imageWithoutLuminanceIsRefused()
    {
        QFETCH(int, space);
        Fattal o;
        const std::unique_ptr<HdrImage> image = yxyImage(randomScene(12, 9), 4);
        o.op->setImage(image.get());
        const QVector<float> before = floatsOf(*o.op->getToneMappedImage());
        o.clearSpies();
        const std::unique_ptr<HdrImage> refused = space == int(HdrImage::RGB)
            ? makeImage(1, 1, HdrImage::RGB, { 1.0f, 2.0f, 3.0f })
            : std::make_unique<HdrImage>();
        QVERIFY(refused && !refused->hasY());
        QCOMPARE(o.refusalOf(refused.get()),
                 QString("Fattal Gradient Domain cannot tone map an image without luminance (Y)"));
        QCOMPARE(o.updates.count(), 0);
        QCOMPARE(floatsOf(*o.op->getToneMappedImage()), before);
    }
};

QTEST_MAIN(tst_FattalOutput)

#include "tst_FattalOutput.moc"
