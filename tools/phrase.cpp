/*
 * Scripts timed note, pedal and controller events and renders them into interleaved stereo.
 * renderPhrase walks the events in order and applies each one that is due through play before
 * rendering the next block. It also shortens a block so that the next event starts a fresh block.
 * renderSound builds a fresh engine for one sound and hands it to renderPhrase. measure, dbfs and
 * applyGain work on the finished buffer.
 */
#include "phrase.h"

#include "zolt/factory_bank.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zolt::tools {

Phrase demoPhrase()
{
    using K = PhraseEvent::Kind;
    Phrase p;
    // Every demo event is on channel 0.
    auto add = [&](double t, K k, int note, float value) { p.events.push_back({t, k, note, value, 0}); };
    // A C minor seventh chord, held for a second.
    for (int n : {48, 55, 58, 63}) add(0.0, K::NoteOn, n, 0.8f);
    for (int n : {48, 55, 58, 63}) add(1.2, K::NoteOff, n, 0);
    // A held note and its release tail.
    add(2.0, K::NoteOn, 60, 0.9f);
    add(3.2, K::NoteOff, 60, 0);
    // A note bent up a whole tone and back, with the mod wheel in.
    add(4.2, K::NoteOn, 67, 0.9f);
    // Integer division sets the steps: i = 10 gives 4095 and i = 20 gives 8191. The bend rises
    // over 20 steps 30 ms apart.
    for (int i = 1; i <= 20; ++i) add(4.5 + 0.03 * i, K::Bend, 8191 * i / 20, 0);
    add(4.6, K::Wheel, 0, 0.6f);
    // The bend falls back over the same 20 steps, from 7781 at 5.43 s to 0 at 6.0 s.
    for (int i = 19; i >= 0; --i) add(5.4 + 0.03 * (20 - i), K::Bend, 8191 * i / 20, 0);
    add(5.6, K::Wheel, 0, 0.0f);
    add(6.0, K::NoteOff, 67, 0);
    // Sustain pedal: short notes that keep ringing until the pedal lifts.
    add(6.8, K::Sustain, 0, 1);
    const int run[] = {60, 63, 67, 70, 72};
    for (int i = 0; i < 5; ++i) {
        add(6.9 + 0.2 * i, K::NoteOn, run[i], 0.7f);
        // Each note is released 0.1 s after it starts but keeps sounding under the pedal until the
        // pedal lifts at 8.6 s.
        add(7.0 + 0.2 * i, K::NoteOff, run[i], 0);
    }
    add(8.6, K::Sustain, 0, 0);
    // No tail limit is set, so the render stops at exactly 10 s.
    p.seconds = 10.0;
    return p;
}

namespace {

void play(Synth& synth, const PhraseEvent& e)
{
    switch (e.kind) {
    case PhraseEvent::Kind::NoteOn: synth.noteOn(e.note, e.value, e.channel); break;
    case PhraseEvent::Kind::NoteOff: synth.noteOff(e.note, e.channel); break;
    // Pedal values are stored as 1 or 0, so any value above 0.5 counts as down.
    case PhraseEvent::Kind::Sustain: synth.sustain(e.value > 0.5f, e.channel); break;
    case PhraseEvent::Kind::Bend: synth.pitchBend(e.note, e.channel); break;
    case PhraseEvent::Kind::Wheel: synth.modWheel(e.value, e.channel); break;
    case PhraseEvent::Kind::Pressure: synth.pressure(e.value, e.channel); break;
    case PhraseEvent::Kind::Program:
        // A program number outside the factory range is ignored.
        if (e.note >= 0 && e.note < mpc::factoryPresetCount)
            synth.setPreset(mpc::factoryPreset(e.note));
        break;
    case PhraseEvent::Kind::Tempo: synth.setTempo(e.value); break;
    }
}

// Below one step of a 16-bit file: what is written as 0.
constexpr float silentLevel = 1.0f / 32767.0f;

} // namespace

std::vector<float> renderPhrase(Synth& synth, const Phrase& phrase, float rate, const RenderProgress& progress)
{
    // This truncates: 1.5 s at 44100 Hz gives 66150 frames.
    const auto framesOf = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    const std::size_t music = framesOf(phrase.seconds);
    const bool tail = phrase.tailLimitSeconds > 0;
    // Without a tail limit, limit equals music and the render stops at the music's end.
    const std::size_t limit = music + (tail ? framesOf(phrase.tailLimitSeconds) : 0);
    const std::size_t quiet = framesOf(silenceSeconds);
    std::vector<float> out;
    out.reserve(music * 2);
    std::size_t next = 0;
    std::size_t frame = 0;
    std::size_t audibleEnd = 0; // one past the last audible frame
    std::size_t reported = 0;
    constexpr std::size_t block = 128;
    // The phrase counts as sounding while any voice is active, or until quiet frames have passed
    // since the last audible frame.
    const auto sounding = [&] { return synth.activeVoices() > 0 || frame < audibleEnd + quiet; };
    // The music is always rendered in full. After it, rendering goes on only while sound
    // continues, and never past limit.
    while (frame < music || (frame < limit && sounding())) {
        // Every event whose time falls at or before the current frame is applied before this
        // block, in list order.
        while (next < phrase.events.size() && phrase.events[next].seconds * rate <= static_cast<double>(frame))
            play(synth, phrase.events[next++]);
        // Blocks are clipped at the music's end so it falls on a block boundary before the tail
        // check takes over.
        std::size_t count = std::min(block, (frame < music ? music : limit) - frame);
        if (next < phrase.events.size()) {
            const double until = phrase.events[next].seconds * rate - static_cast<double>(frame);
            // Rounding up makes the next block start on the first frame at or after the event. An
            // event 100.4 frames ahead gives a 101-frame block, and the event plays before frame +
            // 101.
            if (until > 0 && until < static_cast<double>(count)) count = static_cast<std::size_t>(std::ceil(until));
        }
        out.resize(out.size() + 2 * count);
        // The pointer is taken after resize on each pass, because a resize may move the buffer.
        float* frames = out.data() + 2 * frame;
        synth.render(frames, count);
        for (std::size_t i = 0; i < count; ++i)
            if (std::fabs(frames[2 * i]) >= silentLevel || std::fabs(frames[2 * i + 1]) >= silentLevel)
                audibleEnd = frame + i + 1;
        frame += count;
        if (progress && frame - reported >= static_cast<std::size_t>(rate)) {
            reported = frame;
            progress(static_cast<double>(frame) / rate);
        }
    }
    // The output is trimmed to its last audible frame, but never below the music's length.
    if (tail)
        out.resize(2 * std::max(music, std::min(audibleEnd, frame)));
    return out;
}

std::vector<float> renderSound(const Preset& preset, const Phrase& phrase, const GranularBank* samples, float rate,
                               float tempo)
{
    // The synth is given the address of slots. This works because slots stays alive until
    // renderPhrase has returned.
    const GrainSlotTable slots = samples ? grainSlotsOf(*samples) : GrainSlotTable{};
    auto synth = std::make_unique<Synth>(rate);
    synth->setGrainSlots(samples ? &slots : nullptr);
    synth->setTempo(tempo);
    synth->setPreset(preset);
    return renderPhrase(*synth, phrase, rate);
}

Levels measure(const std::vector<float>& stereo, float rate)
{
    Levels l;
    double sum = 0;
    for (float x : stereo) {
        l.peak = std::max(l.peak, std::fabs(x));
        sum += static_cast<double>(x) * x;
    }
    // Seconds count stereo frames, while rms averages the squares of both channels together.
    l.seconds = static_cast<double>(stereo.size() / 2) / rate;
    l.rms = stereo.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(stereo.size())));
    return l;
}

double dbfs(float level)
{
    // A level of 0 gives -infinity, because log10(0) is negative infinity.
    return 20.0 * std::log10(static_cast<double>(level));
}

void applyGain(std::vector<float>& stereo, double db)
{
    // For example, -6 dB gives a factor of about 0.501.
    const float factor = static_cast<float>(std::pow(10.0, db / 20.0));
    for (float& x : stereo)
        x *= factor;
}

} // namespace zolt::tools
