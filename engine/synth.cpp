// Engine construction, note handling, voice allocation and stealing,
// controllers, banks and the panic paths.
#include "zolt/synth.h"

#include "zolt/preset_sanitize.h"

#include <cmath>

namespace zolt {

namespace {
// The constructor clamps the sample rate into this range, after first replacing a non-finite rate
// with fallbackRate.
constexpr float minRate = 8000.0f;
constexpr float maxRate = 192000.0f;
constexpr float fallbackRate = 44100.0f;
// Cap on one MonoNotes entry's press counter, so repeated presses of a held key saturate instead
// of wrapping.
constexpr std::uint32_t maxPresses = 65535;

// Guards every index into the per-channel arrays bend_, wheel_, pressure_ and pedal_.
bool validChannel(int channel) { return channel >= 0 && channel < channelCount; }

// Equal temperament around note 69 at 440 Hz: note 81 gives 880 Hz and note 57 gives 220 Hz.
float noteFrequency(int note) { return 440.0f * std::exp2(static_cast<float>(note - 69) / 12.0f); }

template <std::size_t N>
std::array<float, N> oneHot(std::uint32_t index)
{
    std::array<float, N> w{};
    // An out-of-range index falls back to slot 0, so oneHot<4>(7) gives {1, 0, 0, 0}.
    w[index < N ? index : 0] = 1.0f;
    return w;
}
} // namespace

// ---- MonoNotes ----------------------------------------------------------------

void MonoNotes::press(int note, int channel, float velocity)
{
    // A matching entry that live() accepts only counts one more press; otherwise the first free
    // slot (note < 0) is taken.
    Note* entry = nullptr;
    for (auto& n : notes_)
        if (live(n) && n.note == note && n.channel == channel) {
            entry = &n;
            break;
        }
    if (entry) {
        if (entry->presses < maxPresses)
            ++entry->presses;
    } else {
        for (auto& n : notes_)
            if (n.note < 0) {
                entry = &n;
                break;
            }
        // With no free slot, the entry with the smallest age, the least recently pressed, is
        // overwritten.
        if (!entry) {
            entry = &notes_[0];
            for (auto& n : notes_)
                if (n.age < entry->age)
                    entry = &n;
        }
        entry->note = note;
        entry->channel = channel;
        entry->presses = 1;
    }
    entry->velocity = velocity;
    entry->latched = false;
    // Every press, new or repeated, takes a fresh age, so latest() follows the most recent key.
    entry->age = ++age_;
}

// The first entry for this note and channel with presses left loses one. At zero presses it is
// latched if the pedal is down, else cleared. Returns whether an entry was found, so callers know
// to re-pick the mono note.
bool MonoNotes::release(int note, int channel, bool pedalDown)
{
    for (auto& n : notes_) {
        if (n.note != note || n.channel != channel || n.presses == 0)
            continue;
        if (--n.presses == 0) {
            if (pedalDown)
                n.latched = true;
            else
                n = Note{};
        }
        return true;
    }
    return false;
}

const MonoNotes::Note* MonoNotes::latest() const
{
    // Highest age among occupied entries that live() accepts; nullptr when there are none.
    const Note* best = nullptr;
    for (const auto& n : notes_)
        if (n.note >= 0 && live(n) && (!best || n.age > best->age))
            best = &n;
    return best;
}

// On pedal release, entries of the channel lose their latch, and those with no presses left are
// freed.
void MonoNotes::unlatchChannel(int channel)
{
    for (auto& n : notes_)
        if (n.note >= 0 && n.channel == channel) {
            n.latched = false;
            if (n.presses == 0)
                n = Note{};
        }
}

void MonoNotes::clearChannel(int channel)
{
    for (auto& n : notes_)
        if (n.channel == channel)
            n = Note{};
}

void MonoNotes::clear()
{
    notes_.fill(Note{});
}

// ---- construction and presets -----------------------------------------------

Synth::Synth(float sampleRate)
{
    float rate = sampleRate;
    if (!std::isfinite(rate))
        rate = fallbackRate;
    rate_ = rate < minRate ? minRate : (rate > maxRate ? maxRate : rate);
    // Ramp of 15 ms and crossfade tail of 5 ms: at 48000 Hz, 720 and 240 samples.
    rampLength_ = static_cast<std::uint32_t>(std::ceil(0.015 * rate_));
    const auto fade = static_cast<std::uint32_t>(std::ceil(0.005 * rate_));
    fadeLength_ = fade > 2 ? fade : 2;

    wordGroups_ = wordGroups();
    // Before the first frame: no vibrato, the middle pulse width.
    block_.vibratoFactor[0] = 1.0f;
    block_.width[0] = 0.5f;
    // current_ starts equal to preset_, so there is nothing to ramp; step_ only holds the
    // per-sample steps that setupRamp writes.
    preset_ = sanitize(makePreset());
    current_ = preset_;
    step_ = makePreset();
    // The crossfade weights start one-hot on the preset's choices; setupRamp steps them toward
    // later choices.
    wave1_ = oneHot<4>(static_cast<std::uint32_t>(preset_.wave1));
    wave2_ = oneHot<4>(static_cast<std::uint32_t>(preset_.wave2));
    engineWeights_ = oneHot<3>(static_cast<std::uint32_t>(preset_.type));
    lfoWeights_ = oneHot<5>(static_cast<std::uint32_t>(preset_.lfoShape));
    syncMix_ = preset_.hardSync ? 1.0f : 0.0f;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        hybridSource_[i] = oneHot<hybridSourceCount>(static_cast<std::uint32_t>(preset_.osc[i].source));
        hybridWaves_[i] = oneHot<hybridWaveCount>(static_cast<std::uint32_t>(preset_.osc[i].wave));
    }
    glideCoefficient_ = 1.0f;
    cutoffMultiplier_ = 1.0f;
    mono_ = preset_.voiceMode != VoiceMode::Poly;
    noiseActive_ = preset_.noiseLevel > 0.0f || noiseRouted(preset_);

    // Every slot starts on the builtin table. While bankCount_ is 0, setPreset ignores the
    // preset's bank indices.
    const Wavetable* builtin = builtinWavetable();
    wavetable_ = previousWavetable_ = builtin;
    bankBlend_ = 1.0f;
    hybridBanks_.fill(builtin);
    hybridPreviousBanks_.fill(builtin);
    hybridBankFade_.fill(1.0f);
    banks_.fill(builtin);
    bankCount_ = 0;
}

const Wavetable* Synth::resolveBank(std::uint32_t index) const
{
    // An index past bankCount_ uses slot 0, and a null slot uses the builtin table. With 3 banks,
    // index 5 resolves to banks_[0].
    const Wavetable* t = banks_[index < bankCount_ ? index : 0];
    return t ? t : builtinWavetable();
}

void Synth::setPreset(Preset p)
{
    const Preset next = sanitize(p);
    // Switching the arpeggiator on or off cuts all voices, mono notes and arpeggiator state.
    if (next.arpEnabled != preset_.arpEnabled) {
        // The arpeggiator takes over or hands back the keys: start silent.
        resetAllVoices();
        notes_.clear();
        arp_.reset();
    }
    if (bankCount_ != 0) {
        // A changed table keeps the old one as previous and restarts the blend at 0, so the switch
        // crossfades. Each hybrid oscillator does the same below.
        const Wavetable* table = resolveBank(next.wtBank);
        if (table != wavetable_) {
            previousWavetable_ = wavetable_;
            wavetable_ = table;
            bankBlend_ = 0.0f;
            bankFading_ = true;
        }
        for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
            const Wavetable* t = resolveBank(next.osc[i].bank);
            if (t != hybridBanks_[i]) {
                hybridPreviousBanks_[i] = hybridBanks_[i];
                hybridBanks_[i] = t;
                hybridBankFade_[i] = 0.0f;
                bankFading_ = true;
            }
        }
    }
    const bool modeChanged = next.voiceMode != preset_.voiceMode;
    // A preset that changes only what ramps (a knob turned) keeps what the
    // voices run: the ramp works out what moves, frame by frame.
    const bool sameChoices = Synth::sameChoices(next, preset_);
    preset_ = next;
    mono_ = preset_.voiceMode != VoiceMode::Poly;
    if (modeChanged)
        changeMode();
    // Runs after preset_ is updated: it steps current_ toward the new preset over rampLength_
    // samples.
    setupRamp();
    // Only sets the flag; a change of choice leaves it set even if a ramp-only change follows.
    settingsDirty_ = settingsDirty_ || !sameChoices;
}

bool Synth::setWavetable(const Wavetable* table)
{
    // A null table selects the builtin table, and an invalid one is refused with no state changed.
    // The switch is immediate, with no crossfade.
    if (!table)
        table = builtinWavetable();
    else if (!validWavetable(*table))
        return false;
    wavetable_ = previousWavetable_ = table;
    bankBlend_ = 1.0f;
    settingsDirty_ = true;
    return true;
}

void Synth::setWavetableBanks(const Wavetable* const* banks, unsigned count)
{
    const Wavetable* builtin = builtinWavetable();
    banks_.fill(builtin);
    // The count is clamped to bankSlotCount, and a null array means no banks. Null entries become
    // the builtin table.
    bankCount_ = banks ? (count < bankSlotCount ? count : bankSlotCount) : 0;
    for (unsigned i = 0; i < bankCount_; ++i)
        banks_[i] = banks[i] ? banks[i] : builtin;
    // The current preset's tables follow the new banks at once.
    if (bankCount_ != 0) {
        wavetable_ = previousWavetable_ = resolveBank(preset_.wtBank);
        bankBlend_ = 1.0f;
        for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
            hybridBanks_[i] = hybridPreviousBanks_[i] = resolveBank(preset_.osc[i].bank);
            hybridBankFade_[i] = 1.0f;
        }
    }
    settingsDirty_ = true;
}

void Synth::setGrainSlots(const GrainSlotTable* slots)
{
    grainSlots_ = slots;
    settingsDirty_ = true;
}

void Synth::setTempo(float bpm)
{
    if (!std::isfinite(bpm))
        return;
    // Non-finite tempos are ignored; others are clamped to 40..240 BPM.
    tempo_ = bpm < 40.0f ? 40.0f : (bpm > 240.0f ? 240.0f : bpm);
    settingsDirty_ = true; // synced LFO rates follow
}

// ---- voices -----------------------------------------------------------------

void Synth::gateVoice(Voice& v, bool on)
{
    v.amp.gate(on);
    v.env.gate(on);
    v.noiseEnv.gate(on);
    gateHybridOperators(v.hybrid, on);
}

void Synth::startTransition(unsigned slot)
{
    // Copies the slot's voice into a tail with fadeLength_ samples to go, so its sound fades while
    // the slot is reused.
    Transition& t = transitions_[slot];
    t.tail = voices_[slot];
    t.remaining = fadeLength_;
    t.anchorPending = true;
}

void Synth::resetAllVoices()
{
    // No tails are kept, so every sound stops at once.
    for (unsigned i = 0; i < voiceCount; ++i) {
        voices_[i] = Voice{};
        transitions_[i] = Transition{};
    }
}

unsigned Synth::activeVoices() const
{
    unsigned n = 0;
    for (const auto& v : voices_)
        n += busy(v) ? 1u : 0u;
    return n;
}

void Synth::noteOn(int note, float velocity, int channel)
{
    if (note < 0 || note > 127 || !validChannel(channel) || !std::isfinite(velocity))
        return;
    // Velocity 0 counts as a note-off, following the MIDI convention.
    if (velocity <= 0.0f) {
        noteOff(note, channel);
        return;
    }
    if (velocity > 1.0f)
        velocity = 1.0f;
    // Notes on any channel but arpeggiatorChannel feed the arpeggiator. Only notes it plays on
    // that channel reach the voices.
    if (preset_.arpEnabled && channel != arpeggiatorChannel) {
        arp_.press(static_cast<std::uint32_t>(note), velocity, static_cast<std::uint32_t>(channel), preset_.arpLatch);
        return;
    }
    // LFOs in NOTE reset mode restart with every accepted note.
    if (preset_.lfoReset[0] == 1)
        lfo_ = 0.0f;
    if (preset_.lfoReset[1] == 1)
        lfo2_.reset();
    if (preset_.lfoReset[2] == 1)
        lfo3_.reset();

    // Mono modes keep a note list, and its most recent entry drives voice 0.
    if (mono_) {
        notes_.press(note, channel, velocity);
        if (const MonoNotes::Note* latest = notes_.latest())
            monoTarget(*latest);
        return;
    }

    unsigned slot = voiceCount;
    // First free voice by index.
    for (unsigned i = 0; i < voiceCount && slot == voiceCount; ++i)
        if (!busy(voices_[i]))
            slot = i;
    // Pass 0 skips held voices; pass 1 runs only if every voice is held. Both pick the smallest
    // age, so with all voices held the earliest-started one is stolen.
    if (slot == voiceCount) {
        // Steal the oldest released voice, else the oldest held one.
        for (int pass = 0; pass < 2 && slot == voiceCount; ++pass)
            for (unsigned i = 0; i < voiceCount; ++i) {
                const Voice& v = voices_[i];
                if (pass == 0 && v.held)
                    continue;
                if (slot == voiceCount || v.age < voices_[slot].age)
                    slot = i;
            }
    }
    // A busy slot, or one whose tail is still fading, hands its current contents to the tail
    // before the new note overwrites the slot.
    if (busy(voices_[slot]) || transitions_[slot].remaining > 0)
        startTransition(slot);

    Voice& v = voices_[slot];
    v = Voice{};
    v.velocity = velocity;
    v.note = note;
    v.channel = channel;
    v.held = true;
    v.frequency = v.targetFrequency = noteFrequency(note);
    // The new voice takes its channel's current controller values.
    v.bend = bend_[channel];
    v.wheel = wheel_[channel];
    v.pressure = pressure_[channel];
    v.controllersSettled = true;
    v.age = ++age_;
    gateVoice(v, true);
}

void Synth::noteOff(int note, int channel)
{
    if (note < 0 || note > 127 || !validChannel(channel))
        return;
    // The latch setting or a held pedal keeps the released note in the arpeggiator.
    if (preset_.arpEnabled && channel != arpeggiatorChannel) {
        arp_.release(static_cast<std::uint32_t>(note), static_cast<std::uint32_t>(channel),
                     preset_.arpLatch || pedal_[channel]);
        return;
    }
    if (mono_) {
        if (notes_.release(note, channel, pedal_[channel]))
            monoFallback();
        return;
    }
    // Among several held voices on the same note, the oldest is released, so repeated presses
    // release in the order they were pressed.
    Voice* oldest = nullptr;
    for (auto& v : voices_)
        if (v.held && v.note == note && v.channel == channel && (!oldest || v.age < oldest->age))
            oldest = &v;
    if (!oldest)
        return;
    oldest->held = false;
    // With the pedal down, the voice is only marked as not held, and its gate stays open until
    // sustain(false).
    if (!pedal_[channel])
        gateVoice(*oldest, false);
}

void Synth::monoTarget(const MonoNotes::Note& entry)
{
    Voice& v = voices_[0];
    const float start = v.frequency;
    const bool sounding = busy(v);
    // Legato applies only while voice 0 sounds and its key or its channel's pedal still holds it;
    // otherwise the envelopes restart.
    if (preset_.voiceMode == VoiceMode::Legato && sounding && (v.held || pedal_[v.channel])) {
        // Legato: only the pitch moves, no envelope restarts.
        v.note = entry.note;
        // The controller values came from the old channel, so a change of channel unsettles them.
        v.controllersSettled = v.controllersSettled && v.channel == entry.channel;
        v.channel = entry.channel;
        v.age = ++age_;
        v.held = entry.presses > 0;
        v.velocity = entry.velocity;
        v.targetFrequency = noteFrequency(entry.note);
        return;
    }
    if (sounding || transitions_[0].remaining > 0)
        startTransition(0);
    // The voice is reset here, so the glide start frequency and the sounding flag had to be read
    // first.
    v = Voice{};
    v.bend = bend_[entry.channel];
    v.wheel = wheel_[entry.channel];
    v.pressure = pressure_[entry.channel];
    v.controllersSettled = true;
    gateVoice(v, true);
    v.note = entry.note;
    v.channel = entry.channel;
    v.age = ++age_;
    v.held = entry.presses > 0;
    v.velocity = entry.velocity;
    v.targetFrequency = noteFrequency(entry.note);
    // Whether to glide is a discrete choice of the target preset.
    v.frequency = sounding && preset_.glide > 0.0f ? start : v.targetFrequency;
}

void Synth::monoFallback()
{
    Voice& v = voices_[0];
    const MonoNotes::Note* latest = notes_.latest();
    // No note is left, so voice 0 gates off and releases.
    if (!latest) {
        v.held = false;
        gateVoice(v, false);
    } else if (latest->note != v.note || latest->channel != v.channel) {
        monoTarget(*latest);
    } else {
        v.held = latest->presses > 0;
    }
}

void Synth::changeMode()
{
    // Each busy voice fades out as a tail, and the note list and pedals are cleared, so the new
    // mode starts without stuck notes.
    for (unsigned i = 0; i < voiceCount; ++i)
        if (busy(voices_[i])) {
            startTransition(i);
            voices_[i] = Voice{};
        }
    notes_.clear();
    pedal_.fill(false);
}

// ---- controllers --------------------------------------------------------------

// Voices of the channel follow the new value again (see renderVoiceBlock).
void Synth::unsettleControllers(int channel)
{
    for (unsigned i = 0; i < voiceCount; ++i) {
        if (voices_[i].channel == channel)
            voices_[i].controllersSettled = false;
        if (transitions_[i].tail.channel == channel)
            transitions_[i].tail.controllersSettled = false;
    }
}

void Synth::sustain(bool on, int channel)
{
    if (!validChannel(channel))
        return;
    // Without the arpeggiator latch, lifting the pedal drops the arpeggiator notes it sustained.
    if (!on && !preset_.arpLatch)
        arp_.releaseSustained(static_cast<std::uint32_t>(channel));
    pedal_[channel] = on;
    if (on)
        return;
    if (mono_) {
        notes_.unlatchChannel(channel);
        monoFallback();
        return;
    }
    // Poly mode closes the gates of this channel's released voices that the pedal had kept open.
    for (auto& v : voices_)
        if (v.channel == channel && !v.held && v.note >= 0)
            gateVoice(v, false);
}

void Synth::pitchBend(int value, int channel)
{
    if (!validChannel(channel) || value < -8192 || value > 8191)
        return;
    // The two halves are scaled differently, so -8192 maps to -1, 8191 to +1 and 0 to 0.
    bend_[channel] = value < 0 ? static_cast<float>(value) / 8192.0f : static_cast<float>(value) / 8191.0f;
    unsettleControllers(channel);
}

void Synth::modWheel(float value, int channel)
{
    if (!validChannel(channel) || !std::isfinite(value))
        return;
    // Clamped to 0..1, like pressure below.
    wheel_[channel] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    unsettleControllers(channel);
}

void Synth::pressure(float value, int channel)
{
    if (!validChannel(channel) || !std::isfinite(value))
        return;
    pressure_[channel] = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    unsettleControllers(channel);
}

// ---- panic ---------------------------------------------------------------------

void Synth::panicChannel(int channel)
{
    // Negative channels are ignored. Channels at or past channelCount reach only the arpeggiator.
    if (channel < 0)
        return;
    arp_.clearChannel(static_cast<std::uint32_t>(channel));
    if (channel >= channelCount)
        return;
    pedal_[channel] = false;
    wheel_[channel] = pressure_[channel] = bend_[channel] = 0.0f;
    unsettleControllers(channel);
    notes_.clearChannel(channel);
    // The channel's voices and tails are cut at once, with no fade.
    for (unsigned i = 0; i < voiceCount; ++i) {
        if (voices_[i].note >= 0 && voices_[i].channel == channel)
            voices_[i] = Voice{};
        Transition& t = transitions_[i];
        if (t.tail.note >= 0 && t.tail.channel == channel)
            t = Transition{};
    }
    // Voice 0 moves to a note still held on another channel, or releases.
    if (mono_)
        monoFallback();
}

void Synth::panic()
{
    // Everything resets, controllers included. resetVoicesAndEffects below keeps the controllers
    // but also restarts the LFOs.
    arp_.reset();
    effects_.reset();
    resetAllVoices();
    pedal_.fill(false);
    bend_.fill(0.0f);
    wheel_.fill(0.0f);
    pressure_.fill(0.0f); // every voice is fresh (unsettled) after resetAllVoices
    notes_.clear();
    chorus_.reset();
}

void Synth::resetVoicesAndEffects()
{
    arp_.reset();
    effects_.reset();
    resetAllVoices();
    pedal_.fill(false);
    notes_.clear();
    chorus_.reset();
    lfo_ = 0.0f;
    randomValue_ = 0.0f;
    lfo2_.reset();
    lfo3_.reset();
    extra2_ = extra3_ = 0.0f;
}

float Synth::lfoPhase(unsigned i) const
{
    // An index above 2 gives phase 0.
    switch (i) {
    case 0: return lfo_;
    case 1: return lfo2_.phase();
    case 2: return lfo3_.phase();
    default: return 0.0f;
    }
}

} // namespace zolt
