// SPDX-License-Identifier: BSD-3-Clause
#include "BatchInputs.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>

// Turns the text and bytes a batch is given into inputs, shards and output names, and sums up how
// it went. The functions keep nothing between calls. templateError() and expandTemplate() scan a
// pattern alike, two characters for each percent sign, but only the first reports a bad one, so it
// has to run first. readList() removes the carriage return before it tests for an empty line, so
// that blank lines of a CRLF list are skipped too.
QStringList BatchInputs::readList(QIODevice* device, RawArguments* raw)
{
    QStringList inputs;
    const QList<QByteArray> lines = device->readAll().split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        raw->add(line);
        inputs << QFile::decodeName(line);
    }
    return inputs;
}

bool BatchInputs::parseShard(const QString& text, int* index, int* count)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    // Both numbers are written even when the result is false, so they mean something only when it
    // is true. 0/4 to 3/4 pass and 4/4 does not; K >= 0 with K < N also rules out a count of 0.
    bool indexOk = false, countOk = false;
    *index = QLocale::c().toInt(text.left(slash), &indexOk);
    *count = QLocale::c().toInt(text.mid(slash + 1), &countOk);
    return indexOk && countOk && *index >= 0 && *index < *count;
}

bool BatchInputs::isTemplate(const QString& output)
{
    return output.contains(QLatin1Char('%'));
}

QString BatchInputs::templateError(const QString& pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != QLatin1Char('%'))
            continue;
        const QChar next = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        // Both texts go into one arg() call, so that a %2 within pattern itself is not replaced.
        if (!QStringLiteral("nde%").contains(next) || next.isNull())
            return tr("-o: \"%1\" has %%2, which is not %n, %e, %d or %%")
                .arg(pattern, next.isNull() ? QString() : QString(next));
        // Skips the second character, so that %%n is read as a percent sign and an n.
        ++i;
    }
    return QString();
}

QString BatchInputs::expandTemplate(const QString& pattern, const QString& input, const OutputFormat& format)
{
    // Standard input has neither a name nor a directory of its own.
    const bool piped = input == standardStream();
    const QFileInfo fi(input);
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%') || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        switch (pattern.at(++i).unicode()) {
        case 'n':
            // completeBaseName() drops just the last suffix: %d/%n.%e for in/a.b.exr and a format
            // named png gives in/a.b.png.
            out += piped ? QStringLiteral("stdin") : fi.completeBaseName();
            break;
        case 'e':
            out += format.name();
            break;
        case 'd':
            out += piped ? QStringLiteral(".") : fi.path();
            break;
        default:
            out += pattern.at(i);
        }
    }
    return out;
}

QString BatchInputs::extensionFromLeadingBytes(const QByteArray& bytes)
{
    struct Signature
    {
        const char* bytes;
        int size;
        const char* extension;
    };
    // The sizes are explicit because the TIFF entries contain a zero byte, at which a C string
    // would end.
    static const Signature signatures[] = {
        { "\x76\x2f\x31\x01", 4, "exr" },
        { "#?", 2, "hdr" },
        { "PF", 2, "pfm" },
        { "Pf", 2, "pfm" },
        { "II*\0", 4, "tif" },
        { "MM\0*", 4, "tif" },
        { "\x89PNG\r\n\x1a\n", 8, "png" },
        { "\xff\xd8\xff", 3, "jpg" },
        { "BM", 2, "bmp" },
        { "GIF8", 4, "gif" },
    };
    for (const Signature& s : signatures)
        if (bytes.startsWith(QByteArray::fromRawData(s.bytes, s.size)))
            return QLatin1String(s.extension);
    return QString();
}

QString BatchInputs::summary(int written, int kept, const QStringList& failed)
{
    QString text = tr("%1 written").arg(written);
    if (kept > 0)
        text += tr(", %1 kept").arg(kept);
    if (!failed.isEmpty())
        text += tr(", %1 failed: %2").arg(failed.size()).arg(failed.join(QLatin1String(", ")));
    return text;
}
