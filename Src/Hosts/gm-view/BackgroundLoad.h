// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BACKGROUNDLOAD_H
#define GM_BACKGROUNDLOAD_H

#include "LuminanceHistogram.h"

#include <HdrImage.h>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QEventLoop;
class QLabel;
class QThread;
class QWidget;

/// Loads images for a window on a worker thread, so that the window goes on
/// painting while a big file is read. Loaders are plain objects without a
/// GUI, each driven by one thread from start to end, so one may run off the
/// GUI thread; the operators, which build widgets, stay on it.
class BackgroundLoad : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        std::unique_ptr<HdrImage> image;
        std::unique_ptr<LuminanceHistogram> histogram;
        /// Why the load failed, as FailureReport tells it; empty on success.
        QString error;
        /// The user stopped waiting; image and error are empty.
        bool cancelled = false;
    };

    /// The progress dialog's parent is window.
    explicit BackgroundLoad(QWidget* window);
    /// Waits for the loads that were cancelled and still run: a loader
    /// cannot be stopped half-way.
    ~BackgroundLoad() override;

    /// Loads fileName and its histogram, returning when they are ready or
    /// the user cancels. Meanwhile events are processed: status shows what
    /// is loaded, the cursor is busy and, after a moment, a dialog offers to
    /// cancel. A cancelled load goes on to its end unseen and is dropped.
    Result load(const QString& fileName, QLabel* status);
    /// A load is under way: load() is not to be called again from the
    /// events it processes.
    bool isLoading() const { return loading; }

    /// How long a load runs before the dialog appears, in ms: short loads
    /// show only the status line.
    static constexpr int dialogDelay = 400;

private:
    // Runs loop, which the load's end quits, showing what is loaded and
    // the dialog; true if the user cancelled.
    bool wait(QEventLoop& loop, const QString& fileName, QLabel* status);

    QWidget* window;
    QList<QThread*> abandoned;
    bool loading = false;
};

#endif
