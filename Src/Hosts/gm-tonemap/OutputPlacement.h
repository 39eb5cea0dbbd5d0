// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OUTPUTPLACEMENT_H
#define GM_OUTPUTPLACEMENT_H

#include <QCoreApplication>
#include <QString>

#include <functional>

/// Puts an output where the command line asks: in its file, in its file only
/// when there is none yet, or on standard output. The writing itself is
/// the caller's, into a file name it is given; it is atomic there.
class OutputPlacement
{
    Q_DECLARE_TR_FUNCTIONS(OutputPlacement)

public:
    enum Result { Written, Kept };

    /// Writes output ("-" for standard output) with writeTo. With noClobber
    /// an output that exists (even as a link that leads nowhere) is Kept,
    /// also when another process makes it while this one writes. Throws
    /// Exception when the output cannot be put in place.
    static Result place(const QString& output, bool noClobber, const std::function<void(const QString&)>& writeTo);

    /// Whether output is there already, as anything.
    static bool exists(const QString& output);
};

#endif
