// One session of the watcher with one host: the mapped performance state and
// capture region of the connected host, the workers that serve them (clock
// trace, take writer, preset library, pad sources), the session saves, the switch to a
// restarted host, and the orderly end that writes out what is pending.
#pragma once

#include "clock_probe_reporter.h"
#include "library_worker.h"
#include "pad_source_worker.h"
#include "performance_writer.h"
#include "region_mapping.h"

#include "zolt/performance_io.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zolt::linux_platform {

class PerformanceRun {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds saveInterval{5};
    static constexpr std::chrono::seconds syncReportInterval{2};
    static constexpr std::chrono::seconds finishWait{2};
    static constexpr std::chrono::milliseconds pumpInterval{20};

    // Takes the output directory from runDirectory/report-dir; the run is
    // valid() only when it passes every rule of an output directory.
    PerformanceRun(std::string runDirectory, const host::PerformanceConfig& cfg, std::FILE* report = stdout);
    PerformanceRun(const PerformanceRun&) = delete;
    PerformanceRun& operator=(const PerformanceRun&) = delete;
    // Runs finish().
    ~PerformanceRun();

    bool valid() const { return !out_.empty(); }
    // The connected host's library asks to end the performance.
    bool exiting() const;
    std::uint32_t pid() const { return pid_; }
    const std::string& output() const { return out_; }

    // Maps the host's observer region (required) and capture region
    // (optional: without it the session runs with no recording, library or
    // pad sources). False when already connected to another host or the
    // observer region cannot be mapped.
    bool connect(std::uint32_t pid);
    // The host restarted as `pid`: ends the old connection, and connects with
    // a HOST-<pid> output directory of its own inside the base one.
    bool reconnect(std::uint32_t pid);
    // One bounded round of work for every worker, the panel's save requests
    // and the autosave.
    void pump();
    // Saves the live performance as output/session.cfg and (for the next
    // start) run-directory/performance.cfg; unless `force`, only when the
    // sound, the sequence or the pad base changed since the last save.
    bool save(bool force);
    // Once: asks the library to end, waits (up to 2 s) for the last take
    // and the display, reports what did not complete, saves.
    void finish();

private:
    void reportSync();
    void serveSaveRequest();
    void disconnect();
    void resetVersions();

    std::string ram_;
    std::string out_;
    std::string baseOut_;
    host::PerformanceConfig cfg_;
    MappedRegion counters_;
    host::PerformanceState* state_ = nullptr;
    MappedRegion captureRegion_;
    host::PerformanceCapture* capture_ = nullptr;
    std::unique_ptr<ClockProbeReporter> clockReporter_;
    std::unique_ptr<host::PerformanceWriter> writer_;
    std::unique_ptr<host::LibraryWorker> library_;
    std::unique_ptr<PadSourceWorker> sources_;
    std::uint32_t pid_ = 0;
    std::uint64_t saved_ = 0;
    std::uint64_t savedSequence_ = 0;
    std::uint64_t savedPadBase_ = ~std::uint64_t{0};
    Clock::time_point nextSyncReport_{};
    Clock::time_point nextSave_{};
    bool finished_ = false;
    std::FILE* report_;
};

} // namespace zolt::linux_platform
