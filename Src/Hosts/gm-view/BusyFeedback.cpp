// SPDX-License-Identifier: BSD-3-Clause
#include "BusyFeedback.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {

// Set on the application, as the panel's children get the input events.
class PanelWatcher : public QObject
{
public:
    explicit PanelWatcher(QWidget* panel) : QObject(panel), panel(panel) { qApp->installEventFilter(this); }
    ~PanelWatcher() override { restore(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!busy && widget && (widget == panel || panel->isAncestorOf(widget))) {
            busy = true;
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            // Runs once the event, and the operator's work inside it, is
            // done; or sooner in a dialog's event loop that the panel opens.
            QTimer::singleShot(0, this, &PanelWatcher::restore);
        }
        return false;
    }

private:
    void restore()
    {
        if (!busy)
            return;
        busy = false;
        QGuiApplication::restoreOverrideCursor();
    }

    QWidget* panel;
    bool busy = false;
};

}

BusyFeedback::BusyFeedback(QLabel* label, const QString& text, Qt::CursorShape shape)
    : status(label), shown(text), previous(label ? label->text() : QString())
{
    QGuiApplication::setOverrideCursor(shape);
    if (status) {
        status->setText(text);
        status->repaint();
    }
    // The window's other pending repaints: a resize, a dock moved.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

BusyFeedback::~BusyFeedback()
{
    QGuiApplication::restoreOverrideCursor();
    if (status && status->text() == shown)
        status->setText(previous);
}

void BusyFeedback::watchPanel(QWidget* panel)
{
    new PanelWatcher(panel);
}
