// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PANELSETTINGS_H
#define GM_PANELSETTINGS_H

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QWidget;

/// Settings for an operator's control panel, each a control's object name
/// and a value, applied the way a user would operate the panel. Sliders,
/// spin boxes, check boxes, checkable group boxes and combo boxes can be
/// set, and push buttons clicked.
class PanelSettings
{
    Q_DECLARE_TR_FUNCTIONS(PanelSettings)

public:
    /// Sets the control objectName to value: a whole number for a slider or
    /// an integer spin box, a number with no more decimals than the box
    /// shows for a floating-point spin box, on/off (true/false, yes/no, 1/0)
    /// for a box, an item's text (in any case) for a combo box, "click" for a
    /// button.
    void add(const QString& objectName, const QString& value);
    bool isEmpty() const { return settings.isEmpty(); }
    /// The command-line option that sets objectName, so that check() tells
    /// a fault in the options the user typed ("--white needs --burn-out").
    void nameOption(const QString& objectName, const QString& option);
    /// Drops the settings and keeps the options' names, for a copy that is
    /// filled again.
    void clearSettings() { settings.clear(); }
    /// The settings in the order added.
    const QList<QPair<QString, QString>>& entries() const { return settings; }

    /// Checks the settings against a panel as built, before it has an image:
    /// each control exists and can be set, each value is of its kind and
    /// within any range fixed already, and no control lies in a group box
    /// that stays unchecked. With imageRanges, for a panel whose operator
    /// has been given the image, each value is also within the range its
    /// control has now, as apply() requires. Throws Exception with the
    /// reason.
    void check(QWidget* panel, bool imageRanges = false) const;

    /// Operates the panel: first the boxes are checked or unchecked (the
    /// toggled and clicked signals a click gives), then each slider is
    /// pressed, moved and released, each spin box gets its value and ends
    /// its edit (editingFinished), each combo box gets its item (activated)
    /// and each button is clicked, in the order added. Throws Exception
    /// when a value lies outside a range the panel has now, such as one that
    /// the operator set from its image.
    void apply(QWidget* panel) const;

    /// One line per control that can be set: its object name, kind, range
    /// and value.
    static QStringList describe(QWidget* panel);

    /// The panel as it stands, in values that add() takes: every control
    /// that can be set, in the panel's order, except buttons, disabled
    /// controls and the controls inside a group box that is unchecked (check() refuses
    /// those, and they have no effect). Applied to the same operator with
    /// the same image, the settings give the same result.
    static PanelSettings capture(QWidget* panel);

private:
    QList<QPair<QString, QString>> settings;
    QHash<QString, QString> optionNames; // by object name
};

#endif
