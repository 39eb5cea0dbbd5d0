// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_SETTINGSACTIONS_H
#define GM_SETTINGSACTIONS_H

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class MainWindow;
class QAction;
class QMenu;

/// The window's operator settings as files and as a command: File > Save
/// Settings… and Load Settings… (a preset file, which gm-tonemap reads
/// too) and Edit > Copy as Command (the gm-tonemap command line that
/// writes the result on display).
class SettingsActions : public QObject
{
    Q_OBJECT

public:
    using ErrorReporter = std::function<void(const QString& what, const QString& why)>;

    /// Adds the file actions to fileMenu and an Edit menu after it in the
    /// window's menu bar; failures go to showError.
    SettingsActions(MainWindow* window, QMenu* fileMenu, ErrorReporter showError);

    /// Writes the active operator's name and panel. True on success.
    bool saveSettings(const QString& fileName);
    /// Makes the file's operator active and sets its panel. A file that
    /// names an unknown operator or control, or a value its control cannot
    /// take, is reported with its line and changes nothing. True on success.
    bool loadSettings(const QString& fileName);

    /// The gm-tonemap arguments that write the current result to output:
    /// --operator, --set for every control that can be set, -o, the input.
    QStringList commandArguments(const QString& output) const;
    /// program and the arguments for the current result, each word quoted
    /// for a POSIX shell where it needs it; empty without an image.
    QString commandLine(const QString& program) const;
    /// The file the copied command writes: the input's name with .png, or
    /// -tonemapped.png when the input is that file already.
    QString commandOutput() const;
    /// A word as a POSIX shell reads it back unchanged.
    static QString shellQuoted(const QString& word);

    QAction* copyAsCommandAction() const { return copyAction; }

public slots:
    void saveSettingsAs();
    void loadSettingsFrom();
    /// Puts commandLine() on the clipboard, for the gm-tonemap beside the
    /// viewer when there is one, else for the one on the PATH.
    void copyAsCommand();

private:
    MainWindow* window;
    ErrorReporter showError;
    QAction* copyAction = nullptr;
};

#endif
