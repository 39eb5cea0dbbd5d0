// SPDX-License-Identifier: BSD-3-Clause
#include "OutputPlacement.h"

#include "BatchInputs.h"

#include <Exceptions.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Formats such as EXR seek back to write their offsets, which a pipe cannot
// do: the file is made in a private directory and then copied out.
void writeToStandardOutput(const std::function<void(const QString&)>& writeTo)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw Exception(OutputPlacement::tr("Cannot write to standard output: %1").arg(dir.errorString()));
    const QString staged = dir.filePath(QStringLiteral("output"));
    writeTo(staged);
    QFile file(staged);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(OutputPlacement::tr("Cannot write to standard output: %1").arg(file.errorString()));
    std::fflush(stdout);
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = file.read(buffer, sizeof buffer);
        if (n < 0)
            throw Exception(OutputPlacement::tr("Cannot write to standard output: %1").arg(file.errorString()));
        if (n == 0)
            break;
        if (std::fwrite(buffer, 1, size_t(n), stdout) != size_t(n))
            throw Exception(OutputPlacement::tr("Cannot write to standard output: %1")
                                .arg(QString::fromLocal8Bit(strerror(errno))));
    }
    if (std::fflush(stdout) != 0)
        throw Exception(
            OutputPlacement::tr("Cannot write to standard output: %1").arg(QString::fromLocal8Bit(strerror(errno))));
}

// A rename would replace a file that another task made meanwhile; a hard
// link of the complete file to its name fails instead, so the first one to
// finish stays.
OutputPlacement::Result writeOnlyNew(const QString& output, const std::function<void(const QString&)>& writeTo)
{
    if (OutputPlacement::exists(output))
        return OutputPlacement::Kept;
    const QFileInfo fi(output);
    QTemporaryFile staged(fi.dir().filePath(QLatin1Char('.') + fi.fileName() + QStringLiteral(".XXXXXX")));
    if (!staged.open())
        throw Exception(OutputPlacement::tr("Cannot write %1: %2").arg(output, staged.errorString()));
    staged.close();
    writeTo(staged.fileName());
    if (::link(QFile::encodeName(staged.fileName()).constData(), QFile::encodeName(output).constData()) == 0)
        return OutputPlacement::Written;
    if (errno == EEXIST)
        return OutputPlacement::Kept;
    throw Exception(OutputPlacement::tr("Cannot write %1: %2").arg(output, QString::fromLocal8Bit(strerror(errno))));
}

}

OutputPlacement::Result OutputPlacement::place(const QString& output, bool noClobber,
                                               const std::function<void(const QString&)>& writeTo)
{
    if (output == BatchInputs::standardStream()) {
        writeToStandardOutput(writeTo);
        return Written;
    }
    if (noClobber)
        return writeOnlyNew(output, writeTo);
    writeTo(output);
    return Written;
}

bool OutputPlacement::exists(const QString& output)
{
    struct stat st;
    return lstat(QFile::encodeName(output).constData(), &st) == 0;
}
