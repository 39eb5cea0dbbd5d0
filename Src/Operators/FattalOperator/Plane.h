// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FATTAL_PLANE_H
#define GM_FATTAL_PLANE_H

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

/// An allocator whose elements are left uninitialised where a vector would
/// value-initialise them, so that a plane's pages are first touched by the
/// pass that writes it, on every core, and not zeroed by one thread before:
/// at 24 MP each plane's zeroing took 30 to 50 ms of setImage's time.
template <typename T>
struct UninitializedAllocator : std::allocator<T>
{
    using std::allocator<T>::allocator;
    template <typename U>
    struct rebind
    {
        using other = UninitializedAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

/// One float a pixel, row by row; a pass writes every element before any
/// is read.
using Plane = std::vector<float, UninitializedAllocator<float>>;

#endif
