// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_PIXELARRAY_H
#define GM_PIXELARRAY_H

#include <QtGlobal>

#include <cstddef>
#include <sys/mman.h>

/// Pixel arrays of the kind HdrImage owns: plain new[], released with
/// delete[]. Header-only, so that plug-ins use it without linking libGM_Api.
class PixelArray
{
public:
    /// count unfilled values. A large array asks for transparent huge pages:
    /// with 4 KB pages, faulting in a fresh 24-megapixel image (288 MB)
    /// takes about 250 ms here, longer than converting it; with 2 MB pages
    /// about 55 ms.
    template <typename T>
    static T* allocate(std::size_t count)
    {
        T* data = new T[count];
        adviseHugePages(data, count * sizeof(T));
        return data;
    }

    /// Advice only, for the 2 MB-aligned interior of [data, data + bytes):
    /// where the system declines, the pages stay small.
    static void adviseHugePages(void* data, std::size_t bytes)
    {
#ifdef MADV_HUGEPAGE
        const quintptr hugePage = quintptr(2) << 20;
        if (bytes < 2 * hugePage)
            return;
        const quintptr begin = (quintptr(data) + hugePage - 1) & ~(hugePage - 1);
        const quintptr end = (quintptr(data) + bytes) & ~(hugePage - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
        Q_UNUSED(data);
        Q_UNUSED(bytes);
#endif
    }
};

#endif
