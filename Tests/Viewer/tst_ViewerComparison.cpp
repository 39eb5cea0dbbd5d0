// SPDX-License-Identifier: BSD-3-Clause
// Judging a result in the viewer: the pixel readout, the input before tone
// mapping in place of the result or split beside it, and the clipping marks,
// on small images whose every pixel the test chooses.

#include <BeforeImage.h>
#include <ClippingOverlay.h>
#include <ComparisonTools.h>
#include <ImageView.h>
#include <MainWindow.h>
#include <PixelReadout.h>
#include <RawImage.h>
#include <SrgbConverter.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

const float nanValue = std::numeric_limits<float>::quiet_NaN();
const float infValue = std::numeric_limits<float>::infinity();

// Four by two linear RGB pixels: black, a mid colour, one over white, NaN;
// infinity, grey, a deep shadow in one channel, a dim colour.
const QVector<float> crafted = {
    0.0f,     0.0f, 0.0f, 0.5f, 0.25f, 0.125f, 2.0f,  0.5f, 0.5f, nanValue, 0.1f, 0.1f,
    infValue, 1.0f, 1.0f, 0.2f, 0.2f,  0.2f,   1e-4f, 0.9f, 0.3f, 0.1f,     0.2f, 0.3f,
};

QVector<float> scaled(const QVector<float>& values, float factor)
{
    QVector<float> out;
    for (float v : values)
        out << v * factor;
    return out;
}

QImage grabbed(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The widget position of the centre of image pixel p.
QPoint widgetPoint(const ImageView& view, QPoint p)
{
    return (view.offset() + (QPointF(p) + QPointF(0.5, 0.5)) * view.zoom()).toPoint();
}

// The view as it paints image pixel p, read from a grab of it.
QRgb paintedPixel(ImageView& view, QPoint p)
{
    return grabbed(view).pixel(widgetPoint(view, p)) | 0xff000000u;
}

// Noise, so that any difference in where the scaling samples shows.
QImage noise(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int r = 0; r < height; ++r) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(r));
        for (int c = 0; c < width; ++c)
            line[c] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    return image;
}

}

class tst_ViewerComparison : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString craftedFile;

    // Without operators the window shows the input as it is, so that every
    // output pixel is known.
    std::unique_ptr<MainWindow> newWindow()
    {
        auto w = std::make_unique<MainWindow>(QStringList());
        w->resize(900, 600);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()) || !w->openFile(craftedFile))
            return nullptr;
        return w;
    }
    static ComparisonTools* tools(MainWindow& w) { return w.findChild<ComparisonTools*>("comparisonTools"); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        GMTest::registerRawLoader();
        craftedFile = dir.filePath("crafted.gmraw");
        QVERIFY(GMTest::writeRawImage(craftedFile, 4, 2, HdrImage::RGB, crafted));
    }

    void readoutValues_data()
    {
        QTest::addColumn<int>("space");
        QTest::addColumn<QVector<float>>("pixel");
        QTest::addColumn<QVector<float>>("yxy");
        QTest::addColumn<QVector<float>>("rgb");

        const QVector<float> white = { 1.0f, 1.0f, 1.0f };
        QTest::newRow("RGB white is D65")
            << int(HdrImage::RGB) << white << QVector<float>{ 1.0f, 0.3127f, 0.3290f } << white;
        QTest::newRow("RGB red primary") << int(HdrImage::RGB) << QVector<float>{ 1.0f, 0.0f, 0.0f }
                                         << QVector<float>{ 0.2126f, 0.64f, 0.33f }
                                         << QVector<float>{ 1.0f, 0.0f, 0.0f };
        QTest::newRow("RGB green primary, dim")
            << int(HdrImage::RGB) << QVector<float>{ 0.0f, 0.01f, 0.0f } << QVector<float>{ 0.007152f, 0.30f, 0.60f }
            << QVector<float>{ 0.0f, 0.01f, 0.0f };
        QTest::newRow("Yxy D65 at 4") << int(HdrImage::Yxy) << QVector<float>{ 4.0f, 0.3127f, 0.3290f }
                                      << QVector<float>{ 4.0f, 0.3127f, 0.3290f } << QVector<float>{ 4.0f, 4.0f, 4.0f };
    }

    // The input's numbers at a pixel, in both colour spaces, beside others.
    void readoutValues()
    {
        QFETCH(int, space);
        QFETCH(QVector<float>, pixel);
        QFETCH(QVector<float>, yxy);
        QFETCH(QVector<float>, rgb);
        QVector<float> values(3 * 3 * 2, 0.25f);
        const int at = 3 * (3 + 2); // column 2, row 1
        for (int i = 0; i < 3; ++i)
            values[at + i] = pixel[i];
        const auto image = GMTest::makeImage(3, 2, HdrImage::ColorSpace(space), values);
        QVERIFY(image);
        const PixelReadout r = PixelReadout::at(image.get(), QImage(), QPoint(2, 1));
        QVERIFY(r.hasInput);
        QVERIFY(!r.hasOutput);
        const float got[2][3] = { { r.Y, r.x, r.y }, { r.red, r.green, r.blue } };
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(std::abs(got[0][i] - yxy[i]) <= 2e-3f * std::max(1.0f, yxy[i]), qPrintable(r.text()));
            QVERIFY2(std::abs(got[1][i] - rgb[i]) <= 2e-3f * std::max(1.0f, rgb[i]), qPrintable(r.text()));
        }
        QVERIFY(r.text().startsWith("(2, 1)"));
    }

    void readoutOutsideAndNonFinite()
    {
        const auto image = GMTest::makeImage(2, 1, HdrImage::RGB, { nanValue, 0.5f, 0.5f, -infValue, infValue, 0.0f });
        QVERIFY(image);
        QImage output(2, 1, QImage::Format_RGB32);
        output.setPixel(0, 0, qRgb(0, 188, 188));
        output.setPixel(1, 0, qRgb(0, 255, 0));
        QCOMPARE(PixelReadout::at(image.get(), output, QPoint(0, 0)).text(),
                 QString("(0, 0)  Y nan x nan y nan  RGB nan 0.5 0.5  sRGB 0 188 188"));
        const QString second = PixelReadout::at(image.get(), output, QPoint(1, 0)).text();
        QVERIFY2(second.contains("RGB -inf inf 0  sRGB 0 255 0"), qPrintable(second));
        for (const QPoint p : { QPoint(2, 0), QPoint(-1, 0), QPoint(0, 1) })
            QVERIFY(PixelReadout::at(image.get(), output, p).text().isEmpty());
        // Without an input the display is still read.
        QCOMPARE(PixelReadout::at(nullptr, output, QPoint(1, 0)).text(), QString("(1, 0)  sRGB 0 255 0"));
    }

    void clippingMarks_data()
    {
        QTest::addColumn<QRgb>("output");
        QTest::addColumn<QVector<float>>("input");
        QTest::addColumn<QRgb>("mark");
        const QVector<float> finite = { 0.3f, 0.3f, 0.3f };
        const QRgb none = 0;
        const QRgb shadow = ClippingOverlay::shadowColor.rgba();
        const QRgb highlight = ClippingOverlay::highlightColor.rgba();
        const QRgb nonFinite = ClippingOverlay::nonFiniteColor.rgba();
        QTest::newRow("mid grey") << qRgb(128, 128, 128) << finite << none;
        QTest::newRow("1 and 254 are not clipped") << qRgb(1, 254, 128) << finite << none;
        QTest::newRow("black") << qRgb(0, 0, 0) << finite << shadow;
        QTest::newRow("blue channel at 0") << qRgb(40, 90, 0) << finite << shadow;
        QTest::newRow("white") << qRgb(255, 255, 255) << finite << highlight;
        QTest::newRow("green channel at 255") << qRgb(3, 255, 3) << finite << highlight;
        QTest::newRow("255 wins over 0") << qRgb(255, 0, 0) << finite << highlight;
        QTest::newRow("NaN input") << qRgb(0, 128, 128) << QVector<float>{ nanValue, 0.3f, 0.3f } << nonFinite;
        QTest::newRow("infinite input") << qRgb(255, 255, 255) << QVector<float>{ 0.3f, infValue, 0.3f } << nonFinite;
        QTest::newRow("negative infinity")
            << qRgb(128, 128, 128) << QVector<float>{ 0.3f, 0.3f, -infValue } << nonFinite;
    }

    // One pixel among unclipped ones, in the middle of an image of several
    // bands of rows, is marked alone and counted once; the others keep the
    // output's values, also in the memory of earlier marks.
    void clippingMarks()
    {
        QFETCH(QRgb, output);
        QFETCH(QVector<float>, input);
        QFETCH(QRgb, mark);
        const int width = 5, height = 70;
        const QPoint at(3, 41);
        QImage out(width, height, QImage::Format_RGB32);
        out.fill(qRgb(100, 120, 140));
        out.setPixel(at, output);
        QVector<float> values(width * height * 3, 0.3f);
        for (int i = 0; i < 3; ++i)
            values[(at.y() * width + at.x()) * 3 + i] = input[i];
        const auto image = GMTest::makeImage(width, height, HdrImage::RGB, values);
        QVERIFY(image);
        QImage white(width, height, QImage::Format_RGB32);
        white.fill(Qt::white);
        ClippingOverlay overlay;
        QImage marks;
        overlay.render(white, marks);
        const uchar* memory = marks.constBits();
        overlay.setInput(image.get());
        ClippingOverlay::Counts counts;
        overlay.render(out, marks, &counts);
        QCOMPARE(marks.constBits(), memory);
        QCOMPARE(marks.size(), out.size());
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                QCOMPARE(marks.pixel(c, r), QPoint(c, r) == at && mark ? mark : out.pixel(c, r));
        // The next result of the same input is marked alike.
        const QImage first = marks.copy();
        overlay.render(out, marks, &counts);
        QCOMPARE(marks, first);
        const ClippingOverlay::Counts expected{ mark == ClippingOverlay::shadowColor.rgba() ? 1 : 0,
                                                mark == ClippingOverlay::highlightColor.rgba() ? 1 : 0,
                                                mark == ClippingOverlay::nonFiniteColor.rgba() ? 1 : 0 };
        QCOMPARE(counts.shadows, expected.shadows);
        QCOMPARE(counts.highlights, expected.highlights);
        QCOMPARE(counts.nonFinite, expected.nonFinite);
    }

    void beforeImageExposure_data()
    {
        QTest::addColumn<int>("space");
        QTest::addColumn<double>("ev");
        QTest::addColumn<float>("factor");
        QTest::newRow("RGB at 0 EV") << int(HdrImage::RGB) << 0.0 << 1.0f;
        QTest::newRow("RGB at +1 EV") << int(HdrImage::RGB) << 1.0 << 2.0f;
        QTest::newRow("RGB at -3 EV") << int(HdrImage::RGB) << -3.0 << 0.125f;
        QTest::newRow("Yxy at 0 EV") << int(HdrImage::Yxy) << 0.0 << 1.0f;
    }

    // Exposure in linear light: the input at 2^EV times its values, then
    // converted as every result is; the same object rendered at another
    // exposure first must not leave its mark.
    void beforeImageExposure()
    {
        QFETCH(int, space);
        QFETCH(double, ev);
        QFETCH(float, factor);
        const int width = 7, height = 37;
        QVector<float> values;
        for (int i = 0; i < width * height; ++i) {
            const float v = 0.002f * std::pow(1.25f, float(i % 40));
            if (space == HdrImage::Yxy)
                values << v << 0.28f + 0.001f * (i % 30) << 0.31f + 0.001f * (i % 20);
            else
                values << v << v * 0.7f << v * 1.3f;
        }
        const auto input = GMTest::makeImage(width, height, HdrImage::ColorSpace(space), values);
        QVector<float> exposed = values;
        for (int i = 0; i < exposed.size(); ++i)
            if (space == HdrImage::RGB || i % 3 == 0)
                exposed[i] *= factor;
        const auto expected = GMTest::makeImage(width, height, HdrImage::ColorSpace(space), exposed);
        QVERIFY(input && expected);
        BeforeImage before;
        before.render(*input, ev + 2.0);
        const QImage shown = before.render(*input, ev);
        QCOMPARE(shown, SrgbConverter::toSrgbImage(*expected));
    }

    // A large image scaled down is drawn in bands of rows on several
    // threads: split, each side is what that image alone makes there.
    void splitDrawnInBands()
    {
        ImageView view;
        view.resize(700, 500);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setImage(noise(1800, 1300, 1));
        view.setBeforeImage(noise(1800, 1300, 2));
        QVERIFY(view.zoom() < 1.0);
        const QImage after = grabbed(view);
        view.setComparison(ImageView::Before);
        const QImage before = grabbed(view);
        QVERIFY(before != after);
        view.setComparison(ImageView::Split);
        view.setDivider(0.37);
        const QImage split = grabbed(view);
        // Next to the cut, smooth scaling through a clip reads no source
        // pixel beyond it: a few columns there differ from the whole image's.
        const int x = int(view.dividerX());
        const int margin = 8;
        const int h = split.height();
        QCOMPARE(split.copy(0, 0, x - margin, h), before.copy(0, 0, x - margin, h));
        QCOMPARE(split.copy(x + margin, 0, split.width() - x - margin, h),
                 after.copy(x + margin, 0, split.width() - x - margin, h));
    }

    // The readout follows the mouse over the window's image: the input's
    // numbers and the 8-bit pixel on display, non-finite ones as such.
    void windowReadout_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QString>("text");
        QTest::newRow("black") << QPoint(0, 0) << "(0, 0)  Y 0 x nan y nan  RGB 0 0 0  sRGB 0 0 0";
        QTest::newRow("over white") << QPoint(2, 0)
                                    << "(2, 0)  Y 0.819 x 0.4399 y 0.3294  RGB 2 0.5 0.5  sRGB 255 188 188";
        QTest::newRow("NaN") << QPoint(3, 0) << "(3, 0)  Y nan x nan y nan  RGB nan 0.1 0.1  sRGB 0 89 89";
        QTest::newRow("grey") << QPoint(1, 1) << "(1, 1)  Y 0.2 x 0.3127 y 0.329  RGB 0.2 0.2 0.2  sRGB 124 124 124";
    }

    void windowReadout()
    {
        QFETCH(QPoint, pixel);
        QFETCH(QString, text);
        const auto w = newWindow();
        QVERIFY(w && tools(*w));
        auto* label = w->findChild<QLabel*>("pixelReadout");
        QVERIFY(label);
        ImageView* view = w->imageView();
        QTest::mouseMove(view, widgetPoint(*view, pixel));
        QTRY_COMPARE(label->text(), text);
        QCOMPARE(tools(*w)->readoutText(), text);
    }

    // B shows the input at the toolbar's exposure in place of the result,
    // and again the result; backslash splits the view at its divider, which
    // the mouse drags.
    void beforeAfterAndSplit()
    {
        const auto w = newWindow();
        QVERIFY(w && tools(*w));
        ComparisonTools* t = tools(*w);
        ImageView* view = w->imageView();
        const auto doubled = GMTest::makeImage(4, 2, HdrImage::RGB, scaled(crafted, 2.0f));
        QVERIFY(doubled);
        const QImage after = w->displayedImage();
        const QImage before = SrgbConverter::toSrgbImage(*doubled);
        // Pixels whose before and after differ at +1 EV.
        const QPoint left(1, 1), mid(2, 1), right(3, 1);
        QVERIFY(after.pixel(left) != before.pixel(left) && after.pixel(right) != before.pixel(right));
        t->exposureBox()->setValue(1.0);
        view->setFocus();

        QTest::keyClick(view, Qt::Key_B);
        QVERIFY(t->beforeAction()->isChecked());
        QCOMPARE(view->comparison(), ImageView::Before);
        QCOMPARE(view->beforeImage(), before);
        for (const QPoint p : { left, mid, right })
            QCOMPARE(paintedPixel(*view, p), before.pixel(p));
        // The result stays what the window shows and saves.
        QCOMPARE(w->displayedImage(), after);

        QTest::keyClick(view, Qt::Key_Backslash);
        QVERIFY(t->splitAction()->isChecked());
        QVERIFY(!t->beforeAction()->isChecked());
        QCOMPARE(view->comparison(), ImageView::Split);
        view->setDivider(0.5);
        const bool midLeft = widgetPoint(*view, mid).x() < view->dividerX();
        QCOMPARE(paintedPixel(*view, left), before.pixel(left));
        QCOMPARE(paintedPixel(*view, right), after.pixel(right));
        QCOMPARE(paintedPixel(*view, mid), (midLeft ? before : after).pixel(mid));

        // Dragged to the right edge, the divider leaves the before image
        // everywhere but past it.
        const int y = widgetPoint(*view, mid).y();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(int(view->dividerX()), y));
        QTest::mouseMove(view, QPoint(view->width() - 2, y));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() - 2, y));
        QVERIFY(view->divider() > 0.9);
        QCOMPARE(paintedPixel(*view, right), before.pixel(right));

        // Another exposure while split redraws the left side at once.
        t->exposureBox()->setValue(0.0);
        QCOMPARE(paintedPixel(*view, left), after.pixel(left));

        QTest::keyClick(view, Qt::Key_Backslash);
        QCOMPARE(view->comparison(), ImageView::After);
        QVERIFY(view->beforeImage().isNull());
        t->exposureBox()->setValue(1.0);
        for (const QPoint p : { left, mid, right })
            QCOMPARE(paintedPixel(*view, p), after.pixel(p));
    }

    // Another file opened while the before image shows replaces it, and its
    // marks replace the last file's.
    void anotherFileReplacesTheBeforeImage()
    {
        const auto w = newWindow();
        QVERIFY(w && tools(*w));
        ComparisonTools* t = tools(*w);
        t->exposureBox()->setValue(-1.0);
        t->beforeAction()->trigger();
        t->clippingAction()->trigger();
        QCOMPARE(t->clippingCounts().nonFinite, 2);
        const QVector<float> brighter = scaled({ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f }, 4.0f);
        const QString other = dir.filePath("other.gmraw");
        QVERIFY(GMTest::writeRawImage(other, 3, 1, HdrImage::RGB, brighter));
        QVERIFY(w->openFile(other));
        const auto expected = GMTest::makeImage(3, 1, HdrImage::RGB, scaled(brighter, 0.5f));
        QVERIFY(expected);
        QCOMPARE(w->imageView()->beforeImage(), SrgbConverter::toSrgbImage(*expected));
        QCOMPARE(t->clippingCounts().nonFinite, 0);
        QCOMPARE(t->clippingCounts().highlights, 3);
    }

    // C marks the crafted image's clipped and non-finite pixels on the
    // result, not on the image before tone mapping, and takes the marks
    // away again.
    void clippingOverlayInTheWindow()
    {
        const auto w = newWindow();
        QVERIFY(w && tools(*w));
        ComparisonTools* t = tools(*w);
        ImageView* view = w->imageView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C);
        QVERIFY(t->clippingAction()->isChecked());
        // Black and the deep red shadow; the pixel over white; NaN and
        // infinity.
        QCOMPARE(t->clippingCounts().shadows, 2);
        QCOMPARE(t->clippingCounts().highlights, 1);
        QCOMPARE(t->clippingCounts().nonFinite, 2);
        QCOMPARE(paintedPixel(*view, QPoint(0, 0)), ClippingOverlay::shadowColor.rgb());
        QCOMPARE(paintedPixel(*view, QPoint(2, 0)), ClippingOverlay::highlightColor.rgb());
        QCOMPARE(paintedPixel(*view, QPoint(0, 1)), ClippingOverlay::nonFiniteColor.rgb());
        QCOMPARE(paintedPixel(*view, QPoint(1, 1)), w->displayedImage().pixel(1, 1));
        // The result itself is left unmarked.
        QCOMPARE(w->displayedImage().pixel(2, 0), qRgb(255, 188, 188));

        t->beforeAction()->trigger();
        QCOMPARE(paintedPixel(*view, QPoint(2, 0)), view->beforeImage().pixel(2, 0));
        t->splitAction()->trigger();
        view->setDivider(0.0);
        QCOMPARE(paintedPixel(*view, QPoint(2, 0)), ClippingOverlay::highlightColor.rgb());

        QTest::keyClick(view, Qt::Key_C);
        QVERIFY(view->overlay().isNull());
        QCOMPARE(t->clippingCounts().highlights, 0);
        QCOMPARE(paintedPixel(*view, QPoint(2, 0)), w->displayedImage().pixel(2, 0));
    }
};

QTEST_MAIN(tst_ViewerComparison)
#include "tst_ViewerComparison.moc"
