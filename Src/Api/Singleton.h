// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_SINGLETON_H
#define GM_SINGLETON_H

/// A process-wide instance of T, created on the first call of instance() and
/// never deleted by the system. T derives from Singleton<T>.
///
/// Each instantiation used across libraries must be instantiated explicitly
/// in exactly one of them (see ImageLoaderManager.h), so that the library and
/// its host share one instance pointer.
template <class T>
class Singleton
{
public:
    static T* instance()
    {
        if (!inst)
            inst = new T();
        return inst;
    }

    /// Deletes the instance; the next instance() call creates a fresh one.
    static void destroy()
    {
        T* old = inst;
        inst = nullptr;
        delete old;
    }

protected:
    Singleton() { }
    ~Singleton() { }

private:
    Singleton(const Singleton&);
    Singleton& operator=(const Singleton&);

    static T* inst;
};

template <class T>
T* Singleton<T>::inst = nullptr;

#endif
