// SPDX-License-Identifier: BSD-3-Clause
#include "BatchRunner.h"

#include "FileProcessor.h"
#include "Interruption.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <cstdio>

// Keeps up to parallel child processes going. run() starts the first ones and waits in an event
// loop; finished() handles each child's end and starts the next command or, when none is left
// running, quits the loop. outputs, done and results are indexed by command, whatever order the
// children end in, and get their full size here.
BatchRunner::BatchRunner(const QList<QStringList>& commands, int parallel, QObject* parent)
    : QObject(parent), commands(commands), parallel(parallel)
{
    outputs.resize(commands.size());
    done.fill(false, commands.size());
    results.fill(NotRun, commands.size());
}

bool BatchRunner::run()
{
    while (running < parallel && started < commands.size())
        startNext();
    // With no commands, or when each start failed at once, nothing would be left to quit the loop.
    if (running > 0) {
        QEventLoop events;
        loop = &events;
        events.exec();
        loop = nullptr;
    }
    flushOutput();
    return allOk;
}

void BatchRunner::startNext()
{
    const int index = started++;
    auto* process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, index, process] { finished(index, process); });
    connect(process, &QProcess::errorOccurred, this, [this, index, process](QProcess::ProcessError e) {
        // QProcess does not emit finished after this error. After a crash it does, and handling
        // both signals would count the child twice.
        if (e == QProcess::FailedToStart)
            finished(index, process);
    });
    // Counted before start(), which may already signal a failure and so run finished().
    ++running;
    process->start(QCoreApplication::applicationFilePath(), commands.at(index));
}

void BatchRunner::finished(int index, QProcess* process)
{
    const QByteArray err = process->readAllStandardError();
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    std::fflush(stderr);
    outputs[index] = process->readAllStandardOutput();
    done[index] = true;
    results[index] = Failed;
    if (process->error() == QProcess::FailedToStart) {
        FileProcessor::reportFailure(commands.at(index).constLast(), process->errorString());
        allOk = false;
    } else if (process->exitStatus() != QProcess::NormalExit) {
        FileProcessor::reportFailure(commands.at(index).constLast(), tr("the worker process crashed"));
        allOk = false;
    } else if (process->exitCode() == keptStatus) {
        results[index] = Kept;
    } else if (process->exitCode() != 0) {
        allOk = false;
    } else {
        results[index] = Succeeded;
    }
    process->disconnect(this);
    process->deleteLater();
    --running;
    flushOutput();
    // After an interruption the running children are still waited for, and the commands left stay
    // NotRun.
    if (started < commands.size() && !Interruption::requested())
        startNext();
    else if (running == 0 && loop)
        loop->quit();
}

void BatchRunner::flushOutput()
{
    // If command 1 ends before command 0, its output waits here until command 0 ends, and then
    // both are written.
    while (flushed < done.size() && done.at(flushed)) {
        const QByteArray& out = outputs.at(flushed);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        outputs[flushed].clear();
        ++flushed;
    }
    std::fflush(stdout);
}
