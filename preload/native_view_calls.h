// The C library's ioctl, read, __read_chk and close, reached past the
// library's own definitions. Each is looked up with dlsym(RTLD_NEXT, ...) at
// its first use, from whichever thread calls first (other libraries call
// them long before the library's constructor runs); a function the C
// library lacks gives -1 with errno ENOSYS.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zolt::native_view {

int cIoctl(int fd, unsigned long request, void* arg);
ssize_t cRead(int fd, void* buffer, std::size_t bytes);
ssize_t cReadCheck(int fd, void* buffer, std::size_t bytes, std::size_t bufferBytes);
int cClose(int fd);

// The dumb buffer's mapping: shared, read-write, at the device's offset.
void* cMap(int fd, std::size_t bytes, std::uint64_t offset);
int cUnmap(void* memory, std::size_t bytes);

} // namespace zolt::native_view
