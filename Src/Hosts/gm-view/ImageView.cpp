// SPDX-License-Identifier: BSD-3-Clause
#include "ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const double minZoom = 1.0 / 64.0;
const double maxZoom = 64.0;
const double zoomStep = 1.25;

}

ImageView::ImageView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::WheelFocus);
}

QSize ImageView::sizeHint() const
{
    return QSize(800, 600);
}

void ImageView::setImage(const QImage& image)
{
    const bool sameSize = !shown.isNull() && image.size() == shown.size();
    shown = image;
    if (!sameSize)
        fit = true;
    if (fit)
        applyFit();
    else
        keepInView();
    update();
}

QPointF ImageView::toImage(const QPointF& widgetPos) const
{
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
    if (shown.isNull() || width() <= 0 || height() <= 0)
        return;
    const double s = std::min(double(width()) / shown.width(), double(height()) / shown.height());
    scale = std::clamp(s, minZoom, maxZoom);
    keepInView();
    emit zoomChanged(scale);
}

void ImageView::keepInView()
{
    const double w = shown.width() * scale;
    const double h = shown.height() * scale;
    const auto place = [](double pos, double extent, double room) {
        if (extent <= room)
            return (room - extent) / 2.0;
        return std::clamp(pos, room - extent, 0.0);
    };
    origin = QPointF(place(origin.x(), w, width()), place(origin.y(), h, height()));
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    if (shown.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1.0);
    painter.drawImage(QRectF(origin, QSizeF(shown.width() * scale, shown.height() * scale)), shown);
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
    dragging = true;
    dragStart = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging)
        return;
    const QPointF before = origin;
    origin += event->position() - dragStart;
    dragStart = event->position();
    keepInView();
    if (origin != before) {
        fit = false;
        update();
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && dragging) {
        dragging = false;
        unsetCursor();
    }
}
