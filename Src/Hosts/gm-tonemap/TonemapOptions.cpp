// SPDX-License-Identifier: BSD-3-Clause
#include "TonemapOptions.h"

#include "BatchInputs.h"

#include <Exceptions.h>
#include <PluginSetup.h>
#include <SaturationStep.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Turns the argument list into the public fields that the rest of the program reads, or into one
// error text. The parser is told the options first, then a chain of steps takes values from it,
// and the first step that fails stops the rest. The order of the steps matters: single values are
// collected before they are converted, a settings file is read before the panel settings are
// merged with it, and the check for idle options needs the fields the earlier steps have filled.
// Where options override one another, their places among the options given decide. The way back is
// here too: the fields can be written out again as arguments for a worker process or as a settings
// file.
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
                      "maximum luminance), is checked for each input, and that input fails; but a\n"
                      "white value above an image's maximum luminance is that maximum.\n"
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

// Accepts a value that is a whole number of hundredths but for floating-point error. 0.29 x 100
// comes out as 28.999999999999996, which rounds to 29 and differs from it by far less than 1e-6,
// so it is taken as 29; 0.185 gives 18.5, which is 0.5 from its rounded value, and is refused. On
// false, *hundredths is left as it was.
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
    // Without dashes, as the parser wants it; readPanelSettings() puts "--" in front where the
    // option is named to the user.
    const char* name;
    // It also decides whether takeSingleValues() refuses a repeated option: a row without a value
    // name is passed over there, so a switch may be given twice.
    const char* valueName; // nullptr for a switch
    const char* help;
    const char* control; // the control's object name
    // The control's value for the option's; a null string refuses it.
    QString (*convert)(const QString& value);
    // May be nullptr only in a row whose convert cannot return a null string for what
    // readPanelSettings() hands it.
    const char* refusal; // the usage error then, %1 the option's value
};

// Passes the text on unchecked, "max" included, since the upper limit depends on an image that is
// not known yet. It returns no null string here, because readPanelSettings() skips empty values
// before it converts.
QString asGiven(const QString& value)
{
    return value;
}

// The argument is ignored: a switch has no value, and readPanelSettings() comes here only when the
// switch was given.
QString switchedOn(const QString&)
{
    return QStringLiteral("on");
}

// Turns the key value into the slider's whole number: "0.18" gives "18". "0.185" is refused
// because it is no whole hundredth, "1" because it gives 100, and "0" because it gives 0.
QString keyInHundredths(const QString& value)
{
    bool ok = false;
    int hundredths = 0;
    // The C locale, so that the decimal sign is a point whatever the user's locale; a script then
    // means the same everywhere.
    const double key = QLocale::c().toDouble(value, &ok);
    if (!ok || !wholeHundredths(key, &hundredths) || hundredths < 1 || hundredths > 99)
        return QString();
    return QString::number(hundredths);
}

// Where each occurrence of the option name stands among the options given.
QList<int> occurrences(const QCommandLineParser& parser, const QString& name)
{
    // The indexes count options, not arguments, so those of different options can be compared:
    // "--set a=1 --preset f --set b=2" gives 0 and 2 for set and 1 for preset. Names are listed as
    // they were typed, so this suits options with a single spelling. A default value does not
    // count as an occurrence; the list is then empty.
    QList<int> at;
    const QStringList given = parser.optionNames();
    for (int i = 0; i < given.size(); ++i)
        if (given[i] == name)
            at.append(i);
    return at;
}

// The order of the rows is the order in which their settings are added, whatever the order on the
// command line, and they come ahead of those from --set. A new row reaches the help text, the
// check for repeated values and the panel settings by itself, but it needs its own entry in
// outputOnlyOptions to be refused with --info.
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
          "(whiteValueSpinBox; default that maximum). Above an image's maximum, or as max, that maximum "
          "(said with -v)."),
      "whiteValueSpinBox", asGiven, nullptr },
};

}

TonemapOptions::Result TonemapOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    addOptions(&parser);
    // parse() and not process(): the latter would print a syntax error and end the process itself,
    // where the caller is to get UsageError and the text.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return UsageError;
    }
    // Asked before any value is checked, so that --help works beside a bad --quality. An unknown
    // option has already been refused above.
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
    // Keyed by the long option name. An option that was not given has no entry unless the parser
    // has a default for it, as for jobs and operator.
    QHash<QString, QString> values;
    // Evaluated from left to right. After a failure the fields that earlier steps filled keep
    // their values, so they mean nothing unless Run is returned.
    if (!takeSingleValues(parser, &values) || !readOptions(parser, values) || !readPresetOptions(values)
        || !readPanelSettings(parser, values) || !readBatchOptions(parser) || !readOutputOptions(parser)
        || !refuseIdleOptions(parser))
        return UsageError;
    return Run;
}

// Declares the options and checks nothing. A new option may need more than its line here: a place
// in takeSingleValues() if it may be given once only, one in childArguments() if a worker must
// know it, and one in outputOnlyOptions or listingOptions, which refuseIdleOptions() goes by.
void TonemapOptions::addOptions(QCommandLineParser* parser)
{
    parser->setApplicationDescription(tr(description));
    // Letters after a single dash are short options run together: -qv is -q -v, and -j4 gives j
    // the value 4. Long names therefore need two dashes.
    parser->setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser->addHelpOption();
    // Not addVersionOption(): its -v is --verbose here.
    parser->addOption({ "version", tr("Print the version and exit.") });
    parser->addOption({ { "o", "output" },
                        tr("The output file for one input; for several inputs an existing directory; - for standard "
                           "output (with -f); or a name template for each input: %n its base name, %e the format's "
                           "extension, %d its directory, %% a percent sign."),
                        tr("PATH") });
    parser->addOption({ { "f", "format" },
                        tr("Output format: png (default), jpg, tiff, bmp or exr. Without it, taken from the extension "
                           "of -o."),
                        tr("FORMAT") });
    // The default is named in the help text but not given to the parser, so that quality stays -1
    // when the option is absent and childArguments() can tell that from a chosen value.
    parser->addOption(
        { "quality", tr("JPEG quality, 0 to 100 (default %1).").arg(OutputOptions::defaultQuality), tr("Q") });
    addOutputOptions(parser);
    // This one has a parser default, so its value alone does not show whether the user gave it.
    // mergePreset() looks at the option's occurrences for that.
    parser->addOption({ "operator",
                        tr("The tone-mapping operator (default \"%1\").").arg(PluginSetup::defaultOperator()),
                        tr("NAME"), PluginSetup::defaultOperator() });
    parser->addOption({ "list-operators", tr("List the operators and the controls of their panels.") });
    parser->addOption({ "list-formats", tr("List the input extensions the loaders read.") });
    // A row with a value name becomes an option that takes a value, one without becomes a switch.
    for (const PanelShortcut& s : panelShortcuts)
        parser->addOption(s.valueName ? QCommandLineOption(s.name, tr(s.help), tr(s.valueName))
                                      : QCommandLineOption(s.name, tr(s.help)));
    parser->addOption({ "set",
                        tr("Set a slider, spin box, check box (on/off), group box (on/off) or combo box (an item's "
                           "text) of the operator's panel by its object name, or click a button (NAME=click). May "
                           "be repeated."),
                        tr("NAME=VALUE") });
    parser->addOption({ "preset",
                        tr("Apply a settings file as gm-view's Save Settings writes it: the operator and the "
                           "controls of its panel. Options given after it override it."),
                        tr("FILE") });
    parser->addOption({ "save-preset",
                        tr("Write the operator and the panel settings in force to a settings file that --preset "
                           "and gm-view read. Without inputs, write only that."),
                        tr("FILE") });
    parser->addOption({ "saturation",
                        tr("After the operator, each linear RGB component C of a pixel of luminance Y becomes "
                           "Y x (C/Y)^S: 0 is grey, 1 (default) the operator's own colours, up to 2."),
                        tr("S") });
    parser->addOption({ "info",
                        tr("For each input print its size, colour space, minimum, maximum and log-average luminance, "
                           "dynamic range in stops and count of non-finite pixels; write nothing.") });
    parser->addOption(
        { { "j", "jobs" }, tr("Process N inputs at a time, each in its own process."), tr("N"), QStringLiteral("1") });
    parser->addOption({ { "q", "quiet" }, tr("No progress lines.") });
    parser->addOption({ { "v", "verbose" }, tr("Also print the plug-in registries' debug lines.") });
    addBatchOptions(parser);
    // For use between processes: childArguments() writes it, and readOptions() puts it in
    // parentPid, which marks this process as a worker.
    QCommandLineOption workerOfOption("worker-of", QString(), QStringLiteral("PID"));
    workerOfOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser->addOption(workerOfOption);
    QCommandLineOption pipedOption("worker-input-piped");
    pipedOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser->addOption(pipedOption);
    parser->addPositionalArgument(tr("INPUT"), tr("HDR image files (see --list-formats)."), tr("INPUT..."));
}

// Collects the options that may be given once. The parser returns the values of both spellings
// together, so "-o a.png --output b.png" is refused as well. Options checked for repetition
// elsewhere, such as depth or shard, are not put in values.
bool TonemapOptions::takeSingleValues(const QCommandLineParser& parser, QHash<QString, QString>* values)
{
    QStringList names{ QStringLiteral("output"), QStringLiteral("format"), QStringLiteral("quality") };
    // Switches have no values to count; giving one twice changes nothing here.
    for (const PanelShortcut& s : panelShortcuts)
        if (s.valueName)
            names << QLatin1String(s.name);
    names << QStringLiteral("jobs") << QStringLiteral("operator") << QStringLiteral("worker-of");
    names << QStringLiteral("preset") << QStringLiteral("save-preset") << QStringLiteral("saturation");
    for (const QString& name : std::as_const(names)) {
        // With the default value when the option is not given.
        const QStringList given = parser.values(name);
        if (given.size() > 1) {
            error = tr("--%1 is given more than once").arg(name);
            return false;
        }
        // The list is tested, not the text: "--format=" stores an empty string, which
        // readOptions() then treats like an option not given.
        if (!given.isEmpty())
            values->insert(name, given.first());
    }
    return true;
}

// Copies the switches and converts the texts. An empty text leaves the member's initial value: no
// format, quality -1, parentPid 0. The format is not derived from the extension of -o here, so an
// unset one means that -f was not used.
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
    inputPiped = parser.isSet(QStringLiteral("worker-input-piped"));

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
        // Whole numbers only: "90.5" fails the conversion and "101" the range, while 0 is a valid
        // quality.
        quality = QLocale::c().toInt(qualityText, &ok);
        if (!ok || quality < 0 || quality > 100) {
            error = tr("--quality must be a whole number from 0 to 100, not \"%1\"").arg(qualityText);
            return false;
        }
    }
    // The parser's default covers only an option that is absent; "--jobs=" arrives here as an
    // empty text and counts as 1 too.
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
        // 0 must be refused because parentPid uses it for "no batch"; a worker given 0 would pass
        // for an ordinary process in refuseIdleOptions().
        if (!ok || parentPid < 1) {
            error = tr("--worker-of must be a process id, not \"%1\"").arg(workerOfText);
            return false;
        }
    }
    return true;
}

// Gathers the panel settings from the shortcuts and then from --set, with one position for every
// setting added. mergePreset() uses the same index for both lists, so an add() without its
// position would pair later settings with the wrong places. For "--set a=1 --burn-out" the
// settings are burnOutGroupBox=on and a=1, and the positions are 1 and 0.
bool TonemapOptions::readPanelSettings(const QCommandLineParser& parser, const QHash<QString, QString>& values)
{
    QList<int> positions; // of each setting's option among those given
    for (const PanelShortcut& s : panelShortcuts) {
        const QString name = QLatin1String(s.name);
        const QString given = s.valueName ? values.value(name) : QString();
        // A switch is named even when not given: a fault may be its absence.
        if (!s.valueName)
            settings.nameOption(QLatin1String(s.control), QLatin1String("--") + name);
        // An empty value sets nothing, as an option not given.
        if (s.valueName ? given.isEmpty() : !parser.isSet(name))
            continue;
        const QString value = s.convert(given);
        // Null and not merely empty: a converter may return an empty text as a value, and null
        // alone stands for refusal.
        if (value.isNull()) {
            error = tr(s.refusal).arg(given);
            return false;
        }
        settings.add(QLatin1String(s.control), value);
        // The first occurrence counts. An option with a value has no other by now, but a repeated
        // switch may: with "--burn-out --preset f --burn-out" the switch counts as given before
        // the preset.
        positions.append(occurrences(parser, name).value(0));
        settings.nameOption(QLatin1String(s.control), QLatin1String("--") + name);
    }
    // The parser keeps the values of --set in the order given, so the n-th value belongs to the
    // n-th occurrence; setIndex walks both together.
    const QList<int> setPositions = occurrences(parser, QStringLiteral("set"));
    int setIndex = 0;
    for (const QString& s : parser.values(QStringLiteral("set"))) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        // -1 means that there is no equals sign, 0 that the name before it is empty. The first
        // sign splits, so "box=a=b" sets box to "a=b", and "box=" passes on an empty value.
        if (eq <= 0) {
            error = tr("--set takes NAME=VALUE, not \"%1\"").arg(s);
            return false;
        }
        settings.add(s.left(eq), s.mid(eq + 1));
        positions.append(setPositions.value(setIndex++));
    }
    // Has to come last, when settings and positions are complete.
    return mergePreset(parser, positions);
}

// No parser defaults here: the default depth and compression differ between formats, so what was
// not given has to stay recognisable as such.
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

// Runs after readOptions(), whose converted quality it copies, -1 included when none was given.
// These two options are not in takeSingleValues(), so their repetition is refused here.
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
    // Taken as text without a check, since the names that are valid depend on the format.
    writing.compression = parser.value(QStringLiteral("compression"));
    writing.quality = quality;
    metadata = !parser.isSet(QStringLiteral("no-metadata"));
    return true;
}

// Writes the result of the merging and not the options as typed: shortcuts and preset settings
// alike become --set, so --key 0.18 is passed as --set keyValueSlider=18 and the worker does not
// read the preset file again. Options about the whole batch, such as --jobs, --from and --shard,
// are left out. The parameter parentPid hides the member of the same name.
QStringList TonemapOptions::childArguments(bool progress, qint64 parentPid) const
{
    QStringList args{ QStringLiteral("--worker-of"), QString::number(parentPid), QStringLiteral("--operator"),
                      operatorName };
    // Not "> 0": 0 is a quality the user may choose, and -1 is the one that means none was given.
    if (quality >= 0)
        args << QStringLiteral("--quality") << QString::number(quality);
    // Kept in the order of the entries, since settings are made on the panel in that order. A
    // value that contains an equals sign survives, because the reading side splits at the first
    // one.
    for (const auto& s : settings.entries())
        args << QStringLiteral("--set") << s.first + QLatin1Char('=') + s.second;
    // 17 significant digits bring back exactly the same double, so a worker computes with the same
    // saturation as its batch. When the option is left out the worker has its initial 1.0.
    if (!SaturationStep::keepsImage(saturation))
        args << QStringLiteral("--saturation") << QString::number(saturation, 'g', 17);
    if (info)
        args << QStringLiteral("--info");
    if (noClobber)
        args << QStringLiteral("--no-clobber");
    if (json)
        args << QStringLiteral("--json");
    const QString depthText = OutputOptions::depthName(writing.depth);
    if (!depthText.isEmpty())
        args << QStringLiteral("--depth") << depthText;
    if (!writing.compression.isEmpty())
        args << QStringLiteral("--compression") << writing.compression;
    if (!metadata)
        args << QStringLiteral("--no-metadata");
    // One of the two is passed in either case: the caller has decided about progress lines, and
    // the worker must not decide again by looking at its own stderr.
    args << (progress ? QStringLiteral("--progress") : QStringLiteral("-q"));
    if (verbose)
        args << QStringLiteral("-v");
    return args;
}

QHash<QString, QString> TonemapOptions::imageMaximumControls()
{
    // The white value's maximum is the image's maximum luminance, which a
    // batch of images cannot know when it is given.
    return { { QStringLiteral("whiteValueSpinBox"), QStringLiteral("--white") } };
}

// Reads the preset file but applies nothing yet: that needs the positions of the other settings,
// which readPanelSettings() finds next.
bool TonemapOptions::readPresetOptions(const QHash<QString, QString>& values)
{
    presetFileName = values.value(QStringLiteral("preset"));
    savePresetFileName = values.value(QStringLiteral("save-preset"));
    if (!presetFileName.isEmpty()) {
        // An unreadable or faulty file becomes a usage error like a bad option, instead of an
        // exception that leaves parse().
        try {
            preset = PresetFile::read(presetFileName);
        } catch (const Exception& e) {
            error = e.qWhat();
            return false;
        }
    }
    const QString saturationText = values.value(QStringLiteral("saturation"));
    if (!saturationText.isEmpty()) {
        bool ok = false;
        saturation = QLocale::c().toDouble(saturationText, &ok);
        // Written as "not within the range" so that not-a-number is refused too: its comparisons
        // are false, and a test for "below or above" would let it pass. The message spells out the
        // limits, so it has to change along with them.
        if (!ok || !(saturation >= SaturationStep::minimum && saturation <= SaturationStep::maximum)) {
            error = tr("--saturation must be a number from 0 to 2, not \"%1\"").arg(saturationText);
            return false;
        }
    }
    return true;
}

void TonemapOptions::addBatchOptions(QCommandLineParser* parser)
{
    parser->addOption({ "progress",
                        tr("Print a line for each output written even when stderr is not a terminal "
                           "(by default only on a terminal; -q turns them off).") });
    parser->addOption({ { "n", "no-clobber" },
                        tr("Never replace an existing output: keep it and skip the input (not a failure), also when "
                           "another process makes it meanwhile, so that a batch can be run again after a failure.") });
    parser->addOption({ "json",
                        tr("With --info, print each input's figures as one JSON object on a line of its own; a failed "
                           "input's object has its file and error.") });
    parser->addOption({ "from",
                        tr("Also read the inputs from FILE (\"-\" for standard input), one a line, after those on the "
                           "command line; relative names are taken from the current directory. Empty lines and "
                           "lines starting with # are skipped; other lines are names as they are, spaces included."),
                        tr("FILE") });
    parser->addOption({ "shard",
                        tr("Process only every N-th input, starting with input K (counted from 0, 0 <= K < N), of "
                           "the whole list, so that N tasks split a batch with no coordination. Name checks are made "
                           "on the whole list; a shard with no inputs does nothing and succeeds."),
                        tr("K/N") });
}

// Needs info and inputs, which readOptions() has set.
bool TonemapOptions::readBatchOptions(const QCommandLineParser& parser)
{
    noClobber = parser.isSet(QStringLiteral("no-clobber"));
    json = parser.isSet(QStringLiteral("json"));
    if (json && !info) {
        error = tr("--json needs --info");
        return false;
    }
    for (const char* name : { "from", "shard" })
        if (parser.values(QLatin1String(name)).size() > 1) {
            error = tr("--%1 is given more than once").arg(QLatin1String(name));
            return false;
        }
    inputList = parser.value(QStringLiteral("from"));
    // Elsewhere an empty value counts as not given. Here that would drop a whole list of inputs
    // without a word, for instance when a script's variable is empty, so it is an error.
    if (parser.isSet(QStringLiteral("from")) && inputList.isEmpty()) {
        error = tr("--from needs a file name, or - for standard input");
        return false;
    }
    // Standard input can be read through once, so it cannot serve two purposes. These checks see
    // the names on the command line; the lines of the list itself have not been read yet.
    if (inputList == QLatin1String("-") && inputs.contains(QLatin1String("-"))) {
        error = tr("standard input cannot be both the list of inputs (--from -) and an input (-)");
        return false;
    }
    if (inputs.count(QLatin1String("-")) > 1) {
        error = tr("standard input (-) can be read only once");
        return false;
    }
    const QString shard = parser.value(QStringLiteral("shard"));
    if (!shard.isEmpty()) {
        // With 1/3 the inputs 1, 4, 7 and so on are taken, counted from 0. Without the option,
        // index 0 and count 1 take every input, as i % 1 is 0.
        if (!BatchInputs::parseShard(shard, &shardIndex, &shardCount)) {
            error = tr("--shard takes K/N with 0 <= K < N, K counted from 0, not \"%1\"").arg(shard);
            return false;
        }
    }
    return true;
}

// The preset's settings go where --preset stands among the options: one
// given before it that the preset sets too gives way to it, one given after
// it replaces the preset's. So does --operator.
bool TonemapOptions::mergePreset(const QCommandLineParser& parser, const QList<int>& positions)
{
    // Without a preset the settings stay as they were collected and operatorName is the given or
    // default one.
    if (!preset)
        return true;
    // There is one occurrence at most, since takeSingleValues() refuses a second. No setting can
    // have this same position, so "before" and "after" below cover all of them.
    const int at = occurrences(parser, QStringLiteral("preset")).value(0);
    const auto& given = settings.entries();
    QStringList fromPreset, after;
    for (const auto& s : preset->settings().entries())
        fromPreset.append(s.first);
    for (int i = 0; i < given.size(); ++i)
        if (positions[i] > at)
            after.append(given[i].first);
    PanelSettings merged = settings;
    merged.clearSettings();
    // The merged order is: earlier settings that the preset lacks, the preset's own, then later
    // ones. Say the preset has a=1 and b=2, and the command line is "--set a=5 --set c=3 --preset
    // f --set b=7": a=5 gives way, c=3 stays, a=1 comes from the preset, its b=2 is left out, and
    // b=7 ends the list.
    for (int i = 0; i < given.size(); ++i)
        if (positions[i] < at && !fromPreset.contains(given[i].first))
            merged.add(given[i].first, given[i].second);
    for (const auto& s : preset->settings().entries())
        if (!after.contains(s.first))
            merged.add(s.first, s.second);
    for (int i = 0; i < given.size(); ++i)
        if (positions[i] > at)
            merged.add(given[i].first, given[i].second);
    settings = merged;
    const QList<int> operatorAt = occurrences(parser, QStringLiteral("operator"));
    // An --operator given before --preset gives way to the file's, one given after it stands. The
    // flag is kept so that withPresetLine() can tell whose operator an error is about.
    operatorFromPreset = operatorAt.isEmpty() || operatorAt.first() < at;
    if (operatorFromPreset)
        operatorName = preset->operatorName();
    return true;
}

// Leaves the message alone when the preset has no part in it, so that a fault on the command line
// is not blamed on the file.
QString TonemapOptions::withPresetLine(const QString& message, bool aboutOperator) const
{
    if (!preset)
        return message;
    if (aboutOperator)
        return operatorFromPreset
            ? tr("%1, line %2: %3").arg(presetFileName, QString::number(preset->operatorLine()), message)
            : message;
    // withLine() returning the message unchanged is the sign that it found no line for it; the
    // file name is then left out as well.
    const QString located = preset->withLine(message);
    return located == message ? message : tr("%1, %2").arg(presetFileName, located);
}

// Saves what is in force after the merge, so shortcuts, --set and a loaded preset end up in one
// file. The saturation is not part of it.
PresetFile TonemapOptions::presetToSave() const
{
    // "max" is the spin box's own default: a file without the line gets it,
    // and gm-view, which takes numbers only, reads the file.
    const QHash<QString, QString> toMaximum = imageMaximumControls();
    PanelSettings kept;
    // Both the control and the text must match for a setting to be dropped: whiteValueSpinBox with
    // " MAX " goes, with 2.5 it stays, and "max" for another control stays too.
    for (const auto& s : settings.entries())
        if (!(toMaximum.contains(s.first)
              && s.second.trimmed().compare(QLatin1String("max"), Qt::CaseInsensitive) == 0))
            kept.add(s.first, s.second);
    return PresetFile(operatorName, kept);
}

namespace {

// What only shapes an output, so that it does nothing with --info. A name
// that no option has yet is harmless here.
const char* const outputOnlyOptions[] = { "o",           "output",      "f",          "format", "quality",
                                          "operator",    "key",         "burn-out",   "white",  "set",
                                          "preset",      "save-preset", "saturation", "depth",  "compression",
                                          "no-metadata", "n",           "no-clobber" };

// All that a listing heeds.
const char* const listingOptions[] = { "list-formats", "list-operators", "v", "verbose", "q", "quiet" };

// Takes the array by reference so that its length is deduced; as a plain pointer the length would
// be lost.
template <size_t N>
bool listed(const char* const (&names)[N], const QString& name)
{
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == QLatin1String(n); });
}

// The parser lists names without dashes; this restores the form the user typed, "o" as -o and
// "output" as --output.
QString dashed(const QString& name)
{
    return (name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + name;
}

}

bool TonemapOptions::refuseIdleOptions(const QCommandLineParser& parser)
{
    // A worker gets what its batch checked, the operator always among it.
    if (parentPid > 0)
        return true;
    // Holds just what was typed, so the defaults of --operator and --jobs are not mistaken for
    // options the user gave.
    const QStringList given = parser.optionNames();
    // A listing takes precedence over --info: when both are given, --info is itself one of the
    // idle options.
    const bool listing = listFormats || listOperators;
    QString mode;
    QStringList idle;
    for (const QString& name : given) {
        // The message names the first option that set the mode, so with both listings it is the
        // one given first.
        if (mode.isEmpty() && (listing ? name.startsWith(QLatin1String("list-")) : name == QLatin1String("info")))
            mode = dashed(name);
        // The two modes are judged in opposite ways. With a listing, whatever is not in
        // listingOptions is idle, so a new option is refused by itself; with --info only what
        // stands in outputOnlyOptions is, so a new option passes until it is added there. Without
        // either mode nothing is idle.
        const bool isIdle = listing ? !listed(listingOptions, name) : info && listed(outputOnlyOptions, name);
        if (isIdle && !idle.contains(dashed(name)))
            idle << dashed(name);
    }
    if (listing && !inputs.isEmpty())
        idle << tr("input files");
    if (idle.isEmpty())
        return true;
    // "input files" is plural even when it stands alone. One option gives "--key does nothing with
    // --info", two give "--key, -f do nothing with --info".
    const bool plural = idle.size() > 1 || (listing && !inputs.isEmpty());
    error = !plural ? tr("%1 does nothing with %2").arg(idle.first(), mode)
                    : tr("%1 do nothing with %2").arg(idle.join(QLatin1String(", ")), mode);
    return false;
}
