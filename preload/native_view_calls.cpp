/*
 * Reaches the C library's ioctl, read, __read_chk and close past the library's own interposed
 * definitions by caching each dlsym(RTLD_NEXT) address in an atomic slot, and wraps mmap and
 * munmap for the dumb buffer. resolveCalls fills the slots early, and every wrapper also fills its
 * own slot on first use. The pass functions send a forked child's calls straight to these
 * wrappers, bypassing the view.
 */
#include "native_view_calls.h"
#include "native_view.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>

namespace zolt::native_view {

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);
using ReadFunction = ssize_t (*)(int, void*, std::size_t);
using ReadCheckFunction = ssize_t (*)(int, void*, std::size_t, std::size_t);
using CloseFunction = int (*)(int);

// Constant-initialised, so usable before any constructor has run. Racing
// first uses store the same address.
constinit std::atomic<IoctlFunction> ioctlFunction{nullptr};
constinit std::atomic<ReadFunction> readFunction{nullptr};
constinit std::atomic<ReadCheckFunction> readCheckFunction{nullptr};
constinit std::atomic<CloseFunction> closeFunction{nullptr};

template <class Function>
Function resolved(std::atomic<Function>& slot, const char* name)
{
    // A null slot means the symbol is looked up again on every call, so a dlsym that once failed
    // is retried rather than remembered as missing.
    Function function = slot.load(std::memory_order_acquire);
    if (!function) {
        function = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        if (function)
            slot.store(function, std::memory_order_release);
    }
    return function;
}

} // namespace

void resolveCalls()
{
    // A failed dlsym may set errno, and the constructor must leave the host's errno as it found
    // it.
    const int saved = errno;
    resolved(ioctlFunction, "ioctl");
    resolved(readFunction, "read");
    resolved(readCheckFunction, "__read_chk");
    resolved(closeFunction, "close");
    errno = saved;
}

int cIoctl(int fd, unsigned long request, void* arg)
{
    if (IoctlFunction function = resolved(ioctlFunction, "ioctl"))
        return function(fd, request, arg);
    // With no C library function to call, the caller still gets a well-formed failure instead of a
    // call through null.
    errno = ENOSYS;
    return -1;
}

ssize_t cRead(int fd, void* buffer, std::size_t bytes)
{
    if (ReadFunction function = resolved(readFunction, "read"))
        return function(fd, buffer, bytes);
    errno = ENOSYS;
    return -1;
}

ssize_t cReadCheck(int fd, void* buffer, std::size_t bytes, std::size_t bufferBytes)
{
    if (ReadCheckFunction function = resolved(readCheckFunction, "__read_chk"))
        return function(fd, buffer, bytes, bufferBytes);
    errno = ENOSYS;
    return -1;
}

int cClose(int fd)
{
    if (CloseFunction function = resolved(closeFunction, "close"))
        return function(fd);
    errno = ENOSYS;
    return -1;
}

void* cMap(int fd, std::size_t bytes, std::uint64_t offset)
{
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    // MAP_FAILED is turned into nullptr so callers test one null value; errno keeps what mmap set.
    return memory == MAP_FAILED ? nullptr : memory;
}

int cUnmap(void* memory, std::size_t bytes)
{
    return ::munmap(memory, bytes);
}

// A forked child skips every view check and goes directly to the C library.
int passIoctl(int fd, unsigned long request, void* arg)
{
    return cIoctl(fd, request, arg);
}

ssize_t passRead(int fd, void* buffer, std::size_t bytes)
{
    return cRead(fd, buffer, bytes);
}

ssize_t passReadCheck(int fd, void* buffer, std::size_t bytes, std::size_t bufferBytes)
{
    return cReadCheck(fd, buffer, bytes, bufferBytes);
}

int passClose(int fd)
{
    return cClose(fd);
}

} // namespace zolt::native_view
