// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_BYTEARGUMENTS_H
#define GM_TEST_BYTEARGUMENTS_H

// QProcess passes arguments as UTF-8 only. These run a program through the
// shell, each argument through its printf %b, so that "\0351" reaches the
// program as the byte E9 (a Latin-1 "é"), which is not UTF-8.

#include <QString>
#include <QStringList>

namespace GMTest {

/// Start /bin/sh with these arguments.
inline QStringList shellArgumentsWithBytes(const QString& program, const QStringList& args)
{
    return QStringList{ QStringLiteral("-c"),
                        QStringLiteral("for a do set -- \"$@\" \"$(printf '%b' \"$a\")\"; shift; done; exec \"$@\""),
                        QStringLiteral("sh"), program }
    + args;
}

}

#endif
