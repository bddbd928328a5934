// The audio side: between two blocks, the clock is brought up to date and
// the queued input is played on the synth, the sequencer and the recorder.
#include "zolt/performance_midi.h"

#include "zolt/controller_map.h"
#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"
#include "zolt/performance_recorder.h"
#include "zolt/performance_target.h"
#include "zolt/synth.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr float minimumTempo = 40.0f, maximumTempo = 240.0f;
constexpr std::uint32_t noteCount = 128;
constexpr std::uint32_t heldLimit = 65535;
constexpr std::uint32_t padKeyBase = 48; // keys 48..63 are published as the played keys
constexpr std::uint32_t publishedKeys = 16;
constexpr std::uint32_t lastFactorySound = 87;
constexpr std::uint32_t bendMax = 16383;
constexpr std::uint32_t sevenBitMax = 127;

// Clamps to 40..240 bpm, so a 300 bpm clock or setting gives 240.
float tempoOf(double bpm)
{
    return std::clamp(static_cast<float>(bpm), minimumTempo, maximumTempo);
}

// True when any matrix route takes the mod wheel at nonzero depth; the wheel is then left to the
// matrix and the vibrato parameter is not touched.
bool wheelRouted(const Preset& p)
{
    for (const ModRoute& r : p.matrix)
        if (r.source == ModSource::ModWheel && r.depth != 0.0f)
            return true;
    return false;
}

} // namespace

// Runs on every render call. Voices and held pad keys are published each time, but clock and
// queued input are taken only at a block boundary, when the target has no frames left.
void PerformanceMidi::apply(PerformanceTarget& target)
{
    Synth& synth = target.synth();
    state_.voices.store(synth.activeVoices(), relaxed);
    std::uint64_t keys = 0;
    // Bit k is set while key 48+k is held, so holding key 50 sets bit 2.
    for (std::uint32_t k = 0; k < publishedKeys; ++k)
        if (audioHeld_[padKeyBase + k] != 0)
            keys |= std::uint64_t{1} << k;
    state_.keys.store(keys, relaxed);
    if (target.remainingFrames() > 0)
        return; // input is applied at block boundaries only

    // Read before the clock is taken in, so a stop caused by the external clock still reaches
    // sequencerChanged's stop handling.
    const bool wasPlaying = sequence_.playing();
    clockIntake(target);
    sequencerChanged(wasPlaying, target); // the clock may have stopped the sequencer
    // Runs after clockIntake, so the sequence's tempo set here overrides nothing from a locked
    // clock until the next block.
    if (!initialized_)
        firstBlock(target);

    // The published volume is squared: half of parameterValueMax gives a gain target of 0.25. The
    // min keeps the target at 1.0 if the stored value is above the maximum.
    const double volume = static_cast<double>(state_.masterVolume.load(relaxed)) / host::parameterValueMax;
    target.setMasterTarget(static_cast<float>(std::min(volume * volume, 1.0)));
    if (capture_)
        capture_->library.sourcePreviewActive.store(target.previewActive() ? 1 : 0, relaxed);

    // Because the fault counter is never cleared here, a single failed push ends the performance
    // at this and every later boundary.
    if (state_.exitRequested.load(relaxed) != 0 || inputFaulted()) {
        endForBlock(target);
        return;
    }
    // The exchange clears the request, so one request stops the take only once.
    if (state_.stopCapture.exchange(0, relaxed) != 0)
        stopTake();
    if (recorder_ && capture_)
        recorder_->responses(target);
    Event e;
    // At most eventsPerBlock events are taken per boundary to bound the audio thread's work; the
    // rest wait for the next one. After an exit event, later events are still consumed and counted
    // but not dispatched.
    for (unsigned n = 0; n < eventsPerBlock && queue_.pop(e); ++n) {
        s_.consumed.fetch_add(1, relaxed);
        if (!audioExit_)
            dispatch(e, target);
    }
}

// A dropped clock event or a new xrun since the last block loses the follower and discards up to
// clockQueueSize queued events. Otherwise up to clockEventsPerBlock events are moved onto the
// render timeline and fed to the follower.
void PerformanceMidi::clockIntake(PerformanceTarget& target)
{
    const std::uint32_t drops = clockDrops_.exchange(0, relaxed);
    const std::uint64_t xruns = target.xrunCount();
    const std::uint64_t rendered = target.renderedFrames();
    MpcClockEvent e;
    if (drops != 0 || xruns != clockXruns_) {
        // A clock with a gap is not followed: lost until the next start.
        clock_.lose();
        clockXruns_ = xruns;
        if (capture_ && drops != 0)
            capture_->sequence.syncDrops.fetch_add(drops, relaxed);
        for (unsigned n = 0; n < clockQueueSize && clockQueue_.pop(e); ++n) {
        }
    } else {
        // Device frames onto the render timeline: the frames rendered but
        // not yet taken by the device lie ahead of it.
        const std::uint64_t accepted = target.acceptedFrames();
        // With 1024 frames rendered and 768 accepted, each event's device frame moves 256 frames
        // ahead. If accepted ever runs ahead of rendered, the offset stays 0 instead of wrapping.
        const std::uint64_t ahead = rendered > accepted ? rendered - accepted : 0;
        for (unsigned n = 0; n < clockEventsPerBlock && clockQueue_.pop(e); ++n) {
            e.frame += ahead;
            clock_.event(e);
        }
    }
    clock_.checkSilence(rendered);
    const MpcClockFollower::Sample sample = clock_.sample(rendered);
    Synth& synth = target.synth();
    // A new epoch marks a new clock run, so transportStart is called once per run and not on every
    // block.
    if (sample.running && sample.epoch != lfoClockEpoch_) {
        synth.transportStart();
        lfoClockEpoch_ = sample.epoch;
    }
    sequence_.externalClock(sample, rendered);
    // Tempo and beat position follow the clock only while it is locked; otherwise the synth keeps
    // its last values.
    if (sample.status == MpcClockFollower::Status::Locked) {
        synth.setTempo(tempoOf(sample.bpm));
        synth.transportPosition(sample.beat);
    }
}

// Runs once, on the first boundary. It loads the patch, hands the target the sequence and the tap
// callback with this as its context, and applies the sequence's tempo.
void PerformanceMidi::firstBlock(PerformanceTarget& target)
{
    Synth& synth = target.synth();
    synth.setPreset(patch_);
    target.connect(&sequence_, &PerformanceMidi::tap, this);
    synth.setTempo(tempoOf(sequence_.settings().tempo));
    initialized_ = true;
}

void PerformanceMidi::stopTake()
{
    if (recorder_)
        recorder_->stopRecording();
}

void PerformanceMidi::silence(PerformanceTarget& target)
{
    target.synth().panic();
}

// audioExit_ is set only when an exit was requested. After a fault, this only disables the target,
// silences it and stops the take, and it repeats at each boundary while the fault stays counted.
void PerformanceMidi::endForBlock(PerformanceTarget& target)
{
    if (sequence_.playing())
        sequence_.stop();
    target.setEnabled(false);
    silence(target);
    stopTake(); // the end chunk goes before `ended`, which the watcher reads first
    if (capture_)
        capture_->ended.store(1, std::memory_order_release);
    if (state_.exitRequested.load(relaxed) != 0) {
        audioActive_ = false;
        audioExit_ = true;
    }
    // Nothing more is played; the queue is emptied so its producers never
    // find it full.
    Event e;
    for (unsigned n = 0; n < eventsPerBlock && queue_.pop(e); ++n)
        s_.consumed.fetch_add(1, relaxed);
}

void PerformanceMidi::clearAudioHeld()
{
    for (std::uint32_t& h : audioHeld_)
        h = 0;
    audioHeldCount_ = 0;
    audioPedal_ = false;
}

void PerformanceMidi::parameterChanged(PerformanceTarget& target)
{
    target.synth().setPreset(patch_);
    state_.parameterChanges.fetch_add(1, relaxed);
    publish();
}

void PerformanceMidi::dispatch(const Event& e, PerformanceTarget& target)
{
    namespace K = event_kind;
    switch (e.kind) {
    case K::noteOn:
        playNote(e, target);
        break;
    case K::noteOff:
        releaseNote(e, target);
        break;
    case K::sustain:
        // The pedal counts as down for values 64..127.
        if (audioActive_) {
            audioPedal_ = e.value > 63;
            target.midi(engine_midi::sustain, e.ch, 0, e.value);
        }
        break;
    case K::allNotesOff:
        if (audioActive_) {
            clearAudioHeld();
            target.midi(engine_midi::allNotesOff, e.ch, 0, 0);
        }
        break;
    case K::parameter:
        if (applyParameterEvent(patch_, e.note, e.value, e.ch == panelChannel, waveCount())) {
            parameterChanged(target);
            if (e.ch == panelChannel) {
                // reserved[4] counts panel edits and reserved[5] keeps the last one as
                // note*128+value, so parameter 3 set to 100 stores 484.
                s_.reserved[4].fetch_add(1, relaxed);
                s_.reserved[5].store(std::uint64_t{e.note} * 128 + e.value, relaxed);
            }
        }
        break;
    case K::program:
        // Program numbers above 87 are ignored, not clamped.
        if (e.value <= lastFactorySound)
            selectFactory(e.value, target);
        break;
    case K::stepSound:
        stepFactory(e.value != 0, target);
        break;
    // This is the same shutdown as endForBlock, plus clearing active and raising exitRequested, so
    // the next boundary goes through endForBlock.
    case K::exit:
        if (sequence_.playing())
            sequence_.stop();
        audioActive_ = false;
        audioExit_ = true;
        target.setEnabled(false);
        silence(target);
        stopTake(); // the end chunk goes before `ended`, which the watcher reads first
        state_.active.store(0, relaxed);
        state_.exitRequested.store(1, relaxed);
        if (capture_)
            capture_->ended.store(1, std::memory_order_release);
        break;
    case K::record:
        if (recorder_ && recorder_->exporting())
            break; // the export owns the take
        // While the sequence plays, a take is limited to one loop capped at takeLimitFrames;
        // otherwise it is limited to takeLimitFrames. Any record event clears the automatic arm,
        // so the manual choice wins.
        if (recorder_ && e.value != 0)
            recorder_->startRecording(
                sequence_.playing()
                    ? static_cast<std::uint32_t>(std::min<std::uint64_t>(sequence_.loopFrames(), takeLimitFrames))
                    : takeLimitFrames,
                0);
        else if (recorder_)
            recorder_->stopRecording();
        autoArmed_ = false;
        break;
    case K::input:
        setInput(e.value != 0, target);
        break;
    case K::bend:
        if (audioActive_)
            target.midi(engine_midi::bend, e.ch, 0, std::min(e.value, bendMax));
        break;
    case K::wheel:
        if (audioActive_) {
            const std::uint32_t v = std::min(e.value, sevenBitMax);
            target.midi(engine_midi::wheel, e.ch, 0, v);
            if (!wheelRouted(patch_)) {
                // Without a matrix route the wheel is the vibrato depth.
                mpc::setParameterNormalized(patch_, mpc::Parameter::Vibrato, static_cast<float>(v) / 127.0f);
                parameterChanged(target);
            }
        }
        break;
    case K::pressure:
        if (audioActive_)
            target.midi(engine_midi::pressure, e.ch, 0, std::min(e.value, sevenBitMax));
        break;
    default:
        if (e.kind >= K::sequencerFirst && e.kind <= K::sequencerLast)
            sequencerCommand(e.kind - K::sequencerFirst, e.note, e.value, target);
        else if (e.kind >= K::libraryFirst && e.kind <= K::libraryLast && recorder_ && capture_)
            recorder_->request(e, target);
        break;
    }
}

void PerformanceMidi::playNote(const Event& e, PerformanceTarget& target)
{
    // During an export, notes are dropped before they reach the held counts, the sequence or the
    // synth.
    if ((recorder_ && recorder_->exporting()) || !audioActive_ || e.note >= noteCount)
        return;
    // held counts overlapping note-ons per key, capped at heldLimit; audioHeldCount_ counts the
    // keys whose count is nonzero.
    std::uint32_t& held = audioHeld_[e.note];
    if (held == 0)
        ++audioHeldCount_;
    if (held < heldLimit)
        ++held;
    sequence_.input(e.note, e.value, e.ch);
    // The first note after arming starts a take, and only once.
    if (autoArmed_) {
        autoArmed_ = false;
        if (recorder_)
            recorder_->startRecording(takeLimitFrames, 0);
    }
    target.midi(engine_midi::noteOn, e.ch, e.note, std::min(e.value, sevenBitMax));
}

void PerformanceMidi::releaseNote(const Event& e, PerformanceTarget& target)
{
    if (!audioActive_ || e.note >= noteCount)
        return;
    std::uint32_t& held = audioHeld_[e.note];
    // A note-off without a matching note-on leaves the count at zero instead of wrapping it.
    if (held > 0 && --held == 0)
        --audioHeldCount_;
    sequence_.inputOff(e.note, e.ch);
    target.midi(engine_midi::noteOff, e.ch, e.note, 0);
}

void PerformanceMidi::selectFactory(std::uint32_t sound, PerformanceTarget& target)
{
    preset_ = std::min(sound, lastFactorySound);
    if (capture_)
        capture_->library.activeUser.store(0, relaxed);
    patch_ = mpc::factoryPreset(static_cast<int>(preset_));
    target.synth().setPreset(patch_);
    state_.programChanges.fetch_add(1, relaxed);
    publish();
}

void PerformanceMidi::stepFactory(bool next, PerformanceTarget& target)
{
    constexpr std::uint32_t sounds = lastFactorySound + 1;
    // Steps with wraparound: going back from 0 gives (0+87)%88 = 87, and going forward from 87
    // gives 0.
    const auto step = [&](std::uint32_t p) { return (p + (next ? 1 : sounds - 1)) % sounds; };
    std::uint32_t p = step(preset_);
    const std::uint32_t family = capture_ ? capture_->library.family.load(relaxed) : 0;
    // With a family filter, up to 88 further steps look for a sound of that category. If none
    // matches, the loop comes back to the first stepped sound, which is then selected.
    if (family != 0)
        for (std::uint32_t n = 0; n < sounds && static_cast<std::uint32_t>(mpc::factoryCategory(static_cast<int>(p))) != family; ++n)
            p = step(p);
    selectFactory(p, target);
}

void PerformanceMidi::setInput(bool on, PerformanceTarget& target)
{
    audioActive_ = on;
    target.setEnabled(on);
    state_.active.store(on ? 1 : 0, relaxed);
    if (on) {
        // The automatic take is armed only when capture is configured and the sequence is stopped.
        autoArmed_ = captureConfigured() && !sequence_.playing();
        return;
    }
    silence(target);
    if (sequence_.playing())
        sequence_.stop();
    stopTake();
    clearAudioHeld();
}

void PerformanceMidi::sequencerCommand(std::uint32_t command, std::uint32_t index, std::uint32_t value,
                                       PerformanceTarget& target)
{
    const bool wasPlaying = sequence_.playing();
    sequence_.command(command, index, value);
    target.synth().setTempo(tempoOf(sequence_.settings().tempo));
    sequencerChanged(wasPlaying, target);
}

void PerformanceMidi::restartForExport(PerformanceTarget& target)
{
    using Command = NativeSequence::Command;
    target.stopPreview();
    target.synth().resetVoicesAndEffects();
    autoArmed_ = false;
    clearAudioHeld();
    // Disarmed: no count-in before the loop, and a replacing record mode
    // cannot clear the pattern that is being exported.
    sequence_.finishInputs();
    sequence_.command(static_cast<std::uint32_t>(Command::Arm), 0, 0);
    sequence_.publish();
    if (sequence_.playing())
        sequence_.stop();
    // Stopped first, so TogglePlay always starts the sequence from a stop instead of stopping it.
    sequence_.command(static_cast<std::uint32_t>(Command::TogglePlay), 0, 0);
    target.synth().setTempo(tempoOf(sequence_.settings().tempo));
    if (sequence_.playing())
        target.synth().transportStart();
}

// On a stop, any export in progress is cancelled, the simple workflow re-arms the sequence, and
// the automatic arm returns if capture is configured. On a start, the transport restarts and a
// take of one loop begins, skipping the count-in frames.
void PerformanceMidi::sequencerChanged(bool wasPlaying, PerformanceTarget& target)
{
    const bool playing = sequence_.playing();
    if (wasPlaying && !playing) {
        if (recorder_ && recorder_->exporting())
            recorder_->cancelExport();
        if (cfg_.simpleWorkflow)
            sequence_.command(static_cast<std::uint32_t>(NativeSequence::Command::Arm), 0, 0);
        autoArmed_ = captureConfigured();
    } else if (!wasPlaying && playing) {
        target.synth().transportStart();
        if (captureConfigured() && recorder_) {
            // Both lengths are capped at takeLimitFrames before they are narrowed to 32 bits.
            const auto loop = static_cast<std::uint32_t>(std::min<std::uint64_t>(sequence_.loopFrames(), takeLimitFrames));
            const auto skip = static_cast<std::uint32_t>(std::min<std::uint64_t>(sequence_.countFrames(), takeLimitFrames));
            recorder_->startRecording(loop, skip);
        }
    }
}

} // namespace zolt
