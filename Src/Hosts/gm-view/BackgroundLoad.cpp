// SPDX-License-Identifier: BSD-3-Clause
#include "BackgroundLoad.h"

#include "BusyFeedback.h"

#include <FailureReport.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <atomic>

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
    loading = true;
    auto job = std::make_shared<Job>();
    job->fileName = fileName;
    QThread* thread = QThread::create([job] { run(*job); });
    {
        const BusyFeedback busy(status, tr("Loading %1…").arg(QFileInfo(fileName).fileName()), Qt::BusyCursor);
        QEventLoop loop;
        // A loader tells nothing of its progress: the bar only moves.
        QProgressDialog dialog(tr("Loading %1…").arg(QFileInfo(fileName).fileName()), tr("Cancel"), 0, 0, window);
        dialog.setWindowTitle(tr("gm-view"));
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(dialogDelay);
        connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
            result.cancelled = true;
            loop.quit();
        });
        QTimer delay;
        delay.setSingleShot(true);
        connect(&delay, &QTimer::timeout, &dialog, &QWidget::show);
        connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        delay.start(dialogDelay);
        if (!thread->isFinished())
            loop.exec();
    }
    loading = false;
    if (result.cancelled) {
        // The job goes with the thread, whenever it ends.
        if (thread->isFinished()) {
            thread->wait();
            delete thread;
        } else {
            abandoned << thread;
        }
        return result;
    }
    thread->wait();
    delete thread;
    result.image = std::move(job->image);
    result.histogram = std::move(job->histogram);
    result.error = job->error;
    return result;
}
