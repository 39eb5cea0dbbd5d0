// SPDX-License-Identifier: BSD-3-Clause
#include "BatchInputs.h"
#include "BatchRunner.h"
#include "FileProcessor.h"
#include "Interruption.h"
#include "OutputPlacement.h"
#include "ParentWatch.h"
#include "TonemapOptions.h"
#include <PanelSettings.h>

#include <Exceptions.h>
#include <ImageLoaderManager.h>
#include <OperatorBorrowing.h>
#include <PluginSetup.h>
#include <RawArguments.h>
#include <WorkerThreads.h>

#include <ImfThreading.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

QtMessageHandler defaultHandler = nullptr;

// The registries and the image loading speak on the debug stream; that is for -v.
void dropDebugLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg)
        defaultHandler(type, context, message);
}

void printError(const QString& message)
{
    std::fprintf(stderr, "gm-tonemap: %s\n", message.toLocal8Bit().constData());
}

int usageError(const QString& message)
{
    std::fprintf(stderr, "gm-tonemap: %s\nTry 'gm-tonemap --help' for more information.\n",
                 message.toLocal8Bit().constData());
    return 2;
}

void printLine(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
}

// The operators' panels are widgets, but this program never shows a window.
void runWithoutDisplay()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Outside a desktop session (as under sudo or cron) there is no
    // XDG_RUNTIME_DIR, and the Gui module's start-up, which looks there
    // for a sandbox marker, warns before falling back to
    // /tmp/runtime-<user>. A program that shows no window needs no
    // session: name that same fallback, which Qt still checks for
    // ownership and permissions.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const passwd* user = getpwuid(geteuid());
        if (user)
            qputenv(
                "XDG_RUNTIME_DIR",
                QFile::encodeName(QDir::tempPath() + QLatin1String("/runtime-") + QFile::decodeName(user->pw_name)));
    }
}

void listOperators(const QStringList& names)
{
    for (const QString& name : names) {
        printLine(name);
        const ToneMappingOperatorPtr op = OperatorBorrowing::borrow(name);
        if (!op)
            continue;
        QWidget panel;
        op->setupUi(&panel);
        for (const QString& line : PanelSettings::describe(&panel))
            printLine(QStringLiteral("  ") + line);
    }
}

void printListings(const TonemapOptions& options, const QStringList& operators)
{
    if (options.listFormats)
        for (const QString& ext : Singleton<ImageLoaderManager>::instance()->extensions())
            printLine(ext);
    if (options.listOperators)
        listOperators(operators);
}

struct Job
{
    QString input;
    QString output; // empty for --info
    bool piped = false; // input is standard input, spooled to a file
    QString name() const { return piped ? BatchInputs::standardStream() : input; }
};

// How the jobs went, for the batch's last line.
struct Tally
{
    int written = 0;
    int kept = 0;
    QStringList failed;
};

// What the program will do: each input's output, all in one format.
struct Plan
{
    OutputFormat format;
    QList<Job> jobs;
};

// The exit status when the program must end before it reads an input.
using Stop = std::optional<int>;

QString outputBeside(const QString& dir, const QString& input, const OutputFormat& format)
{
    const QString base =
        input == BatchInputs::standardStream() ? QStringLiteral("stdin") : QFileInfo(input).completeBaseName();
    return QDir(dir).filePath(base + QLatin1Char('.') + format.name());
}

// Where the outputs go besides files and directories: a name template or
// standard output. Returns an error text for a usage error.
QString checkOutputKind(const TonemapOptions& options)
{
    const QString output = options.output;
    if (BatchInputs::isTemplate(output))
        return BatchInputs::templateError(output);
    if (output == BatchInputs::standardStream()) {
        if (options.inputs.size() > 1)
            return TonemapOptions::tr("-o - writes one input to standard output, not %1").arg(options.inputs.size());
        if (!options.format)
            return TonemapOptions::tr("writing to standard output (-o -) needs -f (%1)")
                .arg(OutputFormat::names().join(QLatin1String(", ")));
    }
    if (output.isEmpty() && options.inputs.contains(BatchInputs::standardStream()))
        return TonemapOptions::tr("standard input (-) has no directory to write its output in: give -o");
    return QString();
}

// Works out every job's output; returns an error text for a usage error.
QString planJobs(const TonemapOptions& options, OutputFormat* format, QList<Job>* jobs)
{
    const QString kindError = checkOutputKind(options);
    if (!kindError.isEmpty())
        return kindError;
    const bool pattern = BatchInputs::isTemplate(options.output);
    const bool toStdout = options.output == BatchInputs::standardStream();
    const bool toDirectory = !pattern && !toStdout && !options.output.isEmpty() && QFileInfo(options.output).isDir();
    if (options.inputs.size() > 1 && !options.output.isEmpty() && !toDirectory && !pattern)
        return TonemapOptions::tr("with several inputs, -o must name an existing directory: %1").arg(options.output);
    if (options.format)
        *format = *options.format;
    else if (!options.output.isEmpty() && !toDirectory) {
        auto fromName = OutputFormat::fromFileName(options.output);
        // "%n.%e" has the extension of the default format.
        if (!fromName && pattern && options.output.endsWith(QLatin1String("%e")))
            fromName = OutputFormat();
        if (!fromName)
            return TonemapOptions::tr("cannot tell the output format from \"%1\": use -f (%2)")
                .arg(options.output, OutputFormat::names().join(QLatin1String(", ")));
        *format = *fromName;
    }
    if (options.quality >= 0 && format->kind() != OutputFormat::Jpeg)
        return TonemapOptions::tr("--quality applies to jpg output only");
    const QString writingRefusal = options.writing.refusal(*format);
    if (!writingRefusal.isEmpty())
        return writingRefusal;

    QSet<QString> seen;
    for (const QString& input : options.inputs) {
        QString output;
        if (options.output.isEmpty())
            output = outputBeside(QFileInfo(input).path(), input, *format);
        else if (toDirectory)
            output = outputBeside(options.output, input, *format);
        else if (pattern)
            output = BatchInputs::expandTemplate(options.output, input, *format);
        else
            output = options.output;
        const QString key = QFileInfo(output).absoluteFilePath();
        if (!toStdout && seen.contains(key))
            return TonemapOptions::tr("two inputs would both be written to %1").arg(output);
        seen.insert(key);
        jobs->append({ input, output });
    }
    return QString();
}

// Nothing makes the directories that outputs go to: a missing one is told
// before any input is read, for -o naming a directory (ending in "/") or
// for the directory of any job's output. An output beside its input is
// left to the input's own failure.
QString missingOutputDirectory(const QString& output, const QList<Job>& jobs)
{
    const QString told = TonemapOptions::tr("the output directory does not exist: %1");
    if (output.endsWith(QLatin1Char('/')) && !QFileInfo::exists(output))
        return told.arg(output);
    for (const Job& job : jobs) {
        const QString directory = QFileInfo(job.output).path();
        if (!job.output.isEmpty() && directory != QFileInfo(job.input).path() && !QFileInfo::exists(directory))
            return told.arg(directory);
    }
    return QString();
}

// The inputs listed by --from follow those of the command line.
Stop readInputList(TonemapOptions* options, RawArguments* rawArguments)
{
    if (options->inputList.isEmpty())
        return std::nullopt;
    const bool piped = options->inputList == BatchInputs::standardStream();
    QFile file(piped ? QString() : options->inputList);
    if (piped ? !file.open(stdin, QIODevice::ReadOnly) : !file.open(QIODevice::ReadOnly))
        return usageError(
            TonemapOptions::tr("cannot read the list of inputs %1: %2").arg(options->inputList, file.errorString()));
    options->inputs += BatchInputs::readList(&file, rawArguments);
    const qsizetype readers = options->inputs.count(BatchInputs::standardStream()) + (piped ? 1 : 0);
    if (readers > 1)
        return usageError(TonemapOptions::tr("standard input (-) can be read only once"));
    return std::nullopt;
}

// This task's share of the jobs, planned for the whole list so that every
// task finds the same usage errors.
void takeShard(const TonemapOptions& options, QList<Job>* jobs)
{
    QList<Job> mine;
    for (qsizetype i = options.shardIndex; i < jobs->size(); i += options.shardCount)
        mine.append(jobs->at(i));
    *jobs = mine;
}

// Copies standard input into dir as a file named after the format of its
// leading bytes, a block at a time (a 24 MP EXR is 100 MB or more); returns
// why it could not, or an empty string with fileName set.
QString copyStandardInput(const QTemporaryDir& dir, QString* fileName)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return in.errorString();
    // The longest signature is eight bytes; a pipe may give fewer at a time,
    // and the read waits for them.
    QByteArray block = in.read(8);
    if (block.isEmpty())
        return in.error() == QFileDevice::NoError ? TonemapOptions::tr("standard input is empty") : in.errorString();
    const QString extension = BatchInputs::extensionFromLeadingBytes(block);
    if (extension.isEmpty()
        || !Singleton<ImageLoaderManager>::instance()->extensions().contains(extension, Qt::CaseInsensitive))
        return TonemapOptions::tr("no loader reads what standard input starts with");
    QFile file(dir.filePath(QStringLiteral("stdin.") + extension));
    if (!file.open(QIODevice::WriteOnly))
        return TonemapOptions::tr("cannot keep standard input in a temporary file: %1").arg(file.errorString());
    while (!block.isEmpty()) {
        if (file.write(block) != block.size())
            return TonemapOptions::tr("cannot keep standard input in a temporary file: %1").arg(file.errorString());
        block = in.read(1 << 20);
    }
    if (in.error() != QFileDevice::NoError)
        return in.errorString();
    if (!file.flush())
        return TonemapOptions::tr("cannot keep standard input in a temporary file: %1").arg(file.errorString());
    *fileName = file.fileName();
    return QString();
}

// The loaders open files by name and tell their format by its extension:
// standard input is copied into spool, a private directory. The job of
// standard input is dropped when that fails, which is told.
void spoolStandardInput(QList<Job>* jobs, QTemporaryDir* spool, Tally* tally)
{
    for (qsizetype i = 0; i < jobs->size(); ++i) {
        Job& job = (*jobs)[i];
        if (job.input != BatchInputs::standardStream())
            continue;
        job.piped = true;
        const QString failure = spool->isValid() ? copyStandardInput(*spool, &job.input) : spool->errorString();
        if (!failure.isEmpty()) {
            FileProcessor::reportFailure(job.name(), failure);
            tally->failed << job.name();
            jobs->removeAt(i);
        }
        return;
    }
}

// Checks what the plug-ins and the file system decide about the command
// line, and works out the jobs.
Stop makePlan(const TonemapOptions& options, const RawArguments& rawArguments, const QStringList& operators, Plan* plan)
{
    if (options.inputs.isEmpty() && options.savePresetFileName.isEmpty())
        return usageError(TonemapOptions::tr("no input files"));
    if (Singleton<ImageLoaderManager>::instance()->empty()) {
        printError(TonemapOptions::tr("no loader plug-ins found in %1").arg(PluginSetup::loadersDirectory()));
        return 1;
    }
    // Decoded, it would name another file.
    const QString undecodableOutput = rawArguments.undecodable(options.output);
    if (!options.output.isEmpty() && !undecodableOutput.isEmpty())
        return usageError(TonemapOptions::tr("the output path is not valid UTF-8, so it cannot be written: %1")
                              .arg(undecodableOutput));

    if (options.info) {
        for (const QString& input : options.inputs)
            plan->jobs.append({ input, QString() });
        return std::nullopt;
    }
    if (!operators.contains(options.operatorName))
        return usageError(options.withPresetLine(
            TonemapOptions::tr("unknown operator \"%1\"; the operators are: %2")
                .arg(options.operatorName,
                     operators.isEmpty()
                         ? TonemapOptions::tr("(none found in %1)").arg(PluginSetup::operatorsDirectory())
                         : operators.join(QLatin1String(", "))),
            true));
    if (const QString missing = missingOutputDirectory(options.output, {}); !missing.isEmpty())
        return usageError(missing);
    const QString planError = planJobs(options, &plan->format, &plan->jobs);
    if (!planError.isEmpty())
        return usageError(planError);
    if (const QString missing = missingOutputDirectory(QString(), plan->jobs); !missing.isEmpty())
        return usageError(missing);
    return std::nullopt;
}

// The settings on a panel of the operator, before any input is read. With
// none there is nothing a panel could refuse (the operator is known to the
// registry by now), and no panel is built for them. Most of what the first
// panel costs (5 to 10 ms: the widget style, fonts) moves to the job's own
// panel; a second one took 0.2 to 0.3 ms.
Stop checkSettings(const TonemapOptions& options, const FileProcessor& processor)
{
    if (options.info || options.settings.isEmpty())
        return std::nullopt;
    try {
        processor.checkSettings();
    } catch (const Exception& e) {
        return usageError(options.withPresetLine(e.qWhat()));
    }
    return std::nullopt;
}

// Writes --save-preset's file once the settings have passed the checks, so
// that it holds only settings the operator takes.
Stop savePreset(const TonemapOptions& options)
{
    if (options.savePresetFileName.isEmpty())
        return std::nullopt;
    try {
        options.presetToSave().write(options.savePresetFileName);
    } catch (const Exception& e) {
        printError(TonemapOptions::tr("cannot save the settings: %1").arg(e.qWhat()));
        return 1;
    }
    if (options.inputs.isEmpty())
        return 0;
    return std::nullopt;
}

// An output that is one of the inputs would destroy it.
bool overwritesInput(const QString& output, const QStringList& inputs)
{
    const QFileInfo out(output);
    if (!out.exists())
        return false;
    for (const QString& input : inputs)
        if (QFileInfo(input).exists() && QFileInfo(input).canonicalFilePath() == out.canonicalFilePath())
            return true;
    return false;
}

// Tells the jobs that must not run as failures and puts the others in
// runnable; false when any was told.
bool screenJobs(const QList<Job>& jobs, const QStringList& inputs, const RawArguments& rawArguments,
                QList<Job>* runnable, Tally* tally)
{
    bool allRunnable = true;
    for (const Job& job : jobs) {
        const QString undecodableInput = rawArguments.undecodable(job.input);
        if (!undecodableInput.isEmpty()) {
            FileProcessor::reportFailure(
                undecodableInput,
                TonemapOptions::tr("the file name is not valid UTF-8, so it cannot be opened; rename the file"));
            tally->failed << undecodableInput;
            allRunnable = false;
        } else if (!job.output.isEmpty() && overwritesInput(job.output, inputs)) {
            FileProcessor::reportFailure(job.input,
                                         TonemapOptions::tr("refusing to overwrite an input: %1").arg(job.output));
            tally->failed << job.name();
            allRunnable = false;
        } else {
            runnable->append(job);
        }
    }
    return allRunnable;
}

// Runs the jobs in this process, or with -j in worker processes; false when
// any failed.
bool runJobs(const QList<Job>& jobs, const TonemapOptions& options, const FileProcessor& processor,
             const OutputFormat& format, bool progress, Tally* tally)
{
    if (options.jobs > 1 && jobs.size() > 1) {
        QList<QStringList> commands;
        const QStringList common = options.childArguments(progress, QCoreApplication::applicationPid());
        for (const Job& job : jobs) {
            QStringList args = common;
            if (!job.output.isEmpty())
                args << QStringLiteral("-f") << format.name() << QStringLiteral("-o") << job.output;
            // Its messages then name "-", not the copy in the spool.
            if (job.piped)
                args << QStringLiteral("--worker-input-piped");
            args << QStringLiteral("--") << job.input;
            commands.append(args);
        }
        BatchRunner runner(commands, options.jobs);
        const bool allOk = runner.run();
        const QList<BatchRunner::Outcome> outcomes = runner.outcomes();
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (outcomes.at(i) == BatchRunner::Succeeded)
                ++tally->written;
            else if (outcomes.at(i) == BatchRunner::Kept)
                ++tally->kept;
            else if (outcomes.at(i) == BatchRunner::Failed)
                tally->failed << jobs.at(i).name();
        }
        return allOk;
    }
    bool allOk = true;
    for (const Job& job : jobs) {
        if (Interruption::requested())
            break;
        bool kept = false;
        const bool ok = options.info ? processor.printInfo(job.input) : processor.toneMap(job.input, job.output, &kept);
        if (!ok)
            tally->failed << job.name();
        else if (kept)
            ++tally->kept;
        else
            ++tally->written;
        allOk = ok && allOk;
    }
    return allOk;
}

}

int main(int argc, char** argv)
{
    WorkerThreads::shareMallocArenas();
    WorkerThreads::keepFreedBlocks();
    runWithoutDisplay();
    // Before QApplication, which takes its own options out of argv.
    RawArguments rawArguments(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("gm-tonemap"));
    QApplication::setApplicationVersion(QStringLiteral(GM_VERSION));

    TonemapOptions options;
    switch (options.parse(QApplication::arguments())) {
    case TonemapOptions::Exit:
        return 0;
    case TonemapOptions::UsageError:
        return usageError(options.errorText());
    case TonemapOptions::Run:
        break;
    }
    // A worker whose batch is gone has nobody to report to.
    if (options.parentPid > 0 && !ParentWatch::follow(options.parentPid))
        return 1;
    if (!options.verbose)
        defaultHandler = qInstallMessageHandler(dropDebugLines);
    Imf::setGlobalThreadCount(WorkerThreads::startable(QThread::idealThreadCount()));

    if (const Stop stop = readInputList(&options, &rawArguments))
        return *stop;
    const QStringList operators = PluginSetup::registerPlugins();
    if (options.listFormats || options.listOperators) {
        printListings(options, operators);
        return 0;
    }
    Plan plan;
    if (const Stop stop = makePlan(options, rawArguments, operators, &plan))
        return *stop;
    const bool progress = !options.quiet && (options.forceProgress || isatty(STDERR_FILENO));
    OutputOptions writing = options.writing;
    if (options.metadata)
        writing.metadata.software = QStringLiteral("gm-tonemap " GM_VERSION);
    FileProcessor processor(options.operatorName, options.settings, plan.format, writing, progress);
    processor.setSaturation(options.saturation);
    processor.setImageMaximumControls(TonemapOptions::imageMaximumControls(), options.verbose);
    processor.setNoClobber(options.noClobber);
    processor.setJson(options.json);
    if (const Stop stop = checkSettings(options, processor))
        return *stop;
    if (const Stop stop = savePreset(options))
        return *stop;

    Interruption::install();
    takeShard(options, &plan.jobs);
    Tally tally;
    // Made only for standard input; the spool directory goes when main ends.
    std::optional<QTemporaryDir> spool;
    if (std::any_of(plan.jobs.cbegin(), plan.jobs.cend(),
                    [](const Job& j) { return j.input == BatchInputs::standardStream(); }))
        spool.emplace();
    QList<Job> runnable;
    if (spool)
        spoolStandardInput(&plan.jobs, &*spool, &tally);
    for (const Job& job : std::as_const(plan.jobs))
        if (job.piped || (options.inputPiped && options.parentPid > 0))
            processor.setPipedInput(job.input);
    const bool allRunnable =
        screenJobs(plan.jobs, options.inputs, rawArguments, &runnable, &tally) && tally.failed.isEmpty();
    const bool allOk = runJobs(runnable, options, processor, plan.format, progress, &tally) && allRunnable;
    // A batch's last line; a worker's is its batch's.
    if (!options.info && !options.quiet && options.parentPid == 0
        && (options.inputs.size() > 1 || options.shardCount > 1))
        std::fprintf(stderr, "%s\n",
                     BatchInputs::summary(tally.written, tally.kept, tally.failed).toLocal8Bit().constData());
    if (Interruption::requested()) {
        printError(TonemapOptions::tr("interrupted"));
        return 128 + SIGINT;
    }
    if (allOk && options.parentPid > 0 && tally.kept > 0)
        return BatchRunner::keptStatus;
    return allOk ? 0 : 1;
}
