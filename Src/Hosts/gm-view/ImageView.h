// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_IMAGEVIEW_H
#define GM_IMAGEVIEW_H

#include <QImage>
#include <QPointF>
#include <QWidget>

class QPainter;

/// Shows an image fitted to the widget or at any zoom: the wheel zooms
/// about the cursor, dragging with the left button pans. An image smaller
/// than the widget is centred; a larger one never leaves a gap at an edge.
class ImageView : public QWidget
{
    Q_OBJECT

public:
    /// What the view shows of the two images it may hold: the image set by
    /// setImage (After), the before image in its place (Before), or the
    /// before image left of a divider and the other right of it (Split).
    enum Comparison { After, Before, Split };

    explicit ImageView(QWidget* parent = nullptr);

    /// Shows image. An image of the size already shown keeps the zoom and
    /// position, as a new result of the same input should; another size is
    /// fitted to the widget.
    void setImage(const QImage& image);
    const QImage& image() const { return shown; }
    /// Hands over the image shown, for the next one to reuse its memory; the
    /// view then shows nothing, but keeps the zoom and position for a
    /// following setImage of the same size.
    QImage takeImage();

    /// Widget pixels per image pixel.
    double zoom() const { return scale; }
    bool isFitToWindow() const { return fit; }
    /// Where the image's top-left corner lies in the widget.
    QPointF offset() const { return origin; }
    /// The image point at a widget position.
    QPointF toImage(const QPointF& widgetPos) const;

    /// An image of the same size shown in place of the other as comparison()
    /// asks; a null image shows the background there.
    void setBeforeImage(const QImage& image);
    const QImage& beforeImage() const { return before; }
    /// An image of the same size shown wherever image() would be, such as
    /// image() with marks on it; a null image shows image() again.
    void setOverlay(const QImage& image);
    const QImage& overlay() const { return marks; }
    /// Hands over the overlay, for the next one to reuse its memory; image()
    /// shows again.
    QImage takeOverlay();
    void setComparison(Comparison comparison);
    Comparison comparison() const { return compare; }
    /// The split's divider as a fraction of the widget's width, 0 to 1; the
    /// mouse drags it in Split.
    void setDivider(double fraction);
    double divider() const { return dividerAt; }
    /// The divider's widget x.
    double dividerX() const { return dividerAt * width(); }

    QSize sizeHint() const override;

public slots:
    void fitToWindow();
    void actualSize();
    void zoomIn();
    void zoomOut();

signals:
    void zoomChanged(double zoom);
    /// After every setImage.
    void imageChanged();
    /// The image point under the mouse, and that the mouse left the view.
    void cursorMoved(const QPointF& imagePos);
    void cursorLeft();
    void dividerMoved(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void zoomAbout(double newScale, const QPointF& widgetPos);
    void applyFit();
    void keepInView();
    void paintView(const QSize& pixels, qreal pixelRatio, const QColor& background);
    void drawView(QPainter& painter, const QColor& background) const;
    void drawImage(QPainter& painter, const QImage& image) const;
    bool nearDivider(const QPointF& widgetPos) const;

    QImage shown;
    QSize shownSize;
    // What the last paint drew, and from what: repaints of the same view,
    // for the docks and the status bar, copy it instead of scaling the image
    // again.
    QImage painted;
    qint64 paintedImage = 0;
    double paintedScale = 0.0;
    QPointF paintedOrigin;
    QColor paintedBackground;
    qint64 paintedBefore = 0;
    qint64 paintedMarks = 0;
    Comparison paintedCompare = After;
    double paintedDivider = 0.0;
    QImage before;
    QImage marks;
    Comparison compare = After;
    double dividerAt = 0.5;
    bool draggingDivider = false;
    double scale = 1.0;
    bool fit = true;
    QPointF origin;
    QPointF dragStart;
    bool dragging = false;
};

#endif
