// The performance's sound and its publication, the event queue's producer
// side and the clock queue.
#include "zolt/performance_midi.h"

#include "zolt/mpc_parameters.h"
#include "zolt/performance_recorder.h"
#include "zolt/preset_sanitize.h"
#include "zolt/performance_target.h"
#include "zolt/synth.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint32_t factorySounds = 88;

// The configuration with its sound number inside 1..88.
host::PerformanceConfig bounded(const host::PerformanceConfig& cfg)
{
    host::PerformanceConfig c = cfg;
    // Sound numbers are 1-based here. The constructor subtracts one, so preset_ runs 0..87, and
    // publish adds it back.
    c.preset = std::clamp<std::uint32_t>(c.preset, 1, factorySounds);
    c.channel = std::clamp<std::uint32_t>(c.channel, 1, midiChannels);
    return c;
}

} // namespace

PerformanceMidi::PerformanceMidi(host::SeqStats& stats, host::PerformanceState& state,
                                 host::PerformanceCapture* capture, const host::PerformanceConfig& cfg,
                                 PerformanceRecorder* recorder)
    : s_(stats), state_(state), capture_(capture), recorder_(recorder), cfg_(bounded(cfg)),
      sequence_(capture ? capture->sequence : localSequence_, cfg_)
{
    preset_ = cfg_.preset - 1;
    patch_ = host::performancePatch(cfg_);
    boundBanks(patch_);
    state_.padBase.store(cfg_.padBase, relaxed);
    state_.channel.store(cfg_.channel, relaxed);
    state_.seconds.store(cfg_.seconds, relaxed);
    state_.exclusive.store(cfg_.exclusive, relaxed);
    // A configured capture starts armed, so the first played note starts a take.
    autoArmed_ = captureConfigured();
    publish();
    if (recorder_)
        recorder_->attach(*this);
}

void PerformanceMidi::boundBanks(Preset& p) const
{
    if (!capture_)
        return;
    const std::uint32_t slots = waveCount();
    // Banks at or beyond the published wave count fall back to bank 0. With no capture, nothing is
    // changed.
    if (p.wtBank >= slots)
        p.wtBank = 0;
    for (HybridOscillator& osc : p.osc)
        if (osc.bank >= slots)
            osc.bank = 0;
}

bool PerformanceMidi::captureConfigured() const
{
    return capture_ && cfg_.capture != 0 && !cfg_.simpleWorkflow;
}

std::uint32_t PerformanceMidi::waveCount() const
{
    if (!capture_)
        return 0;
    // Clamped to at least 1, so bank 0, the fallback in boundBanks, is always in range.
    return std::clamp<std::uint32_t>(capture_->library.waveCount.load(relaxed), 1, bankSlotCount);
}

void PerformanceMidi::publish()
{
    std::uint16_t parameters[host::publishedParameterCount];
    for (unsigned i = 0; i < host::publishedParameterCount; ++i) {
        const float n = mpc::parameterNormalized(patch_, static_cast<mpc::Parameter>(i));
        // Each normalized parameter is scaled to 0..parameterValueMax and rounded to the nearest
        // step.
        parameters[i] = static_cast<std::uint16_t>(std::lround(n * static_cast<float>(host::parameterValueMax)));
    }
    host::publishSound(state_, preset_ + 1, parameters);
}

void PerformanceMidi::loadSound(const Preset& sound, PerformanceTarget& target, bool program)
{
    patch_ = sanitize(sound);
    boundBanks(patch_);
    target.synth().setPreset(patch_);
    // Only program loads count as program changes; other loads only refresh the published values.
    if (program)
        state_.programChanges.fetch_add(1, relaxed);
    publish();
}

bool PerformanceMidi::pushLocked(const Event& e)
{
    if (queue_.push(e))
        return true;
    // A full queue counts a fault as well as a drop, and inputFaulted then makes apply end the
    // performance at the next block boundary.
    s_.dropped.fetch_add(1, relaxed);
    s_.faults.fetch_add(1, relaxed);
    return false;
}

void PerformanceMidi::allNotesOffLocked()
{
    for (std::uint32_t ch = 0; ch < midiChannels; ++ch)
        pushLocked({event_kind::allNotesOff, ch, 0, 0});
    s_.resets.fetch_add(1, relaxed);
}

bool PerformanceMidi::inputFaulted() const
{
    return s_.faults.load(relaxed) != 0;
}

void PerformanceMidi::pushClock(const MpcClockEvent& e)
{
    // One producer pushes at a time. A second one arriving meanwhile drops its event and counts
    // it, which makes clockIntake lose the follower instead of making this thread wait.
    if (clockProducer_.test_and_set(std::memory_order_acquire)) {
        clockDrops_.fetch_add(1, relaxed);
        return;
    }
    if (!clockQueue_.push(e))
        clockDrops_.fetch_add(1, relaxed);
    clockProducer_.clear(std::memory_order_release);
}

void PerformanceMidi::clockDropped(std::uint32_t count)
{
    clockDrops_.fetch_add(count, relaxed);
}

void PerformanceMidi::tap(void* context, const float* samples, std::uint32_t frames, std::uint64_t frame)
{
    auto* self = static_cast<PerformanceMidi*>(context);
    if (!self)
        return;
    // Reached through the callback registered in firstBlock. tapCursor_ advances by every batch
    // even when no recorder is attached.
    self->tapCursor_ += frames;
    if (self->recorder_)
        self->recorder_->accepted(samples, frames, frame);
}

} // namespace zolt
