/*
 * Prints the host's clock-probe region as text records. The constructor maps the run directory's
 * clock file for the given pid and keeps a pointer to its state only when its magic, ready flag
 * and pid all match. pump then throttles the reports to one per interval and prints a summary line
 * followed by each ready lane. For each lane, reportLane prints the counters and then the history
 * events that have not yet been printed, using the per-lane ordinal kept in history_.
 */
#include "clock_probe_reporter.h"

#include "status_name.h"

#include <algorithm>
#include <string>

namespace zolt::linux_platform {

using namespace zolt::host;

namespace {

using ull = unsigned long long;

// The lane's device name: its bytes in memory order up to the first zero,
// each byte outside 0x21..0x7E shown as '_'.
std::string laneName(const ClockProbeLane& lane)
{
    // Walks the name words in order and stops at the first zero byte; when there is no zero, the
    // whole array is used.
    std::string name;
    for (const u64a& word : lane.name) {
        const std::uint64_t w = word.load();
        for (unsigned b = 0; b < 8; ++b) {
            const char c = static_cast<char>((w >> (8 * b)) & 0xFF);
            if (c == '\0')
                return statusName(name);
            name.push_back(c);
        }
    }
    return statusName(name);
}

} // namespace

ClockProbeReporter::ClockProbeReporter(const std::string& runDirectory, std::uint32_t pid, std::FILE* report)
    : region_(regionFilePath(runDirectory, "clock", pid), clockRegionBytes, false), report_(report)
{
    // A missing file returns before any line is printed, which leaves state_ null and the reporter
    // silent.
    if (region_.status() == MappedRegion::Status::Missing)
        return;
    const auto* state = region_.at<const ClockProbeState>(0);
    // A region that is mapped but has the wrong magic, is not ready, or belongs to another pid is
    // unmapped and reported as UNAVAILABLE.
    if (state && state->magic.load() == clockProbeMagic && state->ready.load() != 0 && state->pid.load() == pid)
        state_ = state;
    else
        region_.reset();
    std::fprintf(report_, "clock_discovery=%s role=PASSIVE_TIMING_TRACE clock_file_is_own_ram=yes\n",
                 state_ ? "AVAILABLE" : "UNAVAILABLE");
}

void ClockProbeReporter::pump(bool force)
{
    if (!state_)
        return;
    const Clock::time_point now = Clock::now();
    // next_ starts at the clock's epoch, so the first pump always reports.
    if (!force && now < next_)
        return;
    // The next deadline is measured from this report, not from the previous deadline, so late
    // pumps never cause a burst of reports.
    next_ = now + reportInterval;
    // The issued count is clamped to the lane array, so a larger value never indexes past it.
    const std::uint64_t lanes = std::min<std::uint64_t>(state_->issued.load(), clockLaneCount);
    std::fprintf(report_, "clock_probe pid=%llu symbols=%llu lanes=%llu dropped=%llu contention=%llu untracked=%llu\n",
                 static_cast<ull>(state_->pid.load()), static_cast<ull>(state_->symbols.load()),
                 static_cast<ull>(lanes), static_cast<ull>(state_->dropped.load()),
                 static_cast<ull>(state_->contention.load()), static_cast<ull>(state_->untracked.load()));
    // Lanes that are issued but not yet ready are skipped; they are printed on a later pump once
    // they are ready.
    for (unsigned i = 0; i < lanes; ++i)
        if (state_->lanes[i].ready.load() != 0)
            reportLane(i, state_->lanes[i]);
}

void ClockProbeReporter::reportLane(unsigned i, const ClockProbeLane& lane)
{
    std::fprintf(report_,
                 "clock_lane id=%u api=%llu card=%llu client=%llu port=%llu name=%s closed=%llu calls=%llu "
                 "units=%llu errors=%llu invalid=%llu clocks=%llu starts=%llu continues=%llu stops=%llu "
                 "song_positions=%llu same_call_clocks=%llu interval_count=%llu interval_sum_ns=%llu "
                 "interval_min_ns=%llu interval_max_ns=%llu start_ns=%llu start_audio=%llu stop_ns=%llu "
                 "stop_audio=%llu continue_ns=%llu continue_audio=%llu spp_ns=%llu spp_value=%llu\n",
                 i, static_cast<ull>(lane.api.load()), static_cast<ull>(lane.card.load()),
                 static_cast<ull>(lane.client.load()), static_cast<ull>(lane.port.load()), laneName(lane).c_str(),
                 static_cast<ull>(lane.closed.load()), static_cast<ull>(lane.calls.load()),
                 static_cast<ull>(lane.units.load()), static_cast<ull>(lane.errors.load()),
                 static_cast<ull>(lane.invalid.load()), static_cast<ull>(lane.clocks.load()),
                 static_cast<ull>(lane.starts.load()), static_cast<ull>(lane.continues.load()),
                 static_cast<ull>(lane.stops.load()), static_cast<ull>(lane.positions.load()),
                 static_cast<ull>(lane.sameCallClocks.load()), static_cast<ull>(lane.intervals.load()),
                 static_cast<ull>(lane.intervalSum.load()), static_cast<ull>(lane.intervalMin.load()),
                 static_cast<ull>(lane.intervalMax.load()), static_cast<ull>(lane.startNs.load()),
                 static_cast<ull>(lane.startAudio.load()), static_cast<ull>(lane.stopNs.load()),
                 static_cast<ull>(lane.stopAudio.load()), static_cast<ull>(lane.continueNs.load()),
                 static_cast<ull>(lane.continueAudio.load()), static_cast<ull>(lane.sppNs.load()),
                 static_cast<ull>(lane.sppValue.load()));

    // The ring keeps the last 32 events; older ones are gone.
    const std::uint64_t end = lane.historyCount.load();
    // For example, with 40 events written, the ring holds ordinals 8 to 39, so reading starts at 8
    // even if history_ says 5.
    const std::uint64_t oldest = end < clockHistoryCount ? 0 : end - clockHistoryCount;
    // history_[i] is the first event not yet printed for this lane, so each event is printed at
    // most once.
    for (std::uint64_t n = std::max(history_[i], oldest); n < end; ++n) {
        const ClockProbeEvent& e = lane.history[n % clockHistoryCount];
        // A slot whose serial is not n + 1 holds a different event, either an older one not yet
        // overwritten or a newer one, and is skipped.
        if (e.serial.load() != n + 1)
            continue;
        const std::uint64_t ns = e.ns.load(), frame = e.audioFrame.load(), type = e.type.load(),
                            detail = e.detail.load(), schedule = e.schedule.load();
        // Rewritten while it was read: skipped.
        if (e.serial.load() != n + 1)
            continue;
        std::fprintf(report_,
                     "clock_sample lane=%u ordinal=%llu type=%llu ns=%llu audio_frame=%llu detail=%llu "
                     "schedule=%llu\n",
                     i, static_cast<ull>(n + 1), static_cast<ull>(type), static_cast<ull>(ns), static_cast<ull>(frame),
                     static_cast<ull>(detail), static_cast<ull>(schedule));
    }
    // Events skipped above are not retried on a later call.
    history_[i] = end;
}

} // namespace zolt::linux_platform
