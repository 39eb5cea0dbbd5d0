// SPDX-License-Identifier: BSD-3-Clause
#include "PanelSettings.h"

#include <Exceptions.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLocale>
#include <QMetaObject>
#include <QSpinBox>
#include <QWidget>

#include <cmath>

namespace {

// Operates, checks, reads back and lists the controls of a widget panel by means of name and value
// pairs. resolve() finds a control by its object name, sorts it with kindOf() and parses the text
// into a Resolved; check() uses that to test the settings without changing the panel, and apply()
// to carry them out. Both go through the toggles before they deal with controls inside group
// boxes, because an unchecked group box disables its contents. capture() and describe() go the
// other way, from widgets to text.
enum class Kind { None, Slider, IntSpin, DoubleSpin, CheckBox, GroupBox, Choice, Button };

// Sorts by base class, so subclasses are included: a dial or a scroll bar counts as a slider.
// Callers use static_cast according to the result, so each kind has to stay tied to the class
// tested here.
Kind kindOf(QWidget* w)
{
    if (qobject_cast<QAbstractSlider*>(w))
        return Kind::Slider;
    if (qobject_cast<QSpinBox*>(w))
        return Kind::IntSpin;
    if (qobject_cast<QDoubleSpinBox*>(w))
        return Kind::DoubleSpin;
    // A group box that is not checkable has no state to set and counts as a mere container.
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->isCheckable() ? Kind::GroupBox : Kind::None;
    if (qobject_cast<QComboBox*>(w))
        return Kind::Choice;
    // Radio buttons and checkable push buttons are handled as check boxes too; a button without a
    // checked state can only be clicked.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->isCheckable() ? Kind::CheckBox : Kind::Button;
    return Kind::None;
}

bool isToggle(Kind k)
{
    return k == Kind::CheckBox || k == Kind::GroupBox;
}

// A setting matched to its control. The kind tells which of number and on carries the value; a
// button uses neither.
struct Resolved
{
    QWidget* widget = nullptr;
    Kind kind = Kind::None;
    double number = 0.0; // sliders and spin boxes; a combo box's index
    bool on = false; // boxes
};

QString settingText(const QPair<QString, QString>& s)
{
    return s.first + QLatin1Char('=') + s.second;
}

// Finds the control and reads the value in its kind; ranges are left to the caller.
Resolved resolve(QWidget* panel, const QPair<QString, QString>& s)
{
    Resolved r;
    // An empty name is turned away before the search, since findChild() with a null name matches
    // any child of the type. The search covers all levels below the panel.
    r.widget = s.first.isEmpty() ? nullptr : panel->findChild<QWidget*>(s.first);
    if (!r.widget)
        throw Exception(PanelSettings::tr("%1: the panel has no control named %2").arg(settingText(s), s.first));
    r.kind = kindOf(r.widget);
    const QString value = s.second.trimmed().toLower();
    bool ok = false;
    switch (r.kind) {
    case Kind::None:
        throw Exception(PanelSettings::tr("%1: %2 is a %3, which cannot be set")
                            .arg(settingText(s), s.first, QString::fromLatin1(r.widget->metaObject()->className())));
    case Kind::Slider:
    case Kind::IntSpin:
        // The C locale makes parsing independent of the user's language.
        r.number = QLocale::c().toInt(value, &ok);
        if (!ok)
            throw Exception(PanelSettings::tr("%1: %2 takes a whole number").arg(settingText(s), s.first));
        break;
    case Kind::DoubleSpin: {
        r.number = QLocale::c().toDouble(value, &ok);
        if (!ok || !std::isfinite(r.number))
            throw Exception(PanelSettings::tr("%1: %2 takes a number").arg(settingText(s), s.first));
        const int decimals = static_cast<QDoubleSpinBox*>(r.widget)->decimals();
        // With 2 decimals, 0.25 scales to 25 and passes, while 0.255 scales to about 25.5, half a
        // unit from a whole number, and is refused; the spin box would otherwise round it
        // silently. The tolerance absorbs binary rounding, as 0.29 times 100 is not exactly 29,
        // and grows with the size of the number.
        const double scaled = r.number * std::pow(10.0, decimals);
        if (std::fabs(scaled - std::round(scaled)) > 1e-6 * std::fmax(1.0, std::fabs(scaled)))
            throw Exception(PanelSettings::tr("%1: %2 takes at most %n decimal(s)", nullptr, decimals)
                                .arg(settingText(s), s.first));
        break;
    }
    case Kind::CheckBox:
    case Kind::GroupBox:
        if (value == QLatin1String("on") || value == QLatin1String("true") || value == QLatin1String("yes")
            || value == QLatin1String("1"))
            r.on = true;
        else if (value == QLatin1String("off") || value == QLatin1String("false") || value == QLatin1String("no")
                 || value == QLatin1String("0"))
            r.on = false;
        else
            throw Exception(PanelSettings::tr("%1: %2 takes on or off").arg(settingText(s), s.first));
        break;
    case Kind::Choice: {
        auto* box = static_cast<QComboBox*>(r.widget);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        // -1 stands for no match yet and also ends the loop below at the first hit, so of two
        // items that differ only in case the earlier one is taken.
        r.number = -1;
        for (int i = 0; i < items.size() && r.number < 0; ++i)
            if (items[i].toLower() == value)
                r.number = i;
        if (r.number < 0)
            throw Exception(
                PanelSettings::tr("%1: %2 offers %3").arg(settingText(s), s.first, items.join(QLatin1String(", "))));
        break;
    }
    case Kind::Button:
        if (value != QLatin1String("click"))
            throw Exception(PanelSettings::tr("%1: %2 is a button, set as %2=click").arg(settingText(s), s.first));
        break;
    }
    return r;
}

// where says whose range it is, for the message.
void checkRange(const Resolved& r, const QPair<QString, QString>& s, const QString& where)
{
    // The limits come from the widget as it is now, so the same setting can pass before an
    // operator adjusts its range and fail afterwards. Both ends are allowed. Callers pass only
    // sliders and spin boxes; for another kind the limits would stay 0 to 0.
    double minimum = 0.0, maximum = 0.0;
    int decimals = 0;
    if (auto* slider = qobject_cast<QAbstractSlider*>(r.widget)) {
        minimum = slider->minimum();
        maximum = slider->maximum();
    } else if (auto* spin = qobject_cast<QSpinBox*>(r.widget)) {
        minimum = spin->minimum();
        maximum = spin->maximum();
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(r.widget)) {
        minimum = spin->minimum();
        maximum = spin->maximum();
        // Lets the message show the limits with the box's own precision, such as "0.00" to "1.50"
        // for 2 decimals.
        decimals = spin->decimals();
    }
    if (r.number < minimum || r.number > maximum)
        throw Exception(PanelSettings::tr("%1: %2 accepts %3 to %4%5")
                            .arg(settingText(s), s.first, QString::number(minimum, 'f', decimals),
                                 QString::number(maximum, 'f', decimals), where));
}

}

void PanelSettings::add(const QString& objectName, const QString& value)
{
    settings.append(qMakePair(objectName, value));
}

void PanelSettings::nameOption(const QString& objectName, const QString& option)
{
    optionNames.insert(objectName, option);
}

// Works in two passes. The first tests each setting by itself and collects the boxes that the
// settings switch on; the second needs that list complete, because a group box may be added after
// the controls inside it.
void PanelSettings::check(QWidget* panel, bool imageRanges) const
{
    QList<QWidget*> checkedByUs;
    QStringList names;
    for (const auto& s : settings) {
        const Resolved r = resolve(panel, s);
        if (names.contains(s.first))
            throw Exception(tr("%1: %2 is set more than once").arg(settingText(s), s.first));
        names.append(s.first);
        // A spin box's range may still depend on the image, so without imageRanges its test is
        // left to apply().
        if (r.kind == Kind::Slider)
            checkRange(r, s, QString()); // a slider's range is the panel's own
        else if (imageRanges && (r.kind == Kind::IntSpin || r.kind == Kind::DoubleSpin))
            checkRange(r, s, tr(" for this image"));
        if (r.kind == Kind::Button)
            names.removeAll(s.first); // a button may be clicked again
        if (isToggle(r.kind)) {
            checkedByUs.removeAll(r.widget);
            if (r.on)
                checkedByUs.append(r.widget);
        }
    }
    for (const auto& s : settings) {
        const Resolved r = resolve(panel, s);
        if (isToggle(r.kind))
            continue;
        // Climbs through every ancestor below the panel, so nested group boxes are each examined.
        // A checkable one passes when it is checked already or the settings check it.
        for (QWidget* w = r.widget->parentWidget(); w && w != panel; w = w->parentWidget()) {
            auto* group = qobject_cast<QGroupBox*>(w);
            if (!group || !group->isCheckable() || group->isChecked() || checkedByUs.contains(group))
                continue;
            const QString option = optionNames.value(s.first), groupOption = optionNames.value(group->objectName());
            if (!option.isEmpty() && !groupOption.isEmpty())
                throw Exception(tr("%1 needs %2").arg(option, groupOption));
            throw Exception(tr("%1: %2 has no effect while %3 is unchecked (set %3=on as well)")
                                .arg(settingText(s), s.first, group->objectName()));
        }
    }
}

// Toggles go first whatever the order added: with a spin box listed before its group box, the spin
// box would still be disabled when its turn came. Each setting is resolved again just before use,
// because slots run by earlier ones can alter the panel. An exception leaves the settings already
// applied in place.
void PanelSettings::apply(QWidget* panel) const
{
    for (const auto& s : settings) {
        const Resolved r = resolve(panel, s);
        if (r.kind == Kind::GroupBox) {
            auto* box = static_cast<QGroupBox*>(r.widget);
            if (box->isChecked() != r.on) {
                // setChecked() sends toggled but not clicked, so clicked is invoked by name for
                // slots that listen to it. The direct connection runs them before the next setting
                // is handled.
                box->setChecked(r.on);
                QMetaObject::invokeMethod(box, "clicked", Qt::DirectConnection, Q_ARG(bool, r.on));
            }
        } else if (r.kind == Kind::CheckBox) {
            auto* button = static_cast<QAbstractButton*>(r.widget);
            // A click flips the state, so a box that already has the wanted one must be left
            // alone.
            if (button->isChecked() != r.on)
                button->click();
            // click() does nothing on a disabled button; the unchanged state reveals that here.
            if (button->isChecked() != r.on)
                throw Exception(tr("%1: %2 is disabled on the panel").arg(settingText(s), s.first));
        }
    }
    for (const auto& s : settings) {
        const Resolved r = resolve(panel, s);
        if (isToggle(r.kind))
            continue;
        // Tested only now, since the toggles and the settings before this one may have enabled or
        // disabled the control.
        if (!r.widget->isEnabled())
            throw Exception(tr("%1: %2 is disabled on the panel").arg(settingText(s), s.first));
        if (r.kind == Kind::Button) {
            static_cast<QAbstractButton*>(r.widget)->click();
            continue;
        }
        if (r.kind == Kind::Choice) {
            auto* box = static_cast<QComboBox*>(r.widget);
            const int index = int(r.number);
            // setCurrentIndex() does not send activated, which marks a choice made by the user, so
            // it is invoked as well. An item that is already current sends no signal.
            if (box->currentIndex() != index) {
                box->setCurrentIndex(index);
                QMetaObject::invokeMethod(box, "activated", Qt::DirectConnection, Q_ARG(int, index));
            }
            continue;
        }
        // setValue() would silently clamp: 150 on a control that ends at 100 would become 100. The
        // test turns that into an error.
        checkRange(r, s, tr(" for this image"));
        if (auto* slider = qobject_cast<QAbstractSlider*>(r.widget)) {
            // The slider must be down while its value changes, because setValue() sends
            // sliderMoved only then. Lifting it sends sliderReleased, for slots that wait until
            // the drag ends.
            slider->setSliderDown(true);
            slider->setValue(int(r.number));
            slider->setSliderDown(false);
        } else {
            if (auto* spin = qobject_cast<QSpinBox*>(r.widget))
                spin->setValue(int(r.number));
            else
                static_cast<QDoubleSpinBox*>(r.widget)->setValue(r.number);
            // setValue() does not send editingFinished, which normally follows Return or a loss of
            // focus; slots that wait for it would miss the new value.
            QMetaObject::invokeMethod(r.widget, "editingFinished", Qt::DirectConnection);
        }
    }
}

PanelSettings PanelSettings::capture(QWidget* panel)
{
    PanelSettings captured;
    const QList<QWidget*> widgets = panel->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // A disabled control is the operator's to set (apply() refuses it).
        if (w->objectName().isEmpty() || !w->isEnabled())
            continue;
        // Becomes true when any group box around the control, at any depth below the panel, is
        // unchecked. The unchecked group box itself is still captured, as "off", unless one around
        // it is unchecked too.
        bool idle = false;
        for (QWidget* p = w->parentWidget(); p && p != panel && !idle; p = p->parentWidget()) {
            auto* group = qobject_cast<QGroupBox*>(p);
            idle = group && group->isCheckable() && !group->isChecked();
        }
        if (idle)
            continue;
        const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
        QString value;
        switch (kindOf(w)) {
        case Kind::None:
        case Kind::Button:
            // Continues the loop over the widgets, so nothing is added for this one.
            continue;
        case Kind::Slider:
            value = QString::number(static_cast<QAbstractSlider*>(w)->value());
            break;
        case Kind::IntSpin:
            value = QString::number(static_cast<QSpinBox*>(w)->value());
            break;
        case Kind::DoubleSpin: {
            auto* s = static_cast<QDoubleSpinBox*>(w);
            // Uses the box's own number of decimals, which resolve() accepts: 0.5 with 2 decimals
            // gives "0.50". QString::number() writes a dot in any locale, as the parser expects.
            value = QString::number(s->value(), 'f', s->decimals());
            break;
        }
        case Kind::CheckBox:
            value = onOff(static_cast<QAbstractButton*>(w)->isChecked());
            break;
        case Kind::GroupBox:
            value = onOff(static_cast<QGroupBox*>(w)->isChecked());
            break;
        case Kind::Choice:
            value = static_cast<QComboBox*>(w)->currentText();
            break;
        }
        captured.add(w->objectName(), value);
    }
    return captured;
}

// Unlike capture(), this also lists buttons, disabled controls and the contents of unchecked group
// boxes. Ranges and values are those of the moment, so an operator that adjusts its controls to an
// image gives different lines afterwards.
QStringList PanelSettings::describe(QWidget* panel)
{
    QStringList lines;
    const QList<QWidget*> widgets = panel->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->objectName().isEmpty())
            continue;
        QString text;
        switch (kindOf(w)) {
        case Kind::None:
            continue;
        case Kind::Slider: {
            auto* s = static_cast<QAbstractSlider*>(w);
            text = tr("slider, %1 to %2, now %3").arg(s->minimum()).arg(s->maximum()).arg(s->value());
            break;
        }
        case Kind::IntSpin: {
            auto* s = static_cast<QSpinBox*>(w);
            text = tr("spin box, %1 to %2, now %3").arg(s->minimum()).arg(s->maximum()).arg(s->value());
            break;
        }
        case Kind::DoubleSpin: {
            auto* s = static_cast<QDoubleSpinBox*>(w);
            const int d = s->decimals();
            text = tr("spin box, %1 to %2 with %3 decimals, now %4")
                       .arg(QString::number(s->minimum(), 'f', d), QString::number(s->maximum(), 'f', d))
                       .arg(d)
                       .arg(QString::number(s->value(), 'f', d));
            break;
        }
        case Kind::CheckBox:
            text = tr("check box, now %1").arg(static_cast<QAbstractButton*>(w)->isChecked() ? tr("on") : tr("off"));
            break;
        case Kind::GroupBox:
            text = tr("group box, now %1").arg(static_cast<QGroupBox*>(w)->isChecked() ? tr("on") : tr("off"));
            break;
        case Kind::Choice: {
            auto* box = static_cast<QComboBox*>(w);
            QStringList items;
            // Lists the item texts as they stand, any of which can be given as the value without
            // regard to case.
            for (int i = 0; i < box->count(); ++i)
                items << box->itemText(i);
            text = tr("combo box of %1, now %2").arg(items.join(QLatin1String(", ")), box->currentText());
            break;
        }
        case Kind::Button:
            text = tr("button, set as %1=click").arg(w->objectName());
            break;
        }
        lines << w->objectName() + QLatin1String(": ") + text;
    }
    return lines;
}
