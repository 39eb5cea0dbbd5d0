// SPDX-License-Identifier: BSD-3-Clause
#include "PanelLinks.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSpinBox>

// Ties a panel control's Qt signal to run, with context as the receiver. Nothing is stored here:
// each connection holds its own copy of run, and a second call for the same control adds a second
// connection, so run would then be called twice per change.
void PanelLinks::onSlider(QAbstractSlider* slider, QObject* context, const std::function<void()>& run)
{
    QObject::connect(slider, &QAbstractSlider::sliderReleased, context, run);
    QObject::connect(slider, &QAbstractSlider::valueChanged, context, [slider, run] {
        // Steps made while the handle is held are dropped, as sliderReleased above stands for the
        // whole drag.
        if (!slider->isSliderDown())
            run();
    });
}

void PanelLinks::onSpinBox(QSpinBox* box, QObject* context, const std::function<void()>& run)
{
    // With tracking on, typing 120 could call run for 1, 12 and 120.
    box->setKeyboardTracking(false);
    QObject::connect(box, &QSpinBox::valueChanged, context, run);
}

void PanelLinks::onSpinBox(QDoubleSpinBox* box, QObject* context, const std::function<void()>& run)
{
    box->setKeyboardTracking(false);
    QObject::connect(box, &QDoubleSpinBox::valueChanged, context, run);
}

void PanelLinks::onToggle(QAbstractButton* button, QObject* context, const std::function<void()>& run)
{
    QObject::connect(button, &QAbstractButton::toggled, context, run);
}

void PanelLinks::onToggle(QGroupBox* box, QObject* context, const std::function<void()>& run)
{
    QObject::connect(box, &QGroupBox::toggled, context, run);
}

void PanelLinks::onChoice(QComboBox* box, QObject* context, const std::function<void()>& run)
{
    QObject::connect(box, &QComboBox::currentIndexChanged, context, run);
}

void PanelLinks::onClick(QAbstractButton* button, QObject* context, const std::function<void()>& run)
{
    QObject::connect(button, &QAbstractButton::clicked, context, run);
}
