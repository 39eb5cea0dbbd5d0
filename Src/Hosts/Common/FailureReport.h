// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FAILUREREPORT_H
#define GM_FAILUREREPORT_H

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QSize>
#include <QString>
#include <QtGlobal>

/// What the hosts tell the user when work on an image fails: the one place
/// where their exceptions become text.
///
/// While a report is at its loading step, the warnings that reach Qt's
/// message handler, from any thread, are kept for it instead of being
/// printed: a loader says there why it refuses a file. Other messages go on
/// to the handler installed before, as do the kept warnings that no text()
/// has told once the load is over, so that a load that succeeds loses none.
/// Reports nest; the innermost one at its loading step keeps the warnings.
/// A report may end before those begun after it (a load on a worker thread
/// that finishes while the GUI thread reports on something else).
class FailureReport
{
    Q_DECLARE_TR_FUNCTIONS(FailureReport)

public:
    FailureReport();
    ~FailureReport();

    FailureReport(const FailureReport&) = delete;
    FailureReport& operator=(const FailureReport&) = delete;

    /// The step under way, for the words of an allocation failure. Loading
    /// fileName, keeping the warnings: the memory needed, the pixels'
    /// triples, is found from the file's header when the failure is told.
    void loading(const QString& fileName);
    /// Tone mapping (or showing) the image of fileName, which needs bytes in
    /// all.
    void toneMapping(const QString& fileName, qint64 bytes);
    /// Writing fileName, which needs bytes in all.
    void writing(const QString& fileName, qint64 bytes);

    /// The memory of an image of size: 12 bytes a pixel.
    static qint64 imageBytes(QSize size);

    /// The text for the exception being handled; call only inside a catch
    /// block. Its first line is the Exception's own text, or for an
    /// allocation failure the step and the memory it needs ("not enough
    /// memory to load x.png: it needs about 1648 MB"), or another exception's
    /// what(). The warnings kept so far follow, each on a line of its own,
    /// indented by two spaces.
    QString text();
    /// The exception being handled in words, without a report's step: an
    /// Exception's own text, another exception's what(), "not enough
    /// memory" for an allocation failure. Call only inside a catch block.
    static QString exceptionText();

private:
    enum Step { None, Loading, ToneMapping, Writing };
    struct Warning
    {
        QByteArray category;
        QString text;
    };

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void setStep(Step next, const QString& fileName, qint64 need);
    // Hands the warnings not yet told to the handler installed before.
    void passOn();
    QString memoryText();

    FailureReport* outer;
    QList<Warning> warnings;
    int told = 0;
    Step step = None;
    QString subject;
    qint64 bytes = 0;
};

#endif
