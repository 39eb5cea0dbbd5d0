// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PRESETFILE_H
#define GM_PRESETFILE_H

#include "PanelSettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

class QWidget;

/// An operator's name and the settings of its panel, kept in a text file
/// that both hosts read: one NAME=VALUE line each, UTF-8, the operator
/// first as "operator=NAME", then each control by its object name with its
/// value as gm-tonemap's --set takes it. Blank lines and lines starting
/// with '#' are ignored. Every error names the file's line at fault.
class PresetFile
{
    Q_DECLARE_TR_FUNCTIONS(PresetFile)

public:
    PresetFile() = default;
    /// The panel of the named operator as it stands.
    PresetFile(const QString& operatorName, QWidget* panel);
    /// The named operator with these settings.
    PresetFile(const QString& operatorName, const PanelSettings& settings);

    QString operatorName() const { return name; }
    /// The line that names the operator, 0 when it was not read from a file.
    int operatorLine() const { return nameLine; }
    const PanelSettings& settings() const { return panelSettings; }

    /// Reads text; throws Exception naming the line ("line 3: ...") when a
    /// line is no NAME=VALUE, the operator line is missing, comes twice or
    /// after a control, or a control comes twice.
    static PresetFile parse(const QByteArray& text);
    /// Reads the file; errors as for parse(), after the file's name.
    static PresetFile read(const QString& fileName);

    QByteArray text() const;
    /// Writes the file whole or, on failure, leaves any earlier one as it
    /// was; throws Exception with the reason.
    void write(const QString& fileName) const;

    /// PanelSettings::check() and apply() on the settings, their messages
    /// led by the line of the setting at fault.
    void check(QWidget* panel, bool imageRanges = false) const;
    void apply(QWidget* panel) const;
    /// A message of PanelSettings about one of these settings led by its
    /// line ("line 3: ..."); any other message as it is.
    QString withLine(const QString& message) const;

private:
    [[noreturn]] void rethrowWithLine(const QString& message) const;

    QString name;
    int nameLine = 0;
    PanelSettings panelSettings;
    QList<int> lines; // the line of each setting, 0 for one not read from a file
};

#endif
