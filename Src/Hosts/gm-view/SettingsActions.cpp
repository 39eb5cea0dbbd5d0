// SPDX-License-Identifier: BSD-3-Clause
#include "SettingsActions.h"

#include "MainWindow.h"

#include <Exceptions.h>
#include <OperatorBorrowing.h>
#include <PresetFile.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QWidget>

namespace {

// Moves the active operator's settings between its panel, preset files and a gm-tonemap command on
// the clipboard. The menu slots pick a file name and hand it to saveSettings or loadSettings,
// which report failures through the callback given at construction. No settings are cached here:
// the operator, panel, image and file name are read from the window at each call. Loading tries
// the preset on a separate panel before it touches the window.
QString presetFilter()
{
    return SettingsActions::tr("Operator settings (*.gmpreset);;All files (*)");
}

}

// The window is also the QObject parent, so it deletes this object along with itself.
SettingsActions::SettingsActions(MainWindow* w, QMenu* fileMenu, ErrorReporter reporter)
    : QObject(w), window(w), showError(std::move(reporter))
{
    QAction* saveAction = fileMenu->addAction(tr("Save Se&ttings…"), this, &SettingsActions::saveSettingsAs);
    saveAction->setObjectName(QStringLiteral("saveSettingsAction"));
    QAction* loadAction = fileMenu->addAction(tr("&Load Settings…"), this, &SettingsActions::loadSettingsFrom);
    loadAction->setObjectName(QStringLiteral("loadSettingsAction"));

    auto* editMenu = new QMenu(tr("&Edit"), w);
    const QList<QAction*> menus = w->menuBar()->actions();
    const int after = menus.indexOf(fileMenu->menuAction());
    // insertMenu places the menu before the given action, and appends it for nullptr. With File at
    // index 0 of three menus, Edit goes before menus[1]; with File last, it goes to the end.
    w->menuBar()->insertMenu(after + 1 < menus.size() ? menus[after + 1] : nullptr, editMenu);
    copyAction = editMenu->addAction(tr("Copy as &Command"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this,
                                     &SettingsActions::copyAsCommand);
    copyAction->setObjectName(QStringLiteral("copyAsCommandAction"));
}

bool SettingsActions::saveSettings(const QString& fileName)
{
    const QString what = tr("Cannot save the settings to %1").arg(QFileInfo(fileName).fileName());
    if (!window->operatorPanel()) {
        showError(what, tr("There is no operator."));
        return false;
    }
    try {
        PresetFile(window->activeOperatorName(), window->operatorPanel()).write(fileName);
    } catch (const Exception& e) {
        showError(what, e.qWhat());
        return false;
    }
    window->statusBar()->showMessage(tr("Saved %1").arg(QDir::toNativeSeparators(fileName)), 5000);
    return true;
}

bool SettingsActions::loadSettings(const QString& fileName)
{
    const QString what = tr("Cannot load the settings of %1").arg(QFileInfo(fileName).fileName());
    // Declared outside the try because the catch-all handler names its operator and the code after
    // the block applies it.
    PresetFile preset;
    try {
        preset = PresetFile::read(fileName);
        // Checked on a panel of its own first, so that a file that does
        // not fit leaves the operator and the panel on display as they are.
        // The trial sees the image, which sets the ranges that depend on it
        // (the white value's top is the image's maximum luminance).
        const ToneMappingOperatorPtr trial = OperatorBorrowing::borrow(preset.operatorName());
        if (!trial)
            throw Exception(tr("%1, line %2: there is no operator named \"%3\"")
                                .arg(fileName, QString::number(preset.operatorLine()), preset.operatorName()));
        // Declared after the trial operator and so destroyed before it: the controls go while the
        // operator that set them up still exists.
        QWidget panel;
        trial->setupUi(&panel);
        if (const HdrImage* shown = window->currentImage())
            trial->setImage(shown);
        try {
            // The second argument tells the check whether the trial was given an image.
            preset.check(&panel, window->currentImage() != nullptr);
        } catch (const Exception& e) {
            // Puts the file name before the message and throws again, so that the outer handler
            // reports this failure like the others.
            throw Exception(tr("%1, %2").arg(fileName, e.qWhat()));
        }
    } catch (const Exception& e) {
        showError(what, e.qWhat());
        return false;
    } catch (...) {
        showError(what, tr("The operator %1 could not be made.").arg(preset.operatorName()));
        return false;
    }
    // activateOperator shows its own error, so a report here would be a second message box. It
    // also builds a new panel, which is why operatorPanel() is asked for only afterwards.
    if (!window->activateOperator(preset.operatorName()))
        return false;
    try {
        preset.apply(window->operatorPanel());
    } catch (const Exception& e) {
        // Checked above on the same image; kept for an operator whose ranges
        // differ from one setImage to the next.
        showError(what, tr("%1, %2").arg(fileName, e.qWhat()));
        return false;
    }
    return true;
}

QStringList SettingsActions::commandArguments(const QString& output) const
{
    QStringList args{ QStringLiteral("--operator"), window->activeOperatorName() };
    // Needs an operator's panel; commandLine makes sure of one before it calls this. Each setting
    // becomes two words, --set and name=value.
    const PanelSettings settings = PanelSettings::capture(window->operatorPanel());
    for (const auto& s : settings.entries())
        args << QStringLiteral("--set") << s.first + QLatin1Char('=') + s.second;
    args << QStringLiteral("-o") << output << window->currentFile();
    return args;
}

QString SettingsActions::commandOutput() const
{
    const QFileInfo input(window->currentFile());
    // completeBaseName drops only the last extension: shot.1.exr gives shot.1.png in the same
    // directory.
    const QString png = input.absoluteDir().filePath(input.completeBaseName() + QStringLiteral(".png"));
    // Keeps the command from writing over its own input: a.png gives a-tonemapped.png instead.
    if (QFileInfo(png).absoluteFilePath() != input.absoluteFilePath())
        return png;
    return input.absoluteDir().filePath(input.completeBaseName() + QStringLiteral("-tonemapped.png"));
}

QString SettingsActions::commandLine(const QString& program) const
{
    if (!window->operatorPanel() || window->currentFile().isEmpty())
        return QString();
    QStringList words{ shellQuoted(program) };
    // Each word is quoted before joining, so a space inside a path or value stays within its
    // argument and only the joining spaces separate words.
    for (const QString& a : commandArguments(commandOutput()))
        words << shellQuoted(a);
    return words.join(QLatin1Char(' '));
}

QString SettingsActions::shellQuoted(const QString& word)
{
    // The + asks for at least one character, so an empty word does not match and comes out as ''
    // instead of vanishing from the command.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:,+=@%-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote in the word closes the string,
    // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void SettingsActions::saveSettingsAs()
{
    // The dialog starts beside the current image; without one, the empty string leaves the
    // starting directory to Qt.
    const QString dir = window->currentFile().isEmpty() ? QString() : QFileInfo(window->currentFile()).absolutePath();
    QString name = QFileDialog::getSaveFileName(window, tr("Save Settings"), dir, presetFilter());
    if (name.isEmpty())
        return;
    // Only a name without an extension gets one: warm becomes warm.gmpreset, while warm.txt stays
    // as typed.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".gmpreset");
    saveSettings(name);
}

void SettingsActions::loadSettingsFrom()
{
    const QString dir = window->currentFile().isEmpty() ? QString() : QFileInfo(window->currentFile()).absolutePath();
    const QString name = QFileDialog::getOpenFileName(window, tr("Load Settings"), dir, presetFilter());
    if (!name.isEmpty())
        loadSettings(name);
}

void SettingsActions::copyAsCommand()
{
    const QFileInfo beside(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("gm-tonemap")));
    const QString program = beside.isExecutable() ? beside.absoluteFilePath() : QStringLiteral("gm-tonemap");
    const QString command = commandLine(program);
    // An empty command means that the operator panel or the current file is missing. Returning
    // here leaves the clipboard's contents as they were.
    if (command.isEmpty()) {
        showError(tr("Cannot copy the command"), tr("There is no image to tone map."));
        return;
    }
    QApplication::clipboard()->setText(command);
    window->statusBar()->showMessage(tr("Copied the gm-tonemap command"), 5000);
}
