// The simulated display device as a preloaded stand-in, placed after the
// synth's library in LD_PRELOAD: opening "/dev/dri/card0" gives a
// descriptor of the simulated device, and ioctl, read, __read_chk and close
// on such descriptors reach it; every other call goes on to the C library.
// The test host reaches the panel through the zolt_sim_display_ functions
// (looked up at run time). Test code only.
#include "support/sim_display.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zolt::test::SimDisplay;

constexpr char devicePath[] = "/dev/dri/card0";

SimDisplay& display()
{
    static SimDisplay* sim = new SimDisplay(); // lives as long as the process
    return *sim;
}

template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int openDevice(const char* path, int flags, mode_t mode)
{
    if (path && std::strcmp(path, devicePath) == 0)
        return display().open(flags);
    using Open = int (*)(const char*, int, ...);
    static Open real = next<Open>("open");
    return real(path, flags, mode);
}

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

SIM_EXPORT int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openDevice(path, flags, mode);
}

// The same function under its large-file name.
SIM_EXPORT int open64(const char* path, int flags, ...) __attribute__((alias("open")));

SIM_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* arg = va_arg(arguments, void*);
    va_end(arguments);
    if (display().owns(fd))
        return display().ioctl(fd, request, arg);
    using Ioctl = int (*)(int, unsigned long, ...);
    static Ioctl real = next<Ioctl>("ioctl");
    return real(fd, request, arg);
}

SIM_EXPORT ssize_t read(int fd, void* buffer, size_t bytes)
{
    if (display().owns(fd))
        return display().read(fd, buffer, bytes);
    using Read = ssize_t (*)(int, void*, size_t);
    static Read real = next<Read>("read");
    return real(fd, buffer, bytes);
}

SIM_EXPORT ssize_t __read_chk(int fd, void* buffer, size_t bytes, size_t bufferBytes)
{
    if (display().owns(fd)) {
        if (bytes > bufferBytes)
            std::abort(); // what the fortified read does
        return display().read(fd, buffer, bytes);
    }
    using ReadCheck = ssize_t (*)(int, void*, size_t, size_t);
    static ReadCheck real = next<ReadCheck>("__read_chk");
    return real(fd, buffer, bytes, bufferBytes);
}

SIM_EXPORT int close(int fd)
{
    if (display().owns(fd))
        return display().close(fd);
    using Close = int (*)(int);
    static Close real = next<Close>("close");
    return real(fd);
}

// ---- for the test host ---------------------------------------------------------

SIM_EXPORT unsigned zolt_sim_display_shown()
{
    return display().shownFb();
}

// Saves what the panel shows; false when it is dark or the file cannot be
// written.
SIM_EXPORT bool zolt_sim_display_save(const char* path, int scale)
{
    const std::vector<std::uint32_t> pixels = display().shownPixels();
    return !pixels.empty() && zolt::test::writeFramePng(pixels, SimDisplay::width, SimDisplay::height, path, scale);
}

// The pixel at (x, y) of what the panel shows, or -1 when it is dark.
SIM_EXPORT long zolt_sim_display_pixel(unsigned x, unsigned y)
{
    const std::vector<std::uint32_t> pixels = display().shownPixels();
    if (pixels.empty() || x >= SimDisplay::width || y >= SimDisplay::height)
        return -1;
    return static_cast<long>(pixels[static_cast<std::size_t>(y) * SimDisplay::width + x]);
}

// The whole frame the panel shows at one moment into `out` (width x height
// pixels); false when it is dark.
SIM_EXPORT bool zolt_sim_display_frame(std::uint32_t* out)
{
    const std::vector<std::uint32_t> pixels = display().shownPixels();
    if (pixels.empty())
        return false;
    std::copy(pixels.begin(), pixels.end(), out);
    return true;
}

SIM_EXPORT void zolt_sim_display_counts(SimDisplay::Counts* out)
{
    *out = display().counts();
}

SIM_EXPORT unsigned long zolt_sim_display_dirties(unsigned fb)
{
    return display().dirtiesOf(fb);
}

SIM_EXPORT unsigned long zolt_sim_display_flips(unsigned fb)
{
    return display().flipsTo(fb);
}
