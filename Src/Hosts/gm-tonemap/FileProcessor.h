// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FILEPROCESSOR_H
#define GM_FILEPROCESSOR_H

#include <PanelSettings.h>

#include <OutputFormat.h>
#include <OutputOptions.h>

#include <QCoreApplication>
#include <QHash>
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

    /// Tone maps input into output ("-" for standard output); false when it
    /// failed. With no-clobber an existing output is kept, and kept (when
    /// given) tells so.
    bool toneMap(const QString& input, const QString& output, bool* kept = nullptr) const;
    /// Prints the figures of input on stdout; false when it failed.
    bool printInfo(const QString& input) const;

    /// The saturation step after the operator (SaturationStep).
    void setSaturation(double s);
    /// Controls (with the option that sets each) whose value "max", or one
    /// above the maximum the panel has for an image, is that maximum; with
    /// verbose the latter is told.
    void setImageMaximumControls(const QHash<QString, QString>& controls, bool verbose)
    {
        toMaximum = controls;
        tellMaximum = verbose;
    }
    /// Outputs that exist are kept, not replaced.
    void setNoClobber(bool on) { noClobber = on; }
    /// printInfo() prints one JSON object a line.
    void setJson(bool on) { json = on; }
    /// The file that holds what came on standard input, which messages call "-".
    void setPipedInput(const QString& fileName) { pipedInput = fileName; }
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
    double saturation = 1.0;
    QHash<QString, QString> toMaximum;
    bool tellMaximum = false;

    PanelSettings forPanel(QWidget* panel, const QString& input) const;
    bool noClobber = false;
    bool json = false;
    QString pipedInput;

    QString shownName(const QString& input) const;
};

#endif
