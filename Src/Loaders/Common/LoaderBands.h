// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LOADERS_LOADERBANDS_H
#define GM_LOADERS_LOADERBANDS_H

#include <functional>
#include <thread>

namespace GMLoaders {

/// The most threads a loader spreads one image over, the calling one
/// included: one a core.
int bandThreads();

/// Starts a thread that runs body; throws when it cannot, as std::thread
/// does (std::system_error, std::bad_alloc).
using BandThreadStarter = std::function<std::thread(std::function<void()>)>;

/// Calls work(k) once for each k in [0, bands), on up to threads - 1
/// threads started for this call and on the calling thread, which takes the
/// next band not yet begun whenever it is free; bands begin in increasing
/// order. A thread that cannot be started leaves its share to the others,
/// the calling thread at least, so the bands are all done even when no
/// thread starts.
///
/// When work throws, the bands after the failed one that have not begun are
/// left undone, every band before it is still done, and once every band in
/// progress has ended the exception of the first band in order that failed
/// is rethrown here. Nothing escapes a started thread, and every thread has
/// ended when this returns or throws.
///
/// Loaders cannot link the hosts' WorkerThreads, which exists for the same
/// reason: OpenEXR's and Qt's pools lose a task whose thread cannot start,
/// and whoever waits for it waits for ever.
void runBands(int bands, int threads, const std::function<void(int)>& work);

/// As above, starting each thread through start (a test starts none, or
/// some).
void runBands(int bands, int threads, const std::function<void(int)>& work, const BandThreadStarter& start);

}

#endif
