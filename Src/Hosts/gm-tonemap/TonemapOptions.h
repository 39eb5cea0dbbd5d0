// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TONEMAPOPTIONS_H
#define GM_TONEMAPOPTIONS_H

#include <PanelSettings.h>
#include <PresetFile.h>

#include <OutputFormat.h>
#include <OutputOptions.h>

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

/// The command line of gm-tonemap, read and checked for its syntax. What
/// needs the plug-ins (operator names, panel controls) is checked later.
class TonemapOptions
{
    Q_DECLARE_TR_FUNCTIONS(TonemapOptions)

public:
    enum Result { Run, Exit, UsageError };

    /// Reads arguments (the program name first). Exit after --help,
    /// --help-all or --version, which have been printed; UsageError with
    /// errorText().
    Result parse(const QStringList& arguments);
    QString errorText() const { return error; }

    /// The arguments that make another gm-tonemap process handle one input
    /// with these options, the input and its output excluded, as a worker of
    /// the process parentPid.
    QStringList childArguments(bool progress, qint64 parentPid) const;

    QStringList inputs;
    QString output; // empty: beside each input
    std::optional<OutputFormat> format; // from -f only
    int quality = -1;
    QString operatorName;
    PanelSettings settings;
    bool info = false;
    bool listOperators = false;
    bool listFormats = false;
    int jobs = 1;
    bool quiet = false;
    bool verbose = false;
    bool forceProgress = false;
    qint64 parentPid = 0; // of the batch this process works for; 0 for none
    bool inputPiped = false; // a worker's input is its batch's copy of standard input

    // Settings files, saturation and the white value of each image.
    std::optional<PresetFile> preset; // --preset, already merged into operatorName and settings
    QString presetFileName;
    bool operatorFromPreset = false;
    QString savePresetFileName; // --save-preset
    double saturation = 1.0;
    /// The controls whose value "max", or one above the maximum its panel
    /// has for an image, stands for that maximum; each with its option.
    static QHash<QString, QString> imageMaximumControls();
    /// message led by the preset file's name and line when it is about its
    /// operator (aboutOperator) or one of its settings still in force.
    QString withPresetLine(const QString& message, bool aboutOperator = false) const;
    /// The operator and the settings in force, as --save-preset writes them.
    PresetFile presetToSave() const;
    // Batches, pipes and scripts.
    QString inputList; // --from: a file of inputs, "-" for standard input
    int shardIndex = 0; // --shard K/N: the inputs i with i % N == K
    int shardCount = 1;
    bool noClobber = false;
    bool json = false;
    // How outputs are written: --depth, --compression, and quality from
    // --quality; checked against the format once it is known.
    OutputOptions writing;
    bool metadata = true; // false after --no-metadata

private:
    static void addOptions(QCommandLineParser* parser);
    // The steps of parse() after the syntax; each sets error when it fails.
    bool takeSingleValues(const QCommandLineParser& parser, QHash<QString, QString>* values);
    bool readOptions(const QCommandLineParser& parser, const QHash<QString, QString>& values);
    bool readPanelSettings(const QCommandLineParser& parser, const QHash<QString, QString>& values);
    // Options that would do nothing with --info or with a listing.
    bool refuseIdleOptions(const QCommandLineParser& parser);

    bool readPresetOptions(const QHash<QString, QString>& values);
    bool mergePreset(const QCommandLineParser& parser, const QList<int>& positions);
    static void addBatchOptions(QCommandLineParser* parser);
    bool readBatchOptions(const QCommandLineParser& parser);
    static void addOutputOptions(QCommandLineParser* parser);
    bool readOutputOptions(const QCommandLineParser& parser);

    QString error;
};

#endif
