// A test-only preload placed before the library: this machine has no
// /proc/asound, so opens of "/proc/asound/card<N>/id" are answered from
// "$ZOLT_TEST_ASOUND_DIR/card<N>/id" instead. Every other open passes
// through unchanged.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// sizeof minus one leaves out the terminating NUL, so only the visible prefix is compared.
constexpr char procPrefix[] = "/proc/asound/card";

// The fixture path for a card identifier, or `path` itself.
const char* redirect(const char* path, char* buffer, std::size_t bytes)
{
    const char* folder = std::getenv("ZOLT_TEST_ASOUND_DIR");
    // Without the environment variable, a null path or another prefix, the caller's path goes on
    // unchanged.
    if (!path || !folder || std::strncmp(path, procPrefix, sizeof procPrefix - 1) != 0)
        return path;
    const char* rest = path + sizeof procPrefix - 1;
    std::size_t digits = 0;
    while (rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    // At least one digit and exactly "/id" after it: "/proc/asound/card12/id" becomes
    // "$ZOLT_TEST_ASOUND_DIR/card12/id", while "card/id" or "card1/id2" pass through.
    if (digits == 0 || std::strcmp(rest + digits, "/id") != 0)
        return path;
    // A folder name too long for the buffer is cut short by snprintf.
    std::snprintf(buffer, bytes, "%s/card%s", folder, rest);
    return buffer;
}

mode_t modeOf(int flags, va_list args)
{
    // The third argument exists only with O_CREAT or O_TMPFILE, and is read as int because
    // variadic arguments are promoted.
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <class Function>
Function next(const char* name)
{
    // RTLD_NEXT finds the next definition after this library in load order.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

SHIM_EXPORT int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    char buffer[512];
    // Looked up once, on the first call.
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    // The mode is always passed on; the real open reads it only when the flags call for it.
    return real(redirect(path, buffer, sizeof buffer), flags, mode);
}

SHIM_EXPORT int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    char buffer[512];
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(redirect(path, buffer, sizeof buffer), flags, mode);
}

SHIM_EXPORT int openat(int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    char buffer[512];
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(directory, redirect(path, buffer, sizeof buffer), flags, mode);
}
