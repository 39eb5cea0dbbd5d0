// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_DIALOGCATCHER_H
#define GM_TEST_DIALOGCATCHER_H

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace GMTest {

/// While it lives, answers every modal message box that opens, keeping what
/// it said: the tests run the window's real dialogs without blocking.
class DialogCatcher : public QObject
{
public:
    DialogCatcher()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text() + QLatin1Char('\n') + box->informativeText();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start(10);
    }
    QStringList texts;

private:
    QTimer timer;
};

}

#endif
