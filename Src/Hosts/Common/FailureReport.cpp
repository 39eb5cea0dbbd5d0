// SPDX-License-Identifier: BSD-3-Clause
#include "FailureReport.h"

#include <Exceptions.h>
#include <ImageLoaderManager.h>

#include <QFileInfo>
#include <QImageReader>
#include <QMutex>

#include <exception>
#include <new>
#include <utility>

namespace {

// The report that keeps the warnings, and the handler before the first one.
QMutex mutex;
FailureReport* innermost = nullptr;
QtMessageHandler previousHandler = nullptr;

// The size that fileName's header gives. Qt's readers read no pixels for
// it; a loader's openFile may decode the whole file, so it comes second.
QSize sizeInHeader(const QString& fileName)
{
    const QSize size = QImageReader(fileName).size();
    if (size.isValid())
        return QSize(qAbs(size.width()), qAbs(size.height())); // a top-down BMP's height is negative
    // This runs while another failure is being told, so nothing thrown here may replace that one.
    // The invalid size returned instead counts as 0 bytes, and the message then names no amount.
    try {
        const ImageLoaderPtr loader = Singleton<ImageLoaderManager>::instance()->getLoader(fileName);
        if (loader->openFile())
            return loader->getSize();
    } catch (...) {
    }
    return QSize();
}

}

FailureReport::FailureReport()
{
    const QMutexLocker lock(&mutex);
    outer = innermost;
    innermost = this;
    // Only the first report installs the handler. A nested one would get this same handler back as
    // the previous one, and messages passed on would then call it without end.
    if (!outer)
        previousHandler = qInstallMessageHandler(&FailureReport::handler);
}

FailureReport::~FailureReport()
{
    {
        // A load on a worker thread may end while a report of the GUI
        // thread, begun later, is still open: the report leaves the chain
        // wherever it stands in it.
        const QMutexLocker lock(&mutex);
        // link points at whichever pointer leads to this report, the head or another report's
        // outer, so one assignment unlinks it from either place.
        FailureReport** link = &innermost;
        while (*link && *link != this)
            link = &(*link)->outer;
        if (*link)
            *link = outer;
        if (!innermost)
            qInstallMessageHandler(previousHandler);
    }
    // Outside the block, as passOn() takes the mutex itself and QMutex is not recursive.
    // previousHandler keeps its value after the handler is restored, so it can still be used here.
    passOn();
}

void FailureReport::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The handler is copied under the lock but called after it: a message it logs itself would
    // come back here and wait for the mutex for ever.
    QtMessageHandler previous;
    {
        const QMutexLocker lock(&mutex);
        if (type == QtWarningMsg) {
            // Reports at another step are passed over, so a load further out still gets its
            // warnings while an inner report is writing.
            for (FailureReport* r = innermost; r; r = r->outer)
                if (r->step == Loading) {
                    // The category is copied, since the context only lends its pointer for the
                    // duration of the call.
                    r->warnings.append({ QByteArray(context.category), text });
                    return;
                }
        }
        previous = previousHandler;
    }
    if (previous)
        previous(type, context, text);
    else
        qt_message_output(type, context, text);
}

void FailureReport::passOn()
{
    QList<Warning> untold;
    QtMessageHandler previous;
    {
        const QMutexLocker lock(&mutex);
        untold = warnings.mid(told);
        // Marked as told under the same lock that copies them, so no warning is handed on twice.
        told = warnings.size();
        previous = previousHandler;
    }
    for (const Warning& w : std::as_const(untold)) {
        const QMessageLogContext context(nullptr, 0, nullptr, w.category.constData());
        if (previous)
            previous(QtWarningMsg, context, w.text);
        else
            qt_message_output(QtWarningMsg, context, w.text);
    }
}

void FailureReport::setStep(Step next, const QString& fileName, qint64 need)
{
    {
        // The step changes before passOn(), so a warning that arrives in between goes to the
        // previous handler and is not left behind in the list. A further loading() passes nothing
        // on: earlier warnings stay for text() or a later step.
        const QMutexLocker lock(&mutex);
        step = next;
    }
    if (next != Loading)
        passOn();
    subject = fileName;
    bytes = need;
}

void FailureReport::loading(const QString& fileName)
{
    setStep(Loading, fileName, 0);
}

void FailureReport::toneMapping(const QString& fileName, qint64 need)
{
    setStep(ToneMapping, fileName, need);
}

void FailureReport::writing(const QString& fileName, qint64 need)
{
    setStep(Writing, fileName, need);
}

qint64 FailureReport::imageBytes(QSize size)
{
    // The product is made in 64 bits: 16000 x 12000 pixels need 2304000000 bytes, more than an int
    // holds. Negative sides, as of an invalid size, count as 0.
    return qint64(qMax(0, size.width())) * qMax(0, size.height()) * 12;
}

QString FailureReport::memoryText()
{
    if (step == Loading) {
        // Opening the file again says again what loading it said.
        int kept;
        {
            const QMutexLocker lock(&mutex);
            kept = warnings.size();
        }
        // Not under the lock, as the warnings this raises pass through handler(), which takes it;
        // they land after the first kept ones and are cut off below.
        bytes = imageBytes(sizeInHeader(subject));
        const QMutexLocker lock(&mutex);
        warnings.erase(warnings.begin() + kept, warnings.end());
    }
    const QString name = step == Writing ? subject : QFileInfo(subject).fileName();
    // Rounded to the nearest megabyte: 24000 x 6000 pixels are 1728000000 bytes, or 1647.9 MB,
    // told as 1648. Less than half a megabyte gives 0.
    const qint64 megabytes = (bytes + (1 << 19)) >> 20;
    switch (step) {
    case Loading:
        return megabytes > 0 ? tr("not enough memory to load %1: it needs about %2 MB").arg(name).arg(megabytes)
                             : tr("not enough memory to load %1").arg(name);
    case ToneMapping:
        return tr("not enough memory to tone map %1: it needs about %2 MB").arg(name).arg(megabytes);
    case Writing:
        return tr("not enough memory to write %1: it needs about %2 MB").arg(name).arg(megabytes);
    case None:
        break;
    }
    return tr("not enough memory");
}

QString FailureReport::text()
{
    QString text;
    try {
        // Rethrows the exception being handled to sort it by type; with none being handled this
        // would end the program.
        throw;
    } catch (const std::bad_alloc&) {
        text = memoryText();
    } catch (...) {
        text = exceptionText();
    }
    // Locked only now, because memoryText() takes the mutex too.
    const QMutexLocker lock(&mutex);
    for (int i = told; i < warnings.size(); ++i)
        text += QStringLiteral("\n  ") + QString(warnings[i].text).replace(QLatin1Char('\n'), QStringLiteral("\n  "));
    told = warnings.size();
    return text;
}

QString FailureReport::exceptionText()
{
    try {
        throw;
    } catch (const Exception& e) {
        return e.qWhat();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, whose branch would give the library's what()
        // instead of these words.
        return tr("not enough memory");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return tr("unknown error");
    }
}
