/*
 * Implements BassTrial, the synth renderer that the host's audio write passes through. write
 * renders a new block only after the previous one is used up. It then mixes the unconsumed part
 * into the host's samples and advances offset_ and remaining_ by what the device took. render
 * fills samples_ from either the fixed bass line or the sequencer; shape then checks and limits
 * the block, and renderPreview fills previewAudio_. A fault or non-finite output sets disabled_,
 * and from then on writes hand the host's samples straight to the backend.
 */
#include "bass_trial.h"

#include "zolt/numeric.h"
#include "zolt/sequenced_render.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace zolt::host {

namespace {

// The shaper scales each sample by 0.25 and bounds it to ±0.02. It hard-clips in automatic mode
// and saturates through tanh otherwise.
constexpr float shaperInput = 0.25f;
constexpr float shaperCeiling = 0.02f;
// Once two recoveries are used, a further -EPIPE falls through to the fault branch and disables
// the trial.
constexpr std::uint32_t maxRecoveries = 2;

// Engine channels of the controllers' second audience: the panel's pads
// (32, 33), the sequencer's notes (40..47) and the arpeggiator (79).
constexpr int followerChannels[] = {32, 33, 40, 41, 42, 43, 44, 45, 46, 47, 79};
// Input channel c becomes engine channel c + 16. Channel 0 is the bass line's channel 16, and
// channel 17 reaches the pad channel 33.
constexpr int channelOffset = 16;
constexpr std::uint32_t highestInputChannel = 17;

// The self-test's bass line: one note every half second for eight seconds,
// each held for 0.3 s.
constexpr int bassNotes[] = {36, 36, 43, 39, 36, 46, 43, 39};
// At 44100 Hz, 22050 frames is 0.5 s, 13230 is 0.3 s and 352800 is 8 s. The 8 s make 16 steps, so
// the eight notes play twice.
constexpr std::uint64_t bassStepFrames = 22050;
constexpr std::uint64_t bassHoldFrames = 13230;
constexpr std::uint64_t bassLineFrames = 352800;
constexpr float bassVelocity = 0.8f;
constexpr int bassChannel = channelOffset;
// nextBassEvent returns this after the line ends, so segments then run to the end of the block.
constexpr std::uint64_t never = ~std::uint64_t{0};

// Preview: at most two seconds, faded in over 220 frames and out over 441.
constexpr std::uint64_t previewMaxFrames = 88200;
constexpr float previewFadeOut = 441.0f;
constexpr float previewFadeIn = 220.0f;
constexpr float previewLevel = 0.22f;

// The fixed sound the trial starts with: a plain analog bass (the host's
// configured sound replaces it before the first block).
Preset trialSound()
{
    Preset p = makePreset();
    p.type = SynthType::Analog;
    p.wave1 = Wave::Saw;
    p.wave2 = Wave::Pulse;
    p.detune = 5.0f;
    p.cutoff = 900.0f;
    p.resonance = 0.25f;
    p.filterEnv = 2.5f;
    p.chorus = 0.0f;
    p.gain = 0.5f;
    p.amp = ADSRSettings{0.005f, 0.2f, 0.8f, 0.15f};
    return p;
}

} // namespace

// The trial starts with the built-in table as its only bank entry until useBanks or admitBankSlot
// supply more.
BassTrial::BassTrial(std::uint64_t warmup, bool automatic, bool recoverXrun)
    : synth_(static_cast<float>(mixRate)), warmup_(warmup), automatic_(automatic), recoverXrun_(recoverXrun)
{
    synth_.setPreset(trialSound());
    const Wavetable* builtin = builtinWavetable();
    synth_.setWavetableBanks(&builtin, 1);
}

void BassTrial::useBanks(const LoadedBanks& banks)
{
    banks_.start(banks);
    synth_.setWavetableBanks(banks_.tables(), banks_.count());
    synth_.setGrainSlots(banks_.grains());
}

// Turns the trial off for good and forwards the host's own buffer. The caller's errno is restored
// first, so only the backend's errno remains.
long BassTrial::fault(PcmBackend backend, PcmHandle* pcm, const void* host, unsigned long frames, int savedErrno)
{
    disabled_ = true;
    ++counters_.faults;
    errno = savedErrno;
    return backend(pcm, host, frames);
}

long BassTrial::write(PcmBackend backend, PcmHandle* pcm, const void* host, unsigned long frames)
{
    // errno is saved before anything here can change it and restored before every backend call.
    const int savedErrno = errno;
    // Empty writes, null buffers and a disabled trial pass straight through without being counted.
    if (frames == 0 || host == nullptr || disabled_)
        return backend(pcm, host, frames);
    // The fixed arrays hold only 128 frames, so a larger write disables the trial.
    if (frames > mixBlockFrames)
        return fault(backend, pcm, host, frames, savedErrno);
    // A new block is rendered only when the device has taken all of the previous one. Its length
    // is this write's frame count.
    if (remaining_ == 0) {
        if (!render(static_cast<std::uint32_t>(frames)))
            return fault(backend, pcm, host, frames, savedErrno);
        counters_.prepared += frames;
    }
    // The device is offered at most the rest of the block. With 100 of 128 frames taken, a
    // 64-frame write sends only 28.
    const std::uint32_t n = remaining_ < frames ? remaining_ : static_cast<std::uint32_t>(frames);
    const bool added = mix(static_cast<const std::int32_t*>(host), n);

    errno = savedErrno;
    // Nothing added: the host's own samples go to the device as they are.
    const long result = backend(pcm, added ? mixed_ : host, n);
    const int deviceErrno = errno;
    ++counters_.mixedCalls;

    // Only a count between 1 and what was offered advances the block.
    if (result >= 1 && result <= static_cast<long>(n)) {
        const auto r = static_cast<std::uint32_t>(result);
        // The glide's gain at the last accepted frame becomes master_, so the gains of an
        // unaccepted tail are ramped again on the next write.
        if (gliding_)
            master_ = gains_[2 * (r - 1)];
        const float* piece = samples_ + 2 * offset_;
        // cursor_ counts rendered frames, so cursor_ - remaining_ is the absolute frame where the
        // piece at offset_ starts.
        if (tap_)
            tap_(tapContext_, piece, r, cursor_ - remaining_);
        if (blockSounding_) {
            std::uint32_t sounding = 0;
#pragma omp simd reduction(+ : sounding)
            for (std::uint32_t k = 0; k < r; ++k)
                sounding += (piece[2 * k] != 0.0f || piece[2 * k + 1] != 0.0f) ? 1u : 0u;
            counters_.soundingFrames += sounding;
        }
        offset_ += r;
        remaining_ -= r;
        counters_.accepted += r;
    } else if (result == -EPIPE && recoverXrun_ && !automatic_ && recoveries_ < maxRecoveries) {
        ++recoveries_;
        ++counters_.xruns;
        offset_ = 0;
        remaining_ = 0;
        synth_.panic();
    } else if (result < 0 ? (result != -EAGAIN && result != -EINTR) : result > static_cast<long>(n)) {
        disabled_ = true;
        ++counters_.faults;
    }
    // Whatever ran after the backend call, the caller gets the backend's errno.
    errno = deviceErrno;
    return result;
}

bool BassTrial::render(std::uint32_t frames)
{
    if (frames == 0 || frames > mixBlockFrames)
        return false;
    if (automatic_) {
        renderBassLine(frames);
    } else {
        // The sequencer decides the segments, plays the notes due at their
        // starts and writes its click beside the synth into a silent
        // monitor_ (cleared only after a block that clicked).
        if (clickAudible_)
            std::memset(monitor_, 0, sizeof monitor_);
        const SequencedResult r = renderSequenced(
            synth_, sequence_, {samples_, sequence_ ? monitor_ : nullptr, frames, cursor_, enabled_, true});
        started_ = started_ || r.playing;
        clickAudible_ = r.clicked;
    }
    // shape works on interleaved samples, two per frame.
    if (!shape(2 * frames))
        return false;
    renderPreview(frames);
    // The new block starts unconsumed. cursor_ counts rendered frames, not frames the device
    // accepted.
    offset_ = 0;
    remaining_ = frames;
    cursor_ += frames;
    return true;
}

void BassTrial::renderBassLine(std::uint32_t frames)
{
    std::uint64_t t = cursor_;
    for (std::uint32_t done = 0; done < frames;) {
        std::uint32_t length = frames - done;
        playBassLine(t);
        const std::uint64_t next = nextBassEvent(t);
        // Segments stop at each note on and note off, so playBassLine sees a phase of exactly 0 or
        // 13230. With warmup 0 and t = 22000, the phase is past the hold, so the next event is
        // 22050 and 50 frames render first.
        if (next - t < length)
            length = static_cast<std::uint32_t>(next - t);
        synth_.render(samples_ + 2 * done, length);
        done += length;
        t += length;
    }
}

bool BassTrial::shape(std::uint32_t samples)
{
    // One pass finds non-finite values (x * 0 is NaN for an infinite or NaN
    // x, and the sum keeps it) and whether anything sounds (any bit but the
    // sign); a silent block needs no shaping.
    // The four quarters side by side: four vectors per step.
    float poison = 0.0f;
    std::uint32_t bits = 0;
    // quarter rounds down. For 254 samples it is 63, and the tail loop takes samples 252 and 253.
    const std::uint32_t quarter = samples / 4;
    const float* q = samples_;
#pragma omp simd reduction(+ : poison) reduction(| : bits)
    for (std::uint32_t i = 0; i < quarter; ++i) {
        const float a = q[i], b = q[i + quarter], c = q[i + 2 * quarter], d = q[i + 3 * quarter];
        std::uint32_t wa, wb, wc, wd;
        std::memcpy(&wa, &a, sizeof wa);
        std::memcpy(&wb, &b, sizeof wb);
        std::memcpy(&wc, &c, sizeof wc);
        std::memcpy(&wd, &d, sizeof wd);
        poison += (a * 0.0f + b * 0.0f) + (c * 0.0f + d * 0.0f);
        // Shifting out the sign bit makes -0.0 count as silent.
        bits |= (wa | wb | wc | wd) << 1;
    }
    // What the quarters left over (samples is even, not always a multiple of 4).
    for (std::uint32_t i = 4 * quarter; i < samples; ++i) {
        std::uint32_t w;
        std::memcpy(&w, &samples_[i], sizeof w);
        poison += samples_[i] * 0.0f;
        bits |= w << 1;
    }
    const std::uint32_t sounding = bits != 0 ? 1u : 0u;
    // Finite samples leave poison at ±0, which equals 0. An infinite or NaN sample makes it NaN,
    // which never equals 0.
    const bool nonFinite = poison != 0.0f;
    blockSounding_ = sounding != 0;
    // A non-finite block makes render fail, and write then disables the trial.
    if (nonFinite)
        return false;
    if (!blockSounding_)
        return true;
    // Only sounding blocks are shaped; silent ones stay exact zeros, so mix can skip them.
    for (std::uint32_t i = 0; i < samples; ++i) {
        const float x = shaperInput * samples_[i];
        samples_[i] = automatic_ ? clampOrLow(x, -shaperCeiling, shaperCeiling)
                                 : shaperCeiling * std::tanh(x / shaperCeiling);
    }
    return true;
}

void BassTrial::stopPreview()
{
    previewFrames_ = 0;
    // The buffer is cleared only if it holds something, so previewAudio_ is all zeros whenever no
    // preview is audible.
    if (previewAudible_) {
        std::memset(previewAudio_, 0, sizeof previewAudio_);
        previewAudible_ = false;
    }
}

void BassTrial::preview(unsigned slot)
{
    stopPreview();
    // Only entries the library has checked (see admitBankSlot).
    const GrainSlotTable* grains = banks_.grains();
    // A slot beyond the admitted count is ignored and leaves the preview stopped.
    if (!grains || slot >= grains->count)
        return;
    const GrainSample sample = grains->slots[slot];
    // This is the span from the first to the last source frame in output frames. For example,
    // 22051 frames at 22050 Hz give 22050 * 44100 / 22050 = 44100 frames.
    const std::uint64_t length = (std::uint64_t{sample.frames} - 1) * mixRate / static_cast<std::uint32_t>(sample.rate);
    previewSample_ = sample;
    previewCursor_ = 0.0f;
    previewElapsed_ = 0;
    // The preview is capped at 88200 frames, which is two seconds.
    previewFrames_ = static_cast<std::uint32_t>(length < previewMaxFrames ? length : previewMaxFrames);
}

bool BassTrial::admitBankSlot(unsigned slot)
{
    const std::uint32_t before = banks_.count();
    const bool admitted = banks_.admit(slot);
    // The synth's tables and grain slots are repointed only when the admitted count changed.
    if (banks_.count() != before) {
        // The engine's tables of the entries it had stay the same pointers.
        synth_.setWavetableBanks(banks_.tables(), banks_.count());
        synth_.setGrainSlots(banks_.grains());
    }
    return admitted;
}

void BassTrial::renderPreview(std::uint32_t frames)
{
    // A sample with fewer than two frames has nothing to interpolate between.
    if (previewFrames_ == 0 || previewSample_.frames < 2) {
        stopPreview();
        return;
    }
    const std::uint32_t last = previewSample_.frames - 1;
    const float step = previewSample_.rate / static_cast<float>(mixRate);
    previewAudible_ = true;
    for (std::uint32_t k = 0; k < frames; ++k) {
        float value = 0.0f;
        if (previewFrames_ > 0) {
            const auto i = static_cast<std::uint32_t>(previewCursor_);
            // j is held at the last frame, so reads stay inside the sample.
            const std::uint32_t j = i + 1 < last ? i + 1 : last;
            const float a = previewSample_.data[i];
            const float b = previewSample_.data[j];
            // The fade is the smaller of the fade-in over the first 220 frames and the fade-out
            // over the last 441 remaining, capped at 1. For example, 110 frames in gives 0.5.
            const float fade = std::fmin(std::fmin(static_cast<float>(previewFrames_) / previewFadeOut,
                                                   static_cast<float>(previewElapsed_) / previewFadeIn),
                                         1.0f);
            value = (a + (b - a) * (previewCursor_ - static_cast<float>(i))) * fade * previewLevel;
            previewCursor_ += step;
            ++previewElapsed_;
            --previewFrames_;
            // Reaching the last source frame ends the preview even if the time cap has frames
            // left.
            if (previewCursor_ >= static_cast<float>(last))
                previewFrames_ = 0;
        }
        // The mono value goes to both channels, and frames after the end are written as zero.
        previewAudio_[2 * k] = value;
        previewAudio_[2 * k + 1] = value;
    }
}

void BassTrial::playBassLine(std::uint64_t t)
{
    // Nothing plays before warmup_ or after the eight-second line.
    if (t < warmup_ || t - warmup_ >= bassLineFrames)
        return;
    const std::uint64_t since = t - warmup_;
    // For example, since = 66150 is step 3, so the note is 39 with phase 0, which is a note on.
    const int note = bassNotes[(since / bassStepFrames) % 8];
    const std::uint64_t phase = since % bassStepFrames;
    if (phase == 0) {
        synth_.noteOn(note, bassVelocity, bassChannel);
        started_ = true;
    } else if (phase == bassHoldFrames) {
        synth_.noteOff(note, bassChannel);
    }
}

std::uint64_t BassTrial::nextBassEvent(std::uint64_t t) const
{
    if (t < warmup_)
        return warmup_;
    const std::uint64_t since = t - warmup_;
    if (since >= bassLineFrames)
        return never;
    const std::uint64_t phase = since % bassStepFrames;
    // Inside the hold, the next event is the note off; after it, the next step's note on.
    return phase < bassHoldFrames ? t + (bassHoldFrames - phase) : t + (bassStepFrames - phase);
}

void BassTrial::midi(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value)
{
    // Automatic mode ignores all input, and channels above 17 are dropped.
    if (automatic_ || channel > highestInputChannel)
        return;
    const int engineChannel = static_cast<int>(channel) + channelOffset;
    const int key = static_cast<int>(note);
    // Channel-wide controls reach the input's engine channel and each follower channel, each once,
    // even when the input channel is itself a follower.
    auto everyFollower = [&](auto&& apply) {
        apply(engineChannel);
        for (int c : followerChannels)
            if (c != engineChannel)
                apply(c);
    };
    switch (kind) {
    case engine_midi::noteOn:
        synth_.noteOn(key, static_cast<float>(value) / 127.0f, engineChannel);
        started_ = true;
        break;
    case engine_midi::noteOff:
        synth_.noteOff(key, engineChannel);
        break;
    case engine_midi::sustain:
        // Values of 64 and above hold the notes; lower values release them.
        synth_.sustain(value > 63, engineChannel);
        break;
    case engine_midi::allNotesOff:
        synth_.panicChannel(engineChannel);
        break;
    case engine_midi::bend:
        // The bend value is centred at 8192, so 0 gives -8192 and 16383 gives 8191.
        everyFollower([&](int c) { synth_.pitchBend(static_cast<int>(value) - 8192, c); });
        break;
    case engine_midi::wheel:
        everyFollower([&](int c) { synth_.modWheel(static_cast<float>(value) / 127.0f, c); });
        break;
    case engine_midi::pressure:
        everyFollower([&](int c) { synth_.pressure(static_cast<float>(value) / 127.0f, c); });
        break;
    default:
        break;
    }
}

} // namespace zolt::host
