// SPDX-License-Identifier: BSD-3-Clause
#include "FileProcessor.h"

#include "LuminanceStatistics.h"
#include "OutputPlacement.h"

#include <Exceptions.h>
#include <FailureReport.h>
#include <HdrImage.h>
#include <ImageFileWriter.h>
#include <OperatorBorrowing.h>
#include <SaturationStep.h>

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

// Takes one input from file to result. toneMap() loads the image, gives it to a new operator, sets
// the operator's panel, optionally applies the saturation step and places the output; printInfo()
// loads the image and prints its statistics instead. Both run their work inside guarded(), which
// turns an exception into a message on stderr and a false result, so that one bad input does not
// end a batch. The settings, the saturation and the switches are shared by all inputs and are set
// before these const methods are called.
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
    // The order decides which reason is given: a missing file is not readable either, and a
    // directory may well be readable, so permission is tested last.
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

// Runs work(report) and tells its failure, also in failure when given; the
// report knows the step. input is named shown there, also where the reasons
// name it.
template <typename Work>
bool guarded(const QString& input, const QString& shown, QString* failure, Work work)
{
    // Declared outside the try block, so that the handler can still ask it for the text after work
    // has told it the steps.
    FailureReport report;
    try {
        work(report);
        return true;
    } catch (...) {
        QString text = report.text();
        // The two names differ just for piped input, whose file name would mean nothing to the
        // user; the message then says "-" wherever the reason holds that name.
        if (shown != input)
            text.replace(input, shown);
        FileProcessor::reportFailure(shown, text);
        // Left untouched on success, so the caller has to look at the returned value first.
        if (failure)
            *failure = text;
    }
    return false;
}

void printJsonLine(const QJsonObject& object)
{
    // Compact JSON has no line breaks, those within strings being escaped, so each object takes
    // exactly one line.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

}

FileProcessor::FileProcessor(const QString& operatorName, const PanelSettings& settings, OutputFormat format,
                             const OutputOptions& writing, bool progress)
    : operatorName(operatorName), settings(settings), format(format), writing(writing), progress(progress)
{
    // settingsLine() reads the members, which are all initialised by now, saturation with its
    // default of 1.0. The qualification with this is needed because the parameter hides the member
    // of the same name.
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
        // A single quote cannot be escaped within single quotes, so each one closes the string,
        // adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty word is
        // quoted as well, since the pattern wants at least one character, and so does not vanish
        // from the line.
        return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    };
    QStringList words{ QStringLiteral("--operator"), quoted(operatorName) };
    for (const auto& s : settings.entries())
        words << QStringLiteral("--set") << quoted(s.first + QLatin1Char('=') + s.second);
    // Left out when the step would not change the image. 17 significant digits bring back exactly
    // the same double: 0.1 is written as 0.10000000000000001.
    if (!SaturationStep::keepsImage(saturation))
        words << QStringLiteral("--saturation") << QString::number(saturation, 'g', 17);
    return words.join(QLatin1Char(' '));
}

void FileProcessor::setSaturation(double s)
{
    // Has to be set before settingsLine() is called below, which reads it.
    saturation = s;
    // The recorded line must reproduce the result, saturation and all.
    if (!writing.metadata.isEmpty())
        writing.metadata.settings = settingsLine();
}

void FileProcessor::checkSettings() const
{
    const ToneMappingOperatorPtr op = newOperator(operatorName);
    QWidget panel;
    op->setupUi(&panel);
    // There is no image yet, which the empty name tells forPanel(): "max" is still replaced, but a
    // number above the maximum goes to check() as it is.
    forPanel(&panel, QString()).check(&panel);
}

// The settings with each value that stands for a control's maximum made
// that maximum as the panel has it now (for input, once it has its image).
PanelSettings FileProcessor::forPanel(QWidget* panel, const QString& input) const
{
    if (toMaximum.isEmpty())
        return settings;
    PanelSettings out = settings;
    out.clearSettings();
    for (const auto& s : settings.entries()) {
        QString value = s.second;
        // Settings are matched to controls by object name. One that is not listed in toMaximum, or
        // that has no spin box of this type, keeps its value.
        auto* spin = toMaximum.contains(s.first) ? panel->findChild<QDoubleSpinBox*>(s.first) : nullptr;
        if (spin) {
            // Written with as many decimals as the box has: a maximum of 12.5 in a box with two
            // decimals gives 12.50.
            const QString maximum = QString::number(spin->maximum(), 'f', spin->decimals());
            bool ok = false;
            // Read in the C locale, so that a decimal point works whatever the user's locale is.
            // Text that is no number leaves ok false and is passed on unchanged.
            const double number = QLocale::c().toDouble(value.trimmed(), &ok);
            if (value.trimmed().compare(QLatin1String("max"), Qt::CaseInsensitive) == 0) {
                value = maximum;
            } else if (ok && number > spin->maximum() && !input.isEmpty()) {
                // This is a notice and not a failure: the input is still processed. With a maximum
                // of 12.50, a value of 50 is told and replaced, while 12.5 itself is kept without
                // a word.
                if (tellMaximum)
                    reportFailure(input,
                                  tr("%1 %2 is above this image's maximum, %3, which is used instead")
                                      .arg(toMaximum.value(s.first), value, maximum));
                value = maximum;
            }
        }
        out.add(s.first, value);
    }
    return out;
}

bool FileProcessor::toneMap(const QString& input, const QString& output, bool* kept) const
{
    // Cleared first, so that it is also false when the input fails.
    if (kept)
        *kept = false;
    // A batch run again after a failure skips at once what it did before.
    if (noClobber && output != QLatin1String("-") && OutputPlacement::exists(output)) {
        // An output that is kept counts as success, and the input is not even loaded.
        if (kept)
            *kept = true;
        if (progress)
            std::fprintf(stderr, "%s\n",
                         tr("%1: %2 exists, kept").arg(shownName(input), output).toLocal8Bit().constData());
        return true;
    }
    return guarded(input, shownName(input), nullptr, [&](FailureReport& report) {
        checkReadable(input);
        report.loading(input);
        const HdrImage image(input);
        // The input, the operator's result of the same size, and the writing.
        const bool saturate = !SaturationStep::keepsImage(saturation);
        // The factor is 3 with the saturation step, whose copy exists beside the input and the
        // operator's result, and 2 without. For images of 100 MB each and 20 MB for writing, that
        // makes 320 MB or 220 MB.
        const qint64 need = (saturate ? 3 : 2) * FailureReport::imageBytes(image.size())
            + ImageFileWriter::workingBytes(image.size(), format, writing);
        report.toneMapping(input, need);
        // Declared before op and so destroyed after it, because the function connected below keeps
        // a reference to it. Each message overwrites the one before, and the progress line shows
        // the last.
        QString timing;
        QWidget panel;
        const ToneMappingOperatorPtr op = newOperator(operatorName);
        op->setupUi(&panel);
        QObject::connect(op.data(), &ToneMappingOperator::message, [&timing](const QString& m) { timing = m; });
        // The order matters: setupUi() has made the controls, the image comes next because a
        // control's maximum can depend on it, forPanel() then reads those maxima, and only after
        // apply() is the result asked for.
        op->setImage(&image);
        forPanel(&panel, input).apply(&panel);
        const HdrImage* result = op->getToneMappedImage();
        if (!result)
            throw Exception(tr("%1 produced no image").arg(op->name()));
        // Declared outside the if, so that the image result points to lives until it has been
        // written. The operator's own result is not deleted here.
        std::unique_ptr<HdrImage> saturated;
        if (saturate) {
            saturated = SaturationStep::apply(*result, saturation);
            result = saturated.get();
        }
        report.writing(output, need);
        // A copy, because the fields taken from this input must not show up in the outputs of
        // later ones.
        OutputOptions options = writing;
        if (!options.metadata.isEmpty())
            options.metadata.takeExrFields(input);
        // The existence test is made again in here: with noClobber, an output that appeared during
        // the tone mapping is kept and the new result is dropped.
        const auto placed = OutputPlacement::place(output, noClobber, [&](const QString& fileName) {
            ImageFileWriter::write(*result, fileName, format, options);
        });
        if (kept)
            *kept = placed == OutputPlacement::Kept;
        if (progress) {
            const QString line = tr("%1 %2x%3 -> %4: %5")
                                     .arg(QFileInfo(shownName(input)).fileName())
                                     .arg(image.size().width())
                                     .arg(image.size().height())
                                     .arg(output, timing.trimmed());
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        }
    });
}

bool FileProcessor::printInfo(const QString& input) const
{
    // guarded() fills this with the whole text of the failure, of which the JSON error object
    // below gets the first line only.
    QString failure;
    const bool ok = guarded(input, shownName(input), &failure, [&](FailureReport& report) {
        checkReadable(input);
        report.loading(input);
        const HdrImage image(input);
        const LuminanceStatistics stats(image);
        if (json) {
            const QJsonObject figures{
                { QStringLiteral("file"), shownName(input) },
                { QStringLiteral("width"), image.size().width() },
                { QStringLiteral("height"), image.size().height() },
                { QStringLiteral("colorSpace"), colorSpaceName(image.colorSpace()) },
                { QStringLiteral("minLuminance"), stats.minimum() },
                { QStringLiteral("maxLuminance"), stats.maximum() },
                { QStringLiteral("logAverageLuminance"), stats.logAverage() },
                { QStringLiteral("dynamicRangeStops"), stats.dynamicRangeStops() },
                { QStringLiteral("nonFinitePixels"), stats.nonFinite() },
            };
            printJsonLine(figures);
            // Leaves just the lambda; guarded() then returns true.
            return;
        }
        // Six significant digits are for reading, 123456.789 being shown as 123457; the JSON
        // figures are not rounded this way.
        const auto g = [](double v) { return QString::number(v, 'g', 6); };
        const QString text = tr("%1\n"
                                "  size: %2 x %3\n"
                                "  colour space: %4\n"
                                "  minimum luminance: %5\n"
                                "  maximum luminance: %6\n"
                                "  log-average luminance: %7\n"
                                "  dynamic range: %8 stops\n"
                                "  non-finite pixels: %9\n")
                                 .arg(shownName(input))
                                 .arg(image.size().width())
                                 .arg(image.size().height())
                                 .arg(colorSpaceName(image.colorSpace()), g(stats.minimum()), g(stats.maximum()),
                                      g(stats.logAverage()), QString::number(stats.dynamicRangeStops(), 'f', 2))
                                 .arg(stats.nonFinite());
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    });
    // A script reading the objects gets one for every input, in its order.
    if (!ok && json)
        printJsonLine({ { QStringLiteral("file"), shownName(input) },
                        { QStringLiteral("error"), failure.section(QLatin1Char('\n'), 0, 0) } });
    return ok;
}

QString FileProcessor::shownName(const QString& input) const
{
    // An empty pipedInput means that nothing was piped; without that test an empty input name
    // would be shown as "-".
    return !pipedInput.isEmpty() && input == pipedInput ? QStringLiteral("-") : input;
}

void FileProcessor::reportFailure(const QString& input, const QString& message)
{
    // The converted byte arrays live until the end of this statement, so the pointers stay valid
    // during the call.
    std::fprintf(stderr, "gm-tonemap: %s: %s\n", input.toLocal8Bit().constData(), message.toLocal8Bit().constData());
    std::fflush(stderr);
}
