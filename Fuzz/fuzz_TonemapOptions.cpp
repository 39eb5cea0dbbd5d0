// SPDX-License-Identifier: BSD-3-Clause
#include <TonemapOptions.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

// parse() prints the help or the version and ends the process, as a command
// line should; such arguments are dropped so that the run goes on.
bool endsTheProcess(const QString& a)
{
    if (a.startsWith(QLatin1String("--"))) {
        // A short option also answers to two dashes: --h is -h.
        const QString name = a.mid(2).section(QLatin1Char('='), 0, 0);
        return name == QLatin1String("help") || name == QLatin1String("help-all") || name == QLatin1String("version")
            || name == QLatin1String("h") || name == QLatin1String("?");
    }
    return a.startsWith(QLatin1Char('-')) && (a.contains(QLatin1Char('h')) || a.contains(QLatin1Char('?')));
}

// The input is the command line, its arguments separated by NUL bytes.
QStringList commandLine(const uint8_t* data, size_t size)
{
    QStringList args{ QStringLiteral("gm-tonemap") };
    const QList<QByteArray> parts =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    // Even after "--": that may be an option's value ("--f -- -h"), and
    // the options go on.
    for (const QByteArray& part : parts) {
        const QString a = QString::fromUtf8(part);
        if (!endsTheProcess(a))
            args << a;
    }
    return args;
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TonemapOptions options;
    const TonemapOptions::Result result = options.parse(commandLine(data, size));
    if (result == TonemapOptions::UsageError && options.errorText().isEmpty())
        std::abort();
    if (result != TonemapOptions::Run)
        return 0;

    // A batch hands each input to a child process with childArguments(): the
    // child must read the same operator, settings, input and treatment of
    // existing outputs back, and the batch's process id.
    TonemapOptions child;
    QStringList childArgs{ QStringLiteral("gm-tonemap") };
    childArgs << options.childArguments(false, 4242) << QStringLiteral("--") << options.inputs;
    if (child.parse(childArgs) != TonemapOptions::Run)
        std::abort();
    if (child.operatorName != options.operatorName || child.quality != options.quality
        || child.settings.entries() != options.settings.entries() || child.info != options.info
        || child.inputs != options.inputs || child.parentPid != 4242 || child.noClobber != options.noClobber
        || child.json != options.json)
        std::abort();
    return 0;
}
