// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FILEPROCESSOR_H
#define GM_FILEPROCESSOR_H

#include <PanelSettings.h>

#include <OutputFormat.h>
#include <OutputOptions.h>

#include <QCoreApplication>
#include <QString>

/// Handles one input at a time in this process: loads it, tone maps it with
/// a fresh operator whose panel gets the settings, and writes the result;
/// or prints its figures. Failures are reported on stderr.
class FileProcessor
{
    Q_DECLARE_TR_FUNCTIONS(FileProcessor)

public:
    /// With metadata in writing (its software at least), each output also
    /// records settingsLine() and an EXR input's owner, comments and capDate.
    FileProcessor(const QString& operatorName, const PanelSettings& settings, OutputFormat format,
                  const OutputOptions& writing, bool progress);

    /// Checks the settings on a new panel of the operator. Throws Exception
    /// for an unknown operator or a setting the panel cannot take.
    void checkSettings() const;

    /// Tone maps input into output; false when it failed.
    bool toneMap(const QString& input, const QString& output) const;
    /// Prints the figures of input on stdout; false when it failed.
    bool printInfo(const QString& input) const;

    /// The options that give this operator these settings, as one shell-quoted line.
    QString settingsLine() const;

    /// Prints "gm-tonemap: input: message" on stderr.
    static void reportFailure(const QString& input, const QString& message);

private:
    QString operatorName;
    PanelSettings settings;
    OutputFormat format;
    OutputOptions writing;
    bool progress;
};

#endif
