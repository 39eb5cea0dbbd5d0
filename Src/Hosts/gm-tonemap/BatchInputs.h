// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BATCHINPUTS_H
#define GM_BATCHINPUTS_H

#include <OutputFormat.h>
#include <RawArguments.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QIODevice;

/// How a batch's inputs are found and named: lists of inputs, shards of a
/// list, output name templates and inputs that come through a pipe.
class BatchInputs
{
    Q_DECLARE_TR_FUNCTIONS(BatchInputs)

public:
    /// The name that stands for standard input or output.
    static QString standardStream() { return QStringLiteral("-"); }

    /// The inputs listed in device, one a line. Empty lines and lines whose
    /// first character is '#' are skipped; a line is otherwise taken as it is,
    /// spaces included, but for a carriage return at its end. Each line's
    /// bytes are added to raw, which tells the names that are not UTF-8.
    static QStringList readList(QIODevice* device, RawArguments* raw);

    /// Reads "K/N" with 0 <= K < N into index and count; false otherwise.
    static bool parseShard(const QString& text, int* index, int* count);

    /// Whether output is a name template rather than a file or directory.
    static bool isTemplate(const QString& output);
    /// Why pattern is not a template that can be expanded; empty when it is.
    static QString templateError(const QString& pattern);
    /// pattern with %n the input's base name, %e format's extension, %d the
    /// input's directory and %% a percent sign.
    static QString expandTemplate(const QString& pattern, const QString& input, const OutputFormat& format);

    /// The extension of a loader that reads a file starting with these bytes;
    /// empty when no format is recognised.
    static QString extensionFromLeadingBytes(const QByteArray& bytes);

    /// "23 written, 1 kept, 2 failed: a.exr, b.exr", leaving out the counts that
    /// are zero but the first.
    static QString summary(int written, int kept, const QStringList& failed);
};

#endif
