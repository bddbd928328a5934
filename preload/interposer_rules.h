// The rules every interposer follows: a missing real function answers
// -ENOSYS with errno ENOSYS (ALSA's convention); the library acts only in
// the process that initialised it (a child the host forked only forwards)
// and only once the observer region exists.
#pragma once

#include "observer_library.h"

#include <cerrno>

namespace zolt::host {

inline int missingRealFunction()
{
    errno = ENOSYS;
    return -ENOSYS;
}

// The observer region when this process may act in it, else null.
inline HandleObserver* actingRegion(const ObserverLibrary& lib)
{
    if (lib.forkedChild.load(std::memory_order_relaxed))
        return nullptr;
    return lib.observer.shared.load(std::memory_order_acquire);
}

} // namespace zolt::host
