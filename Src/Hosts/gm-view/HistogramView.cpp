// SPDX-License-Identifier: BSD-3-Clause
#include "HistogramView.h"

#include "LuminanceHistogram.h"

#include <QEvent>
#include <QFontMetrics>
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
    axisLo = axisHi = 0.0;
    const auto first = std::find_if(counts.cbegin(), counts.cend(), [](qint64 c) { return c > 0; });
    if (first != counts.cend() && hi > lo) {
        const auto last = std::find_if(counts.crbegin(), counts.crend(), [](qint64 c) { return c > 0; });
        const double binLog = (hi - lo) / counts.size();
        const double from = lo + double(first - counts.cbegin()) * binLog;
        const double to = lo + double(counts.crend() - last) * binLog;
        // The bins' edges are sums of steps: a decade's edge may come out a
        // hair beside it, which must not add an empty decade.
        const double slack = 1e-9 * std::max(1.0, std::abs(from) + std::abs(to));
        axisLo = std::floor(from + slack);
        axisHi = std::max(axisLo + 1.0, std::ceil(to - slack));
    }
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
    // Room on the left for the output's labels, below for the decades'.
    const QFontMetrics metrics = fontMetrics();
    const int left = metrics.horizontalAdvance(QStringLiteral("0.5")) + 8;
    return QRectF(rect()).adjusted(left, 4, -4, -5 - metrics.height());
}

bool HistogramView::hasPlot() const
{
    const QRectF plot = plotArea();
    return axisHi > axisLo && plot.width() > 0 && plot.height() > 0;
}

double HistogramView::xOf(double log10, const QRectF& plot) const
{
    return plot.left() + (log10 - axisLo) / (axisHi - axisLo) * plot.width();
}

QVector<HistogramView::AxisLabel> HistogramView::axisLabels() const
{
    QVector<AxisLabel> labels;
    if (!hasPlot())
        return labels;
    const QFontMetrics metrics = fontMetrics();
    const int labelHeight = metrics.height();
    const QRectF plot = plotArea();
    const QRectF bounds(rect());

    // The curve's output: 1 at the top, 0 at the bottom, inside the plot's
    // height so that they keep clear of the decades below.
    const double outputWidth = plot.left() - 4;
    labels.append({ QStringLiteral("1"), QRectF(0, plot.top(), outputWidth, labelHeight), Qt::Vertical });
    labels.append({ QStringLiteral("0.5"), QRectF(0, plot.center().y() - labelHeight / 2.0, outputWidth, labelHeight),
                    Qt::Vertical });
    labels.append(
        { QStringLiteral("0"), QRectF(0, plot.bottom() - labelHeight, outputWidth, labelHeight), Qt::Vertical });
    if (plot.height() < 3 * labelHeight)
        labels.remove(1);
    if (plot.height() < 2 * labelHeight)
        labels.remove(0);

    // Whole decades, as many as fit side by side; each label is kept inside
    // the widget, the first against its left edge if need be.
    const int first = int(axisLo), last = int(axisHi);
    int widest = 0;
    for (int d = first; d <= last; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QStringLiteral("1e%1").arg(d)));
    const double perDecade = plot.width() / (axisHi - axisLo);
    const int step = std::max(1, int(std::ceil((widest + 8) / perDecade)));
    const int firstDecade = int(labels.size());
    for (int d = first; d <= last; d += step) {
        const QString text = QStringLiteral("1e%1").arg(d);
        const double width = metrics.horizontalAdvance(text) + 2;
        // Below the ticks, which reach 3 pixels down.
        QRectF box(xOf(d, plot) - width / 2, plot.bottom() + 4, width, labelHeight);
        if (box.left() < bounds.left())
            box.moveLeft(bounds.left());
        if (box.right() > bounds.right())
            box.moveRight(bounds.right());
        // The end of the axis pushed back onto the label before it: the
        // end's own label is the one kept.
        if (labels.size() > firstDecade + 1 && labels.last().rect.intersects(box))
            labels.removeLast();
        if (labels.size() == firstDecade || !labels.last().rect.intersects(box))
            labels.append({ text, box, Qt::Horizontal });
    }
    return labels;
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
    const double binLog = (hi - lo) / n;
    QPainterPath curve;
    bool drawing = false;
    for (int b = 0; b < n; ++b) {
        const double v = toneCurve[b];
        // Empty bins are bridged: the curve is one line across the range.
        if (!std::isfinite(v))
            continue;
        const QPointF p(xOf(lo + (b + 0.5) * binLog, plot), plot.bottom() - std::clamp(v, 0.0, 1.0) * plot.height());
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
    const QRectF plot = plotArea();
    const int n = counts.size();
    const double binLog = (hi - lo) / n;
    const qint64 peak = *std::max_element(counts.cbegin(), counts.cend());

    QPainterPath bars;
    for (int b = 0; b < n; ++b) {
        if (counts[b] == 0)
            continue;
        const double h = plot.height() * double(counts[b]) / double(peak);
        const double left = xOf(lo + b * binLog, plot), right = xOf(lo + (b + 1) * binLog, plot);
        bars.addRect(QRectF(left, plot.bottom() - h, right - left, h));
    }
    painter.fillPath(bars, palette().color(QPalette::Mid));

    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(plot.topLeft(), plot.bottomLeft());
    for (const AxisLabel& label : axisLabels()) {
        if (label.axis == Qt::Horizontal) {
            const double x = xOf(label.text.mid(2).toInt(), plot);
            painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
            painter.drawText(label.rect, Qt::AlignHCenter | Qt::AlignTop, label.text);
        } else {
            const double y = plot.bottom() - label.text.toDouble() * plot.height();
            painter.drawLine(QPointF(plot.left() - 3, y), QPointF(plot.left(), y));
            painter.drawText(label.rect, Qt::AlignRight | Qt::AlignVCenter, label.text);
        }
    }
}

void HistogramView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange
        || event->type() == QEvent::StyleChange || event->type() == QEvent::LayoutDirectionChange)
        backdrop = QImage();
    QWidget::changeEvent(event);
}
