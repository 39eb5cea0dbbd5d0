// SPDX-License-Identifier: BSD-3-Clause
#include <Exceptions.h>
#include <HdrImage.h>
#include <RawImage.h>

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {
// With this matrix the RGB result is X, Y, Z itself, so the expected values can be worked out from
// the chromaticity formula alone.
const float identity[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
// Exchanges the first two components: X 0.5, Y 1, Z 0.5 comes out as 1, 0.5, 0.5.
const float swapFirstTwo[3][3] = { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
}

// Checks HdrImage as a container of pixels and its conversion from Yxy to RGB. The conversion
// tests turn Y, x, y into X, Y, Z and multiply by a 3 x 3 matrix, with expected values worked out
// by hand; the others check copying, row addressing and images made from a size alone. toRgb
// returns a new image that the caller must delete, which is why the tests keep it in a unique_ptr.
class tst_HdrImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyImage();
    void toRgbOfEmptyThrows();
    void toRgbOfRgbCopies();
    void yxyToRgb_data();
    void yxyToRgb();
    void yxyToRgbUsesEveryMatrixEntry();
    void yxyToRgbZeroSumIsPositive();
    void toRgbResult();
    void copiesAreDeep();
    void rowAddressing();
    void unfilledImage_data();
    void unfilledImage();
};

void tst_HdrImage::initTestCase()
{
    GMTest::registerRawLoader();
}

void tst_HdrImage::emptyImage()
{
    const HdrImage image;
    QVERIFY(image.isNull());
    QCOMPARE(image.size(), QSize(0, 0));
    QCOMPARE(image.colorSpace(), HdrImage::NONE);
    QVERIFY(!image.hasY());
    // An index of -1 means that there is no luminance component, in step with hasY() being false.
    QCOMPARE(image.YIndex(), -1);

    // Copying must also work when there are no pixels to copy.
    const HdrImage copy(image);
    QVERIFY(copy.isNull());
    QCOMPARE(copy.size(), QSize(0, 0));
}

void tst_HdrImage::toRgbOfEmptyThrows()
{
    const HdrImage image;
    try {
        // The delete frees the result should toRgb return one after all, so a failing test does
        // not leak as well.
        delete image.toRgb(identity);
        QFAIL("no exception");
    } catch (const Exception& e) {
        QCOMPARE(e.qWhat(), QStringLiteral("Transformation from the current color space to RGB not implemented yet."));
    }
    QVERIFY(image.isNull());
}

void tst_HdrImage::toRgbOfRgbCopies()
{
    auto image = GMTest::makeImage(2, 1, HdrImage::RGB, { 1, 2, 3, -4, 5e20f, 0 });
    QVERIFY(image);
    QCOMPARE(image->colorSpace(), HdrImage::RGB);
    QVERIFY(!image->hasY());
    QCOMPARE(image->YIndex(), -1);

    std::unique_ptr<HdrImage> rgb(image->toRgb(swapFirstTwo)); // the matrix is not read
    QVERIFY(rgb.get() != image.get());
    QCOMPARE(rgb->colorSpace(), HdrImage::RGB);
    QVERIFY(!rgb->isNull());
    QCOMPARE(rgb->size(), QSize(2, 1));
    QCOMPARE((*rgb)[0][1][0], -4.0f);
    QCOMPARE((*rgb)[0][1][1], 5e20f);
    // operator[] gives a pointer to a row, so different pointers show that the result has pixels
    // of its own.
    QVERIFY((*rgb)[0] != (*image)[0]);
}

void tst_HdrImage::yxyToRgb_data()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::addColumn<QVector<float>>("Yxy");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<QVector<float>>("rgb");
    // X = 0.25 * 1 / 0.5 = 0.5 and Z = 0.5 / 0.25 - 0.5 - 1 = 0.5.
    QTest::newRow("identity") << QVector<float>{ 1, 0.25f, 0.5f } << false << QVector<float>{ 0.5f, 1, 0.5f };
    QTest::newRow("row r makes component r")
        << QVector<float>{ 1, 0.25f, 0.5f } << true << QVector<float>{ 1, 0.5f, 0.5f };
    // The formula would divide by y, so X and Z become 0 and only Y is kept.
    QTest::newRow("y = 0 keeps Y") << QVector<float>{ 2, 0.3f, 0 } << false << QVector<float>{ 0, 2, 0 };
    // The formula would give X = -1 here; a negative Y leaves X and Z at 0 instead.
    QTest::newRow("negative Y") << QVector<float>{ -1, 0.3f, 0.3f } << false << QVector<float>{ 0, -1, 0 };
    QTest::newRow("zero Y") << QVector<float>{ 0, 0.3f, 0.3f } << false << QVector<float>{ 0, 0, 0 };
    QTest::newRow("negative x") << QVector<float>{ 3, -0.1f, 0.3f } << false << QVector<float>{ 0, 3, 0 };
    // Comparisons with NaN are false: a test for x > 0 turns it away, while one for x <= 0 would
    // let it through into X and Z.
    QTest::newRow("NaN chromaticity") << QVector<float>{ 3, nan, 0.3f } << false << QVector<float>{ 0, 3, 0 };
    // X = xY/y, Z = X/x - X - Y, all in float
    const float Y = 0.7f, x = 0.3127f, y = 0.329f;
    const float X = (x * Y) / y;
    const float Z = X / x - X - Y;
    // X is about 0.665 and Z about 0.762.
    QTest::newRow("D65 grey") << QVector<float>{ Y, x, y } << false << QVector<float>{ X, Y, Z };
}

void tst_HdrImage::yxyToRgb()
{
    QFETCH(QVector<float>, Yxy);
    QFETCH(bool, swap);
    QFETCH(QVector<float>, rgb);
    auto image = GMTest::makeImage(1, 1, HdrImage::Yxy, Yxy);
    QVERIFY(image);
    std::unique_ptr<HdrImage> converted(image->toRgb(swap ? swapFirstTwo : identity));
    for (int c = 0; c < 3; ++c)
        QCOMPARE((*converted)[0][0][c], rgb[c]);
}

void tst_HdrImage::yxyToRgbUsesEveryMatrixEntry()
{
    // Distinct powers of two make every entry's contribution visible.
    const float m[3][3] = { { 1, 2, 4 }, { 8, 16, 32 }, { 64, 128, 256 } };
    auto image = GMTest::makeImage(1, 1, HdrImage::Yxy, { 1, 0.25f, 0.5f }); // X 0.5, Y 1, Z 0.5
    std::unique_ptr<HdrImage> rgb(image->toRgb(m));
    // Row 0 gives 0.5 + 2 + 2 = 4.5. Reading the matrix by columns would give 0.5 + 8 + 32 = 40.5,
    // so a transposed matrix fails too.
    QCOMPARE((*rgb)[0][0][0], 0.5f * 1 + 1 * 2 + 0.5f * 4);
    QCOMPARE((*rgb)[0][0][1], 0.5f * 8 + 1 * 16 + 0.5f * 32);
    QCOMPARE((*rgb)[0][0][2], 0.5f * 64 + 1 * 128 + 0.5f * 256);
}

// Each sum starts from 0: with negative entries, a pixel whose X and Z are
// 0 and whose Y is 0 has three products of -0, and its components are +0.
void tst_HdrImage::yxyToRgbZeroSumIsPositive()
{
    const float negative[3][3] = { { -1, -2, -3 }, { -4, -5, -6 }, { -7, -8, -9 } };
    auto image = GMTest::makeImage(1, 1, HdrImage::Yxy, { 0, 0.3f, 0.3f });
    std::unique_ptr<HdrImage> rgb(image->toRgb(negative));
    for (int c = 0; c < 3; ++c) {
        // This comparison accepts -0 as 0, hence the look at the sign bit after it.
        QCOMPARE((*rgb)[0][0][c], 0.0f);
        QVERIFY2(!std::signbit((*rgb)[0][0][c]), "-0 instead of +0");
    }
}

void tst_HdrImage::toRgbResult()
{
    // Six luminances at a width of 3 make two rows.
    auto image = GMTest::makeYxyImage({ 1, 2, 3, 4, 5, 6 }, 3);
    QVERIFY(image);
    std::unique_ptr<HdrImage> rgb(image->toRgb(identity));
    QCOMPARE(rgb->size(), QSize(3, 2));
    QCOMPARE(rgb->colorSpace(), HdrImage::RGB);
    QVERIFY(!rgb->isNull());
    QVERIFY(!rgb->hasY());
    QCOMPARE(rgb->YIndex(), -1);
    // Row 1, column 2 is element 1 * 3 + 2 = 5, whose Y is 6; the identity matrix puts Y in
    // component 1.
    QCOMPARE((*rgb)[1][2][1], 6.0f); // Y passes through in pixel order
    QCOMPARE(image->colorSpace(), HdrImage::Yxy);
    // Component 1 of the source is still x, where the result holds Y.
    QCOMPARE((*image)[1][2][1], 0.3127f); // the source is unchanged
}

void tst_HdrImage::copiesAreDeep()
{
    auto source = GMTest::makeYxyImage({ 1, 2, 3, 4 }, 2);
    QVERIFY(source);
    std::unique_ptr<HdrImage> copy(new HdrImage(*source));
    QCOMPARE(copy->size(), source->size());
    QCOMPARE(copy->colorSpace(), HdrImage::Yxy);
    QVERIFY(!copy->isNull());
    QVERIFY(copy->hasY());
    (*copy)[1][1][0] = 99;
    QCOMPARE((*source)[1][1][0], 4.0f);
    // The source goes away before the copy is read again, so a shared pixel array would show.
    source.reset();
    QCOMPARE((*copy)[0][1][0], 2.0f);
    QCOMPARE((*copy)[1][1][0], 99.0f);
}

void tst_HdrImage::rowAddressing()
{
    QVector<float> values;
    for (int i = 0; i < 6; ++i)
        values << float(i) << 0.3f << 0.3f;
    const auto image = GMTest::makeImage(3, 2, HdrImage::Yxy, values);
    const HdrImage& constImage = *image;
    QCOMPARE(constImage[1][2][0], 5.0f); // row 1, column 2 is element 5
    // Rows are pointers to pixels, so their distance counts pixels: it equals the width, with no
    // padding between rows.
    QCOMPARE(constImage[1] - constImage[0], 3);
    // Three floats per pixel put the Y of pixel 4 at float 12.
    QCOMPARE(reinterpret_cast<const float*>(constImage[0])[3 * 4], 4.0f);
}

void tst_HdrImage::unfilledImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("space");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("Yxy, 3 x 2") << QSize(3, 2) << int(HdrImage::Yxy) << QSize(3, 2);
    QTest::newRow("RGB, one pixel") << QSize(1, 1) << int(HdrImage::RGB) << QSize(1, 1);
    QTest::newRow("no rows") << QSize(4, 0) << int(HdrImage::Yxy) << QSize(4, 0);
    QTest::newRow("a negative side counts as 0") << QSize(-3, 5) << int(HdrImage::Yxy) << QSize(0, 5);
}

void tst_HdrImage::unfilledImage()
{
    QFETCH(QSize, size);
    QFETCH(int, space);
    QFETCH(QSize, expected);

    HdrImage image(size, HdrImage::ColorSpace(space));
    QCOMPARE(image.size(), expected);
    QCOMPARE(int(image.colorSpace()), space);
    // A given size makes the image non-null even when it holds no pixels, unlike one that is
    // default-constructed.
    QVERIFY(!image.isNull());
    QCOMPARE(image.hasY(), space == int(HdrImage::Yxy));
    // Every pixel is there to be written, the last one included.
    const qint64 n = qint64(expected.width()) * expected.height();
    // Writes the last component of pixel i; for 3 x 2 the final write, i = 5, lands on float 17 of
    // 0 to 17.
    for (qint64 i = 0; i < n; ++i)
        reinterpret_cast<float*>(image[0])[3 * i + 2] = float(i);
    // Without pixels there is no last one, and a row or column index would be -1.
    if (n)
        QCOMPARE(image[expected.height() - 1][expected.width() - 1][2], float(n - 1));
}

QTEST_GUILESS_MAIN(tst_HdrImage)
#include "tst_HdrImage.moc"
