// The heartbeat file run-directory/heartbeat: one line, the boot-time clock's
// seconds and the watcher's process id, renewed on every host check so that
// whatever supervises the session sees the watcher alive. Always a complete
// line: written as heartbeat.part and moved over heartbeat in one rename.
#pragma once

#include <string>

namespace zolt::linux_platform {

enum class HeartbeatResult {
    Written,
    ClockFailed, // the boot-time clock could not be read
    WriteFailed, // heartbeat.part could not be opened, written or closed
    RenameFailed, // it could not replace heartbeat
};

class Heartbeat {
public:
    explicit Heartbeat(const std::string& runDirectory);
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;
    ~Heartbeat();

    HeartbeatResult beat();

private:
    int folder_ = -1; // the run directory, opened once (never through a link)
};

// The status line of a failed beat ("heartbeat=..."); null for Written.
const char* heartbeatFailure(HeartbeatResult result);

} // namespace zolt::linux_platform
