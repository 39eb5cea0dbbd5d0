// SPDX-License-Identifier: BSD-3-Clause
#include "LoaderBands.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

namespace GMLoaders {

// Spreads numbered bands over threads that draw the next number from a shared counter. The shorter
// runBands supplies std::thread as the starter and forwards to the longer one, where started
// threads and the caller run the same loop before the caller joins them and rethrows a recorded
// failure.
int bandThreads()
{
    return std::max(1, QThread::idealThreadCount());
}

void runBands(int bands, int threads, const std::function<void(int)>& work)
{
    runBands(bands, threads, work, [](std::function<void()> body) { return std::thread(std::move(body)); });
}

void runBands(int bands, int threads, const std::function<void(int)>& work, const BandThreadStarter& start)
{
    if (bands <= 0)
        return;
    std::atomic<int> next(0);
    // The first band that failed, bands while none has.
    std::atomic<int> firstFailed(bands);
    std::mutex failureMutex;
    std::exception_ptr failure;
    const auto drain = [&] {
        for (;;) {
            const int k = next.fetch_add(1, std::memory_order_relaxed);
            // Numbers are handed out in order, so every band below a failed one has already begun.
            // If 5 fails and then 3, the failure of 3 replaces it.
            if (k >= bands || k > firstFailed.load(std::memory_order_relaxed))
                return;
            try {
                work(k);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (k < firstFailed.load(std::memory_order_relaxed)) {
                    failure = std::current_exception();
                    firstFailed.store(k, std::memory_order_relaxed);
                }
            }
        }
    };

    std::vector<std::thread> started;
    const int wanted = std::min(bands, std::max(1, threads)) - 1;
    try {
        // Reserved up front so that push_back cannot reallocate and throw while holding a running
        // thread, whose destruction would terminate the program.
        started.reserve(size_t(wanted));
        for (int t = 0; t < wanted; ++t)
            started.push_back(start(drain));
    } catch (...) {
        // Those that did start, and this one, share the bands.
    }
    drain();
    for (std::thread& t : started)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}
