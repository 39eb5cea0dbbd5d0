// SPDX-License-Identifier: BSD-3-Clause
#include "PresetFile.h"

#include <Exceptions.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

const QLatin1String operatorKey("operator");

QString lineText(int line)
{
    return PresetFile::tr("line %1").arg(line);
}

}

PresetFile::PresetFile(const QString& operatorName, QWidget* panel)
    : name(operatorName), panelSettings(PanelSettings::capture(panel))
{
    // One 0 for each entry: withLine() indexes both lists with the same i.
    for (int i = 0; i < panelSettings.entries().size(); ++i)
        lines.append(0);
}

PresetFile::PresetFile(const QString& operatorName, const PanelSettings& settings)
    : name(operatorName), panelSettings(settings)
{
    for (int i = 0; i < panelSettings.entries().size(); ++i)
        lines.append(0);
}

// The operator's name doubles as the parser's state: while it is empty, only an operator line is
// accepted. That holds because an empty operator value is refused.
PresetFile PresetFile::parse(const QByteArray& text)
{
    PresetFile preset;
    QStringList names;
    const QList<QByteArray> rows = text.split('\n');
    for (int i = 0; i < rows.size(); ++i) {
        const int line = i + 1;
        QByteArray raw = rows[i];
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString row = QString::fromUtf8(raw);
        const QString trimmed = row.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const int equals = row.indexOf(QLatin1Char('='));
        // Without a '=' equals is -1 and left() gives the whole row, so the test below must look
        // at equals too.
        const QString key = row.left(equals).trimmed();
        if (equals < 0 || key.isEmpty())
            throw Exception(tr("%1: \"%2\" is not NAME=VALUE").arg(lineText(line), trimmed));
        // Only the first '=' splits, so "a=b=c" sets a to "b=c".
        const QString value = row.mid(equals + 1).trimmed();
        if (key == operatorKey) {
            if (!preset.name.isEmpty())
                throw Exception(tr("%1: the operator is named twice").arg(lineText(line)));
            if (value.isEmpty())
                throw Exception(tr("%1: the operator has no name").arg(lineText(line)));
            preset.name = value;
            preset.nameLine = line;
            continue;
        }
        if (preset.name.isEmpty())
            throw Exception(tr("%1: the first setting must be operator=NAME").arg(lineText(line)));
        if (names.contains(key))
            throw Exception(tr("%1: %2 is set more than once").arg(lineText(line), key));
        names.append(key);
        preset.panelSettings.add(key, value);
        preset.lines.append(line);
    }
    if (preset.name.isEmpty())
        throw Exception(tr("there is no operator=NAME line"));
    return preset;
}

PresetFile PresetFile::read(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(tr("%1: %2").arg(fileName, file.errorString()));
    // A settings file is a few hundred bytes; anything this large is not one.
    const qint64 limit = 1 << 20;
    // One byte over the limit is enough to tell an oversized file without reading all of it.
    const QByteArray text = file.read(limit + 1);
    if (text.size() > limit)
        throw Exception(tr("%1: too large for a settings file").arg(fileName));
    try {
        return parse(text);
    } catch (const Exception& e) {
        throw Exception(tr("%1, %2").arg(fileName, e.qWhat()));
    }
}

QByteArray PresetFile::text() const
{
    QString out = operatorKey + QLatin1Char('=') + name + QLatin1Char('\n');
    for (const auto& s : panelSettings.entries())
        out += s.first + QLatin1Char('=') + s.second + QLatin1Char('\n');
    return out.toUtf8();
}

void PresetFile::write(const QString& fileName) const
{
    QSaveFile file(fileName);
    // QSaveFile replaces the target only in commit(); if an earlier step fails, the chain stops
    // and the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(text()) < 0 || !file.commit())
        throw Exception(tr("%1: %2").arg(fileName, file.errorString()));
}

void PresetFile::check(QWidget* panel, bool imageRanges) const
{
    try {
        panelSettings.check(panel, imageRanges);
    } catch (const Exception& e) {
        rethrowWithLine(e.qWhat());
    }
}

void PresetFile::apply(QWidget* panel) const
{
    try {
        panelSettings.apply(panel);
    } catch (const Exception& e) {
        rethrowWithLine(e.qWhat());
    }
}

void PresetFile::rethrowWithLine(const QString& message) const
{
    throw Exception(withLine(message));
}

QString PresetFile::withLine(const QString& message) const
{
    // PanelSettings leads each message with the setting at fault, as
    // NAME=VALUE; names are unique here, so the first match is the one.
    const auto& entries = panelSettings.entries();
    // The closing colon keeps a value from matching a longer one: "x=2:" does not lead "x=2.5:
    // ...".
    for (int i = 0; i < entries.size(); ++i)
        if (lines[i] > 0
            && message.startsWith(entries[i].first + QLatin1Char('=') + entries[i].second + QLatin1Char(':')))
            return tr("%1: %2").arg(lineText(lines[i]), message);
    return message;
}
