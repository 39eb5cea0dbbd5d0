// SPDX-License-Identifier: BSD-3-Clause
// The viewer's parts on their own: the luminance histogram with its sampled
// tone curve, and the image view's zoom and pan.

#include <HistogramView.h>
#include <ImageView.h>
#include <LuminanceHistogram.h>
#include <RawImage.h>

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace {

QImage grey(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
}

// Noise, so that any difference in where the scaling samples shows.
QImage noise(int width, int height, quint32 seed)
{
    // The pixels of a new QImage are uninitialised. The loops below write each one, so the picture
    // depends on the seed alone and is the same in every run.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int r = 0; r < height; ++r) {
        // Asked for once per row, because scanLine() is what finds a row's start in the buffer and
        // detaches the image from any shared copy.
        auto* line = reinterpret_cast<quint32*>(image.scanLine(r));
        // Only the low 24 bits are random. The top byte stays 0xff, the form Format_RGB32 expects,
        // so comparing two images never hinges on stray alpha bits.
        for (int c = 0; c < width; ++c)
            line[c] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

// What one painter drawing the view's image straight into the widget makes.
QImage drawnStraight(const ImageView& view)
{
    // The reference for the view tests. It reads size, palette, zoom and offset from the view, so
    // it checks how the view draws in its present state, not whether that state is right.
    QImage out(view.size(), QImage::Format_RGB32);
    QPainter painter(&out);
    painter.fillRect(out.rect(), view.palette().color(QPalette::Dark));
    const QImage& image = view.image();
    // Smoothing applies only when the image is shrunk. At 1.0 and above the pixels stay
    // hard-edged, and a view that switched at another zoom would differ from this.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, view.zoom() < 1.0);
    // The target stays in floating point. Rounding the offset or the scaled size to whole pixels
    // would move the places where the noise is sampled.
    painter.drawImage(QRectF(view.offset(), QSizeF(image.width() * view.zoom(), image.height() * view.zoom())), image);
    return out;
}

QImage grabbed(QWidget& widget)
{
    // QImage compares unequal when the formats differ, whatever the pixels, so a grab is brought
    // to the format that drawnStraight() uses.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Luminances spread over six decades, with some excluded pixels.
QVector<float> spreadLuminances(int count)
{
    QVector<float> values(count);
    // The seed is fixed, so two calls with the same count return the same values.
    // histogramRepaintsAsANewView() starts both of its images from that.
    QRandomGenerator random(7);
    // About one value in fifty becomes 0. The others are 10 to a power from -3 up to 3, so they
    // run from 0.001 to 1000 and are spread evenly over the decades.
    for (float& v : values)
        v = random.bounded(50) == 0 ? 0.0f : float(std::pow(10.0, random.bounded(6.0) - 3.0));
    return values;
}

}

// QtTest runs the private slots as tests, and a slot named like a test plus _data fills the table
// of rows that test is run with. The class has no data members, so each test builds its own images
// and views.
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
        // The bins are one decade wide from -2 to 2. 0.05 has the logarithm -1.3 and joins 0.01 in
        // the first bin. 100 lies exactly on the upper end and must count in the last bin, not
        // fall outside.
        QTest::newRow("four decades in four bins") << QVector<float>{ 0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 0.05f } << 4
                                                   << -2.0 << 2.0 << QVector<qint64>{ 2, 1, 1, 2 } << qint64(0);
        // Only 1 and 1000 are left to set the range 0 to 3. An infinity or a zero let through
        // would leave the range without finite ends.
        QTest::newRow("not positive or not finite is excluded")
            << QVector<float>{ 0.0f, -1.0f, inf, nan, 1.0f, 1000.0f } << 3 << 0.0 << 3.0 << QVector<qint64>{ 1, 0, 1 }
            << qint64(4);
        // Equal values alone would give a range of zero width, so half a decade is added on each
        // side. With five bins of 0.2 the value sits in the middle of bin 2.
        QTest::newRow("one value is centred in a decade")
            << QVector<float>{ 2.0f, 2.0f } << 5 << std::log10(2.0) - 0.5 << std::log10(2.0) + 0.5
            << QVector<qint64>{ 0, 0, 2, 0, 0 } << qint64(0);
        // With nothing to take a range from, both ends are 0 and the bins still exist, all of them
        // empty.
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
        // The second argument is the image width. Each row of the table holds an even number of
        // values, so they fill whole lines of two.
        const auto image = GMTest::makeYxyImage(luminances, 2);
        QVERIFY(image);
        const LuminanceHistogram h(*image, bins);
        QCOMPARE(h.binCounts(), counts);
        QCOMPARE(h.excluded(), excluded);
        // The ends come from float luminances: 0.01f is not exactly 0.01, so its logarithm is only
        // close to -2.
        QVERIFY2(std::fabs(h.lowLog10() - low) < 1e-6, qPrintable(QString::number(h.lowLog10())));
        QVERIFY2(std::fabs(h.highLog10() - high) < 1e-6, qPrintable(QString::number(h.highLog10())));
    }

    // The curve is sampled from any output of the same size: per bin, the
    // mean output luminance of the input pixels in it.
    void curveIsTheMeanOutputPerBin()
    {
        // 0.01 and 0.02 fall in bin 0, 1 in bin 2, 100 and 50 in bin 3, and the black pixel in
        // none. The outputs below are matched to these by position.
        const auto input = GMTest::makeYxyImage({ 0.01f, 0.02f, 1.0f, 100.0f, 0.0f, 50.0f }, 3);
        const LuminanceHistogram h(*input, 4); // bins over -2 .. 2
        QCOMPARE(h.binCounts(), (QVector<qint64>{ 2, 0, 1, 2 }));

        const auto yxy = GMTest::makeYxyImage({ 0.1f, 0.3f, 0.5f, 0.9f, 7.0f, 0.7f }, 3);
        const QVector<double> curve = h.sampleCurve(*yxy);
        QCOMPARE(curve.size(), 4);
        // Bin 0 holds the first two pixels, whose outputs 0.1 and 0.3 average 0.2. The outputs are
        // floats, so the mean is compared at float precision.
        QCOMPARE(float(curve[0]), 0.2f);
        // No input pixel fell in bin 1. NaN keeps such a bin apart from one whose output really is
        // black, which would give 0.
        QVERIFY(std::isnan(curve[1]));
        QCOMPARE(float(curve[2]), 0.5f);
        QCOMPARE(float(curve[3]), 0.8f); // the excluded black pixel's 7 counts nowhere

        // An RGB result: its BT.709 luminance.
        QVector<float> rgb;
        // Equal channels make the weighted sum return the value itself, as 0.2126 + 0.7152 +
        // 0.0722 is 1. The means of the Yxy case are therefore expected again.
        for (float v : { 0.1f, 0.3f, 0.5f, 0.9f, 7.0f, 0.7f })
            rgb << v << v << v;
        const auto rgbImage = GMTest::makeImage(3, 2, HdrImage::RGB, rgb);
        const QVector<double> fromRgb = h.sampleCurve(*rgbImage);
        QCOMPARE(fromRgb.size(), 4);
        QVERIFY(std::fabs(fromRgb[3] - 0.8) < 1e-6);

        // Another size is no result of this input.
        const auto other = GMTest::makeYxyImage({ 0.1f, 0.2f }, 2);
        // The histogram was built from six pixels and this image has two, so there is no pairing
        // by position. The answer is an empty curve rather than one full of NaN.
        QVERIFY(h.sampleCurve(*other).isEmpty());
    }

    void imageWithoutLuminanceIsAllExcluded()
    {
        // The pixel values are positive, yet both pixels count as excluded: an RGB image serves as
        // an output to sample, but not as the input of a histogram.
        const auto rgb = GMTest::makeImage(2, 1, HdrImage::RGB, { 1, 1, 1, 2, 2, 2 });
        const LuminanceHistogram h(*rgb, 8);
        QCOMPARE(h.excluded(), qint64(2));
        QCOMPARE(h.binCounts(), QVector<qint64>(8, 0));
        HistogramView view;
        view.resize(200, 100);
        // The view is given a pointer. h is declared before the view and so is destroyed after it,
        // an order to keep here and in the other tests.
        view.setHistogram(&h);
        view.setCurve(h.sampleCurve(*rgb));
        QVERIFY(!view.grab().isNull()); // paints without a range to draw
    }

    // The curve of an image large enough for the rows to go in bands on
    // several threads, against sums in long double over the whole image.
    void curveOverManyBands_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("space");
        QTest::newRow("Yxy, one band") << 40 << 30 << int(HdrImage::Yxy);
        // The height is twenty full bands and three rows more, so a loop that handles only full
        // bands would lose the remainder.
        QTest::newRow("Yxy, bands on threads, last one short")
            << 1000 << 20 * LuminanceHistogram::rowsPerBand + 3 << int(HdrImage::Yxy);
        QTest::newRow("RGB, bands on threads") << 600 << 32 * LuminanceHistogram::rowsPerBand << int(HdrImage::RGB);
        QTest::newRow("one row") << 300 << 1 << int(HdrImage::Yxy);
    }

    void curveOverManyBands()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, space);
        // The zeros among these values matter: they put excluded pixels throughout the image,
        // which the sums must pass over while the positions stay in step.
        const QVector<float> luminances = spreadLuminances(width * height);
        const auto input = GMTest::makeYxyImage(luminances, width);
        const LuminanceHistogram h(*input, 64);
        // The output: a made-up curve of the input, varying within a bin.
        QVector<float> out;
        out.reserve(3 * width * height);
        QVector<long double> sums(64, 0.0L);
        QVector<qint64> counts(64, 0);
        // Bins per decade: multiplied by the distance from the low end in decades, it gives the
        // bin index.
        const double scale = 64 / (h.highLog10() - h.lowLog10());
        for (int i = 0; i < luminances.size(); ++i) {
            // Maps 0 to 0, 1 to 0.5 and 1000 to about 0.999. As the output changes inside a bin, a
            // curve that took one pixel per bin instead of the mean would show.
            const float Y = luminances[i] / (1.0f + luminances[i]);
            if (space == HdrImage::Yxy)
                out << Y << 0.3f << 0.3f;
            else
                out << Y << Y << Y;
            // An excluded pixel has already been written to the output, which keeps the sizes
            // equal, but it enters neither the sum nor the count.
            if (luminances[i] > 0.0f) {
                // The brightest pixel lies on the upper end of the range and works out as index
                // 64, one past the last bin, so it is brought back to 63.
                const int b = std::min(63, int((std::log10(double(luminances[i])) - h.lowLog10()) * scale));
                // The RGB case repeats the weighting in float instead of using Y. The weights
                // round, by about 1 part in 10 million, and the tolerance below is far finer than
                // that.
                sums[b] += space == HdrImage::Yxy ? Y : 0.2126f * Y + 0.7152f * Y + 0.0722f * Y;
                ++counts[b];
            }
        }
        const auto output = GMTest::makeImage(width, height, HdrImage::ColorSpace(space), out);
        const QVector<double> curve = h.sampleCurve(*output);
        QCOMPARE(curve.size(), 64);
        // Checked before the means: if the two binnings disagreed by a single pixel, the sums
        // would cover different pixels and the later failures would mislead.
        QCOMPARE(h.binCounts(), counts);
        for (int b = 0; b < 64; ++b) {
            // An empty bin has no mean. Skipping it here also avoids dividing by a count of zero.
            if (counts[b] == 0) {
                QVERIFY2(std::isnan(curve[b]), qPrintable(QString("bin %1").arg(b)));
                continue;
            }
            const double expected = double(sums[b] / counts[b]);
            QVERIFY2(
                std::fabs(curve[b] - expected) <= 1e-12 * expected,
                qPrintable(QString("bin %1: %2, not %3").arg(b).arg(curve[b], 0, 'g', 17).arg(expected, 0, 'g', 17)));
        }
        // The same sums every time, to the bit (NaN included).
        const QVector<double> again = h.sampleCurve(*output);
        // Bytes are compared because NaN is not equal to itself, so comparing values would fail at
        // empty bins. Floating-point sums depend on their order, so equal bits also mean that the
        // timing of the threads does not show.
        QVERIFY(memcmp(again.constData(), curve.constData(), sizeof(double) * 64) == 0);

        // Work run alongside, as the window converts each row for display:
        // every row once, before its sums, and the same curve.
        std::vector<std::atomic<int>> calls(static_cast<size_t>(height));
        // The callback may run on several threads at once, hence the atomic counters. The vector
        // gets its full size when built, as atomics can be neither copied nor moved.
        const QVector<double> withWork = h.sampleCurve(*output, [&](int row) { ++calls[size_t(row)]; });
        QVERIFY(memcmp(withWork.constData(), curve.constData(), sizeof(double) * 64) == 0);
        // A count of 0 would be a row left out, and 2 a row handled by two bands.
        for (int r = 0; r < height; ++r)
            QVERIFY2(calls[size_t(r)] == 1,
                     qPrintable(QString("row %1: %2 calls").arg(r).arg(calls[size_t(r)].load())));
        // No result of this input: no rows visited.
        const auto other = GMTest::makeYxyImage({ 0.1f, 0.2f }, 2);
        bool visited = false;
        QVERIFY(h.sampleCurve(*other, [&](int) { visited = true; }).isEmpty());
        QVERIFY(!visited);
    }

    // The view draws what one painter drawing its image straight into the
    // widget would, at every zoom and position, also after a change.
    void viewDrawsAsOnePainterWould_data()
    {
        QTest::addColumn<QSize>("imageSize");
        // Positive steps zoom in, negative ones zoom out, and 0 leaves the view fitted. A null
        // drag means the mouse is not used.
        QTest::addColumn<int>("zoomSteps");
        QTest::addColumn<QPoint>("drag");
        QTest::addColumn<bool>("newPixels");
        // The width decides the fit: 400 / 1600 is 0.25 and 300 / 1000 is 0.3, and the smaller one
        // is taken. That is below 1, so this row goes through smooth scaling.
        QTest::newRow("large, fitted") << QSize(1600, 1000) << 0 << QPoint() << false;
        QTest::newRow("large, zoomed out and panned") << QSize(1600, 1000) << 3 << QPoint(-37, -11) << false;
        QTest::newRow("large, fitted, new pixels of the same size") << QSize(1600, 1000) << 0 << QPoint() << true;
        QTest::newRow("large, zoomed, new pixels") << QSize(1600, 1000) << 5 << QPoint(13, 7) << true;
        QTest::newRow("zoomed in past one") << QSize(120, 90) << 4 << QPoint(-25, -30) << true;
        QTest::newRow("small, centred") << QSize(30, 20) << -2 << QPoint() << false;
    }

    void viewDrawsAsOnePainterWould()
    {
        QFETCH(QSize, imageSize);
        QFETCH(int, zoomSteps);
        QFETCH(QPoint, drag);
        QFETCH(bool, newPixels);
        ImageView view;
        view.resize(400, 300);
        view.setImage(noise(imageSize.width(), imageSize.height(), 1));
        // This grab also makes the view paint once while fitted, so anything it keeps from one
        // paint to the next is in place before the zoom, drag or new pixels.
        QCOMPARE(grabbed(view), drawnStraight(view));
        for (int i = 0; i < zoomSteps; ++i)
            view.zoomIn();
        for (int i = 0; i > zoomSteps; --i)
            view.zoomOut();
        if (!drag.isNull()) {
            // The drag starts in the middle of the 400 by 300 widget. Where the image cannot
            // follow all the way, the offset read by drawnStraight() already reflects that.
            QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
            QTest::mouseMove(&view, QPoint(200, 150) + drag);
            QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150) + drag);
        }
        const QImage before = grabbed(view);
        QCOMPARE(before, drawnStraight(view));
        if (newPixels) {
            // Written into the memory of the image shown, as the window does.
            QImage reused = view.takeImage();
            const QImage other = noise(imageSize.width(), imageSize.height(), 2);
            // Both images have the same size and are made as RGB32, so the byte counts agree.
            // bits() copies the pixels first if they are still shared, so the old memory is
            // written only when reused is their sole holder.
            memcpy(reused.bits(), other.constBits(), size_t(other.sizeInBytes()));
            view.setImage(reused);
            const QImage after = grabbed(view);
            // Neither the size nor the zoom has changed, so this catches a view that goes on
            // showing what it prepared from the old pixels.
            QVERIFY(after != before);
            QCOMPARE(after, drawnStraight(view));
        }
    }

    // A view that painted before shows the same pixels as a new one given
    // the same histogram, curve, size and palette.
    void histogramRepaintsAsANewView_data()
    {
        // The string picks the branch in the test. A name that no branch there knows ends in the
        // last one, which removes the histogram.
        QTest::addColumn<QString>("change");
        QTest::newRow("new curve") << "curve";
        QTest::newRow("new histogram") << "histogram";
        QTest::newRow("resized") << "size";
        QTest::newRow("new palette") << "palette";
        QTest::newRow("no histogram") << "none";
    }

    void histogramRepaintsAsANewView()
    {
        QFETCH(QString, change);
        const auto first = GMTest::makeYxyImage(spreadLuminances(400), 20);
        QVector<float> others = spreadLuminances(400);
        // Squaring doubles each logarithm, so the range grows from about six decades to about
        // twelve. Zeros stay zero and remain excluded.
        for (float& v : others)
            v = v * v;
        const auto second = GMTest::makeYxyImage(others, 20);
        const LuminanceHistogram h1(*first, 32), h2(*second, 32);
        const QVector<double> curve1 = h1.sampleCurve(*first);
        // Both curves belong to h1, which works because the two images have the same size. The
        // first is the input mapped to itself, the second its square, so they draw differently.
        const QVector<double> curve2 = h1.sampleCurve(*second);

        HistogramView used;
        used.resize(240, 120);
        used.setHistogram(&h1);
        used.setCurve(curve1);
        // Needed before the change: without a first paint, used would be as new as the view it is
        // compared with.
        const QImage before = grabbed(used);
        if (change == "curve") {
            used.setCurve(curve2);
        } else if (change == "histogram") {
            used.setHistogram(&h2);
            // The bins of h2 have other limits, so the curve is sampled anew with it. One sampled
            // with h1 would hold means for different luminances.
            used.setCurve(h2.sampleCurve(*first));
        } else if (change == "size") {
            used.resize(300, 90);
        } else if (change == "palette") {
            QPalette palette = used.palette();
            palette.setColor(QPalette::Base, Qt::darkBlue);
            palette.setColor(QPalette::Mid, Qt::yellow);
            used.setPalette(palette);
        } else {
            used.setHistogram(nullptr);
        }
        // Takes over the state that used has after the change, and paints for the first time in
        // the grab below.
        HistogramView created;
        created.resize(used.size());
        created.setPalette(used.palette());
        created.setHistogram(change == "none" ? nullptr : change == "histogram" ? &h2 : &h1);
        created.setCurve(used.curve());
        const QImage after = grabbed(used);
        // Shows that the change is visible at all. Otherwise a view that ignored it could pass
        // where both pictures happen to agree.
        QVERIFY(after != before);
        QCOMPARE(after, grabbed(created));
    }

    // The axes of crafted histograms: the decades shown, and labels that are
    // whole, inside the widget and clear of each other.
    void histogramAxes_data()
    {
        QTest::addColumn<QVector<float>>("luminances");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("axisLow");
        QTest::addColumn<double>("axisHigh");
        const QVector<float> spread{ 0.002f, 0.5f, 40.0f, 900.0f };
        const QVector<float> outlier{ 3e-9f, 0.5f, 0.7f, 2000.0f };
        // The axis runs outward to whole decades: 0.002 has the logarithm -2.7 and gives -3, 900
        // has 2.95 and gives 3.
        QTest::newRow("six decades") << spread << 300 << -3.0 << 3.0;
        QTest::newRow("a dark outlier at the left edge") << outlier << 300 << -9.0 << 4.0;
        QTest::newRow("a dark outlier, narrow") << outlier << 120 << -9.0 << 4.0;
        QTest::newRow("thirty decades, wide") << QVector<float>{ 2e-20f, 1.0f, 5e9f } << 700 << -20.0 << 10.0;
        // One value: its bins are padded, the axis is its decade.
        QTest::newRow("one value") << QVector<float>{ 5.0f, 5.0f, 5.0f } << 300 << 0.0 << 1.0;
        // The logarithm is 0, a whole decade, so rounding down and up would both give 0. The axis
        // still gets one decade, since equal ends stand for nothing to show.
        QTest::newRow("one value on a decade") << QVector<float>{ 1.0f, 1.0f } << 300 << 0.0 << 1.0;
        QTest::newRow("ends on whole decades") << QVector<float>{ 1.0f, 10.0f, 100.0f } << 300 << 0.0 << 2.0;
        QTest::newRow("no positive luminance") << QVector<float>{ 0.0f, -1.0f } << 300 << 0.0 << 0.0;
    }

    void histogramAxes()
    {
        QFETCH(QVector<float>, luminances);
        QFETCH(int, width);
        QFETCH(double, axisLow);
        QFETCH(double, axisHigh);
        const auto image = GMTest::makeYxyImage(luminances, luminances.size());
        const LuminanceHistogram h(*image);
        HistogramView view;
        view.resize(width, 160);
        view.setHistogram(&h);
        QCOMPARE(view.axisLowLog10(), axisLow);
        QCOMPARE(view.axisHighLog10(), axisHigh);
        const QVector<HistogramView::AxisLabel> labels = view.axisLabels();
        // Equal ends occur only without a positive luminance. There are no labels then, and the
        // checks below, which need at least one decade, do not apply.
        if (axisLow == axisHigh) {
            QVERIFY(labels.isEmpty());
            return;
        }

        const QImage shown = grabbed(view);
        const QRgb base = view.palette().color(QPalette::Base).rgb();
        QStringList vertical;
        QVector<int> decades;
        for (int i = 0; i < labels.size(); ++i) {
            const HistogramView::AxisLabel& label = labels[i];
            const QString where = label.text
                + QString(" at %1,%2 %3x%4")
                      .arg(label.rect.x())
                      .arg(label.rect.y())
                      .arg(label.rect.width())
                      .arg(label.rect.height());
            QVERIFY2(QRectF(view.rect()).contains(label.rect), qPrintable(where));
            QVERIFY2(view.fontMetrics().horizontalAdvance(label.text) <= label.rect.width(), qPrintable(where));
            // Compares each pair once. Rectangles that merely touch along an edge do not
            // intersect.
            for (int j = 0; j < i; ++j)
                QVERIFY2(!labels[j].rect.intersects(label.rect), qPrintable(where + " over " + labels[j].text));
            // Drawn: the label's box holds more than the background.
            bool inked = false;
            // The box is widened to whole pixels and then cut to the picture, because pixel() must
            // not be asked for a position outside it.
            const QRect box = label.rect.toAlignedRect() & shown.rect();
            for (int y = box.top(); y <= box.bottom() && !inked; ++y)
                for (int x = box.left(); x <= box.right() && !inked; ++x)
                    inked = shown.pixel(x, y) != base;
            QVERIFY2(inked, qPrintable(where));
            // What remains after this are the labels of the luminance axis, which have to be
            // powers of ten.
            if (label.axis == Qt::Vertical) {
                vertical << label.text;
                continue;
            }
            QVERIFY2(label.text.startsWith("1e"), qPrintable(where));
            // Drops the "1e" and reads the exponent: "1e-9" gives -9.
            decades << label.text.mid(2).toInt();
        }
        QVERIFY2(vertical.contains("0") && vertical.contains("1"), qPrintable(vertical.join(' ')));
        QVERIFY(!decades.isEmpty());
        // The low end must be labelled even where space is short. Other decades may be skipped, so
        // after this only rising order and the upper limit are required.
        QCOMPARE(decades.first(), int(axisLow));
        for (int i = 1; i < decades.size(); ++i)
            QVERIFY(decades[i] > decades[i - 1]);
        QVERIFY(decades.last() <= int(axisHigh));
        // Wide enough for every decade, each one is labelled.
        if (width >= 300 && axisHigh - axisLow <= 6)
            QCOMPARE(decades.size(), int(axisHigh - axisLow) + 1);
    }

    void zoomKeepsThePointUnderTheCursor()
    {
        ImageView view;
        view.resize(400, 300);
        QImage image = grey(200, 100);
        view.setImage(image);
        QVERIFY(view.isFitToWindow());
        // 400 / 200 is 2 and 300 / 100 is 3; the smaller one lets the whole image fit. It is then
        // 200 high, which leaves 50 above and below.
        QCOMPARE(view.zoom(), 2.0);
        QCOMPARE(view.offset(), QPointF(0, 50)); // centred vertically

        const QPointF cursor(100, 150);
        const QPointF before = view.toImage(cursor);
        // An angle delta of 240 is two wheel notches of 120, each a factor of 1.25, so the zoom
        // goes from 2 to 3.125. The cursor is over image point (50, 50).
        QWheelEvent wheel(cursor, view.mapToGlobal(cursor), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &wheel);
        QVERIFY(!view.isFitToWindow());
        QVERIFY(std::fabs(view.zoom() - 2.0 * 1.25 * 1.25) < 1e-9);
        // At 3.125 the image measures 625 by 312.5, larger than the widget both ways. Centring
        // therefore does not interfere, and the offset can become (-56.25, -6.25) to hold the
        // point.
        const QPointF after = view.toImage(cursor);
        QVERIFY2(
            std::fabs(after.x() - before.x()) < 1e-9 && std::fabs(after.y() - before.y()) < 1e-9,
            qPrintable(QString("%1,%2 became %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));

        // Dragging pans, but never past an edge of the image.
        const QPointF start = view.offset();
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
        QTest::mouseMove(&view, QPoint(180, 145));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(180, 145));
        // The move ends at (-76.25, -11.25). The lowest vertical offset is 300 - 312.5 = -12.5, so
        // a drag of 7 upward would already be cut short.
        QCOMPARE(view.offset(), start + QPointF(-20, -5));
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseMove(&view, QPoint(390, 290));
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(390, 290));
        // The drag of (380, 280) would carry the left and top edges into the widget, so the offset
        // stops at 0 in both directions.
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
        // Leaves the fitted state, without which the kept zoom could not be told from a new fit of
        // the same size.
        view.zoomIn();
        const double zoom = view.zoom();
        image.fill(Qt::white);
        view.setImage(image);
        QCOMPARE(view.zoom(), zoom);
        QVERIFY(!view.isFitToWindow());
        // The pixels are left unset, as only the size matters and nothing is painted. The fit is
        // the smaller of 400 / 800 and 300 / 300, so 0.5.
        view.setImage(QImage(800, 300, QImage::Format_RGB32));
        QVERIFY(view.isFitToWindow());
        QCOMPARE(view.zoom(), 0.5);
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_ViewerWidgets)
#include "tst_ViewerWidgets.moc"
