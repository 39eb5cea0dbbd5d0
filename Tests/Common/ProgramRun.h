// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_PROGRAMRUN_H
#define GM_TEST_PROGRAMRUN_H

// A program of the build run to its end, as a user or the build runs it.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace GMTest {

/// The exit code and what the program wrote; code -1 when it crashed or
/// took longer than two minutes.
struct ProgramRun
{
    int code = -1;
    QString out;
    QString err;
};

/// Runs program with args in workingDirectory (empty: this process's) and
/// environment.
inline ProgramRun runProgram(const QString& program, const QStringList& args,
                             const QString& workingDirectory = QString(),
                             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setWorkingDirectory(workingDirectory);
    p.setProcessEnvironment(environment);
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

}

#endif
