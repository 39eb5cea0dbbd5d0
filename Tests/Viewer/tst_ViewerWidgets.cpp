// SPDX-License-Identifier: BSD-3-Clause
// The viewer's parts on their own: the luminance histogram with its sampled
// tone curve, and the image view's zoom and pan.

#include <HistogramView.h>
#include <ImageView.h>
#include <LuminanceHistogram.h>
#include <RawImage.h>

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

QImage grey(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

}

class tst_ViewerWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { GMTest::registerRawLoader(); }

    void histogramBins_data()
    {
        QTest::addColumn<QVector<float>>("luminances");
        QTest::addColumn<int>("bins");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QVector<qint64>>("counts");
        QTest::addColumn<qint64>("excluded");
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("four decades in four bins") << QVector<float>{ 0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 0.05f } << 4
                                                   << -2.0 << 2.0 << QVector<qint64>{ 2, 1, 1, 2 } << qint64(0);
        QTest::newRow("not positive or not finite is excluded")
            << QVector<float>{ 0.0f, -1.0f, inf, nan, 1.0f, 1000.0f } << 3 << 0.0 << 3.0 << QVector<qint64>{ 1, 0, 1 }
            << qint64(4);
        QTest::newRow("one value is centred in a decade")
            << QVector<float>{ 2.0f, 2.0f } << 5 << std::log10(2.0) - 0.5 << std::log10(2.0) + 0.5
            << QVector<qint64>{ 0, 0, 2, 0, 0 } << qint64(0);
        QTest::newRow("nothing positive")
            << QVector<float>{ 0.0f, -2.0f } << 4 << 0.0 << 0.0 << QVector<qint64>{ 0, 0, 0, 0 } << qint64(2);
    }
    void histogramBins()
    {
        QFETCH(QVector<float>, luminances);
        QFETCH(int, bins);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QVector<qint64>, counts);
        QFETCH(qint64, excluded);
        const auto image = GMTest::makeYxyImage(luminances, 2);
        QVERIFY(image);
        const LuminanceHistogram h(*image, bins);
        QCOMPARE(h.binCounts(), counts);
        QCOMPARE(h.excluded(), excluded);
        QVERIFY2(std::fabs(h.lowLog10() - low) < 1e-6, qPrintable(QString::number(h.lowLog10())));
        QVERIFY2(std::fabs(h.highLog10() - high) < 1e-6, qPrintable(QString::number(h.highLog10())));
    }

    // The curve is sampled from any output of the same size: per bin, the
    // mean output luminance of the input pixels in it.
    void curveIsTheMeanOutputPerBin()
    {
        const auto input = GMTest::makeYxyImage({ 0.01f, 0.02f, 1.0f, 100.0f, 0.0f, 50.0f }, 3);
        const LuminanceHistogram h(*input, 4); // bins over -2 .. 2
        QCOMPARE(h.binCounts(), (QVector<qint64>{ 2, 0, 1, 2 }));

        const auto yxy = GMTest::makeYxyImage({ 0.1f, 0.3f, 0.5f, 0.9f, 7.0f, 0.7f }, 3);
        const QVector<double> curve = h.sampleCurve(*yxy);
        QCOMPARE(curve.size(), 4);
        QCOMPARE(float(curve[0]), 0.2f);
        QVERIFY(std::isnan(curve[1]));
        QCOMPARE(float(curve[2]), 0.5f);
        QCOMPARE(float(curve[3]), 0.8f); // the excluded black pixel's 7 counts nowhere

        // An RGB result: its BT.709 luminance.
        QVector<float> rgb;
        for (float v : { 0.1f, 0.3f, 0.5f, 0.9f, 7.0f, 0.7f })
            rgb << v << v << v;
        const auto rgbImage = GMTest::makeImage(3, 2, HdrImage::RGB, rgb);
        const QVector<double> fromRgb = h.sampleCurve(*rgbImage);
        QCOMPARE(fromRgb.size(), 4);
        QVERIFY(std::fabs(fromRgb[3] - 0.8) < 1e-6);

        // Another size is no result of this input.
        const auto other = GMTest::makeYxyImage({ 0.1f, 0.2f }, 2);
        QVERIFY(h.sampleCurve(*other).isEmpty());
    }

    void imageWithoutLuminanceIsAllExcluded()
    {
        const auto rgb = GMTest::makeImage(2, 1, HdrImage::RGB, { 1, 1, 1, 2, 2, 2 });
        const LuminanceHistogram h(*rgb, 8);
        QCOMPARE(h.excluded(), qint64(2));
        QCOMPARE(h.binCounts(), QVector<qint64>(8, 0));
        HistogramView view;
        view.resize(200, 100);
        view.setHistogram(&h);
        view.setCurve(h.sampleCurve(*rgb));
        QVERIFY(!view.grab().isNull()); // paints without a range to draw
    }

    void zoomKeepsThePointUnderTheCursor()
    {
        ImageView view;
        view.resize(400, 300);
        QImage image = grey(200, 100);
        view.setImage(image);
        QVERIFY(view.isFitToWindow());
        QCOMPARE(view.zoom(), 2.0);
        QCOMPARE(view.offset(), QPointF(0, 50)); // centred vertically

        const QPointF cursor(100, 150);
        const QPointF before = view.toImage(cursor);
        QWheelEvent wheel(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        QVERIFY(!view.isFitToWindow());
        QVERIFY(std::fabs(view.zoom() - 2.0 * 1.25 * 1.25) < 1e-9);
        const QPointF after = view.toImage(cursor);
        QVERIFY2(
            std::fabs(after.x() - before.x()) < 1e-9 && std::fabs(after.y() - before.y()) < 1e-9,
            qPrintable(QString("%1,%2 became %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));

        // Dragging pans, but never past an edge of the image.
        const QPointF start = view.offset();
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
        QTest::mouseMove(&view, QPoint(180, 145));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(180, 145));
        QCOMPARE(view.offset(), start + QPointF(-20, -5));
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseMove(&view, QPoint(390, 290));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(390, 290));
        QCOMPARE(view.offset(), QPointF(0, 0));

        view.actualSize();
        QCOMPARE(view.zoom(), 1.0);
        QCOMPARE(view.offset(), QPointF(100, 100)); // smaller than the widget: centred
        view.fitToWindow();
        QCOMPARE(view.zoom(), 2.0);
    }

    void newResultKeepsTheZoomNewSizeFits()
    {
        ImageView view;
        view.resize(400, 300);
        QImage image = grey(200, 100);
        view.setImage(image);
        view.zoomIn();
        const double zoom = view.zoom();
        image.fill(Qt::white);
        view.setImage(image);
        QCOMPARE(view.zoom(), zoom);
        QVERIFY(!view.isFitToWindow());
        view.setImage(QImage(800, 300, QImage::Format_RGB32));
        QVERIFY(view.isFitToWindow());
        QCOMPARE(view.zoom(), 0.5);
    }
};

QTEST_MAIN(tst_ViewerWidgets)
#include "tst_ViewerWidgets.moc"
