// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_RAWARGUMENTS_H
#define GM_RAWARGUMENTS_H

#include <QByteArray>
#include <QList>
#include <QString>

/// The program's arguments as the system passed them. Qt decodes arguments
/// and file names as UTF-8, putting U+FFFD in place of bytes that are not:
/// a name that is not valid UTF-8 (a Latin-1 "é", byte E9) cannot be opened
/// through Qt, which knows it only decoded. This tells such names apart.
class RawArguments
{
public:
    RawArguments(int argc, const char* const* argv);

    /// Counts name, read from elsewhere (a list of inputs) and decoded as
    /// Qt decodes arguments, among the arguments.
    void add(const QByteArray& name);

    /// For a name as Qt decoded it from these arguments, the whole of one or
    /// what follows an ASCII prefix such as "--output=": when its bytes are
    /// not valid UTF-8, those bytes escaped as escaped() does; otherwise an
    /// empty string.
    QString undecodable(const QString& name) const;

    /// bytes as text: valid UTF-8 as it reads, every other byte, control
    /// character and backslash as \xHH (E9 as \xE9).
    static QString escaped(const QByteArray& bytes);

private:
    QList<QByteArray> invalid; // the arguments that are not valid UTF-8
};

#endif
