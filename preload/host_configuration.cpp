/*
 * Loads performance.cfg from the run directory into a PerformanceConfig, and changes the caller's
 * config only when the whole file reads and parses.
 */
#include "host_configuration.h"

#include "own_io.h"

#include "zolt/safe_open.h"

#include <sys/stat.h>

#include <cstdio>

namespace zolt::host {

namespace {

constexpr std::uint32_t followHostClock = 1;

} // namespace

bool readHostConfiguration(const char* runDirectory, PerformanceConfig& config)
{
    char path[256];
    const int length = std::snprintf(path, sizeof path, "%s/performance.cfg", runDirectory);
    // snprintf returns the untruncated length, so a result of 256 or more means the path was cut,
    // and the file is not tried.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return false;
    struct stat st {};
    const int fd = openRegularFile(AT_FDCWD, path, O_RDONLY, 0, &st);
    if (fd < 0)
        return false;
    static_assert(performanceFileMaxBytes == 65536);
    // One byte larger than the largest accepted file and zero-filled, so the text handed to the
    // parser is always followed by a zero byte.
    char text[performanceFileMaxBytes + 1] = {};
    const bool sized = st.st_size >= 1 && static_cast<std::uint64_t>(st.st_size) <= performanceFileMaxBytes;
    const bool read = sized && ownReadAll(fd, text, static_cast<std::size_t>(st.st_size));
    ownClose(fd);
    PerformanceConfig parsed;
    if (!read || !parsePerformance(text, static_cast<std::size_t>(st.st_size), parsed))
        return false;
    parsed.simpleWorkflow = true;
    if (!parsed.syncConfigured)
        parsed.syncMode = followHostClock;
    config = parsed;
    return true;
}

} // namespace zolt::host
