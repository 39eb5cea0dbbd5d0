// SPDX-License-Identifier: BSD-3-Clause
#include "TonemapOptions.h"

#include <PluginSetup.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <QLocale>

#include <cmath>

namespace {

const char* const description =
    QT_TRANSLATE_NOOP("TonemapOptions",
                      "Tone maps HDR images through the Glowmantle plug-ins and writes them as sRGB\n"
                      "(png, tiff: 8- or 16-bit; jpg, bmp: 8-bit) or as float or half linear BT.709\n"
                      "RGB (exr), recording the program and the settings in each file.\n"
                      "\n"
                      "Operator settings are made on the operator's own control panel, the way a user\n"
                      "makes them, after the image has been handed over (which resets the panel):\n"
                      "boxes are checked first; then each slider is pressed, moved and released, and\n"
                      "each spin box gets its value and its edit is ended, in the order given. Each\n"
                      "action tone maps as it would on screen; the last result is written. A value\n"
                      "outside a control's range is an error, never clamped. A range that the\n"
                      "operator sets from the image, such as the white value's maximum (the image's\n"
                      "maximum luminance), is checked for each input, and that input fails.\n"
                      "--list-operators shows every operator's controls for --set.\n"
                      "\n"
                      "With several inputs, -o names an existing directory and each output is named\n"
                      "after its input; without -o each output is written beside its input. Outputs\n"
                      "are written under a temporary name and renamed when complete.\n"
                      "\n"
                      "Plug-ins are loaded from the installation's lib/glowmantle/loaders and\n"
                      "lib/glowmantle/operators, then from the loaders/ and operators/ subdirectories\n"
                      "of each directory in GLOWMANTLE_PLUGIN_PATH (absolute paths separated by\n"
                      "colons; empty and relative entries are ignored). A later plug-in replaces an\n"
                      "earlier one of the same operator name or file extension. Plug-in files and\n"
                      "directories that their group or every user may write, or that belong to a\n"
                      "user other than you or root, are skipped. -v names each directory and file.\n"
                      "\n"
                      "Exit status: 0 when every input succeeded, 1 when any failed, 2 for a usage\n"
                      "error, 130 after Ctrl+C, which ends a batch once the outputs being written\n"
                      "are complete.");

bool wholeHundredths(double value, int* hundredths)
{
    const double scaled = value * 100.0;
    const double rounded = std::round(scaled);
    // Out of int's range (or not a number) the conversion below is undefined.
    if (!(std::fabs(rounded) <= 1e9) || std::fabs(scaled - rounded) > 1e-6)
        return false;
    *hundredths = int(rounded);
    return true;
}

// An option that stands for the setting of one control of an operator's
// panel. Another operator gets shortcuts the same way, by rows of its own.
struct PanelShortcut
{
    const char* name;
    const char* valueName; // nullptr for a switch
    const char* help;
    const char* control; // the control's object name
    // The control's value for the option's; a null string refuses it.
    QString (*convert)(const QString& value);
    const char* refusal; // the usage error then, %1 the option's value
};

QString asGiven(const QString& value)
{
    return value;
}

QString switchedOn(const QString&)
{
    return QStringLiteral("on");
}

QString keyInHundredths(const QString& value)
{
    bool ok = false;
    int hundredths = 0;
    const double key = QLocale::c().toDouble(value, &ok);
    if (!ok || !wholeHundredths(key, &hundredths) || hundredths < 1 || hundredths > 99)
        return QString();
    return QString::number(hundredths);
}

const PanelShortcut panelShortcuts[] = {
    { "key", QT_TRANSLATE_NOOP("TonemapOptions", "K"),
      QT_TRANSLATE_NOOP(
          "TonemapOptions",
          "Reinhard: the key value, 0.01 to 0.99 in hundredths (keyValueSlider = K x 100; default 0.18)."),
      "keyValueSlider", keyInHundredths,
      QT_TRANSLATE_NOOP("TonemapOptions", "--key must be 0.01 to 0.99 in whole hundredths, not \"%1\"") },
    { "burn-out", nullptr, QT_TRANSLATE_NOOP("TonemapOptions", "Reinhard: the burn-out curve (burnOutGroupBox=on)."),
      "burnOutGroupBox", switchedOn, nullptr },
    { "white", QT_TRANSLATE_NOOP("TonemapOptions", "W"),
      QT_TRANSLATE_NOOP(
          "TonemapOptions",
          "Reinhard with --burn-out: the white value, 2 decimals, 0.01 up to the image's maximum luminance "
          "(whiteValueSpinBox; default that maximum)."),
      "whiteValueSpinBox", asGiven, nullptr },
};

}

TonemapOptions::Result TonemapOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    addOptions(&parser);
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return UsageError;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
        return Exit;
    }
    // Only process() lists Qt's own options, as --help-all promises.
    if (parser.isSet(QStringLiteral("help-all"))) {
        parser.process(arguments);
        return Exit;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
        return Exit;
    }
    QHash<QString, QString> values;
    if (!takeSingleValues(parser, &values) || !readOptions(parser, values) || !readPanelSettings(parser, values)
        || !readOutputOptions(parser))
        return UsageError;
    return Run;
}

void TonemapOptions::addOptions(QCommandLineParser* parser)
{
    parser->setApplicationDescription(tr(description));
    parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser->addHelpOption();
    // Not addVersionOption(): its -v is --verbose here.
    parser->addOption({ "version", tr("Print the version and exit.") });
    parser->addOption({ { "o", "output" },
                        tr("The output file for one input; for several inputs an existing directory."),
                        tr("PATH") });
    parser->addOption({ { "f", "format" },
                        tr("Output format: png (default), jpg, tiff, bmp or exr. Without it, taken from the extension "
                           "of -o."),
                        tr("FORMAT") });
    parser->addOption(
        { "quality", tr("JPEG quality, 0 to 100 (default %1).").arg(OutputOptions::defaultQuality), tr("Q") });
    addOutputOptions(parser);
    parser->addOption({ "operator",
                        tr("The tone-mapping operator (default \"%1\").").arg(PluginSetup::defaultOperator()),
                        tr("NAME"), PluginSetup::defaultOperator() });
    parser->addOption({ "list-operators", tr("List the operators and the controls of their panels.") });
    parser->addOption({ "list-formats", tr("List the input extensions the loaders read.") });
    for (const PanelShortcut& s : panelShortcuts)
        parser->addOption(s.valueName ? QCommandLineOption(s.name, tr(s.help), tr(s.valueName))
                                      : QCommandLineOption(s.name, tr(s.help)));
    parser->addOption({ "set",
                        tr("Set a slider, spin box, check box (on/off), group box (on/off) or combo box (an item's "
                           "text) of the operator's panel by its object name, or click a button (NAME=click). May "
                           "be repeated."),
                        tr("NAME=VALUE") });
    parser->addOption({ "info",
                        tr("For each input print its size, colour space, minimum, maximum and log-average luminance, "
                           "dynamic range in stops and count of non-finite pixels; write nothing.") });
    parser->addOption(
        { { "j", "jobs" }, tr("Process N inputs at a time, each in its own process."), tr("N"), QStringLiteral("1") });
    parser->addOption({ { "q", "quiet" }, tr("No progress lines.") });
    parser->addOption({ { "v", "verbose" }, tr("Also print the plug-in registries' debug lines.") });
    QCommandLineOption progressOption("progress");
    progressOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser->addOption(progressOption);
    QCommandLineOption workerOfOption("worker-of", QString(), QStringLiteral("PID"));
    workerOfOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser->addOption(workerOfOption);
    parser->addPositionalArgument(tr("INPUT"), tr("HDR image files (see --list-formats)."), tr("INPUT..."));
}

bool TonemapOptions::takeSingleValues(const QCommandLineParser& parser, QHash<QString, QString>* values)
{
    QStringList names{ QStringLiteral("output"), QStringLiteral("format"), QStringLiteral("quality") };
    for (const PanelShortcut& s : panelShortcuts)
        if (s.valueName)
            names << QLatin1String(s.name);
    names << QStringLiteral("jobs") << QStringLiteral("operator") << QStringLiteral("worker-of");
    for (const QString& name : std::as_const(names)) {
        // With the default value when the option is not given.
        const QStringList given = parser.values(name);
        if (given.size() > 1) {
            error = tr("--%1 is given more than once").arg(name);
            return false;
        }
        if (!given.isEmpty())
            values->insert(name, given.first());
    }
    return true;
}

bool TonemapOptions::readOptions(const QCommandLineParser& parser, const QHash<QString, QString>& values)
{
    output = values.value(QStringLiteral("output"));
    operatorName = values.value(QStringLiteral("operator"));
    inputs = parser.positionalArguments();
    info = parser.isSet(QStringLiteral("info"));
    listOperators = parser.isSet(QStringLiteral("list-operators"));
    listFormats = parser.isSet(QStringLiteral("list-formats"));
    quiet = parser.isSet(QStringLiteral("quiet"));
    verbose = parser.isSet(QStringLiteral("verbose"));
    forceProgress = parser.isSet(QStringLiteral("progress"));

    const QString formatText = values.value(QStringLiteral("format"));
    if (!formatText.isEmpty()) {
        format = OutputFormat::fromName(formatText);
        if (!format) {
            error = tr("unknown output format \"%1\" (use %2)").arg(formatText, OutputFormat::names().join(", "));
            return false;
        }
    }
    bool ok = true;
    const QString qualityText = values.value(QStringLiteral("quality"));
    if (!qualityText.isEmpty()) {
        quality = QLocale::c().toInt(qualityText, &ok);
        if (!ok || quality < 0 || quality > 100) {
            error = tr("--quality must be a whole number from 0 to 100, not \"%1\"").arg(qualityText);
            return false;
        }
    }
    QString jobsText = values.value(QStringLiteral("jobs"));
    if (jobsText.isEmpty())
        jobsText = QStringLiteral("1");
    jobs = QLocale::c().toInt(jobsText, &ok);
    if (!ok || jobs < 1) {
        error = tr("--jobs must be a whole number of at least 1, not \"%1\"").arg(jobsText);
        return false;
    }
    const QString workerOfText = values.value(QStringLiteral("worker-of"));
    if (!workerOfText.isEmpty()) {
        parentPid = QLocale::c().toLongLong(workerOfText, &ok);
        if (!ok || parentPid < 1) {
            error = tr("--worker-of must be a process id, not \"%1\"").arg(workerOfText);
            return false;
        }
    }
    return true;
}

bool TonemapOptions::readPanelSettings(const QCommandLineParser& parser, const QHash<QString, QString>& values)
{
    for (const PanelShortcut& s : panelShortcuts) {
        const QString name = QLatin1String(s.name);
        const QString given = s.valueName ? values.value(name) : QString();
        // An empty value sets nothing, as an option not given.
        if (s.valueName ? given.isEmpty() : !parser.isSet(name))
            continue;
        const QString value = s.convert(given);
        if (value.isNull()) {
            error = tr(s.refusal).arg(given);
            return false;
        }
        settings.add(QLatin1String(s.control), value);
    }
    for (const QString& s : parser.values(QStringLiteral("set"))) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            error = tr("--set takes NAME=VALUE, not \"%1\"").arg(s);
            return false;
        }
        settings.add(s.left(eq), s.mid(eq + 1));
    }
    return true;
}

void TonemapOptions::addOutputOptions(QCommandLineParser* parser)
{
    parser->addOption({ "depth",
                        tr("Sample depth: 8 (default) or 16 for png and tiff, both sRGB; float (default) or half "
                           "for exr."),
                        tr("D") });
    parser->addOption(
        { "compression",
          tr("Compression: for tiff none, lzw or deflate (default); for exr none, zip (default for float), "
             "zips, piz (default for half) or dwaa."),
          tr("NAME") });
    parser->addOption({ "no-metadata",
                        tr("Record neither the program and version nor the settings in the outputs, and carry no "
                           "owner, comments or capture date from EXR inputs.") });
}

bool TonemapOptions::readOutputOptions(const QCommandLineParser& parser)
{
    for (const char* name : { "depth", "compression" })
        if (parser.values(QLatin1String(name)).size() > 1) {
            error = tr("--%1 is given more than once").arg(QLatin1String(name));
            return false;
        }
    const QString depthText = parser.value(QStringLiteral("depth"));
    if (!depthText.isEmpty()) {
        const auto depth = OutputOptions::depthFromName(depthText);
        if (!depth) {
            error = tr("--depth must be 8, 16, half or float, not \"%1\"").arg(depthText);
            return false;
        }
        writing.depth = *depth;
    }
    writing.compression = parser.value(QStringLiteral("compression"));
    writing.quality = quality;
    metadata = !parser.isSet(QStringLiteral("no-metadata"));
    return true;
}

QStringList TonemapOptions::childArguments(bool progress, qint64 parentPid) const
{
    QStringList args{ QStringLiteral("--worker-of"), QString::number(parentPid), QStringLiteral("--operator"),
                      operatorName };
    if (quality >= 0)
        args << QStringLiteral("--quality") << QString::number(quality);
    for (const auto& s : settings.entries())
        args << QStringLiteral("--set") << s.first + QLatin1Char('=') + s.second;
    if (info)
        args << QStringLiteral("--info");
    const QString depthText = OutputOptions::depthName(writing.depth);
    if (!depthText.isEmpty())
        args << QStringLiteral("--depth") << depthText;
    if (!writing.compression.isEmpty())
        args << QStringLiteral("--compression") << writing.compression;
    if (!metadata)
        args << QStringLiteral("--no-metadata");
    args << (progress ? QStringLiteral("--progress") : QStringLiteral("-q"));
    if (verbose)
        args << QStringLiteral("-v");
    return args;
}
