// SPDX-License-Identifier: BSD-3-Clause
#include "FileProcessor.h"

#include "LuminanceStatistics.h"

#include <Exceptions.h>
#include <FailureReport.h>
#include <HdrImage.h>
#include <ImageFileWriter.h>
#include <OperatorBorrowing.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>

namespace {

ToneMappingOperatorPtr newOperator(const QString& name)
{
    // Each input gets its own operator; ours is the only reference, so it
    // goes before the image and the panel it points to.
    ToneMappingOperatorPtr op = OperatorBorrowing::borrow(name);
    if (!op)
        throw Exception(FileProcessor::tr("unknown operator \"%1\"").arg(name));
    return op;
}

// The input must be a readable file; the loaders' own message does not say why.
void checkReadable(const QString& input)
{
    const QFileInfo fi(input);
    if (!fi.exists())
        throw Exception(FileProcessor::tr("No such file"));
    if (fi.isDir())
        throw Exception(FileProcessor::tr("Is a directory"));
    if (!fi.isReadable())
        throw Exception(FileProcessor::tr("Permission denied"));
}

QString colorSpaceName(HdrImage::ColorSpace space)
{
    switch (space) {
    case HdrImage::RGB:
        return QStringLiteral("RGB");
    case HdrImage::Yxy:
        return QStringLiteral("Yxy");
    default:
        return QStringLiteral("none");
    }
}

// Runs work(report) and tells its failure; the report knows the step.
template <typename Work>
bool guarded(const QString& input, Work work)
{
    FailureReport report;
    try {
        work(report);
        return true;
    } catch (...) {
        FileProcessor::reportFailure(input, report.text());
    }
    return false;
}

}

FileProcessor::FileProcessor(const QString& operatorName, const PanelSettings& settings, OutputFormat format,
                             const OutputOptions& writing, bool progress)
    : operatorName(operatorName), settings(settings), format(format), writing(writing), progress(progress)
{
    if (!this->writing.metadata.isEmpty())
        this->writing.metadata.settings = settingsLine();
}

QString FileProcessor::settingsLine() const
{
    // Quoted only where a shell would split or expand the word.
    const auto quoted = [](const QString& word) {
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=+,@%-]+$"));
        if (plain.match(word).hasMatch())
            return word;
        return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    };
    QStringList words{ QStringLiteral("--operator"), quoted(operatorName) };
    for (const auto& s : settings.entries())
        words << QStringLiteral("--set") << quoted(s.first + QLatin1Char('=') + s.second);
    return words.join(QLatin1Char(' '));
}

void FileProcessor::checkSettings() const
{
    const ToneMappingOperatorPtr op = newOperator(operatorName);
    QWidget panel;
    op->setupUi(&panel);
    settings.check(&panel);
}

bool FileProcessor::toneMap(const QString& input, const QString& output) const
{
    return guarded(input, [&](FailureReport& report) {
        checkReadable(input);
        report.loading(input);
        const HdrImage image(input);
        // The input, the operator's result of the same size, and the writing.
        const qint64 need =
            2 * FailureReport::imageBytes(image.size()) + ImageFileWriter::workingBytes(image.size(), format);
        report.toneMapping(input, need);
        QString timing;
        QWidget panel;
        const ToneMappingOperatorPtr op = newOperator(operatorName);
        op->setupUi(&panel);
        QObject::connect(op.data(), &ToneMappingOperator::message, [&timing](const QString& m) { timing = m; });
        op->setImage(&image);
        settings.apply(&panel);
        const HdrImage* result = op->getToneMappedImage();
        if (!result)
            throw Exception(tr("%1 produced no image").arg(op->name()));
        report.writing(output, need);
        OutputOptions options = writing;
        if (!options.metadata.isEmpty())
            options.metadata.takeExrFields(input);
        ImageFileWriter::write(*result, output, format, options);
        if (progress) {
            const QString line = tr("%1 %2x%3 -> %4: %5")
                                     .arg(QFileInfo(input).fileName())
                                     .arg(image.size().width())
                                     .arg(image.size().height())
                                     .arg(output, timing.trimmed());
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        }
    });
}

bool FileProcessor::printInfo(const QString& input) const
{
    return guarded(input, [&](FailureReport& report) {
        checkReadable(input);
        report.loading(input);
        const HdrImage image(input);
        const LuminanceStatistics stats(image);
        const auto g = [](double v) { return QString::number(v, 'g', 6); };
        const QString text = tr("%1\n"
                                "  size: %2 x %3\n"
                                "  colour space: %4\n"
                                "  minimum luminance: %5\n"
                                "  maximum luminance: %6\n"
                                "  log-average luminance: %7\n"
                                "  dynamic range: %8 stops\n"
                                "  non-finite pixels: %9\n")
                                 .arg(input)
                                 .arg(image.size().width())
                                 .arg(image.size().height())
                                 .arg(colorSpaceName(image.colorSpace()), g(stats.minimum()), g(stats.maximum()),
                                      g(stats.logAverage()), QString::number(stats.dynamicRangeStops(), 'f', 2))
                                 .arg(stats.nonFinite());
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    });
}

void FileProcessor::reportFailure(const QString& input, const QString& message)
{
    std::fprintf(stderr, "gm-tonemap: %s: %s\n", input.toLocal8Bit().constData(), message.toLocal8Bit().constData());
    std::fflush(stderr);
}
