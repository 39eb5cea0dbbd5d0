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
        while (!failed.load(std::memory_order_relaxed)) {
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
        const int wanted = std::min(items, count()) - 1;
        helpers.reserve(size_t(std::max(0, wanted)));
        for (int t = 0; t < wanted; ++t)
            helpers.emplace_back(drain);
    } catch (const std::exception&) {
        // The threads that did start, and this one, share the items.
    }
    drain();
    for (std::thread& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
}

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
    mallopt(M_ARENA_MAX, 2);
#endif
}
