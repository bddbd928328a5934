// The C library calls the display takeover follows, with their standard
// signatures, and its self-check export. A child the host forked only ever
// forwards: it must never give back or redirect its parent's display.
#include "native_view.h"
#include "observer_instance.h"

#include <unistd.h>

#include <cstdarg>

#define ZOLT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool forkedChild()
{
    return zolt::host::observerLibrary().forkedChild.load(std::memory_order_relaxed);
}

} // namespace

// The fortified read of hosts built with _FORTIFY_SOURCE (no public
// declaration outside the fortified headers).
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t bytes, size_t bufferBytes);

ZOLT_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* arg = va_arg(arguments, void*);
    va_end(arguments);
    if (forkedChild())
        return zolt::native_view::passIoctl(fd, request, arg);
    return zolt::native_view::forward(fd, request, arg);
}

ZOLT_EXPORT ssize_t read(int fd, void* buffer, size_t bytes)
{
    if (forkedChild())
        return zolt::native_view::passRead(fd, buffer, bytes);
    return zolt::native_view::readForward(fd, buffer, bytes);
}

ZOLT_EXPORT ssize_t __read_chk(int fd, void* buffer, size_t bytes, size_t bufferBytes)
{
    if (forkedChild())
        return zolt::native_view::passReadCheck(fd, buffer, bytes, bufferBytes);
    return zolt::native_view::readCheckForward(fd, buffer, bytes, bufferBytes);
}

ZOLT_EXPORT int close(int fd)
{
    if (forkedChild())
        return zolt::native_view::passClose(fd);
    return zolt::native_view::closeForward(fd);
}

ZOLT_EXPORT int zolt_view_selftest()
{
    return zolt::native_view::selftest();
}
