/*
 * Keeps run-directory/heartbeat current. The run directory is opened once, without following a
 * link. Each beat reads the boot-time clock, writes "seconds pid" to heartbeat.part inside that
 * directory, syncs and closes it, then renames it over heartbeat. heartbeatFailure turns each
 * failure result into its status line.
 */
#include "heartbeat.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace zolt::linux_platform {

namespace {

constexpr char partName[] = "heartbeat.part";
constexpr char finalName[] = "heartbeat";

} // namespace

// When the open fails, folder_ stays negative and every beat reports WriteFailed.
Heartbeat::Heartbeat(const std::string& runDirectory)
    : folder_(::open(runDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{ }

Heartbeat::~Heartbeat()
{
    if (folder_ >= 0)
        ::close(folder_);
}

HeartbeatResult Heartbeat::beat()
{
    timespec now{};
    // The clock is read before the folder is checked, so a clock failure is reported even when the
    // folder is unusable.
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return HeartbeatResult::ClockFailed;
    if (folder_ < 0)
        return HeartbeatResult::WriteFailed;
    // Opened inside the run directory without following a link (and without
    // waiting on a FIFO), then wrapped in a stream.
    const int fd
        = ::openat(folder_, partName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return HeartbeatResult::WriteFailed;
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        return HeartbeatResult::WriteFailed;
    }
    bool ok = std::fprintf(file, "%lld %ld\n", static_cast<long long>(now.tv_sec), static_cast<long>(::getpid())) > 0;
    // Each call comes before the `&& ok`, so the flush, sync and close all run even after an
    // earlier step failed, and the stream is always closed.
    ok = std::fflush(file) == 0 && ok;
    // The data is synced before the rename, so heartbeat never names a file whose contents have
    // not been written.
    ok = ::fsync(fd) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        return HeartbeatResult::WriteFailed;
    // Both names are in the same directory, so the rename replaces heartbeat in one step.
    if (::renameat(folder_, partName, folder_, finalName) != 0)
        return HeartbeatResult::RenameFailed;
    return HeartbeatResult::Written;
}

const char* heartbeatFailure(HeartbeatResult result)
{
    switch (result) {
    case HeartbeatResult::ClockFailed:
        return "heartbeat=CLOCK_FAILED";
    case HeartbeatResult::WriteFailed:
        return "heartbeat=WRITE_FAILED";
    case HeartbeatResult::RenameFailed:
        return "heartbeat=RENAME_FAILED";
    case HeartbeatResult::Written:
        break;
    }
    return nullptr;
}

} // namespace zolt::linux_platform
