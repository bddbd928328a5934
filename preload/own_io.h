// The library's own reads and closes go straight to the kernel: the library
// also defines read and close for the host (the display takeover follows the
// host's DRM descriptor through them), and its own file work must never
// depend on passing through those.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zolt::host {

inline ssize_t ownRead(int fd, void* buffer, std::size_t bytes)
{
    return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, bytes));
}

inline void ownClose(int fd)
{
    ::syscall(SYS_close, fd);
}

// Reads exactly `bytes` bytes (retrying after a signal); false on an error
// or a read that returns 0 first.
inline bool ownReadAll(int fd, char* buffer, std::size_t bytes)
{
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t r = ownRead(fd, buffer + got, bytes - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace zolt::host
