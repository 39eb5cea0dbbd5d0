// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_TEST_MESSAGECAPTURE_H
#define GM_TEST_MESSAGECAPTURE_H

// Collects what goes to Qt's message streams while it lives, so that a test
// can compare the exact lines, in order, and see that nothing else came.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace GMTest {

class MessageCapture
{
public:
    MessageCapture() : previous(qInstallMessageHandler(&MessageCapture::handler)) { current() = this; }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        current() = nullptr;
    }

    QStringList debugLines() const { return debug; }
    QStringList otherLines() const { return other; }
    /// The warnings (and critical messages) of otherLines, without the
    /// information lines that Qt's image readers give.
    QStringList warningLines() const { return warnings; }

private:
    static MessageCapture*& current()
    {
        static MessageCapture* capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (MessageCapture* capture = current()) {
            (type == QtDebugMsg ? capture->debug : capture->other).append(text);
            if (type == QtWarningMsg || type == QtCriticalMsg)
                capture->warnings.append(text);
        }
    }

    QtMessageHandler previous;
    QStringList debug;
    QStringList other;
    QStringList warnings;
};

}

#endif
