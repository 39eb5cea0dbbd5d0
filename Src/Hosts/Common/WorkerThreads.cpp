// SPDX-License-Identifier: BSD-3-Clause
#include "WorkerThreads.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <vector>

// Spreads numbered items of work over threads that are started for each call and joined before it
// returns, with the calling thread taking a share. One form hands out indexes from an atomic
// counter; the other also delivers finished items in index order on the calling thread, with a
// mutex guarding its counters. In both, the first exception stops further claims and is rethrown
// once the helpers have ended. The rest probes how many threads can be started and tunes malloc
// for the process.
int WorkerThreads::count()
{
    return std::max(1, QThread::idealThreadCount());
}

void WorkerThreads::forEach(int items, const std::function<void(int)>& work)
{
    std::atomic<int> next(0);
    std::atomic<bool> failed(false);
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto drain = [&] {
        // Relaxed order will do: the flag only ends the loop early, and error is read after the
        // joins.
        while (!failed.load(std::memory_order_relaxed)) {
            // The increment gives each index to one thread. The counter may run past items, by one
            // for each thread that finds nothing left.
            const int i = next.fetch_add(1);
            if (i >= items)
                return;
            try {
                work(i);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(errorMutex);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };

    std::vector<std::thread> helpers;
    try {
        // The calling thread counts as one: 3 items on 8 cores start 2 helpers. With no items this
        // is -1, hence the clamp before the cast to size_t.
        const int wanted = std::min(items, count()) - 1;
        helpers.reserve(size_t(std::max(0, wanted)));
        for (int t = 0; t < wanted; ++t)
            helpers.emplace_back(drain);
    } catch (const std::exception&) {
        // The threads that did start, and this one, share the items.
    }
    drain();
    // Helpers refer to this function's locals, so they must all end before it returns or throws.
    for (std::thread& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
}

// At most window items are claimed but not yet delivered, which bounds the results a caller must
// hold. Work may finish in any order.
void WorkerThreads::forEachInOrder(int items, int window, const std::function<void(int, int)>& work,
                                   const std::function<void(int)>& deliver)
{
    window = std::max(1, window);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> done(size_t(std::max(0, items)), 0);
    int next = 0, delivered = 0;
    bool failed = false;
    std::exception_ptr error;
    // Called with the lock held and released; false once the work has failed.
    const auto run = [&](std::unique_lock<std::mutex>& lock, const std::function<void()>& task) {
        // The callback runs unlocked, so that other threads can claim and finish items meanwhile.
        lock.unlock();
        try {
            task();
            lock.lock();
            return true;
        } catch (...) {
            lock.lock();
            if (!error)
                error = std::current_exception();
            failed = true;
            changed.notify_all();
            return false;
        }
    };
    // With window 4 and 10 items delivered, indexes 10 to 13 may be claimed; 14 waits for the next
    // delivery.
    const auto claimable = [&] { return next < items && next - delivered < window; };
    const auto help = [&](int worker) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return failed || next >= items || claimable(); });
            if (failed || next >= items)
                return;
            const int i = next++;
            if (!run(lock, [&] { work(i, worker); }))
                return;
            done[size_t(i)] = 1;
            changed.notify_all();
        }
    };

    std::vector<std::thread> helpers;
    try {
        const int wanted = std::min(items, count()) - 1;
        helpers.reserve(size_t(std::max(0, wanted)));
        // Helpers are workers 1 and up, the calling thread is worker 0, so no two threads share a
        // number.
        for (int t = 0; t < wanted; ++t)
            helpers.emplace_back(help, t + 1);
    } catch (const std::exception&) {
        // The threads that did start, and this one, share the items.
    }
    {
        // Delivering comes first here; this thread works on an item only
        // when the next delivery is not ready, which keeps it going when no
        // helper could be started.
        std::unique_lock<std::mutex> lock(mutex);
        while (!failed && delivered < items) {
            if (done[size_t(delivered)]) {
                const int i = delivered;
                if (!run(lock, [&] { deliver(i); }))
                    break;
                // Counted only after deliver returns, so an item being delivered still occupies
                // its place in the window.
                ++delivered;
                changed.notify_all();
            } else if (claimable()) {
                const int i = next++;
                if (!run(lock, [&] { work(i, 0); }))
                    break;
                // No notification is needed: only this thread reads done.
                done[size_t(i)] = 1;
            } else {
                // A plain wait is enough, since the loop tests everything again after each
                // wake-up.
                changed.wait(lock);
            }
        }
    }
    for (std::thread& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
}

// Holds wanted + 1 threads alive at once and reports the number started less one, at most wanted:
// if 3 start when 4 are wanted, the answer is 2.
int WorkerThreads::startable(int wanted)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<std::thread> threads;
    try {
        threads.reserve(size_t(std::max(0, wanted + 1)));
        for (int t = 0; t <= wanted; ++t)
            threads.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                // Parked until released, so that early threads do not end and make room for later
                // ones.
                released.wait(lock, [&] { return release; });
            });
    } catch (const std::exception&) {
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    for (std::thread& t : threads)
        t.join();
    return std::min(wanted, int(threads.size()) - 1);
}

void WorkerThreads::shareMallocArenas()
{
#ifdef M_ARENA_MAX
    // Threads then share two arenas, so memory freed by one is more readily reused by another, at
    // the price of some contention.
    mallopt(M_ARENA_MAX, 2);
#endif
}

void WorkerThreads::keepFreedBlocks()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // A threshold set by hand also stops malloc from raising it on its own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Free memory at the top of the heap is returned to the system only beyond 256 MiB, so blocks
    // below the 32 MiB mapping threshold can be reused without fresh page faults.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}
