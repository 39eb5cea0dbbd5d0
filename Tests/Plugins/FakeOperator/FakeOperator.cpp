// SPDX-License-Identifier: BSD-3-Clause
#include "FakeOperator.h"

#include <Exceptions.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

// What setImage says, so that plug-ins of one name can be told apart.
#ifndef GM_FAKE_MESSAGE
#define GM_FAKE_MESSAGE "done"
#endif

// Delivers a plain copy of each accepted image as its result, with compile-time switches choosing
// how it behaves. setupUi stores the panel that observe later writes its notes on; without a
// panel, observe does nothing. setImage checks the image, replaces the output that the object
// owns, then emits message before imageUpdated.
void FakeOperator::setupUi(QWidget* parent)
{
    panel = parent;
#ifdef GM_FAKE_OBSERVING
    auto* layout = new QVBoxLayout(parent);
    auto* run = new QPushButton(QStringLiteral("Run"), parent);
    run->setObjectName(QStringLiteral("runButton"));
    layout->addWidget(run);
    connect(run, &QPushButton::clicked, this, [this] {
        observe();
        emit message(QStringLiteral(GM_FAKE_MESSAGE));
        emit imageUpdated();
    });
#endif
}

void FakeOperator::observe()
{
    if (!panel)
        return;
    const QCursor* cursor = QApplication::overrideCursor();
    panel->setProperty("cursorWhileWorking", cursor ? int(cursor->shape()) : -1);
    // A new panel joins its window only once setImage has succeeded.
    QStringList texts;
    // Hidden windows give a null bar and are passed over, so their labels never reach the joined
    // text.
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (auto* bar = window->isVisible() ? window->findChild<QStatusBar*>() : nullptr)
            for (const QLabel* label : bar->findChildren<QLabel*>())
                texts << label->text();
    panel->setProperty("statusWhileWorking", texts.join(QLatin1Char('|')));
}

void FakeOperator::setImage(const HdrImage* image)
{
#ifdef GM_FAKE_OBSERVING
    observe();
#endif
#ifdef GM_FAKE_REFUSING
    Q_UNUSED(image);
    throw Exception(QStringLiteral("%1 refuses every image").arg(name()));
#endif
    // Tested before the old output is freed, so a refused image leaves the previous result in
    // place.
    if (!image->hasY())
        throw Exception(QStringLiteral("%1 needs luminance").arg(name()));
    delete output;
    // Cleared before copying, so that a copy that throws leaves null rather than a dangling
    // pointer for the destructor to delete again.
    output = nullptr;
    output = new HdrImage(*image);
    emit message(QStringLiteral(GM_FAKE_MESSAGE));
    emit imageUpdated();
}

void FakeOperator::poke()
{
    emit message(QStringLiteral("poked"));
}

ToneMappingOperatorPtr FakeOperatorFactory::createOperator() const
{
#ifdef GM_FAKE_THROWING
    throw Exception(QStringLiteral("cannot create"));
#else
    return ToneMappingOperatorPtr(new FakeOperator);
#endif
}
