// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OPERATORS_PANELLINKS_H
#define GM_OPERATORS_PANELLINKS_H

#include <functional>

class QAbstractButton;
class QAbstractSlider;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QObject;
class QSpinBox;

/// Connects a panel's controls so that each change a user completes calls
/// run once: an operator then makes one new result per change, never one
/// per step of a drag. run is disconnected when context is destroyed.
///
/// A change the operator makes itself (a default set by setImage, the value
/// an automatic button computes) counts as well: make it inside a
/// QSignalBlocker of the control and run once afterwards.
class PanelLinks
{
public:
    /// Releasing the slider after a drag, and every change of value while it
    /// is not held down: a keyboard or wheel step, a click beside the
    /// handle, a host's setValue.
    static void onSlider(QAbstractSlider* slider, QObject* context, const std::function<void()>& run);
    /// A value entered and confirmed (Return, leaving the box) or stepped
    /// with the arrows or the wheel; typing alone does not count. Turns the
    /// box's keyboard tracking off.
    static void onSpinBox(QSpinBox* box, QObject* context, const std::function<void()>& run);
    static void onSpinBox(QDoubleSpinBox* box, QObject* context, const std::function<void()>& run);
    /// A check box or checkable button toggled.
    static void onToggle(QAbstractButton* button, QObject* context, const std::function<void()>& run);
    /// A checkable group box toggled.
    static void onToggle(QGroupBox* box, QObject* context, const std::function<void()>& run);
    /// Another item chosen.
    static void onChoice(QComboBox* box, QObject* context, const std::function<void()>& run);
    /// A push button clicked.
    static void onClick(QAbstractButton* button, QObject* context, const std::function<void()>& run);
};

#endif
