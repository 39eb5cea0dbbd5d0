// SPDX-License-Identifier: BSD-3-Clause
#include "Bands.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSharedPointer>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <exception>

namespace {

// Lives as long as the last pool task that was handed it: a task the pool
// starts late finds no band left and touches nothing of the caller's.
struct Pass
{
    // Borrowed from the caller of run, which waits until done reaches bands; take dereferences it
    // only for a band below bands, so it is still alive then.
    const std::function<void(qint64, qint64, qint64)>* work = nullptr;
    qint64 pixels = 0;
    qint64 bandSize = Bands::size;
    qint64 bands = 0;
    std::atomic<qint64> next{ 0 };
    std::atomic<bool> failed{ false };
    QMutex mutex;
    QWaitCondition allDone;
    qint64 done = 0;
    std::exception_ptr error;

    // Run by the helpers and the calling thread alike: fetch_add gives each band to one thread,
    // and a thread leaves at its first number past the end.
    void take()
    {
        for (;;) {
            const qint64 band = next.fetch_add(1);
            if (band >= bands)
                return;
            // After a failure the remaining bands are still taken and counted without being
            // worked, otherwise done would not reach bands and run would wait forever.
            if (!failed.load()) {
                try {
                    const qint64 begin = band * bandSize;
                    (*work)(band, begin, qMin(begin + bandSize, pixels));
                } catch (...) {
                    QMutexLocker lock(&mutex);
                    if (!error)
                        error = std::current_exception();
                    failed.store(true);
                }
            }
            QMutexLocker lock(&mutex);
            if (++done == bands)
                allDone.wakeAll();
        }
    }
};

}

void Bands::run(qint64 pixels, const std::function<void(qint64, qint64, qint64)>& work)
{
    run(pixels, size, work);
}

void Bands::run(qint64 pixels, qint64 bandSize, const std::function<void(qint64, qint64, qint64)>& work)
{
    bandSize = qMax<qint64>(bandSize, 1);
    // Rounds up: 65537 pixels in bands of 65536 give 2 bands, the last of one pixel, and 0 pixels
    // give none.
    const qint64 bands = (pixels + bandSize - 1) / bandSize;
    if (bands <= 1) {
        if (bands == 1)
            work(0, 0, pixels);
        return;
    }

    QSharedPointer<Pass> pass(new Pass);
    pass->work = &work;
    pass->pixels = pixels;
    pass->bandSize = bandSize;
    pass->bands = bands;

    QThreadPool* pool = QThreadPool::globalInstance();
    // One less because the calling thread takes bands too: 8 threads and 3 bands start 2 helpers.
    const qint64 helpers = qMin<qint64>(pool->maxThreadCount(), bands) - 1;
    for (qint64 i = 0; i < helpers; ++i) {
        try {
            pool->start([pass] { pass->take(); });
        } catch (...) {
            break; // the calling thread does the rest
        }
    }
    pass->take();

    QMutexLocker lock(&pass->mutex);
    // The count is tested under the mutex, so a last band that ended before this point is not
    // missed.
    while (pass->done < bands)
        pass->allDone.wait(&pass->mutex);
    if (pass->error)
        std::rethrow_exception(pass->error);
}
