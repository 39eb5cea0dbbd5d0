// SPDX-License-Identifier: BSD-3-Clause
#include "ImageView.h"

#include <WorkerThreads.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Limits of the scale, in widget pixels per image pixel, applied by zoomAbout and applyFit.
// Fitting obeys them too: a 128000 pixel wide image in an 800 pixel widget would need 1/160, stays
// at 1/64 and is 2000 pixels wide, so it can be panned.
const double minZoom = 1.0 / 64.0;
const double maxZoom = 64.0;
const double zoomStep = 1.25;

// From this many image pixels on, a scaled-down image is drawn in bands of
// rows on several threads: on one thread, drawing a 24 MP image into a
// 1.2 MP view added about 2 ms to a slider release.
const qint64 parallelPixels = 1 << 20;
const int rowsPerBand = 32;

// How near the split's divider, in widget pixels, a press grabs it.
const double dividerGrab = 5.0;

}

ImageView::ImageView(QWidget* parent) : QWidget(parent)
{
    // Qt then erases nothing before a paint, so paintEvent has to cover the whole widget; drawView
    // fills the background first for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
    // Move events are needed with no button held, for cursorMoved and for the cursor shape near
    // the divider.
    setMouseTracking(true);
}

QSize ImageView::sizeHint() const
{
    return QSize(800, 600);
}

void ImageView::setImage(const QImage& image)
{
    // Compared with shownSize, not with shown, because takeImage leaves shown null while the size
    // has to survive until the next result arrives.
    const bool sameSize = !shownSize.isEmpty() && image.size() == shownSize;
    shown = image;
    shownSize = image.size();
    if (!sameSize)
        fit = true;
    // A fitted view is fitted again even for the same size; a hand-set zoom only has its position
    // checked against the edges.
    if (fit)
        applyFit();
    else
        keepInView();
    update();
    emit imageChanged();
}

void ImageView::setBeforeImage(const QImage& image)
{
    before = image;
    if (compare != After)
        update();
}

void ImageView::setOverlay(const QImage& image)
{
    if (marks.isNull() && image.isNull())
        return;
    marks = image;
    update();
}

void ImageView::setComparison(Comparison comparison)
{
    if (comparison == compare)
        return;
    compare = comparison;
    // A drag of the divider ends with Split; otherwise further mouse moves would go on changing
    // the fraction in a mode that draws no divider.
    if (compare != Split && draggingDivider) {
        draggingDivider = false;
        unsetCursor();
    }
    update();
}

void ImageView::setDivider(double fraction)
{
    // A drag can leave the widget: at x = -20 the fraction is held at 0.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == dividerAt)
        return;
    dividerAt = fraction;
    if (compare == Split)
        update();
    emit dividerMoved(dividerAt);
}

QImage ImageView::takeOverlay()
{
    if (!marks.isNull())
        update();
    // Leaves marks null, so the view holds no shared reference that would make QImage copy the
    // pixels when the caller writes to them.
    return std::exchange(marks, QImage());
}

bool ImageView::nearDivider(const QPointF& widgetPos) const
{
    return compare == Split && std::abs(widgetPos.x() - dividerX()) <= dividerGrab;
}

QImage ImageView::takeImage()
{
    update();
    return std::exchange(shown, QImage());
}

QPointF ImageView::toImage(const QPointF& widgetPos) const
{
    // The inverse of how drawImage places pixels: with origin (100, 50) and scale 2, widget point
    // (300, 150) is image point (100, 50). The result may lie outside the image.
    return (widgetPos - origin) / scale;
}

void ImageView::fitToWindow()
{
    fit = true;
    applyFit();
    update();
}

void ImageView::actualSize()
{
    zoomAbout(1.0, QPointF(width() / 2.0, height() / 2.0));
}

void ImageView::zoomIn()
{
    zoomAbout(scale * zoomStep, QPointF(width() / 2.0, height() / 2.0));
}

void ImageView::zoomOut()
{
    zoomAbout(scale / zoomStep, QPointF(width() / 2.0, height() / 2.0));
}

// Keeps the image point under widgetPos in place. With origin 0 and scale 1, a zoom to 2 about x =
// 200 has anchor 200 and moves the origin to 200 - 400 = -200. The anchor must be read before
// scale changes, and keepInView may still shift it at an edge.
void ImageView::zoomAbout(double newScale, const QPointF& widgetPos)
{
    if (shown.isNull())
        return;
    newScale = std::clamp(newScale, minZoom, maxZoom);
    const QPointF anchor = toImage(widgetPos);
    fit = false;
    scale = newScale;
    origin = widgetPos - anchor * scale;
    keepInView();
    update();
    emit zoomChanged(scale);
}

void ImageView::applyFit()
{
    // Without an image or a widget area there is no ratio to take; fit stays set, so a later
    // setImage or resize does the work.
    if (shown.isNull() || width() <= 0 || height() <= 0)
        return;
    // The tighter side decides: 4000 x 2000 in 800 x 600 gives min(0.2, 0.3) = 0.2. Small images
    // are enlarged as well.
    const double s = std::min(double(width()) / shown.width(), double(height()) / shown.height());
    scale = std::clamp(s, minZoom, maxZoom);
    keepInView();
    emit zoomChanged(scale);
}

void ImageView::keepInView()
{
    const double w = shown.width() * scale;
    const double h = shown.height() * scale;
    // Places one axis. An extent of 400 in a room of 800 starts at 200; an extent of 1600 may
    // start from -800 to 0. Handling the small case first also keeps clamp's lower bound below its
    // upper one.
    const auto place = [](double pos, double extent, double room) {
        if (extent <= room)
            return (room - extent) / 2.0;
        return std::clamp(pos, room - extent, 0.0);
    };
    origin = QPointF(place(origin.x(), w, width()), place(origin.y(), h, height()));
}

void ImageView::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The test below compares what paintView recorded with the current state; cache keys stand in
    // for the pixels, so no image is read to find out that nothing changed.
    const QColor background = palette().color(QPalette::Dark);
    if (painted.isNull() || painted.size() != pixels || painted.devicePixelRatio() != ratio
        || paintedImage != shown.cacheKey() || paintedScale != scale || paintedOrigin != origin
        || paintedBackground != background || paintedBefore != before.cacheKey() || paintedMarks != marks.cacheKey()
        || paintedCompare != compare || paintedDivider != dividerAt)
        paintView(pixels, ratio, background);
    QPainter painter(this);
    if (painted.isNull())
        drawView(painter, background); // no memory for the copy
    else
        painter.drawImage(QPointF(0, 0), painted);
}

void ImageView::drawView(QPainter& painter, const QColor& background) const
{
    painter.fillRect(rect(), background);
    if (shown.isNull())
        return;
    // Smoothing is for shrinking only; enlarged pixels keep their hard edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1.0);
    const QImage& after = marks.isNull() ? shown : marks;
    drawImage(painter, compare == Before ? before : after);
    if (compare == Split) {
        const double x = dividerX();
        painter.save();
        // Intersecting keeps the row clip that paintView may have set. Replacing it would let one
        // band's thread draw into the rows of another.
        painter.setClipRect(QRectF(0.0, 0.0, x, height()), Qt::IntersectClip);
        drawImage(painter, before);
        painter.restore();
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawLine(QLineF(x, 0.0, x, height()));
    }
}

// The target takes its size from shown whichever image is drawn, so that the before image and the
// overlay line up with it.
void ImageView::drawImage(QPainter& painter, const QImage& image) const
{
    if (!image.isNull())
        painter.drawImage(QRectF(origin, QSizeF(shown.width() * scale, shown.height() * scale)), image);
}

void ImageView::paintView(const QSize& pixels, qreal ratio, const QColor& background)
{
    if (painted.size() != pixels)
        painted = QImage(pixels, QImage::Format_RGB32);
    if (painted.isNull())
        return;
    painted.setDevicePixelRatio(ratio);
    paintedImage = shown.cacheKey();
    paintedScale = scale;
    paintedOrigin = origin;
    paintedBackground = background;
    paintedBefore = before.cacheKey();
    paintedMarks = marks.cacheKey();
    paintedCompare = compare;
    paintedDivider = dividerAt;
    // Each band draws the whole image through a clip of its rows, so that
    // every pixel comes out as one painter drawing it all makes it.
    const int bands = (pixels.height() + rowsPerBand - 1) / rowsPerBand;
    // Bands are clipped in device pixels, which match drawView's widget coordinates only at a
    // ratio of 1.
    if (scale >= 1.0 || ratio != 1.0 || bands < 2 || qint64(shown.width()) * shown.height() < parallelPixels) {
        QPainter painter(&painted);
        drawView(painter, background);
        return;
    }
    // Taken once before the threads start, since bits() may detach the image; the workers then
    // share plain memory.
    uchar* bits = painted.bits();
    const qsizetype stride = painted.bytesPerLine();
    WorkerThreads::forEach(bands, [&](int band) {
        // Each band wraps the same memory in its own QImage, because a paint device takes one
        // painter at a time.
        QImage rows(bits, pixels.width(), pixels.height(), stride, QImage::Format_RGB32);
        QPainter painter(&rows);
        painter.setClipRect(QRect(0, band * rowsPerBand, pixels.width(), rowsPerBand));
        drawView(painter, background);
    });
}

void ImageView::resizeEvent(QResizeEvent*)
{
    if (fit)
        applyFit();
    else
        keepInView();
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y();
    // A purely horizontal scroll is left to the parent widget.
    if (steps == 0) {
        event->ignore();
        return;
    }
    // One notch of a common wheel (120) is one zoom step.
    zoomAbout(scale * std::pow(zoomStep, steps / 120.0), event->position());
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || shown.isNull()) {
        event->ignore();
        return;
    }
    // The divider is tested before panning, so a press near it never moves the image.
    if (nearDivider(event->position())) {
        draggingDivider = true;
        return;
    }
    dragging = true;
    dragStart = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!shown.isNull())
        emit cursorMoved(toImage(event->position()));
    if (draggingDivider) {
        setDivider(width() > 0 ? event->position().x() / width() : 0.5);
        return;
    }
    if (!dragging) {
        if (nearDivider(event->position()))
            setCursor(Qt::SplitHCursor);
        else if (compare == Split)
            unsetCursor();
        return;
    }
    const QPointF before = origin;
    origin += event->position() - dragStart;
    // Each move counts from the previous event, so movement that keepInView rejected at an edge is
    // not stored up.
    dragStart = event->position();
    keepInView();
    // Dragging an image that cannot move, such as a fitted one, leaves fit on, so it still follows
    // resizes.
    if (origin != before) {
        fit = false;
        update();
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (draggingDivider) {
        draggingDivider = false;
    } else if (dragging) {
        dragging = false;
        unsetCursor();
    }
}

void ImageView::leaveEvent(QEvent*)
{
    emit cursorLeft();
}
