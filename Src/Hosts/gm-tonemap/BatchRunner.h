// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BATCHRUNNER_H
#define GM_BATCHRUNNER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

class QEventLoop;
class QProcess;

/// Runs commands of this program as child processes, a given number at a
/// time. Each child's stdout is relayed in the order of the commands, its
/// stderr as soon as it ends.
class BatchRunner : public QObject
{
    Q_OBJECT

public:
    /// Each entry of commands is one child's argument list.
    BatchRunner(const QList<QStringList>& commands, int parallel, QObject* parent = nullptr);

    /// Runs every command; true when each child ended normally with status
    /// 0 or keptStatus.
    bool run();

    /// The exit status of a worker that kept an existing output.
    static constexpr int keptStatus = 3;
    enum Outcome { NotRun, Succeeded, Kept, Failed };
    /// Each command's, in their order, once run() is over.
    QList<Outcome> outcomes() const { return results; }

private:
    void startNext();
    void finished(int index, QProcess* process);
    void flushOutput();

    QList<QStringList> commands;
    int parallel;
    int started = 0;
    int running = 0;
    int flushed = 0;
    bool allOk = true;
    QEventLoop* loop = nullptr;
    QList<QByteArray> outputs;
    QList<bool> done;
    QList<Outcome> results;
};

#endif
