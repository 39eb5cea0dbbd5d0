// SPDX-License-Identifier: BSD-3-Clause
#include "BackgroundLoad.h"

#include "BusyFeedback.h"

#include <FailureReport.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace {

// What the worker makes, shared with the window until both are done.
struct Job
{
    QString fileName;
    std::unique_ptr<HdrImage> image;
    std::unique_ptr<LuminanceHistogram> histogram;
    QString error;
};

void run(Job& job)
{
    FailureReport report;
    try {
        report.loading(job.fileName);
        job.image = std::make_unique<HdrImage>(job.fileName);
        job.histogram = std::make_unique<LuminanceHistogram>(*job.image);
    } catch (...) {
        job.histogram.reset();
        job.image.reset();
        job.error = report.text();
    }
}

}

BackgroundLoad::BackgroundLoad(QWidget* w) : QObject(w), window(w)
{
}

BackgroundLoad::~BackgroundLoad()
{
    for (QThread* thread : std::as_const(abandoned)) {
        thread->wait();
        delete thread;
    }
}

BackgroundLoad::Result BackgroundLoad::load(const QString& fileName, QLabel* status)
{
    // Loads that were cancelled and have ended since.
    for (auto i = abandoned.begin(); i != abandoned.end();)
        if ((*i)->isFinished()) {
            (*i)->wait();
            delete *i;
            i = abandoned.erase(i);
        } else {
            ++i;
        }

    Result result;
    auto job = std::make_shared<Job>();
    job->fileName = fileName;
    // Connected before the thread starts, the loop ends however soon the
    // load does.
    QEventLoop loop;
    std::unique_ptr<QThread> thread;
    try {
        thread.reset(QThread::create([job] { run(*job); }));
        connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
    } catch (...) {
    }
    if (!thread || (!thread->isRunning() && !thread->isFinished())) {
        // Short of memory or of threads, the file is loaded here, the
        // window waiting, rather than not at all.
        thread.reset();
        run(*job);
    } else {
        loading = true;
        try {
            result.cancelled = wait(loop, fileName, status);
        } catch (...) {
            // Without memory for the dialog, the load is waited for plainly.
        }
        loading = false;
        if (result.cancelled && !thread->isFinished()) {
            // The job, and the image it may hold, go with the thread as soon
            // as it ends (or at the next load, should it end before this
            // connection is made).
            QThread* left = thread.release();
            abandoned << left;
            connect(left, &QThread::finished, this, [this, left] {
                if (abandoned.removeOne(left)) {
                    left->wait();
                    delete left;
                }
            });
            return result;
        }
        thread->wait();
        if (result.cancelled)
            return result;
    }
    result.image = std::move(job->image);
    result.histogram = std::move(job->histogram);
    result.error = job->error;
    return result;
}

bool BackgroundLoad::wait(QEventLoop& loop, const QString& fileName, QLabel* status)
{
    const BusyFeedback busy(status, tr("Loading %1…").arg(QFileInfo(fileName).fileName()), Qt::BusyCursor);
    bool cancelled = false;
    // A loader tells nothing of its progress: the bar only moves.
    QProgressDialog dialog(tr("Loading %1…").arg(QFileInfo(fileName).fileName()), tr("Cancel"), 0, 0, window);
    dialog.setWindowTitle(tr("gm-view"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(dialogDelay);
    connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
        cancelled = true;
        loop.quit();
    });
    QTimer delay;
    delay.setSingleShot(true);
    connect(&delay, &QTimer::timeout, &dialog, &QWidget::show);
    delay.start(dialogDelay);
    loop.exec();
    return cancelled;
}
