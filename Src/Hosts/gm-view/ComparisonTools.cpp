// SPDX-License-Identifier: BSD-3-Clause
#include "ComparisonTools.h"

#include "ImageView.h"
#include "PixelReadout.h"

#include <FailureReport.h>

#include <QAction>
#include <QActionGroup>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>

#include <cmath>

// Connects the comparison actions, the exposure box and the pixel readout to the view. The before
// image is rendered only while a comparison shows it, and beforeCurrent tells whether the view's
// copy still matches the input and the exposure; a new input or exposure resets it. The clipping
// marks follow the view's image instead, and are rendered anew when it changes or the marks are
// switched on. Failures in either end in a status bar message, with the plain result still shown.
ComparisonTools::ComparisonTools(QMainWindow* w, ImageView* v) : QObject(w), window(w), view(v)
{
    setObjectName(QStringLiteral("comparisonTools"));
    modes = new QActionGroup(this);
    // At most one of before and split is checked, and the checked one can be switched off again;
    // neither checked means the result alone. Clipping stays out of the group, so it combines with
    // both.
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    before = new QAction(tr("&Before Tone Mapping"), this);
    before->setObjectName(QStringLiteral("beforeAction"));
    before->setShortcut(QKeySequence(Qt::Key_B));
    before->setToolTip(tr("Show the input as linear sRGB at the viewer's exposure (B)"));
    split = new QAction(tr("&Split Before/After"), this);
    split->setObjectName(QStringLiteral("splitAction"));
    split->setShortcut(QKeySequence(Qt::Key_Backslash));
    split->setToolTip(tr("Before left of a draggable divider, the result right of it (\\)"));
    clipping = new QAction(tr("&Clipping Marks"), this);
    clipping->setObjectName(QStringLiteral("clippingAction"));
    clipping->setShortcut(QKeySequence(Qt::Key_C));
    clipping->setToolTip(tr("Mark output at 0 in blue, at 255 in red, non-finite input in magenta (C)"));
    for (QAction* a : { before, split, clipping })
        a->setCheckable(true);
    modes->addAction(before);
    modes->addAction(split);

    exposure = new QDoubleSpinBox;
    exposure->setObjectName(QStringLiteral("beforeExposureBox"));
    exposure->setRange(-20.0, 20.0);
    exposure->setDecimals(1);
    exposure->setSingleStep(0.5);
    exposure->setSuffix(tr(" EV"));
    exposure->setToolTip(tr("Exposure of the image before tone mapping"));

    QToolBar* bar = window->addToolBar(tr("Compare"));
    bar->setObjectName(QStringLiteral("compareToolBar"));
    bar->addAction(before);
    bar->addAction(split);
    bar->addWidget(exposure);
    bar->addSeparator();
    bar->addAction(clipping);

    readout = new QLabel(window);
    readout->setObjectName(QStringLiteral("pixelReadout"));
    // Wide enough for most readouts, so that the labels beside it do not
    // jump as the mouse moves.
    readout->setMinimumWidth(readout->fontMetrics().horizontalAdvance(
        QStringLiteral("(0000, 0000)  Y 0.0000 x 0.0000 y 0.0000  RGB 0.0000 0.0000 0.0000  sRGB 000 000 000")));
    window->statusBar()->addPermanentWidget(readout);

    // triggered comes from the user's activation and not from setChecked, so updateBefore can
    // uncheck an action without entering showComparison again.
    connect(modes, &QActionGroup::triggered, this, &ComparisonTools::showComparison);
    connect(clipping, &QAction::toggled, this, &ComparisonTools::updateOverlay);
    connect(exposure, &QDoubleSpinBox::valueChanged, this, [this] {
        beforeCurrent = false;
        if (view->comparison() != ImageView::After)
            updateBefore();
    });
    // The old marks belong to the image just replaced. The readout is refreshed as well, since the
    // pixel under a resting mouse has changed.
    connect(view, &ImageView::imageChanged, this, [this] {
        if (clipping->isChecked())
            updateOverlay();
        updateReadout();
    });
    connect(view, &ImageView::cursorMoved, this, [this](const QPointF& p) {
        cursor = p;
        cursorInside = true;
        updateReadout();
    });
    connect(view, &ImageView::cursorLeft, this, [this] {
        cursorInside = false;
        updateReadout();
    });
}

QList<QAction*> ComparisonTools::actions() const
{
    return { before, split, clipping };
}

// Joins each key with its action's text, less the mnemonic's ampersand: "B Before Tone Mapping",
// then a comma and the next.
QString ComparisonTools::keysText() const
{
    QStringList keys;
    for (const QAction* a : actions())
        keys << tr("%1 %2").arg(a->shortcut().toString(QKeySequence::NativeText), a->text().remove(QLatin1Char('&')));
    return keys.join(QStringLiteral(", "));
}

// Inputs are told apart by address. The linear image is dropped before updateBefore runs, as it
// was made from the old input. The clipping marks are not redrawn here: they wait for the view's
// imageChanged, when the result that goes with this input is there.
void ComparisonTools::setInput(const HdrImage* image)
{
    if (image == input)
        return;
    input = image;
    clippingMarks.setInput(input);
    beforeImage.clear();
    beforeCurrent = false;
    if (view->comparison() != ImageView::After)
        updateBefore();
}

// Going from before to split, or back, keeps the rendered image, as beforeCurrent is still true;
// going back to the result alone drops it, and the next comparison converts the input again. The
// actions are read a second time at the end because updateBefore may have unchecked one.
void ComparisonTools::showComparison()
{
    const ImageView::Comparison mode = before->isChecked() ? ImageView::Before
        : split->isChecked()                               ? ImageView::Split
                                                           : ImageView::After;
    if (mode == ImageView::After) {
        // The linear copy of the input is as large as three results.
        beforeImage.clear();
        beforeCurrent = false;
        view->setBeforeImage(QImage());
    } else if (!beforeCurrent) {
        updateBefore();
    }
    // A before image that failed unchecked its action.
    view->setComparison(before->isChecked()      ? ImageView::Before
                            : split->isChecked() ? ImageView::Split
                                                 : ImageView::After);
}

void ComparisonTools::updateBefore()
{
    if (!input) {
        view->setBeforeImage(QImage());
        beforeCurrent = false;
        return;
    }
    FailureReport report;
    try {
        view->setBeforeImage(beforeImage.render(*input, exposure->value()));
        beforeCurrent = true;
    } catch (...) {
        beforeImage.clear();
        beforeCurrent = false;
        view->setBeforeImage(QImage());
        window->statusBar()->showMessage(tr("Cannot show the image before tone mapping: %1").arg(report.text()), 5000);
        // Unchecking alone does not reach the view, and a change of exposure or input gets here
        // without showComparison, so the view's mode is set here too.
        if (QAction* a = modes->checkedAction())
            a->setChecked(false);
        view->setComparison(ImageView::After);
    }
}

void ComparisonTools::updateOverlay()
{
    // Reset first, so that the early return below leaves zeros while the marks are off or there is
    // no image.
    counts = ClippingOverlay::Counts();
    // The last marks' memory serves the next, as the results' does: a fresh
    // 24 MP image cost more in page faults than marking it.
    QImage marked = view->takeOverlay();
    if (!clipping->isChecked() || view->image().isNull())
        return;
    FailureReport report;
    try {
        clippingMarks.render(view->image(), marked, &counts);
        view->setOverlay(marked);
    } catch (...) {
        // render may have filled the counts before a later step threw. The action stays checked,
        // so the next image tries again.
        counts = ClippingOverlay::Counts();
        window->statusBar()->showMessage(tr("Cannot mark the clipped pixels: %1").arg(report.text()), 5000);
    }
}

void ComparisonTools::updateReadout()
{
    readout->setText(readoutText());
}

// Rounds down instead of towards zero: at (12.7, -0.3) the pixel is (12, -1), outside the image,
// where a plain cast would give row 0. The position is the last one reported, so the text can be
// made again for a new image without a mouse move; once the cursor has left, the empty text clears
// the label.
QString ComparisonTools::readoutText() const
{
    if (!cursorInside)
        return QString();
    const QPoint p(int(std::floor(cursor.x())), int(std::floor(cursor.y())));
    return PixelReadout::at(input, view->image(), p).text();
}
