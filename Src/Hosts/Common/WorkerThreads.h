// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_WORKERTHREADS_H
#define GM_WORKERTHREADS_H

#include <functional>

/// Work shared among threads, for the hosts' conversions of whole images.
///
/// The threads are started for each call and a thread that cannot be started
/// is done without, so that running short of memory never stops the work.
/// Qt's thread pool does not allow that: when it cannot start a thread it
/// loses the task it meant for it, and whoever waits for the task, and the
/// application's exit, wait for ever; and each new pool thread sets up a glib
/// main context, which aborts the process when an allocation fails.
class WorkerThreads
{
public:
    /// The most threads forEach uses, the calling one included.
    static int count();

    /// Calls work(i) for each i from 0 to items - 1, on the calling thread and
    /// on up to count() - 1 threads started for this call, each item once.
    /// The first exception that work throws is rethrown here once every item
    /// in progress has ended; items not yet begun are then left undone.
    static void forEach(int items, const std::function<void(int)>& work);

    /// Calls work(i, worker) for each i from 0 to items - 1 as forEach does,
    /// worker being 0 on the calling thread and below count() on the others,
    /// one item at a time on each; and deliver(i) on the calling thread, in
    /// the order of i, as soon as item i and every delivery before it are
    /// done, while later items go on. At most window items (at least one)
    /// are begun and not yet delivered, which bounds what the results
    /// waiting to be delivered hold. The first exception that work or
    /// deliver throws is rethrown here once every item in progress has
    /// ended; nothing more is begun or delivered then.
    static void forEachInOrder(int items, int window, const std::function<void(int, int)>& work,
                               const std::function<void(int)>& deliver);

    /// How many threads, up to wanted, can run at once now; at most one less
    /// than could be started, as a margin. For libraries that start a pool of
    /// threads of their own and do not survive failing half-way (OpenEXR's).
    static int startable(int wanted);

    /// Makes the process's threads share two malloc arenas. Each thread that
    /// allocates otherwise gets one of its own, reserving 64 MB of address
    /// space for good, which a limit such as `ulimit -v` counts: on 15 cores
    /// gm-tonemap held 885 MB of address space for a 0.4-megapixel image,
    /// 344 MB with two arenas. Call at start-up, before other threads
    /// allocate.
    static void shareMallocArenas();

    /// Has malloc keep the blocks of up to 32 MB that are freed, for the
    /// process's next allocations, instead of handing them back to the
    /// system, which hands out zeroed pages afresh each time. OpenEXR's PIZ
    /// compressor allocates and frees about 1.5 MB for each block of 32
    /// rows: a 24-megapixel half EXR took 80 000 page faults and 150 ms to
    /// compress and write, 30 000 and 125 ms with this. For programs that
    /// run a job and end; call at start-up.
    static void keepFreedBlocks();
};

#endif
