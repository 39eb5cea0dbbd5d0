#include "TonemapOptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLocale>

#include <cmath>

namespace {

const char* const description = QT_TRANSLATE_NOOP(
    "TonemapOptions",
    "Tone maps HDR images through the Glowmantle plug-ins and writes them as 8-bit\n"
    "sRGB (png, jpg, tiff, bmp) or as 32-bit float linear BT.709 RGB (exr).\n"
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

}

TonemapOptions::Result TonemapOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tr(description));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption helpOption = parser.addHelpOption();
    // Not addVersionOption(): its -v is --verbose here.
    const QCommandLineOption versionOption(QStringLiteral("version"), tr("Print the version and exit."));
    const QCommandLineOption outputOption({ "o", "output" },
        tr("The output file for one input; for several inputs an existing directory."), tr("PATH"));
    const QCommandLineOption formatOption({ "f", "format" },
        tr("Output format: png (default), jpg, tiff, bmp or exr. Without it, taken from the extension of -o."),
        tr("FORMAT"));
    const QCommandLineOption qualityOption("quality", tr("JPEG quality, 0 to 100."), tr("Q"));
    const QCommandLineOption operatorOption("operator",
        tr("The tone-mapping operator (default \"Reinhard Global Operator\")."), tr("NAME"),
        QStringLiteral("Reinhard Global Operator"));
    const QCommandLineOption listOperatorsOption("list-operators",
        tr("List the operators and the controls of their panels."));
    const QCommandLineOption listFormatsOption("list-formats", tr("List the input extensions the loaders read."));
    const QCommandLineOption keyOption("key",
        tr("Reinhard: the key value, 0.01 to 0.99 in hundredths (keyValueSlider = K x 100; default 0.18)."),
        tr("K"));
    const QCommandLineOption burnOutOption("burn-out", tr("Reinhard: the burn-out curve (burnOutGroupBox=on)."));
    const QCommandLineOption whiteOption("white",
        tr("Reinhard with --burn-out: the white value, 2 decimals, 0.01 up to the image's maximum luminance "
           "(whiteValueSpinBox; default that maximum)."),
        tr("W"));
    const QCommandLineOption setOption("set",
        tr("Set a slider, spin box, check box (on/off) or group box (on/off) of the operator's panel by its "
           "object name. May be repeated."),
        tr("NAME=VALUE"));
    const QCommandLineOption infoOption("info",
        tr("For each input print its size, colour space, minimum, maximum and log-average luminance, dynamic "
           "range in stops and count of non-finite pixels; write nothing."));
    const QCommandLineOption jobsOption({ "j", "jobs" }, tr("Process N inputs at a time, each in its own process."),
                                        tr("N"), QStringLiteral("1"));
    const QCommandLineOption quietOption({ "q", "quiet" }, tr("No progress lines."));
    const QCommandLineOption verboseOption({ "v", "verbose" }, tr("Also print the plug-in registries' debug lines."));
    QCommandLineOption progressOption("progress");
    progressOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption workerOfOption("worker-of", QString(), QStringLiteral("PID"));
    workerOfOption.setFlags(QCommandLineOption::HiddenFromHelp);
    for (const QCommandLineOption& o :
         { versionOption, outputOption, formatOption, qualityOption, operatorOption, listOperatorsOption, listFormatsOption,
           keyOption, burnOutOption, whiteOption, setOption, infoOption, jobsOption, quietOption, verboseOption,
           progressOption, workerOfOption })
        parser.addOption(o);
    parser.addPositionalArgument(tr("INPUT"), tr("HDR image files (see --list-formats)."), tr("INPUT..."));

    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return UsageError;
    }
    if (parser.isSet(helpOption)) {
        parser.showHelp(0);
        return Exit;
    }
    if (parser.isSet(versionOption)) {
        parser.showVersion();
        return Exit;
    }

    const auto single = [&](const QCommandLineOption& o, QString* value) {
        const QStringList values = parser.values(o);
        if (values.size() > 1) {
            error = tr("--%1 is given more than once").arg(o.names().constLast());
            return false;
        }
        if (!values.isEmpty())
            *value = values.first();
        return true;
    };
    QString formatText, qualityText, keyText, whiteText, jobsText, workerOfText;
    operatorName = parser.value(operatorOption);
    if (!single(outputOption, &output) || !single(formatOption, &formatText) || !single(qualityOption, &qualityText)
        || !single(keyOption, &keyText) || !single(whiteOption, &whiteText) || !single(jobsOption, &jobsText)
        || !single(operatorOption, &operatorName) || !single(workerOfOption, &workerOfText))
        return UsageError;
    if (jobsText.isEmpty())
        jobsText = QStringLiteral("1");

    inputs = parser.positionalArguments();
    info = parser.isSet(infoOption);
    listOperators = parser.isSet(listOperatorsOption);
    listFormats = parser.isSet(listFormatsOption);
    quiet = parser.isSet(quietOption);
    verbose = parser.isSet(verboseOption);
    forceProgress = parser.isSet(progressOption);

    if (!formatText.isEmpty()) {
        format = OutputFormat::fromName(formatText);
        if (!format) {
            error = tr("unknown output format \"%1\" (use %2)").arg(formatText, OutputFormat::names().join(", "));
            return UsageError;
        }
    }
    bool ok = true;
    if (!qualityText.isEmpty()) {
        quality = QLocale::c().toInt(qualityText, &ok);
        if (!ok || quality < 0 || quality > 100) {
            error = tr("--quality must be a whole number from 0 to 100, not \"%1\"").arg(qualityText);
            return UsageError;
        }
    }
    jobs = QLocale::c().toInt(jobsText, &ok);
    if (!ok || jobs < 1) {
        error = tr("--jobs must be a whole number of at least 1, not \"%1\"").arg(jobsText);
        return UsageError;
    }
    if (!workerOfText.isEmpty()) {
        parentPid = QLocale::c().toLongLong(workerOfText, &ok);
        if (!ok || parentPid < 1) {
            error = tr("--worker-of must be a process id, not \"%1\"").arg(workerOfText);
            return UsageError;
        }
    }

    if (parser.isSet(burnOutOption))
        settings.add(QStringLiteral("burnOutGroupBox"), QStringLiteral("on"));
    if (!keyText.isEmpty()) {
        int hundredths = 0;
        const double key = QLocale::c().toDouble(keyText, &ok);
        if (!ok || !wholeHundredths(key, &hundredths) || hundredths < 1 || hundredths > 99) {
            error = tr("--key must be 0.01 to 0.99 in whole hundredths, not \"%1\"").arg(keyText);
            return UsageError;
        }
        settings.add(QStringLiteral("keyValueSlider"), QString::number(hundredths));
    }
    if (!whiteText.isEmpty())
        settings.add(QStringLiteral("whiteValueSpinBox"), whiteText);
    for (const QString& s : parser.values(setOption)) {
        const qsizetype eq = s.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            error = tr("--set takes NAME=VALUE, not \"%1\"").arg(s);
            return UsageError;
        }
        settings.add(s.left(eq), s.mid(eq + 1));
    }
    return Run;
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
    args << (progress ? QStringLiteral("--progress") : QStringLiteral("-q"));
    if (verbose)
        args << QStringLiteral("-v");
    return args;
}
