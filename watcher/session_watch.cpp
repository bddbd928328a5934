/*
 * Runs the watch mode. Once the configuration and the run are valid, it installs the stop-signal
 * handlers and drives a SessionWatch. The SessionWatch pumps the PerformanceRun every pump
 * interval and, every host-check interval, renews the heartbeat, scans for hosts and reads the
 * observer records. The first live record connects the run, and a later live record under another
 * pid reconnects it. Each check either keeps watching or yields an exit status, and run.finish
 * follows the loop whatever status it returns.
 */
#include "session_watch.h"

#include "heartbeat.h"
#include "host_discovery.h"
#include "observer_records.h"
#include "performance_run.h"

#include "zolt/performance_io.h"

#include <csignal>
#include <cstdint>
#include <thread>
#include <vector>

namespace zolt::linux_platform {

using namespace zolt::host;

namespace {

using Clock = std::chrono::steady_clock;

// This is 0 until a stop signal arrives and then holds the last signal's number. The handler only
// stores it; the loop polls it after each pump.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal)
{
    stopSignal = signal;
}

// A stop request ends the loop like every other way out, so the run's
// finish still writes out the take and the session.
void catchStopSignals()
{
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// No exit status is negative, so -1 cannot be mistaken for one.
constexpr int keepWatching = -1;

// The state of one session between host checks.
class SessionWatch {
public:
    SessionWatch(PerformanceRun& run, const std::string& runDirectory, std::FILE* out)
        : run_(run), ram_(runDirectory), heartbeat_(runDirectory), out_(out)
    { }

    int loop();

private:
    // One host check; keepWatching or the exit status.
    int check(Clock::time_point now);
    // The records of this check, and what they end the session with.
    int readRecords(const std::vector<std::uint32_t>& hosts, bool logNow);
    int waitForLiveEvidence(const std::vector<std::uint32_t>& hosts, bool scanComplete, bool logNow);
    // Between checks and at the end of one: the user's exit, a stop signal.
    int afterPump();

    PerformanceRun& run_;
    // This refers to the caller's string, which must outlive the watch; in watchSession it is the
    // function's own parameter.
    const std::string& ram_;
    Heartbeat heartbeat_;
    std::FILE* out_;
    Clock::time_point start_ = Clock::now();
    // Starting at start_ makes the first check log.
    Clock::time_point nextLog_ = start_;
    bool observed_ = false;
    std::uint32_t originalPid_ = 0;
    // These three count checks in a row, and each is reset when its condition breaks.
    unsigned missingChecks_ = 0;
    unsigned snapshotGaps_ = 0;
    unsigned multipleChecks_ = 0;
    // Of the current check.
    unsigned count_ = 0;
    bool liveThis_ = false;
};

int SessionWatch::loop()
{
    // Starting at start_ makes the first check run at once, before any pump.
    Clock::time_point nextCheck = start_;
    for (;;) {
        Clock::time_point now = Clock::now();
        // Between checks the run is pumped every pump interval. With a 2 s check interval and 20
        // ms pumps, that is about a hundred pumps.
        while (now < nextCheck) {
            run_.pump();
            if (const int status = afterPump(); status != keepWatching)
                return status;
            std::this_thread::sleep_for(PerformanceRun::pumpInterval);
            now = Clock::now();
        }
        if (const int status = check(now); status != keepWatching)
            return status;
        // The next check is timed from when this check started, not from when it ended.
        nextCheck = now + hostCheckInterval;
    }
}

int SessionWatch::afterPump()
{
    // The user's exit counts only once a host has been observed.
    if (observed_ && run_.exiting()) {
        std::fprintf(out_, "performance_session=USER_EXIT_NO_DURATION_LIMIT\n");
        return 0;
    }
    if (stopSignal != 0) {
        std::fprintf(out_, "performance_session=STOPPED signal=%d\n", static_cast<int>(stopSignal));
        // For example, SIGTERM (15) gives 143.
        return 128 + stopSignal;
    }
    return keepWatching;
}

int SessionWatch::check(Clock::time_point now)
{
    // The first check logs, and after that at most one check per 60 s does.
    const bool logNow = now >= nextLog_;
    if (logNow)
        nextLog_ = now + logInterval;

    if (const char* failure = heartbeatFailure(heartbeat_.beat())) {
        std::fprintf(out_, "%s\n", failure);
        return 14;
    }

    bool scanComplete = false;
    const std::vector<std::uint32_t> hosts = stocks(&scanComplete);
    if (hosts.size() >= 2) {
        // Several hosts must persist for three checks in a row. Checks 1 and 2 print TRANSIENT,
        // and the third returns 5. Any check with fewer hosts resets the count below.
        if (++multipleChecks_ < multipleHostChecks) {
            std::fprintf(out_, "native_observation=TRANSIENT_MULTIPLE_HOSTS_WAITING\n");
            return keepWatching;
        }
        std::fprintf(out_, "native_observation=CONFIRMED_MULTIPLE_ORIGINAL_PROCESSES\n");
        return 5;
    }
    multipleChecks_ = 0;

    if (const int status = readRecords(hosts, logNow); status != keepWatching)
        return status;

    if (logNow) {
        std::fprintf(out_, "native_window original_count=%zu ready_original_records=%u live=%s\n", hosts.size(), count_,
                     liveThis_ ? "yes" : "no");
        // When nothing is live, every host-scope record is dumped so the log shows why.
        if (!liveThis_)
            for (const Record& r : records(ram_))
                if (r.scope == scopeHost)
                    print(r, out_);
    }

    // Losing liveness matters only after a host has been observed. Before that, the no-host limit
    // below ends the wait.
    if (observed_ && !liveThis_) {
        if (const int status = waitForLiveEvidence(hosts, scanComplete, logNow); status != keepWatching)
            return status;
    } else {
        missingChecks_ = 0;
        snapshotGaps_ = 0;
    }

    // Two or more records of the wanted pid in one check end the session with 7.
    if (count_ >= 2) {
        std::fprintf(out_, "native_observation=MULTIPLE_ORIGINAL_STARTS\n");
        return 7;
    }
    std::fflush(out_);
    run_.pump();
    if (const int status = afterPump(); status != keepWatching)
        return status;
    if (!observed_ && Clock::now() - start_ >= noHostLimit) {
        std::fprintf(out_, "native_observation=NO_STABLE_EXTENSION_WINDOW_ROLL_BACK\n");
        return 8;
    }
    std::this_thread::sleep_for(PerformanceRun::pumpInterval);
    return keepWatching;
}

int SessionWatch::readRecords(const std::vector<std::uint32_t>& hosts, bool logNow)
{
    count_ = 0;
    liveThis_ = false;
    const bool single = hosts.size() == 1;
    // The running host's records; with no host running only the connected
    // host's, so records that earlier host processes left behind never end
    // a session that outlived them.
    const std::uint32_t wanted = single ? hosts[0] : run_.pid();
    for (const Record& r : records(ram_)) {
        if (r.scope != scopeHost || wanted == 0 || r.pid != wanted)
            continue;
        ++count_;
        // The fault checks run on every record of the wanted pid, live or not, in this order:
        // sequencer 11, mixer 9, forwarding 6.
        if (r.seq[seqFaultsWord] != 0 || r.seq[seqInvalidWord] != 0) {
            print(r, out_);
            std::fprintf(out_, "native_midi=SEQ_FAULT_OR_INVALID_RESTORE\n");
            return 11;
        }
        if (r.mix[mixFaultsWord] != 0) {
            print(r, out_);
            std::fprintf(out_, "bass_trial=FAULT_RESTORE\n");
            return 9;
        }
        if (r.c[pcmUnresolved] != 0 || r.c[pcmInvalidReturns] != 0 || r.priorUnresolved != 0) {
            print(r, out_);
            std::fprintf(out_, "native_observation=INVALID_FORWARD_STATE\n");
            return 6;
        }
        const bool identified = acceptedPrimarySlots(r) == 1 && r.tableStable && r.dropped == 0 && r.conflicts == 0
            && r.missingSymbols == 0 && r.untrackedWrites == 0 && r.untrackedConfig == 0;
        // Liveness needs exactly one host, PCM calls accepted, a single identified main output,
        // the mixer's magic with accepted mixing, and loaded reporting the library mapped.
        const bool live = single && r.c[pcmCalls] != 0 && r.c[pcmAccepted] != 0 && identified
            && r.mix[0] == bassTrialMagic && r.mix[mixAcceptedWord] != 0 && loaded(r.pid, ram_, nullptr);
        if (!live)
            continue;
        // The first live record connects the run, which sets originalPid_. The reconnect branch
        // below therefore stays quiet for that same record.
        if (!observed_) {
            originalPid_ = r.pid;
            if (!run_.connect(r.pid)) {
                std::fprintf(out_, "performance_state=MAP_FAILED\n");
                return 12;
            }
            std::fprintf(out_, "native_observation=UNIQUE_I2S_HANDLE_AND_CALLS_SEEN\n");
        }
        if (r.pid != originalPid_) {
            if (!run_.reconnect(r.pid)) {
                std::fprintf(out_, "native_observation=HOST_RECONNECT_FAILED\n");
                return 12;
            }
            originalPid_ = r.pid;
            std::fprintf(out_, "native_observation=HOST_REATTACHED_WITHOUT_EXTRA_RESTART pid=%u\n", r.pid);
        }
        if (logNow)
            print(r, out_);
        liveThis_ = true;
        observed_ = true;
    }
    return keepWatching;
}

int SessionWatch::waitForLiveEvidence(const std::vector<std::uint32_t>& hosts, bool scanComplete, bool logNow)
{
    const bool single = hosts.size() == 1;
    bool mapsRead = true;
    // With no host, mapsRead stays true, so the maps count as complete.
    const bool mapped = single && loaded(hosts[0], ram_, &mapsRead);
    const bool mapsComplete = hosts.empty() || mapsRead;
    // Loss counts only when the scan completed, the maps were read, and the single host is not
    // reported as mapped. Any doubt keeps the session going.
    if (!scanComplete || !mapsComplete || mapped) {
        // The host may still be there: the session goes on, reported at
        // the first gap and at every log time.
        if (!logNow && snapshotGaps_ != 0) {
            ++snapshotGaps_;
        } else {
            if (!logNow)
                snapshotGaps_ = 1;
            std::fprintf(out_,
                         "native_observation=SNAPSHOT_UNAVAILABLE_SESSION_CONTINUES original_pid=%u current_pid=%u "
                         "process_scan_complete=%u maps_complete=%u mapped=%u\n",
                         originalPid_, single ? hosts[0] : 0u, scanComplete ? 1u : 0u, mapsComplete ? 1u : 0u,
                         mapped ? 1u : 0u);
        }
        // An uncertain check resets the loss count, so the three losses must come in a row and
        // each be certain.
        missingChecks_ = 0;
        return keepWatching;
    }
    // The third certain loss in a row ends the session with 7.
    if (++missingChecks_ >= lostHostChecks) {
        std::fprintf(out_,
                     "native_observation=CONFIRMED_PROCESS_OR_MAPPING_LOST original_pid=%u current_pid=%u "
                     "checks=%u\n",
                     originalPid_, single ? hosts[0] : 0u, missingChecks_);
        return 7;
    }
    return keepWatching;
}

} // namespace

int watchSession(const std::string& runDirectory, std::FILE* out)
{
    PerformanceConfig cfg;
    // A configuration that cannot be read returns 3 without a status line, unlike an invalid
    // output.
    if (!readPerformanceConfig((runDirectory + "/performance.cfg").c_str(), cfg))
        return 3;
    PerformanceRun run(runDirectory, cfg, out);
    if (!run.valid()) {
        std::fprintf(out, "performance_output=INVALID\n");
        return 3;
    }
    // The handlers are installed only after the run is valid, so the earlier failures keep the
    // default signal behavior.
    catchStopSignals();
    SessionWatch watch(run, runDirectory, out);
    const int status = watch.loop();
    // finish runs for every status, including signal stops and failures.
    run.finish();
    std::fflush(out);
    return status;
}

} // namespace zolt::linux_platform
