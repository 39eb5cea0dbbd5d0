// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_FILECONTENTS_H
#define GM_TEST_FILECONTENTS_H

#include <QByteArray>
#include <QFile>
#include <QString>

namespace GMTest {

/// The file's bytes, empty when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Writes data as the whole file; false when it could not.
inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

}

#endif
