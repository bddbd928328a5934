// The sequencer's settings, its commands and their publication.
#include "zolt/native_sequence.h"

#include "zolt/preset.h"

#include <algorithm>
#include <cmath>

namespace zolt {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint32_t minimumTempo = 40, maximumTempo = 240;
constexpr std::uint32_t maximumGrid = 14;
// Bars of four beats, so at most eight counted beats.
constexpr std::uint32_t maximumCountIn = 2; // bars of four beats
constexpr std::uint32_t maximumMetronome = 2;
constexpr std::uint32_t beatsPerBar = 4;

// Step word layout: note in bits 0–6, velocity in bits 7–13, gate in bits 14–20, and the on flag
// in bit 21.
constexpr std::uint32_t noteMask = 0x7F;
constexpr std::uint32_t velocityShift = 7, gateShift = 14;
constexpr std::uint32_t onBit = 1u << 21;

std::uint32_t withField(std::uint32_t word, std::uint32_t shift, std::uint32_t value)
{
    // Replaces one 7-bit field, masking the value to 7 bits; for example, word 0 with shift 7 and
    // value 100 gives 12800.
    return (word & ~(noteMask << shift)) | (value & noteMask) << shift;
}

} // namespace

NativeSequence::NativeSequence(host::NativeSequenceState& state, const host::NativeSequenceConfig& cfg)
    : state_(state), cfg_(cfg)
{
    // The incoming config is clamped into range, invalid step words are replaced with the default
    // word and durations are capped, before anything is published.
    cfg_.tempo = std::clamp(cfg_.tempo, minimumTempo, maximumTempo);
    cfg_.length = std::clamp<std::uint32_t>(cfg_.length, 1, host::sequenceStepCount);
    cfg_.grid = std::min(cfg_.grid, maximumGrid);
    cfg_.countIn = std::min(cfg_.countIn, maximumCountIn);
    cfg_.metronome = std::min(cfg_.metronome, maximumMetronome);
    cfg_.recordMode = cfg_.recordMode ? 1 : 0;
    cfg_.syncMode = cfg_.syncMode ? 1 : 0;
    for (std::uint32_t& w : cfg_.steps)
        if (!host::validSequenceWord(w))
            w = host::sequenceDefaultWord;
    for (auto& lanes : cfg_.duration)
        for (std::uint32_t& d : lanes)
            d = std::min(d, host::sequenceDurationMax);
    position_ = cfg_.length - 1;
    publishPosition();
    publish();
}

double NativeSequence::beatFrames() const
{
    // Frames per beat at the set tempo; stepFrames multiplies this by the grid's length in quarter
    // notes.
    return framesPerMinute / cfg_.tempo;
}

double NativeSequence::stepBeats() const
{
    return gridQuarterNotes(cfg_.grid);
}

double NativeSequence::stepFrames() const
{
    return beatFrames() * stepBeats();
}

std::uint64_t NativeSequence::loopFrames() const
{
    // When synced with a known external rate, the loop is steps × beats per step divided by
    // extRate_. Otherwise it is stepFrames × length; both round to the nearest frame.
    if (cfg_.syncMode && extRate_ > 0.0)
        return static_cast<std::uint64_t>(std::llround(stepBeats() * cfg_.length / extRate_));
    return static_cast<std::uint64_t>(std::llround(stepFrames() * cfg_.length));
}

bool NativeSequence::counting() const
{
    if (!playing_)
        return false;
    // Synced play counts until the external start arrives; internal play counts until transport_
    // reaches countFrames_.
    return cfg_.syncMode ? !extStarted_ : transport_ < countFrames_;
}

void NativeSequence::publish()
{
    host::NativeSequenceState& s = state_;
    // Every configured field, including all steps, extra notes and durations, is written within
    // one revision of version. Position and countdown are published on their own, outside it.
    host::beginRevision(s.version);
    s.syncMode.store(cfg_.syncMode, relaxed);
    s.tempo.store(cfg_.tempo, relaxed);
    s.length.store(cfg_.length, relaxed);
    s.grid.store(cfg_.grid, relaxed);
    s.selected.store(selected_, relaxed);
    s.bank.store(bank_, relaxed);
    s.setting.store(setting_, relaxed);
    s.armed.store(armed_ ? 1 : 0, relaxed);
    s.countIn.store(cfg_.countIn, relaxed);
    s.recordMode.store(cfg_.recordMode, relaxed);
    s.metronome.store(cfg_.metronome, relaxed);
    for (unsigned i = 0; i < host::sequenceStepCount; ++i) {
        s.steps[i].store(cfg_.steps[i], relaxed);
        for (unsigned k = 0; k < host::sequenceExtraNotes; ++k)
            s.extra[i][k].store(cfg_.extra[i][k], relaxed);
        for (unsigned k = 0; k < host::sequenceLanes; ++k)
            s.duration[i][k].store(cfg_.duration[i][k], relaxed);
    }
    host::endRevision(s.version);
}

void NativeSequence::publishPosition()
{
    state_.position.store(position_, relaxed);
}

void NativeSequence::publishCountdown(std::uint64_t beats)
{
    countdown_ = beats;
    state_.countdown.store(beats, relaxed);
}

void NativeSequence::setSyncWait(std::uint32_t wait)
{
    state_.syncWait.store(wait, relaxed);
}

std::uint32_t& NativeSequence::word(std::uint32_t step, std::uint32_t lane)
{
    step %= host::sequenceStepCount;
    // Lane 0 is the main step and lanes from 1 up are extra notes, taken modulo the number of
    // extra notes; the step wraps at the table size.
    return lane == 0 ? cfg_.steps[step] : cfg_.extra[step][(lane - 1) % host::sequenceExtraNotes];
}

void NativeSequence::selectStep(std::uint32_t step)
{
    // Wraps by the pattern length rather than the table size, and derives the bank from the
    // result.
    selected_ = step % cfg_.length;
    bank_ = selected_ / stepsPerBank;
}

void NativeSequence::clear()
{
    for (unsigned i = 0; i < host::sequenceStepCount; ++i) {
        // Only the on flags are cleared, so notes, velocities and gates remain; the durations are
        // zeroed.
        cfg_.steps[i] &= ~onBit;
        for (std::uint32_t& w : cfg_.extra[i])
            w &= ~onBit;
        for (std::uint32_t& d : cfg_.duration[i])
            d = 0;
    }
}

void NativeSequence::togglePlay()
{
    // Always starts play; command decides whether to start or stop.
    playing_ = true;
    release_ = true;
    state_.playing.store(1, relaxed);
    state_.overflow.store(0, relaxed);
    if (cfg_.syncMode) {
        // Synced play resets only the external-start tracking and waits for the external start;
        // the internal clocks are left alone.
        extPending_ = true;
        extStarted_ = false;
        extBeginFrame_ = extEndFrame_ = unknownFrame;
        setSyncWait(1);
        publishCountdown(0);
        return;
    }
    cursor_ = transport_ = 0;
    next_ = nextBeat_ = 0.0;
    beats_ = 0;
    // An armed sequence counts in beatFrames × 4 × countIn frames, e.g. 8 beats when countIn is 2;
    // a disarmed one starts at once.
    countFrames_ = armed_ ? static_cast<std::uint64_t>(std::llround(beatFrames() * beatsPerBar * cfg_.countIn)) : 0;
    position_ = cfg_.length - 1;
    publishPosition();
    publishCountdown(armed_ ? std::uint64_t{cfg_.countIn} * beatsPerBar : 0);
    // When armed with record mode 1, the pattern is cleared before recording begins.
    if (armed_ && cfg_.recordMode == 1)
        clear();
}

void NativeSequence::stop()
{
    // Inputs are finished while the sequence still counts as playing.
    finishInputs();
    playing_ = false;
    release_ = true;
    state_.playing.store(0, relaxed);
    publishCountdown(0);
    setSyncWait(0);
    extPending_ = extStarted_ = false;
    click_ = 0.0f;
}

bool NativeSequence::command(std::uint32_t kind, std::uint32_t index, std::uint32_t value)
{
    // A rejected or out-of-range command returns false without publishing; an accepted one
    // publishes the whole state.
    if (kind >= commandCount)
        return false;
    const std::uint32_t length = cfg_.length;
    std::uint32_t& main = cfg_.steps[selected_ % host::sequenceStepCount];
    switch (static_cast<Command>(kind)) {
    case Command::TogglePlay:
        if (playing_)
            stop();
        else
            togglePlay();
        break;
    case Command::Stop:
        stop();
        break;
    case Command::Select:
        // A non-zero value moves forward and zero moves back with wrap-around; at length 16, going
        // back from step 0 selects 15.
        selectStep(value != 0 ? selected_ + 1 : selected_ + length - 1);
        break;
    case Command::Bank: {
        // Rounds up to whole banks, keeps the same position within the next bank, and clamps it to
        // the last step when that bank is partial.
        const std::uint32_t banks = (length + stepsPerBank - 1) / stepsPerBank;
        const std::uint32_t next = (bank_ + 1) % banks;
        selected_ = std::min(next * stepsPerBank + selected_ % stepsPerBank, length - 1);
        bank_ = selected_ / stepsPerBank;
        break;
    }
    case Command::Note:
        if (value > noteMask)
            return false;
        main = withField(main, 0, value);
        break;
    case Command::Velocity:
        if (value < 1 || value > noteMask)
            return false;
        main = withField(main, velocityShift, value);
        break;
    case Command::Gate:
        if (value < 1 || value > noteMask)
            return false;
        main = withField(main, gateShift, value);
        // Setting a gate also clears the main lane's stored duration for that step.
        cfg_.duration[selected_ % host::sequenceStepCount][0] = 0;
        break;
    case Command::Tempo:
        // Tempo changes are refused while playing or synced, and outside 40..240.
        if (playing_ || cfg_.syncMode || value < minimumTempo || value > maximumTempo)
            return false;
        cfg_.tempo = value;
        break;
    case Command::Grid:
        if (playing_ || value > maximumGrid)
            return false;
        cfg_.grid = value;
        break;
    case Command::Length:
        if (playing_ || value < 1 || value > host::sequenceStepCount)
            return false;
        cfg_.length = value;
        // Reselecting wraps the selection into the new length.
        selectStep(selected_);
        break;
    case Command::ToggleStep: {
        // The index is relative to the current bank. Switching a step off also clears the on flags
        // of its extra notes.
        const std::uint32_t step = bank_ * stepsPerBank + index;
        if (index >= stepsPerBank || step >= length)
            return false;
        selectStep(step);
        cfg_.steps[step] ^= onBit;
        if (!host::stepOn(cfg_.steps[step]))
            for (std::uint32_t& w : cfg_.extra[step])
                w &= ~onBit;
        break;
    }
    case Command::Arm:
        // Disarming while armed finishes any inputs in progress first.
        if (armed_ && value == 0)
            finishInputs();
        armed_ = value != 0;
        break;
    case Command::Setting:
        setting_ = (setting_ + 1) % settingCount;
        break;
    case Command::CountIn:
        if (playing_)
            return false;
        cfg_.countIn = std::min(value, maximumCountIn);
        break;
    case Command::RecordMode:
        if (playing_)
            return false;
        cfg_.recordMode = value != 0 ? 1 : 0;
        break;
    case Command::Metronome:
        cfg_.metronome = std::min(value, maximumMetronome);
        break;
    case Command::SetSetting:
        setting_ = value % settingCount;
        break;
    case Command::SetSync:
        // Sync can only change while stopped. Changing it clears the wait display and
        // external-start tracking, and sets release_.
        if (playing_ || value > 1)
            return false;
        cfg_.syncMode = value;
        setSyncWait(0);
        extPending_ = extStarted_ = false;
        release_ = true;
        break;
    case Command::Count:
        return false;
    }
    publish();
    return true;
}

} // namespace zolt
