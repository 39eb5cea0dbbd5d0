// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_HISTOGRAMVIEW_H
#define GM_HISTOGRAMVIEW_H

#include <QImage>
#include <QVector>
#include <QWidget>

class LuminanceHistogram;
class QPainter;

/// Draws a luminance histogram over log10 luminance, with the tone curve
/// (output luminance per bin, 0 at the bottom, 1 at the top) over it. The
/// horizontal axis spans the whole decades that hold pixels; the vertical
/// one is the curve's output.
class HistogramView : public QWidget
{
    Q_OBJECT

public:
    struct AxisLabel
    {
        QString text;
        QRectF rect;
        Qt::Orientation axis;
    };

    explicit HistogramView(QWidget* parent = nullptr);

    /// Shows histogram's bins; the curve is cleared. nullptr shows nothing.
    void setHistogram(const LuminanceHistogram* histogram);
    /// One value per bin, NaN where a bin is empty.
    void setCurve(const QVector<double>& curve);
    const QVector<double>& curve() const { return toneCurve; }

    /// The log10 range the horizontal axis shows: from the first decade
    /// that holds pixels to the end of the last one, at least one decade.
    /// Equal while there is nothing to plot.
    double axisLowLog10() const { return axisLo; }
    double axisHighLog10() const { return axisHi; }
    /// The labels as the current size places them, empty without a plot.
    QVector<AxisLabel> axisLabels() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QVector<qint64> counts;
    double lo = 0.0;
    double hi = 0.0;
    double axisLo = 0.0;
    double axisHi = 0.0;
    QVector<double> toneCurve;
    // The widget's pixels without the curve, for the current histogram.
    QImage backdrop;

    QRectF plotArea() const;
    bool hasPlot() const;
    // Where a log10 luminance lies across the plot.
    double xOf(double log10, const QRectF& plot) const;
    void paintBackdrop(QPainter& painter) const;
};

#endif
