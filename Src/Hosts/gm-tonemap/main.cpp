// SPDX-License-Identifier: BSD-3-Clause
#include "BatchRunner.h"
#include "FileProcessor.h"
#include "Interruption.h"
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
#include <QThread>
#include <QWidget>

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
    return QDir(dir).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') + format.name());
}

// Works out every job's output; returns an error text for a usage error.
QString planJobs(const TonemapOptions& options, OutputFormat* format, QList<Job>* jobs)
{
    const bool toDirectory = !options.output.isEmpty() && QFileInfo(options.output).isDir();
    if (options.inputs.size() > 1 && !options.output.isEmpty() && !toDirectory)
        return TonemapOptions::tr("with several inputs, -o must name an existing directory: %1").arg(options.output);
    if (options.format)
        *format = *options.format;
    else if (!options.output.isEmpty() && !toDirectory) {
        const auto fromName = OutputFormat::fromFileName(options.output);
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
        else
            output = options.output;
        const QString key = QFileInfo(output).absoluteFilePath();
        if (seen.contains(key))
            return TonemapOptions::tr("two inputs would both be written to %1").arg(output);
        seen.insert(key);
        jobs->append({ input, output });
    }
    return QString();
}

// Checks what the plug-ins and the file system decide about the command
// line, and works out the jobs.
Stop makePlan(const TonemapOptions& options, const RawArguments& rawArguments, const QStringList& operators, Plan* plan)
{
    if (options.inputs.isEmpty())
        return usageError(TonemapOptions::tr("no input files"));
    if (Singleton<ImageLoaderManager>::instance()->empty()) {
        printError(TonemapOptions::tr("no loader plug-ins found in %1").arg(PluginSetup::loadersDirectory()));
        return 1;
    }
    if (options.info && !options.output.isEmpty())
        return usageError(TonemapOptions::tr("--info writes no output: drop -o"));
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
        return usageError(TonemapOptions::tr("unknown operator \"%1\"; the operators are: %2")
                              .arg(options.operatorName,
                                   operators.isEmpty()
                                       ? TonemapOptions::tr("(none found in %1)").arg(PluginSetup::operatorsDirectory())
                                       : operators.join(QLatin1String(", "))));
    const QString planError = planJobs(options, &plan->format, &plan->jobs);
    if (!planError.isEmpty())
        return usageError(planError);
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
        return usageError(e.qWhat());
    }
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
                QList<Job>* runnable)
{
    bool allRunnable = true;
    for (const Job& job : jobs) {
        const QString undecodableInput = rawArguments.undecodable(job.input);
        if (!undecodableInput.isEmpty()) {
            FileProcessor::reportFailure(
                undecodableInput,
                TonemapOptions::tr("the file name is not valid UTF-8, so it cannot be opened; rename the file"));
            allRunnable = false;
        } else if (!job.output.isEmpty() && overwritesInput(job.output, inputs)) {
            FileProcessor::reportFailure(job.input,
                                         TonemapOptions::tr("refusing to overwrite an input: %1").arg(job.output));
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
             const OutputFormat& format, bool progress)
{
    if (options.jobs > 1 && jobs.size() > 1) {
        QList<QStringList> commands;
        const QStringList common = options.childArguments(progress, QCoreApplication::applicationPid());
        for (const Job& job : jobs) {
            QStringList args = common;
            if (!job.output.isEmpty())
                args << QStringLiteral("-f") << format.name() << QStringLiteral("-o") << job.output;
            args << QStringLiteral("--") << job.input;
            commands.append(args);
        }
        BatchRunner runner(commands, options.jobs);
        return runner.run();
    }
    bool allOk = true;
    for (const Job& job : jobs) {
        if (Interruption::requested())
            break;
        const bool ok = options.info ? processor.printInfo(job.input) : processor.toneMap(job.input, job.output);
        allOk = ok && allOk;
    }
    return allOk;
}

}

int main(int argc, char** argv)
{
    WorkerThreads::shareMallocArenas();
    runWithoutDisplay();
    // Before QApplication, which takes its own options out of argv.
    const RawArguments rawArguments(argc, argv);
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
    const FileProcessor processor(options.operatorName, options.settings, plan.format, writing, progress);
    if (const Stop stop = checkSettings(options, processor))
        return *stop;

    Interruption::install();
    QList<Job> runnable;
    const bool allRunnable = screenJobs(plan.jobs, options.inputs, rawArguments, &runnable);
    const bool allOk = runJobs(runnable, options, processor, plan.format, progress) && allRunnable;
    if (Interruption::requested()) {
        printError(TonemapOptions::tr("interrupted"));
        return 128 + SIGINT;
    }
    return allOk ? 0 : 1;
}
