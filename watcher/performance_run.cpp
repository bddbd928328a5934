/*
 * Binds the watcher to one host pid at a time: connect() maps the host's observer region, then its
 * capture region if the host published one, and only then builds the take writer, preset library
 * and pad-source workers. pump() runs every worker once, reports sync and panel statistics every
 * two seconds, serves the panel's save requests and autosaves every five seconds when something
 * changed. reconnect() drains the library, finishes and disconnects the old host, then opens a
 * separate output directory for the new pid. finish() runs once per connection, asking the library
 * to end and waiting briefly for the writer and display before a last save. state_ and capture_
 * point into the regions held by counters_ and captureRegion_, so the workers must go before those
 * regions.
 */
#include "performance_run.h"

#include "card_folders.h"
#include "host_discovery.h"
#include "run_paths.h"
#include "status_name.h"

#include "zolt/native_observer.h"
#include "zolt/performance_save.h"

#include <filesystem>
#include <thread>
#include <utility>

namespace zolt::linux_platform {

namespace fs = std::filesystem;
using namespace zolt::host;

namespace {

using ull = unsigned long long;

// The panel's session-save handshake (sessionSaveStatus).
constexpr std::uint32_t saveStatusSaved = 2;
// Written to sessionSaveStatus before sessionSaveDone echoes the request, so the panel reads a
// result for the request it made.
constexpr std::uint32_t saveStatusFailed = 3;
// Library requests answered before a connection ends.
constexpr int finalLibraryPumps = 4;

} // namespace

// The first autosave falls one saveInterval after construction. out_ starts as the base output
// directory, and an empty one leaves the run invalid.
PerformanceRun::PerformanceRun(std::string runDirectory, const PerformanceConfig& cfg, std::FILE* report)
    : ram_(std::move(runDirectory)), cfg_(cfg), nextSave_(Clock::now() + saveInterval), report_(report)
{
    baseOut_ = outputDirectory(ram_);
    out_ = baseOut_;
}

// finish() does nothing when it already ran, so an explicit finish() followed by destruction saves
// and reports once.
PerformanceRun::~PerformanceRun()
{
    finish();
    disconnect();
}

bool PerformanceRun::exiting() const
{
    // False while no host is connected.
    return state_ != nullptr && state_->exitRequested.load() != 0;
}

// When already connected it only reports whether `pid` is the same host, without mapping again. An
// observer region without the performance magic is dropped on return and nothing is kept.
bool PerformanceRun::connect(std::uint32_t pid)
{
    if (state_)
        return pid == pid_;
    MappedRegion observer(regionFilePath(ram_, "observer", pid), observerRegionBytes, true);
    auto* state = observer.at<PerformanceState>(performanceStateOffset);
    if (!state || state->magic.load() != performanceMagic)
        return false;
    counters_ = std::move(observer);
    state_ = state;
    pid_ = pid;
    clockReporter_ = std::make_unique<ClockProbeReporter>(ram_, pid, report_);

    MappedRegion capture(regionFilePath(ram_, "capture", pid), captureRegionBytes, true);
    auto* region = capture.at<PerformanceCapture>(0);
    // A capture region must carry its magic, be ready and name this pid. Without one the
    // connection still succeeds, but capture_ stays null and there is no writer, library or
    // pad-source worker.
    if (!region || region->magic.load() != captureMagic || region->ready.load() == 0 || region->pid.load() != pid) {
        std::fprintf(report_, "capture=UNAVAILABLE_SYNTH_CAN_CONTINUE\n");
        return true;
    }
    captureRegion_ = std::move(capture);
    capture_ = region;
    const fs::path base(baseOut_);
    // The card root is two levels above the base output directory: a base of "/c/x/y" gives "/c".
    const std::string cardRoot = base.parent_path().parent_path().string();
    // Takes are named from the base directory's name and the pid: base "rec" with pid 812 gives
    // "rec-812".
    writer_ = std::make_unique<PerformanceWriter>(out_, cardFolder(cardRoot, cardExportsFolder),
                                                  base.filename().string() + "-" + std::to_string(pid), report_);
    library_ = std::make_unique<LibraryWorker>(cardFolder(cardRoot, cardPresetsFolder), capture_->library);
    sources_ = std::make_unique<PadSourceWorker>(ram_, cardRoot, capture_->library, report_);
    // The pad-source worker serves the library's kind 3 requests, so disconnect() resets library_
    // before sources_.
    library_->setExternal(sources_.get(), &PadSourceWorker::request);
    return true;
}

// Queued library requests get four pumps to be answered before the old connection ends. finished_
// and the saved versions are reset so the new host gets its own finish and its first change is
// saved. With no new directory it returns false and stays disconnected.
bool PerformanceRun::reconnect(std::uint32_t pid)
{
    if (pid == pid_)
        return true;
    if (library_)
        for (int n = 0; n < finalLibraryPumps; ++n)
            library_->pump();
    finish();
    disconnect();
    finished_ = false;
    resetVersions();
    nextSave_ = Clock::now() + saveInterval;
    const std::string dir = newHostRecordingDirectory(baseOut_, pid);
    if (dir.empty())
        return false;
    out_ = dir;
    std::fprintf(report_, "host_reconnect=SEPARATE_OUTPUT path=%s\n", statusName(dir).c_str());
    return connect(pid);
}

// The host pointers are cleared before their regions are unmapped, so nothing is left pointing
// into memory that is gone.
void PerformanceRun::disconnect()
{
    // The workers go before the regions they work on.
    clockReporter_.reset();
    writer_.reset();
    library_.reset();
    sources_.reset();
    capture_ = nullptr;
    captureRegion_.reset();
    state_ = nullptr;
    counters_.reset();
    pid_ = 0;
}

void PerformanceRun::resetVersions()
{
    saved_ = 0;
    savedSequence_ = 0;
    // All ones rather than 0, so a pad base of 0 still counts as a change at the first save.
    savedPadBase_ = ~std::uint64_t{0};
}

void PerformanceRun::pump()
{
    if (clockReporter_)
        clockReporter_->pump(false);
    // Sources pump before the library, so a rescan finishes first and a request for the new
    // generation passes load()'s check in the same round.
    if (sources_)
        sources_->pump();
    if (library_)
        library_->pump();
    if (writer_ && capture_)
        writer_->pump(*capture_);
    const Clock::time_point now = Clock::now();
    // The sync report and save requests read the capture region, so they wait for a host that has
    // one.
    if (capture_) {
        if (now >= nextSyncReport_) {
            reportSync();
            nextSyncReport_ = now + syncReportInterval;
        }
        serveSaveRequest();
    }
    // The autosave runs even without a capture region; save(false) skips it when nothing changed.
    if (now >= nextSave_) {
        save(false);
        nextSave_ = now + saveInterval;
    }
}

void PerformanceRun::reportSync()
{
    const NativeSequenceState& s = capture_->sequence;
    std::fprintf(report_,
                 "mpc_sync mode=%u status=%u wait=%u bpm_milli=%u pulses=%llu lost=%llu dropped=%llu playing=%llu "
                 "armed=%llu wav_state=%u wav_frames=%u\n",
                 s.syncMode.load(), s.syncStatus.load(), s.syncWait.load(), s.syncBpmMilli.load(),
                 static_cast<ull>(s.syncPulses.load()), static_cast<ull>(s.syncLost.load()),
                 static_cast<ull>(s.syncDrops.load()), static_cast<ull>(s.playing.load()),
                 static_cast<ull>(s.armed.load()), s.wavState.load(), s.wavProgress.load());
    // The panel's words in the sequencer statistics: received, last
    // controller (number x 128 + value), context, queued, applied.
    const SeqStats& panel = *counters_.at<SeqStats>(seqStatsOffset);
    // The last controller is packed as number x 128 + value: 946 reports cc 7, value 50.
    const std::uint64_t last = panel.reserved[1].load();
    std::fprintf(report_,
                 "panel_live received=%llu last_cc=%llu last_value=%llu context=%llu queued=%llu applied=%llu "
                 "page=%llu visible=%llu draws=%llu surface_reads=%llu parameter_changes=%llu\n",
                 static_cast<ull>(panel.reserved[0].load()), static_cast<ull>(last / 128), static_cast<ull>(last % 128),
                 static_cast<ull>(panel.reserved[2].load()), static_cast<ull>(panel.reserved[3].load()),
                 static_cast<ull>(panel.reserved[4].load()), static_cast<ull>(state_->page.load()),
                 static_cast<ull>(state_->viewApplied.load()), static_cast<ull>(state_->uiDraws.load()),
                 static_cast<ull>(state_->surfaceReads.load()), static_cast<ull>(state_->parameterChanges.load()));
}

void PerformanceRun::serveSaveRequest()
{
    PerformanceLibrary& library = capture_->library;
    const std::uint32_t request = library.sessionSaveRequest.load();
    // A request is pending while its counter differs from the done counter; equal counters mean
    // nothing to do.
    if (request == library.sessionSaveDone.load())
        return;
    library.sessionSaveStatus.store(save(true) ? saveStatusSaved : saveStatusFailed);
    library.sessionSaveDone.store(request);
}

bool PerformanceRun::save(bool force)
{
    if (!state_)
        return false;
    // The three versions compared here decide whether anything changed since the last save.
    const std::uint64_t candidate = state_->sequence.load();
    const std::uint64_t sequenceVersion = capture_ ? capture_->sequence.version.load() : 0;
    // Compared and remembered as read here: a change made while the files
    // are written is saved by the next autosave.
    const std::uint64_t padBase = state_->padBase.load();
    if (!force && candidate == saved_ && sequenceVersion == savedSequence_ && padBase == savedPadBase_)
        return false;
    // The library publishes its pattern when its sequencer starts (version
    // 2 and on). A pattern never published holds no valid step, so the
    // configuration's own pattern is saved with the sound instead.
    const NativeSequenceState* sequence = capture_ && sequenceVersion != 0 ? &capture_->sequence : nullptr;
    // When session.cfg cannot be written the versions are not updated, so the next autosave tries
    // again.
    if (!savePerformance((out_ + "/session.cfg").c_str(), *state_, cfg_, sequence))
        return false;
    saved_ = candidate;
    savedSequence_ = sequenceVersion;
    // The next start resumes from here; the session file is what counts.
    savePerformance((ram_ + "/performance.cfg").c_str(), *state_, cfg_, sequence);
    savedPadBase_ = padBase;
    if (capture_) {
        // Tells the library which sequence and sound versions are now on the card.
        capture_->sequence.savedVersion.store(sequenceVersion);
        capture_->sequence.savedPatchVersion.store(candidate);
    }
    std::fprintf(report_, "session_snapshot=SAVED session.cfg\n");
    return true;
}

// The clock reporter's last pump runs even when no host is connected. The wait loop polls every 20
// ms for up to 2 s until the writer is idle, the capture has ended and the display is given back.
void PerformanceRun::finish()
{
    if (finished_)
        return;
    finished_ = true;
    if (clockReporter_)
        clockReporter_->pump(true);
    if (!state_)
        return;
    state_->exitRequested.store(1);
    // The library ends the take and gives the display back; the writer
    // drains what is still queued.
    const Clock::time_point deadline = Clock::now() + finishWait;
    bool idle = true;
    bool ended = true;
    for (;;) {
        idle = writer_ ? writer_->pump(*capture_) : true;
        ended = !capture_ || capture_->ended.load() != 0;
        if (idle && ended && state_->viewApplied.load() == 0)
            break;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pumpInterval);
    }
    // The display is waited for but not part of this test; an unfinished take or writer marks the
    // capture as failed.
    if (writer_ && (!ended || !idle)) {
        writer_->fail(*capture_);
        std::fprintf(report_, "capture=INCOMPLETE_PART_PRESERVED\n");
    }
    // A last save, taken only when the sound, sequence or pad base changed since the last one.
    save(false);
    if (writer_)
        std::fprintf(report_, "capture_completed=%u capture_failed=%s\n", writer_->completed(),
                     writer_->failed() ? "yes" : "no");
}

} // namespace zolt::linux_platform
