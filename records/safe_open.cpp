/*
 * Opens a name under a directory descriptor and returns the descriptor only for a regular file;
 * otherwise it returns -1 with nothing left open.
 */
#include "zolt/safe_open.h"

#include <unistd.h>

namespace zolt {

int openRegularFile(int directory, const char* name, int flags, mode_t mode, struct stat* info)
{
    if (name == nullptr) return -1;
    // O_NONBLOCK stops opening a FIFO from blocking.
    const int fd = ::openat(directory, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (info != nullptr) *info = st;
    return fd;
}

} // namespace zolt
