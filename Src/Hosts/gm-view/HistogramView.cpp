// SPDX-License-Identifier: BSD-3-Clause
#include "HistogramView.h"

#include "LuminanceHistogram.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

HistogramView::HistogramView(QWidget* parent) : QWidget(parent)
{
    setToolTip(tr("Luminance of the input (log scale) and the tone curve of the current result"));
}

QSize HistogramView::sizeHint() const
{
    return QSize(300, 160);
}

QSize HistogramView::minimumSizeHint() const
{
    return QSize(120, 80);
}

void HistogramView::setHistogram(const LuminanceHistogram* histogram)
{
    counts = histogram ? histogram->binCounts() : QVector<qint64>();
    lo = histogram ? histogram->lowLog10() : 0.0;
    hi = histogram ? histogram->highLog10() : 0.0;
    toneCurve.clear();
    backdrop = QImage();
    update();
}

void HistogramView::setCurve(const QVector<double>& curve)
{
    toneCurve = curve;
    update();
}

QRectF HistogramView::plotArea() const
{
    return QRectF(rect()).adjusted(4, 4, -4, -4 - fontMetrics().height());
}

bool HistogramView::hasPlot() const
{
    const QRectF plot = plotArea();
    return !counts.isEmpty() && hi > lo && plot.width() > 0 && plot.height() > 0;
}

void HistogramView::paintEvent(QPaintEvent*)
{
    // The bars and the scale change with the input only, the curve with each
    // result: filling the bars' path took most of a 24 MP slider release's
    // repaint, so they are drawn once into an image of the widget's pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (backdrop.size() != pixels || backdrop.devicePixelRatio() != ratio) {
        backdrop = QImage(pixels, QImage::Format_RGB32);
        backdrop.setDevicePixelRatio(ratio);
        QPainter painter(&backdrop);
        painter.setFont(font());
        painter.setLayoutDirection(layoutDirection());
        paintBackdrop(painter);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), backdrop);
    const int n = counts.size();
    if (!hasPlot() || toneCurve.size() != n)
        return;
    const QRectF plot = plotArea();
    const double binWidth = plot.width() / n;
    QPainterPath curve;
    bool drawing = false;
    for (int b = 0; b < n; ++b) {
        const double v = toneCurve[b];
        // Empty bins are bridged: the curve is one line across the range.
        if (!std::isfinite(v))
            continue;
        const QPointF p(plot.left() + (b + 0.5) * binWidth, plot.bottom() - std::clamp(v, 0.0, 1.0) * plot.height());
        if (drawing)
            curve.lineTo(p);
        else
            curve.moveTo(p);
        drawing = true;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawPath(curve);
}

void HistogramView::paintBackdrop(QPainter& painter) const
{
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (!hasPlot()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, tr("No luminance to show"));
        return;
    }
    const int labelHeight = fontMetrics().height();
    const QRectF plot = plotArea();
    const int n = counts.size();
    const double binWidth = plot.width() / n;
    const qint64 peak = *std::max_element(counts.cbegin(), counts.cend());

    QPainterPath bars;
    for (int b = 0; b < n; ++b) {
        if (counts[b] == 0)
            continue;
        const double h = plot.height() * double(counts[b]) / double(peak);
        bars.addRect(QRectF(plot.left() + b * binWidth, plot.bottom() - h, binWidth, h));
    }
    painter.fillPath(bars, palette().color(QPalette::Mid));

    // Ticks on whole decades, at least 50 pixels apart.
    painter.setPen(palette().color(QPalette::Text));
    const double span = hi - lo;
    const int step = std::max(1, int(std::ceil(span * 50.0 / plot.width())));
    for (int d = int(std::ceil(lo / step)) * step; d <= hi; d += step) {
        const double x = plot.left() + (d - lo) / span * plot.width();
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
        painter.drawText(QRectF(x - 30, plot.bottom() + 1, 60, labelHeight), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("1e%1").arg(d));
    }
}

void HistogramView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutDirectionChange)
        backdrop = QImage();
    QWidget::changeEvent(event);
}
