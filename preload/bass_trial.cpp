#include "bass_trial.h"

#include "zolt/numeric.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace zolt::host {

namespace {

constexpr float glideStep = 0.0045f;       // gain glide per frame
constexpr float glideFloor = 0.000001f;    // below this a glide to 0 ends at 0
constexpr float synthScale = 16.0f;        // synth level in the mix (1 in automatic mode)
constexpr float mixLimit = 0.4f;           // largest synth contribution, full scale 1
constexpr float shaperInput = 0.25f;
constexpr float shaperCeiling = 0.02f;
constexpr float fullScale = 2147483648.0f; // 2^31
constexpr std::uint32_t maxRecoveries = 2;

// Engine channels of the controllers' second audience: the panel's pads
// (32, 33), the sequencer's notes (40..47) and the arpeggiator (79).
constexpr int followerChannels[] = {32, 33, 40, 41, 42, 43, 44, 45, 46, 47, 79};
constexpr int channelOffset = 16;
constexpr int highestInputChannel = 17;

// The self-test's bass line: one note every half second for eight seconds,
// each held for 0.3 s.
constexpr int bassNotes[] = {36, 36, 43, 39, 36, 46, 43, 39};
constexpr std::uint64_t bassStepFrames = 22050;
constexpr std::uint64_t bassHoldFrames = 13230;
constexpr std::uint64_t bassLineFrames = 352800;
constexpr float bassVelocity = 0.8f;
constexpr int bassChannel = channelOffset;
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

bool finiteSample(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// round(x * 2^31) for |x| <= 0.4, halves away from zero. The product is
// exact in float; the sum in double is exact too.
std::int32_t toSample(float x)
{
    const double v = static_cast<double>(x * fullScale);
    return static_cast<std::int32_t>(v + (v < 0.0 ? -0.5 : 0.5));
}

} // namespace

BassTrial::BassTrial(std::uint64_t warmup, bool automatic, bool recoverXrun)
    : synth_(static_cast<float>(mixRate)), warmup_(warmup), automatic_(automatic), recoverXrun_(recoverXrun)
{
    synth_.setPreset(trialSound());
    const Wavetable* builtin = builtinWavetable();
    synth_.setWavetableBanks(&builtin, 1);
}

void BassTrial::setBanks(const Wavetable* const* banks, unsigned count)
{
    synth_.setWavetableBanks(banks, count);
}

void BassTrial::setGranularBank(const GranularBank* bank)
{
    previewBank_ = bank;
    synth_.setGranularBank(bank);
}

long BassTrial::fault(PcmBackend backend, PcmHandle* pcm, const void* host, unsigned long frames, int savedErrno)
{
    disabled_ = true;
    ++counters_.faults;
    errno = savedErrno;
    return backend(pcm, host, frames);
}

long BassTrial::write(PcmBackend backend, PcmHandle* pcm, const void* host, unsigned long frames)
{
    const int savedErrno = errno;
    if (frames == 0 || host == nullptr || disabled_)
        return backend(pcm, host, frames);
    if (frames > mixBlockFrames)
        return fault(backend, pcm, host, frames, savedErrno);
    if (remaining_ == 0) {
        if (!render(static_cast<std::uint32_t>(frames)))
            return fault(backend, pcm, host, frames, savedErrno);
        counters_.prepared += frames;
    }
    const std::uint32_t n = remaining_ < frames ? remaining_ : static_cast<std::uint32_t>(frames);
    mix(static_cast<const std::int32_t*>(host), n);

    errno = savedErrno;
    const long result = backend(pcm, mixed_, n);
    const int deviceErrno = errno;
    ++counters_.mixedCalls;

    if (result >= 1 && result <= static_cast<long>(n)) {
        const auto r = static_cast<std::uint32_t>(result);
        master_ = gains_[2 * (r - 1)];
        const float* piece = samples_ + 2 * offset_;
        if (tap_)
            tap_(tapContext_, piece, r);
        for (std::uint32_t k = 0; k < r; ++k)
            counters_.soundingFrames += (piece[2 * k] != 0.0f || piece[2 * k + 1] != 0.0f) ? 1 : 0;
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
    errno = deviceErrno;
    return result;
}

bool BassTrial::rampGains(std::uint32_t frames)
{
    float g = master_;
    const float target = masterTarget_;
    if (g == target) {
        for (std::uint32_t i = 0; i < 2 * frames; ++i)
            gains_[i] = g;
        return false;
    }
    for (std::uint32_t k = 0; k < frames; ++k) {
        g += (target - g) * glideStep;
        if (g < glideFloor && target == 0.0f)
            g = 0.0f;
        gains_[2 * k] = g;
        gains_[2 * k + 1] = g;
    }
    return true;
}

void BassTrial::mix(const std::int32_t* host, std::uint32_t frames)
{
    rampGains(frames);
    const float scale = automatic_ ? 1.0f : synthScale;
    const std::uint32_t first = 2 * offset_;
    const std::uint32_t count = 2 * frames;
    const float* synth = samples_ + first;
    const float* click = monitor_ + first;
    const float* preview = previewAudio_ + first;
    std::uint64_t clipped = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = clampOrLow(gains_[i] * (preview[i] + click[i] + scale * synth[i]), -mixLimit, mixLimit);
        const std::int64_t sum = std::int64_t{host[i]} + toSample(x);
        const std::int64_t low = sum < INT32_MIN ? INT32_MIN : sum;
        const std::int64_t limited = low > INT32_MAX ? INT32_MAX : low;
        mixed_[i] = static_cast<std::int32_t>(limited);
        clipped += limited != sum ? 1 : 0;
    }
    counters_.clipped += clipped;
}

bool BassTrial::render(std::uint32_t frames)
{
    if (frames == 0 || frames > mixBlockFrames)
        return false;
    // Seam: with a sequencer attached, it decides the segments and plays the
    // notes due at their starts (and fills the click into monitor_).
    std::uint64_t t = cursor_;
    for (std::uint32_t done = 0; done < frames;) {
        std::uint32_t length = frames - done;
        if (automatic_) {
            playBassLine(t);
            const std::uint64_t next = nextBassEvent(t);
            if (next - t < length)
                length = static_cast<std::uint32_t>(next - t);
        }
        renderSegment(done, length);
        done += length;
        t += length;
    }
    if (!shape(2 * frames))
        return false;
    renderPreview(frames);
    offset_ = 0;
    remaining_ = frames;
    cursor_ += frames;
    return true;
}

void BassTrial::renderSegment(std::uint32_t offset, std::uint32_t frames)
{
    float* out = samples_ + 2 * offset;
    if (enabled_ || automatic_)
        synth_.render(out, frames);
    else
        std::memset(out, 0, sizeof(float) * 2 * frames);
}

bool BassTrial::shape(std::uint32_t samples)
{
    // One pass finds non-finite values and whether anything sounds at all;
    // a silent block needs no shaping.
    std::uint32_t nonFinite = 0;
    std::uint32_t sounding = 0;
    for (std::uint32_t i = 0; i < samples; ++i) {
        nonFinite |= finiteSample(samples_[i]) ? 0u : 1u;
        sounding |= samples_[i] != 0.0f ? 1u : 0u;
    }
    if (nonFinite)
        return false;
    if (!sounding)
        return true;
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
    if (previewAudible_) {
        std::memset(previewAudio_, 0, sizeof previewAudio_);
        previewAudible_ = false;
    }
}

void BassTrial::preview(unsigned slot)
{
    stopPreview();
    const GranularBank* bank = previewBank_;
    if (!bank)
        return;
    // The bank is a shared mapping the watcher may add entries to during
    // the session: its fields are checked again here, in 64 bits.
    const std::uint32_t count = bank->count;
    if (slot >= count || slot >= GranularBank::slots)
        return;
    const std::uint32_t frames = bank->frames[slot];
    const std::uint32_t rate = bank->rates[slot];
    const std::uint32_t offset = bank->offsets[slot];
    if (frames < GranularBank::minFrames || frames > GranularBank::capacity || rate == 0 ||
        std::uint64_t{offset} + frames > GranularBank::poolCapacity)
        return;
    const std::uint64_t length = (std::uint64_t{frames} - 1) * mixRate / rate;
    previewSample_ = GrainSample{bank->samples + offset, frames, static_cast<float>(rate)};
    previewCursor_ = 0.0f;
    previewElapsed_ = 0;
    previewFrames_ = static_cast<std::uint32_t>(length < previewMaxFrames ? length : previewMaxFrames);
}

void BassTrial::renderPreview(std::uint32_t frames)
{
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
            const std::uint32_t j = i + 1 < last ? i + 1 : last;
            const float a = previewSample_.data[i];
            const float b = previewSample_.data[j];
            const float fade = std::fmin(std::fmin(static_cast<float>(previewFrames_) / previewFadeOut,
                                                   static_cast<float>(previewElapsed_) / previewFadeIn),
                                         1.0f);
            value = (a + (b - a) * (previewCursor_ - static_cast<float>(i))) * fade * previewLevel;
            previewCursor_ += step;
            ++previewElapsed_;
            --previewFrames_;
            if (previewCursor_ >= static_cast<float>(last))
                previewFrames_ = 0;
        }
        previewAudio_[2 * k] = value;
        previewAudio_[2 * k + 1] = value;
    }
}

void BassTrial::playBassLine(std::uint64_t t)
{
    if (t < warmup_ || t - warmup_ >= bassLineFrames)
        return;
    const std::uint64_t since = t - warmup_;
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
    return phase < bassHoldFrames ? t + (bassHoldFrames - phase) : t + (bassStepFrames - phase);
}

void BassTrial::midi(int kind, int channel, int note, int value)
{
    if (automatic_ || channel < 0 || channel > highestInputChannel)
        return;
    const int engineChannel = channel + channelOffset;
    auto everyFollower = [&](auto&& apply) {
        apply(engineChannel);
        for (int c : followerChannels)
            if (c != engineChannel)
                apply(c);
    };
    switch (static_cast<TrialInput>(kind)) {
    case TrialInput::NoteOn:
        synth_.noteOn(note, static_cast<float>(value) / 127.0f, engineChannel);
        started_ = true;
        break;
    case TrialInput::NoteOff:
        synth_.noteOff(note, engineChannel);
        break;
    case TrialInput::Sustain:
        synth_.sustain(value > 63, engineChannel);
        break;
    case TrialInput::ChannelOff:
        synth_.panicChannel(engineChannel);
        break;
    case TrialInput::PitchBend:
        everyFollower([&](int c) { synth_.pitchBend(value - 8192, c); });
        break;
    case TrialInput::ModWheel:
        everyFollower([&](int c) { synth_.modWheel(static_cast<float>(value) / 127.0f, c); });
        break;
    case TrialInput::Pressure:
        everyFollower([&](int c) { synth_.pressure(static_cast<float>(value) / 127.0f, c); });
        break;
    }
}

} // namespace zolt::host
