// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BENCH_PEAKMEMORY_H
#define GM_BENCH_PEAKMEMORY_H

// Peak resident memory of the benchmark process, for benchmarks that report
// what a load costs beside its time.

#include <QByteArray>
#include <QFile>
#include <QList>

#include <malloc.h>

namespace GMBench {

namespace Detail {

inline double statusMB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).simplified().split(' ').value(0).toDouble() / 1024;
    return 0;
}

}

/// Sets the resident set's high-water mark back to the present size (Linux
/// 4.0 and later), so that each benchmark reports its own peak. Memory the
/// allocator kept from earlier benchmarks is given back first, or reusing
/// it would not show.
inline void resetPeakMemory()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

/// The largest resident set since the last reset, in megabytes.
inline double peakMemoryMB()
{
    return Detail::statusMB("VmHWM:");
}

/// The resident set now, in megabytes.
inline double residentMemoryMB()
{
    return Detail::statusMB("VmRSS:");
}

}

#endif
