// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_COMPARISONTOOLS_H
#define GM_COMPARISONTOOLS_H

#include "BeforeImage.h"
#include "ClippingOverlay.h"

#include <QList>
#include <QObject>
#include <QPointF>

class HdrImage;
class ImageView;
class QAction;
class QActionGroup;
class QDoubleSpinBox;
class QLabel;
class QMainWindow;

/// The viewer's means of judging a result: the input before tone mapping
/// at an exposure of the viewer's own, in place of the result or split
/// beside it, the clipping marks over it, and the pixel under the mouse
/// read out in the status bar. Puts a toolbar and a status bar label into
/// the window; the window adds actions() to a menu.
class ComparisonTools : public QObject
{
    Q_OBJECT

public:
    ComparisonTools(QMainWindow* window, ImageView* view);

    /// The input of the results shown, or nullptr; to be called before
    /// each new result reaches the view.
    void setInput(const HdrImage* input);

    /// Before/after, split and clipping marks, for a menu.
    QList<QAction*> actions() const;
    QAction* beforeAction() const { return before; }
    QAction* splitAction() const { return split; }
    QAction* clippingAction() const { return clipping; }
    QDoubleSpinBox* exposureBox() const { return exposure; }
    /// The keys of actions(), as a line of text for the help.
    QString keysText() const;

    QString readoutText() const;
    /// Of the marks on display; zero while they are off.
    ClippingOverlay::Counts clippingCounts() const { return counts; }

private:
    void showComparison();
    void updateBefore();
    void updateOverlay();
    void updateReadout();
    void refuse(QAction* action, const QString& what);

    QMainWindow* window;
    ImageView* view;
    const HdrImage* input = nullptr;
    BeforeImage beforeImage;
    bool beforeCurrent = false;
    ClippingOverlay clippingMarks;
    ClippingOverlay::Counts counts;
    QPointF cursor;
    bool cursorInside = false;

    QActionGroup* modes = nullptr;
    QAction* before = nullptr;
    QAction* split = nullptr;
    QAction* clipping = nullptr;
    QDoubleSpinBox* exposure = nullptr;
    QLabel* readout = nullptr;
};

#endif
