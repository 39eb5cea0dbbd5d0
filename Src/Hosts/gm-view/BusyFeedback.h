// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BUSYFEEDBACK_H
#define GM_BUSYFEEDBACK_H

#include <QPointer>
#include <QString>
#include <Qt>

class QLabel;
class QWidget;

/// What the window shows while it works on the GUI thread: a busy cursor
/// and a line in the status bar, for as long as the object lives.
///
/// Operators compute synchronously in the thread that calls them and signal
/// from it, so the window cannot paint while one works. The line and the
/// window's pending repaints are therefore painted before the work begins:
/// the window then freezes for the operator's own work and no longer.
class BusyFeedback
{
public:
    /// Shows text in status, and shape as the application's cursor.
    BusyFeedback(QLabel* status, const QString& text, Qt::CursorShape shape = Qt::WaitCursor);
    /// Restores the cursor, and the status line it replaced unless
    /// something else (the operator's message) has replaced it since.
    ~BusyFeedback();

    BusyFeedback(const BusyFeedback&) = delete;
    BusyFeedback& operator=(const BusyFeedback&) = delete;

    /// Shows a busy cursor while panel, or any widget inside it, handles a
    /// click, a key or a wheel step: an operator runs inside the handler of
    /// the change it completes. The cursor comes back when control returns
    /// to the event loop. Lasts as long as panel.
    static void watchPanel(QWidget* panel);

private:
    QPointer<QLabel> status;
    QString shown;
    QString previous;
};

#endif
