// The one way the system opens an existing or replaceable file: never
// through a symbolic link, never waiting on a FIFO or a device, and only ever
// keeping a regular file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace zolt {

// Opens `name` relative to the directory descriptor `directory` (AT_FDCWD for
// an ordinary path) with `flags` plus O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC.
// Returns the descriptor when it is a regular file (its status in `info`
// when given), otherwise closes it and returns -1.
int openRegularFile(int directory, const char* name, int flags, mode_t mode = 0, struct stat* info = nullptr);

} // namespace zolt
