// The voice engine: rate clamping, allocation and stealing, declicked
// transitions, mono and legato, sustain, controllers, panic, bad input.
#include "zolt/synth.h"

#include "zolt/wavetable.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace zolt {
namespace {

// Quiet NaN and both infinities feed the clamping and bad-input cases below; the engine must
// absorb each of them without letting it reach the output.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The default rate of 48000 gives a ramp of 720 and a fade of 240 samples, the counts that the
// timing tests below step against.
std::unique_ptr<Synth> makeSynth(float rate = 48000.0f) { return std::make_unique<Synth>(rate); }

// Output is interleaved stereo, so a render of n frames fills 2n floats; returning the vector lets
// two renders be compared bit for bit with EXPECT_EQ.
std::vector<float> run(Synth& s, std::size_t frames)
{
    std::vector<float> out(frames * 2);
    s.render(out.data(), frames);
    return out;
}

// A plain poly preset with long envelopes, so released voices keep sounding.
Preset sustained()
{
    Preset p = makePreset();
    // A 2 s release keeps released voices active for the whole of each short test, so stealing and
    // sustain checks still find them sounding.
    p.amp = ADSRSettings{0.001f, 0.1f, 0.8f, 2.0f};
    p.chorus = 0.0f;
    return p;
}

// Sets p and lets its ramp finish.
void settle(Synth& s, const Preset& p)
{
    s.setPreset(p);
    // setPreset starts a ramp of rampLength samples; rendering one sample past that length
    // finishes it, so current() then holds the new preset.
    run(s, s.rampLength() + 1);
}

// Only voices with an active amp envelope count, so a voice that has finished but still carries
// the note is not found; returns -1 when no voice matches.
int slotOf(const Synth& s, int note)
{
    for (unsigned i = 0; i < voiceCount; ++i)
        if (s.voice(i).note == note && s.voice(i).amp.active())
            return static_cast<int>(i);
    return -1;
}

// Returns true for an empty vector.
bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

TEST(Synth, RateIsClampedAndSetsTheRampAndFadeLengths)
{
    struct Case {
        float asked, rate;
        std::uint32_t ramp, fade;
    };
    for (const Case c : {Case{0.0f, 8000.0f, 120, 40}, Case{nan, 44100.0f, 662, 221}, Case{400000.0f, 192000.0f, 2880, 960},
                         Case{48000.0f, 48000.0f, 720, 240}, Case{-inf, 44100.0f, 662, 221}, Case{inf, 44100.0f, 662, 221}}) {
        const auto s = makeSynth(c.asked);
        EXPECT_EQ(s->sampleRate(), c.rate) << c.asked;
        EXPECT_EQ(s->rampLength(), c.ramp) << c.asked;
        EXPECT_EQ(s->fadeLength(), c.fade) << c.asked;
    }
}

TEST(Synth, RenderOverwritesAndIgnoresEmptyRequests)
{
    auto s = makeSynth();
    // A null buffer must be ignored rather than written to.
    s->render(nullptr, 64);
    std::vector<float> buf(256, nan);
    // The NaN fill shows that a zero-frame request writes nothing; the 128-frame render after it
    // must overwrite all 256 floats with silence.
    s->render(buf.data(), 0);
    EXPECT_TRUE(std::isnan(buf[0]));
    s->render(buf.data(), 128);
    for (float x : buf)
        EXPECT_EQ(x, 0.0f);
    s->noteOn(60, 1.0f, 0);
    const auto out = run(*s, 4800);
    float peak = 0.0f;
    for (float x : out)
        peak = std::max(peak, std::fabs(x));
    // 4800 frames is 0.1 s at 48 kHz; a peak above 0.05 shows the note really sounds.
    EXPECT_GT(peak, 0.05f);
    EXPECT_TRUE(allFinite(out));
}

TEST(Synth, StealsTheOldestReleasedVoiceBeforeTheOldestHeldOne)
{
    auto s = makeSynth();
    settle(*s, sustained());
    // Eight notes fill every voice, since the ninth note-on further down must steal one.
    for (int n = 0; n < 8; ++n)
        s->noteOn(60 + n, 0.8f, 0);
    run(*s, 100);
    ASSERT_EQ(s->activeVoices(), 8u);
    // Release two keys: their voices keep sounding in the long release.
    s->noteOff(65, 0);
    // Key 63 is released after 65 but was started earlier, so the stealing order ranks released
    // voices by note-on age, not by release time.
    s->noteOff(63, 0);
    const int slot63 = slotOf(*s, 63);
    const int slot65 = slotOf(*s, 65);
    // Slots are read before any steal, because slotOf searches by note and the stolen notes
    // change.
    const int slot60 = slotOf(*s, 60);
    run(*s, 10);
    s->noteOn(80, 0.8f, 0); // takes 63: released and older than 65, though 60 is older still
    EXPECT_EQ(s->voice(slot63).note, 80);
    s->noteOn(81, 0.8f, 0);
    EXPECT_EQ(s->voice(slot65).note, 81);
    s->noteOn(82, 0.8f, 0); // all held now: the oldest note-on goes
    EXPECT_EQ(s->voice(slot60).note, 82);
    // A steal reuses a slot, so the count stays at 8.
    EXPECT_EQ(s->activeVoices(), 8u);
}

TEST(Synth, FirstSampleAfterAStealEqualsThePreviousOne)
{
    auto s = makeSynth();
    Preset p = sustained();
    // Pulse waves on both oscillators keep the waveform away from zero for long stretches, which
    // the non-zero assertion on the last sample needs.
    p.wave1 = Wave::Pulse;
    p.wave2 = Wave::Pulse;
    settle(*s, p);
    for (int n = 0; n < 8; ++n)
        s->noteOn(40 + 3 * n, 1.0f, 0);
    run(*s, 777);
    const int slot = slotOf(*s, 40);
    // transition(slot).last is the most recent sample that the slot produced.
    const float previous = s->transition(slot).last;
    ASSERT_NE(previous, 0.0f);
    s->noteOn(90, 1.0f, 0);
    ASSERT_EQ(s->voice(slot).note, 90);
    // The steal arms a declick fade on the slot, counting down from fadeLength.
    EXPECT_EQ(s->transition(slot).remaining, s->fadeLength());
    run(*s, 1);
    // The first sample after the steal repeats the stolen voice's last value, so the output does
    // not jump.
    EXPECT_EQ(s->transition(slot).last, previous);
    // The fade drops by one per sample: with 240, one rendered sample leaves 239, and 238 more
    // leave 1.
    run(*s, s->fadeLength() - 2);
    EXPECT_EQ(s->transition(slot).remaining, 1u);
    run(*s, 1);
    EXPECT_EQ(s->transition(slot).remaining, 0u);
}

TEST(Synth, RepeatedNoteStartsASecondVoiceAndReleasesTheOlderFirst)
{
    auto s = makeSynth();
    settle(*s, sustained());
    s->noteOn(60, 0.5f, 0);
    run(*s, 10);
    s->noteOn(60, 0.5f, 0);
    EXPECT_EQ(s->activeVoices(), 2u);
    // With two voices on one note, the first note-off releases slot 0, the older voice.
    s->noteOff(60, 0);
    EXPECT_FALSE(s->voice(0).held);
    EXPECT_TRUE(s->voice(1).held);
    s->noteOff(60, 0);
    EXPECT_FALSE(s->voice(1).held);
}

TEST(Synth, VelocityZeroReleasesAndLargeVelocityIsOne)
{
    auto s = makeSynth();
    settle(*s, sustained());
    // A velocity of 1.7 is clamped to 1.
    s->noteOn(60, 1.7f, 3);
    EXPECT_EQ(s->voice(0).velocity, 1.0f);
    // Velocity 0 is handled as a note-off for the same note and channel.
    s->noteOn(60, 0.0f, 3);
    EXPECT_FALSE(s->voice(0).held);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Release);
}

TEST(Synth, SustainPedalKeepsReleasedKeysSounding)
{
    auto s = makeSynth();
    settle(*s, sustained());
    // The pedal belongs to channel 2 alone; channel 1 keeps its pedal up.
    s->sustain(true, 2);
    s->noteOn(60, 0.8f, 2);
    s->noteOn(64, 0.8f, 1); // another channel: its pedal is up
    run(*s, 100);
    s->noteOff(60, 2);
    s->noteOff(64, 1);
    EXPECT_FALSE(s->voice(0).held);
    // The pedal latches the voice: the key is no longer held, yet its envelope has not entered
    // release.
    EXPECT_NE(s->voice(0).amp.stage(), Envelope::Release);
    EXPECT_EQ(s->voice(1).amp.stage(), Envelope::Release);
    // The same key again while sustained starts another voice.
    s->noteOn(60, 0.8f, 2);
    EXPECT_EQ(s->voice(2).note, 60);
    EXPECT_EQ(s->activeVoices(), 3u);
    // Lifting the pedal releases only latched voices. The key that is held again stays in its
    // attack, decay or sustain.
    s->sustain(false, 2);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Release);
    EXPECT_TRUE(s->voice(2).held);
    EXPECT_NE(s->voice(2).amp.stage(), Envelope::Release);
}

Preset monoPreset(VoiceMode mode, float glide)
{
    Preset p = sustained();
    p.voiceMode = mode;
    p.glide = glide;
    return p;
}

TEST(Synth, MonoReturnsToTheHeldNoteWithARetrigger)
{
    auto s = makeSynth();
    settle(*s, monoPreset(VoiceMode::Mono, 0.0f));
    // MIDI note 57 is 220 Hz and note 69 is 440 Hz in standard tuning.
    s->noteOn(57, 0.8f, 0); // A
    run(*s, 500);
    s->noteOn(59, 0.8f, 0); // B
    run(*s, 500);
    ASSERT_EQ(s->voice(0).note, 59);
    ASSERT_EQ(s->activeVoices(), 1u);
    // Releasing the top key falls back to the still-held 57, with a new attack and a declick fade.
    s->noteOff(59, 0);
    EXPECT_EQ(s->voice(0).note, 57);
    EXPECT_TRUE(s->voice(0).held);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Attack);
    EXPECT_EQ(s->transition(0).remaining, s->fadeLength());
    // With glide 0 the return sets the pitch at once.
    EXPECT_FLOAT_EQ(s->voice(0).frequency, 220.0f); // no glide
    s->noteOff(57, 0);
    EXPECT_FALSE(s->voice(0).held);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Release);
}

TEST(Synth, MonoWithGlideReturnsFromThePreviousPitch)
{
    auto s = makeSynth();
    settle(*s, monoPreset(VoiceMode::Mono, 0.2f));
    s->noteOn(57, 0.8f, 0);
    run(*s, 1000);
    s->noteOn(69, 0.8f, 0);
    // At the note-on the pitch has not moved yet; the glide toward 440 runs during rendering.
    EXPECT_FLOAT_EQ(s->voice(0).frequency, 220.0f);
    run(*s, 3 * 48000); // 15 time constants: the glide snaps onto the note
    EXPECT_FLOAT_EQ(s->voice(0).frequency, 440.0f);
    s->noteOff(69, 0);
    EXPECT_EQ(s->voice(0).note, 57);
    // Returning to 57 starts from the current 440, not from 220, and glides down toward the 220
    // target.
    EXPECT_FLOAT_EQ(s->voice(0).frequency, 440.0f);
    EXPECT_FLOAT_EQ(s->voice(0).targetFrequency, 220.0f);
    run(*s, 100);
    EXPECT_LT(s->voice(0).frequency, 440.0f);
    EXPECT_GT(s->voice(0).frequency, 220.0f);
}

TEST(Synth, MonoGlideFollowsTheTargetPresetNotTheRamp)
{
    auto s = makeSynth();
    settle(*s, monoPreset(VoiceMode::Mono, 0.3f));
    // After 10 samples the ramp still leaves current().glide near 0.3, yet the note-on uses the
    // target glide of 0, so the pitch jumps straight to the target.
    s->setPreset(monoPreset(VoiceMode::Mono, 0.0f)); // the ramp has barely started
    s->noteOn(57, 0.8f, 0);
    run(*s, 10);
    s->noteOn(69, 0.8f, 0);
    EXPECT_GT(s->current().glide, 0.2f);
    EXPECT_EQ(s->voice(0).frequency, s->voice(0).targetFrequency);
}

TEST(Synth, LegatoChangesOnlyThePitchWhileAKeyIsHeld)
{
    auto s = makeSynth();
    settle(*s, monoPreset(VoiceMode::Legato, 0.0f));
    s->noteOn(57, 0.8f, 0);
    // 20000 samples is about 0.42 s, well past the 1 ms attack and 0.1 s decay, so the envelope
    // sits in sustain.
    run(*s, 20000);
    ASSERT_EQ(s->voice(0).amp.stage(), Envelope::Sustain);
    // In legato a second held key only moves the pitch: no retrigger and no fade.
    s->noteOn(59, 0.5f, 0);
    EXPECT_EQ(s->voice(0).note, 59);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Sustain);
    EXPECT_EQ(s->transition(0).remaining, 0u);
    run(*s, 10);
    // Releasing the top key returns the pitch to 57, again without retrigger or fade.
    s->noteOff(59, 0);
    EXPECT_EQ(s->voice(0).note, 57);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Sustain);
    EXPECT_EQ(s->transition(0).remaining, 0u);
    run(*s, 1); // no glide: the pitch jumps on the next sample
    EXPECT_FLOAT_EQ(s->voice(0).frequency, 220.0f);
    // All keys up and the pedal up: the next note retriggers.
    s->noteOff(57, 0);
    run(*s, 10);
    ASSERT_EQ(s->voice(0).amp.stage(), Envelope::Release);
    // With no key held and the envelope in release, legato retriggers just as mono does.
    s->noteOn(60, 0.8f, 0);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Attack);
    EXPECT_EQ(s->transition(0).remaining, s->fadeLength());
}

TEST(Synth, MonoSustainKeepsReleasedKeysOnTheStack)
{
    auto s = makeSynth();
    settle(*s, monoPreset(VoiceMode::Mono, 0.0f));
    s->sustain(true, 0);
    s->noteOn(57, 0.8f, 0);
    s->noteOff(57, 0); // latched by the pedal
    s->noteOn(59, 0.8f, 0);
    s->noteOff(59, 0);
    // The pedal keeps released keys on the note stack, so the voice stays on the last one played,
    // 59.
    EXPECT_EQ(s->voice(0).note, 59);
    EXPECT_NE(s->voice(0).amp.stage(), Envelope::Release);
    // Lifting the pedal with no key held empties the stack and releases the voice.
    s->sustain(false, 0);
    EXPECT_FALSE(s->voice(0).held);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Release);
}

TEST(Synth, ChangingTheVoiceModeFadesOutAndClearsPedals)
{
    auto s = makeSynth();
    settle(*s, sustained());
    s->sustain(true, 0);
    s->noteOn(60, 0.8f, 0);
    s->noteOn(64, 0.8f, 0);
    run(*s, 100);
    // The change from poly to mono fades out every sounding voice at once, so none counts as
    // active.
    s->setPreset(monoPreset(VoiceMode::Mono, 0.0f));
    EXPECT_EQ(s->activeVoices(), 0u);
    EXPECT_EQ(s->transition(0).remaining, s->fadeLength());
    EXPECT_EQ(s->transition(1).remaining, s->fadeLength());
    // The pedal was cleared: a released key now really releases.
    s->noteOn(62, 0.8f, 0);
    s->noteOff(62, 0);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Release);
}

TEST(Synth, TurningTheArpeggiatorOnOrOffSilencesAtOnce)
{
    auto s = makeSynth();
    settle(*s, sustained());
    s->noteOn(60, 0.8f, 0);
    run(*s, 100);
    Preset arp = sustained();
    arp.arpEnabled = true;
    s->setPreset(arp);
    EXPECT_EQ(s->activeVoices(), 0u);
    // A remaining count of 0 shows the cut happens without a declick fade.
    EXPECT_EQ(s->transition(0).remaining, 0u);
    // Keys now go to the arpeggiator, which plays on channel 79.
    s->noteOn(60, 0.8f, 0);
    // A key only feeds the arpeggiator; its voice starts once the arpeggiator runs during a
    // render.
    EXPECT_EQ(s->activeVoices(), 0u);
    run(*s, 10);
    EXPECT_EQ(s->activeVoices(), 1u);
    EXPECT_EQ(s->voice(0).channel, arpeggiatorChannel);
    s->setPreset(sustained());
    EXPECT_EQ(s->activeVoices(), 0u);
}

TEST(Synth, BendWheelAndPressurePerChannel)
{
    auto s = makeSynth();
    settle(*s, sustained());
    // 8191 maps to a bend of +1 and -8192 to -1; values outside that range are dropped and leave
    // the previous bend in place.
    s->pitchBend(8191, 4);
    s->pitchBend(-8192, 5);
    s->pitchBend(9000, 4);   // out of range: ignored
    s->pitchBend(-9000, 5);
    s->modWheel(0.7f, 4);
    // NaN and infinite wheel values are dropped, so the wheel stays at 0.7.
    s->modWheel(nan, 4);
    s->modWheel(inf, 4);
    s->pressure(3.0f, 4);    // finite: clamped
    s->noteOn(60, 0.8f, 4);
    s->noteOn(62, 0.8f, 5);
    // A new voice takes its channel's bend, wheel and pressure at once, without smoothing.
    EXPECT_EQ(s->voice(0).bend, 1.0f);
    EXPECT_EQ(s->voice(0).wheel, 0.7f);
    EXPECT_EQ(s->voice(0).pressure, 1.0f);
    EXPECT_EQ(s->voice(1).bend, -1.0f);
    // A bend reaches sounding voices through the 5 ms smoother.
    s->pitchBend(0, 4);
    // 48 samples is 1 ms of the 5 ms smoother, so the bend is partway from 1 toward 0.
    run(*s, 48);
    EXPECT_GT(s->voice(0).bend, 0.2f);
    EXPECT_LT(s->voice(0).bend, 0.9f);
    // 2400 more samples is 50 ms, ten smoother periods.
    run(*s, 2400);
    EXPECT_NEAR(s->voice(0).bend, 0.0f, 1e-3f);
    // The follower lands exactly on the channel's value instead of creeping
    // in the last float bits.
    s->modWheel(0.5f, 4);
    // A further 0.2 s brings the bend to exactly 0 and the wheel to exactly its new value.
    run(*s, 9600);
    EXPECT_EQ(s->voice(0).bend, 0.0f);
    EXPECT_EQ(s->voice(0).wheel, 0.5f);
}

TEST(Synth, BadInputIsIgnoredWithoutNaN)
{
    auto s = makeSynth();
    settle(*s, sustained());
    // -1 and 80 lie just outside the accepted channels; INT_MIN and INT_MAX check extreme values.
    for (int channel : {-1, 80, INT_MIN, INT_MAX}) {
        s->noteOn(60, 0.8f, channel);
        s->noteOff(60, channel);
        s->sustain(true, channel);
        s->sustain(false, channel);
        s->pitchBend(100, channel);
        s->modWheel(0.5f, channel);
        s->pressure(0.5f, channel);
        s->panicChannel(channel);
    }
    // Notes outside 0 to 127 are dropped.
    for (int note : {-1, 128, INT_MIN, INT_MAX})
        s->noteOn(note, 0.8f, 0);
    // Unlike 1.7, a non-finite velocity is not clamped: the note is dropped, so no voice starts.
    s->noteOn(60, nan, 0);
    s->noteOn(60, inf, 0);
    s->noteOn(60, -inf, 0);
    // A NaN tempo leaves the default of 120.
    s->setTempo(nan);
    EXPECT_EQ(s->tempo(), 120.0f);
    EXPECT_EQ(s->activeVoices(), 0u);
    // A preset full of garbage is repaired before use.
    Preset junk = makePreset();
    // Every byte of the preset is overwritten with a varying pattern, so floats, enums and counts
    // all hold arbitrary bits; setPreset must repair them.
    auto* bytes = reinterpret_cast<unsigned char*>(&junk);
    for (std::size_t i = 0; i < sizeof(Preset); ++i)
        bytes[i] = static_cast<unsigned char>(0xA5 ^ (i * 37));
    s->setPreset(junk);
    s->noteOn(60, 1.0f, 0);
    s->noteOn(72, 1.0f, 0);
    const auto out = run(*s, 9600);
    EXPECT_TRUE(allFinite(out));
    // Tempo clamps to the range 40 to 240.
    s->setTempo(10.0f);
    EXPECT_EQ(s->tempo(), 40.0f);
    s->setTempo(300.0f);
    EXPECT_EQ(s->tempo(), 240.0f);
}

TEST(Synth, PanicPaths)
{
    auto s = makeSynth();
    settle(*s, sustained());
    s->pitchBend(4000, 1);
    s->sustain(true, 1);
    s->noteOn(60, 0.8f, 1);
    s->noteOn(64, 0.8f, 2);
    run(*s, 100);
    // panicChannel silences only channel 1's voice and also resets that channel's bend and pedal.
    s->panicChannel(1);
    EXPECT_EQ(s->activeVoices(), 1u);
    EXPECT_EQ(s->voice(1).note, 64);
    // The new note reuses slot 0, freed by the channel panic.
    s->noteOn(67, 0.8f, 1);
    EXPECT_EQ(s->voice(0).bend, 0.0f); // the channel's bend was cleared
    s->noteOff(67, 1);
    EXPECT_EQ(s->voice(0).amp.stage(), Envelope::Release); // and its pedal
    s->panic();
    EXPECT_EQ(s->activeVoices(), 0u);
    // A full panic leaves no fading tail: the very next render is pure silence.
    const auto out = run(*s, 256);
    for (float x : out)
        EXPECT_EQ(x, 0.0f);
}

TEST(Synth, CutoffRampsGeometricallyAndLandsExactly)
{
    auto s = makeSynth(48000.0f);
    Preset p = sustained();
    p.cutoff = 1000.0f;
    settle(*s, p);
    ASSERT_EQ(s->current().cutoff, 1000.0f);
    p.cutoff = 4000.0f;
    s->setPreset(p);
    // setPreset only sets a target; current() moves during rendering.
    EXPECT_EQ(s->current().cutoff, 1000.0f);
    run(*s, 360);
    // The cutoff ramps geometrically: halfway through the 720-sample ramp it is sqrt(1000 * 4000)
    // = 2000, where a linear ramp would give 2500.
    EXPECT_NEAR(s->current().cutoff, 2000.0f, 2.0f);
    run(*s, 359);
    EXPECT_LT(s->current().cutoff, 4000.0f);
    run(*s, 1);
    // The last ramp sample lands exactly on the target, and samePresetBytes confirms the whole
    // current preset now matches the target byte for byte.
    EXPECT_EQ(s->current().cutoff, 4000.0f);
    EXPECT_TRUE(samePresetBytes(s->current(), s->preset()));
}

TEST(Synth, ContinuousValuesGlideLinearly)
{
    auto s = makeSynth(48000.0f);
    Preset p = sustained();
    p.gain = 0.2f;
    settle(*s, p);
    p.gain = 0.8f;
    p.amp.sustain = 0.2f;
    s->setPreset(p);
    run(*s, 180);
    // Linear ramp: after 180 of 720 samples, gain is 0.2 + 0.6 * 0.25 = 0.35 and sustain is 0.8 -
    // 0.6 * 0.25 = 0.65.
    EXPECT_NEAR(s->current().gain, 0.35f, 1e-4f);
    EXPECT_NEAR(s->current().amp.sustain, 0.8f - 0.15f, 1e-4f);
    // A new preset during a ramp starts from where the values are.
    p.gain = 0.35f;
    // The new target equals the value already reached, so the gain stays at 0.35.
    s->setPreset(p);
    run(*s, 360);
    EXPECT_NEAR(s->current().gain, 0.35f, 1e-4f);
}

Preset withRoutes(std::initializer_list<ModRoute> routes)
{
    // An LFO rate of 7 keeps the LFO moving within the short renders; routes fill the matrix from
    // slot 0.
    Preset p = sustained();
    p.lfoRate = 7.0f;
    unsigned i = 0;
    for (const auto& r : routes)
        p.matrix[i++] = r;
    return p;
}

std::vector<float> play(const Preset& p)
{
    // Each call builds a fresh synth, so two calls with equal presets give equal output, bit for
    // bit.
    auto s = makeSynth();
    settle(*s, p);
    s->noteOn(48, 1.0f, 0);
    s->noteOn(55, 0.7f, 0);
    return run(*s, 4800);
}

TEST(Synth, MatrixRoutesAddUpAndOffRoutesDoNothing)
{
    const auto split = play(withRoutes({{ModSource::Lfo, ModTarget::Cutoff, 0.5f}, {ModSource::Lfo, ModTarget::Cutoff, 0.25f}}));
    const auto single = play(withRoutes({{ModSource::Lfo, ModTarget::Cutoff, 0.75f}}));
    const auto none = play(withRoutes({}));
    const auto off = play(withRoutes({{ModSource::Off, ModTarget::Cutoff, 0.9f}, {ModSource::Off, ModTarget::Pitch, -1.0f}}));
    // Two routes of 0.5 and 0.25 must match one route of 0.75 exactly, and routes with source Off
    // must match having no routes.
    EXPECT_EQ(split, single);
    EXPECT_EQ(none, off);
    EXPECT_NE(none, single);
}

TEST(Synth, LeanLegacyPathMatchesTheGeneralPath)
{
    // A route that touches nothing an analog legacy sound uses switches the
    // voices onto the general path; the sound must not change by a bit.
    for (Wave w1 : {Wave::Saw, Wave::Pulse, Wave::Triangle, Wave::Sine}) {
        Preset lean = withRoutes({});
        lean.wave1 = w1;
        lean.wave2 = Wave::Pulse;
        lean.subLevel = 0.6f;
        lean.filterType = 1;
        lean.filterEnv = 2.5f;
        lean.filterDrive = 0.3f;
        lean.chorus = 0.2f;
        Preset general = lean;
        // A velocity route to the wavetable position touches nothing in this analog sound, yet it
        // switches on the matrix path, as the assertions check.
        general.matrix[0] = ModRoute{ModSource::Velocity, ModTarget::WtPosition, 0.5f};
        auto a = makeSynth();
        auto b = makeSynth();
        settle(*a, lean);
        settle(*b, general);
        ASSERT_FALSE(a->matrixActive());
        ASSERT_TRUE(b->matrixActive());
        for (auto* s : {a.get(), b.get()}) {
            s->pitchBend(3000, 0);
            s->noteOn(45, 0.9f, 0);
            s->noteOn(52, 0.6f, 0);
        }
        // The whole 6000-frame output of both paths must be equal, bit for bit.
        EXPECT_EQ(run(*a, 6000), run(*b, 6000)) << "wave " << static_cast<int>(w1);
    }
}

TEST(Synth, NoiseRouteKeepsTheNoiseSectionActive)
{
    auto s = makeSynth();
    settle(*s, withRoutes({}));
    EXPECT_FALSE(s->noiseActive());
    EXPECT_FALSE(s->matrixActive());
    // A route to noise level counts as using noise even though the preset itself sets no noise.
    settle(*s, withRoutes({{ModSource::ModWheel, ModTarget::NoiseLevel, 0.5f}}));
    EXPECT_TRUE(s->noiseActive());
    EXPECT_TRUE(s->matrixActive());
    settle(*s, withRoutes({{ModSource::Off, ModTarget::NoiseLevel, 0.5f}}));
    EXPECT_FALSE(s->noiseActive());
    EXPECT_FALSE(s->matrixActive());
}

TEST(Synth, SyncedLfoRunsAtTheGridRate)
{
    auto s = makeSynth(48000.0f);
    Preset p = sustained();
    // LFO 3 is not synced, so its grid value has no effect here.
    p.lfoSync = {1, 1, 0};
    p.lfoGrid = {2, 0, 6}; // LFO 1 at "1/4D", LFO 2 at "1/4"
    p.lfoRate = 0.01f;
    settle(*s, p);
    s->resetVoicesAndEffects(); // LFO phases to 0
    run(*s, 6000);              // 0.125 s
    // At tempo 120, 0.125 s is a quarter beat. LFO 2 makes one cycle per beat, giving phase 0.25;
    // LFO 1's cycle spans 1.5 beats, giving 0.25 / 1.5.
    EXPECT_NEAR(s->lfoPhase(0), 0.125f * (2.0f / 1.5f), 1e-4f);
    EXPECT_NEAR(s->lfoPhase(1), 0.125f * 2.0f, 1e-4f);
    s->setTempo(60.0f);
    run(*s, 6000);
    // At tempo 60, 0.125 s is only an eighth of a beat, so LFO 2 advances a further 0.125.
    EXPECT_NEAR(s->lfoPhase(1), 0.25f + 0.125f, 1e-4f);
}

TEST(Synth, TransportResetsOnlyTransportModeLfos)
{
    auto s = makeSynth(48000.0f);
    Preset p = sustained();
    p.lfoSync = {1, 1, 0};
    // Reset mode 2 responds to the transport and mode 0 does not; transportStart resets LFO 3 as
    // well, even though it is not synced.
    p.lfoReset = {2, 0, 2};
    p.lfoGrid = {0, 0, 0};
    settle(*s, p);
    run(*s, 3000);
    ASSERT_GT(s->lfoPhase(0), 0.0f);
    ASSERT_GT(s->lfoPhase(1), 0.0f);
    ASSERT_GT(s->lfoPhase(2), 0.0f);
    const float phase1 = s->lfoPhase(1);
    s->transportStart();
    EXPECT_EQ(s->lfoPhase(0), 0.0f);
    EXPECT_EQ(s->lfoPhase(1), phase1);
    EXPECT_EQ(s->lfoPhase(2), 0.0f);

    // Position lock: only synced LFOs in transport mode follow the beat.
    struct Case {
        std::uint32_t grid;
        double beat;
        float phase;
    };
    // Grid 0 makes one cycle per beat (6.25 gives 0.25) and grid 2 spans 1.5 beats (beat 1 gives
    // 2/3). Grid 3 at beat 6.3 gives 0.6, which fits half a beat per cycle.
    for (const Case c : {Case{0, 6.0, 0.0f}, Case{1, 6.0, 0.0f}, Case{5, 6.0, 0.0f}, Case{0, 6.25, 0.25f},
                         Case{3, 6.3, 0.6f}, Case{2, 1.0, 1.0f / 1.5f}}) {
        p.lfoGrid = {c.grid, c.grid, c.grid};
        settle(*s, p);
        s->transportPosition(c.beat);
        EXPECT_NEAR(s->lfoPhase(0), c.phase, 1e-5f) << "grid " << c.grid << " beat " << c.beat;
    }
    const float free = s->lfoPhase(2);
    const float noteMode = s->lfoPhase(1);
    s->transportPosition(7.25);
    // The last grid set in the loop is 2: 7.25 / 1.5 = 4.833, and dropping four whole cycles
    // leaves 0.833.
    EXPECT_NEAR(s->lfoPhase(0), 7.25f / 1.5f - 4.0f, 1e-5f);
    EXPECT_EQ(s->lfoPhase(2), free);     // not synced
    EXPECT_EQ(s->lfoPhase(1), noteMode); // synced, but not in transport mode
}

TEST(Synth, NoteResetRestartsLfos)
{
    auto s = makeSynth(48000.0f);
    Preset p = sustained();
    // Mode 1 restarts LFOs 1 and 2 on each note-on; LFO 3, in mode 0, keeps running.
    p.lfoReset = {1, 1, 0};
    settle(*s, p);
    run(*s, 1000);
    const float phase2 = s->lfoPhase(2);
    s->noteOn(60, 0.5f, 0);
    EXPECT_EQ(s->lfoPhase(0), 0.0f);
    EXPECT_EQ(s->lfoPhase(1), 0.0f);
    EXPECT_EQ(s->lfoPhase(2), phase2);
}

TEST(Synth, SampleAndHoldKeepsOneValuePerCycle)
{
    auto s = makeSynth(48000.0f);
    Preset p = sustained();
    p.lfoShape = LfoShape::SampleHold;
    p.lfoRate = 10.0f; // 4800 samples per cycle
    // The held value shows in the table position that LFO 1 sweeps.
    p.wtLfo = 0.5f;
    p.wtPosition = 0.5f;
    settle(*s, p);
    s->resetVoicesAndEffects();
    std::vector<float> positions;
    // The position is read after every single sample so that each step of the held value shows.
    for (int i = 0; i < 4800 * 3; ++i) {
        run(*s, 1);
        positions.push_back(s->wavetablePosition());
    }
    int changes = 0;
    for (std::size_t i = 1; i < positions.size(); ++i)
        changes += positions[i] != positions[i - 1] ? 1 : 0;
    // 14400 samples is three cycles; the held value changes at each cycle boundary, giving 2 or 3
    // changes depending on where the boundaries fall.
    EXPECT_GE(changes, 2);
    EXPECT_LE(changes, 3);
}

TEST(Synth, WavetablesAreCheckedAndBanksCrossfade)
{
    auto s = makeSynth();
    auto table = std::make_unique<Wavetable>(*builtinWavetable());
    EXPECT_TRUE(s->setWavetable(table.get()));
    // nullptr is accepted and selects the built-in table.
    EXPECT_TRUE(s->setWavetable(nullptr)); // the built-in table
    table->data[100] = 1.01f;              // beyond the allowed magnitude
    EXPECT_FALSE(s->setWavetable(table.get()));
    table->data[100] = 0.0f;
    // A zeroed magic field is rejected even though the sample data is valid again.
    table->magic = 0;
    EXPECT_FALSE(s->setWavetable(table.get()));

    // A legacy wavetable sound switching between two installed slots.
    auto silent = std::make_unique<Wavetable>(*builtinWavetable());
    for (float& x : silent->data)
        x = 0.0f;
    const Wavetable* banks[2] = {builtinWavetable(), silent.get()};
    s->setWavetableBanks(banks, 2);
    Preset p = sustained();
    p.type = SynthType::Wavetable;
    p.wtBank = 1; // silent
    settle(*s, p);
    s->noteOn(60, 1.0f, 0);
    const auto quiet = run(*s, 2000);
    float peak = 0.0f;
    for (float x : quiet)
        peak = std::max(peak, std::fabs(x));
    EXPECT_EQ(peak, 0.0f);
    p.wtBank = 0; // crossfades into the built-in table over the ramp
    s->setPreset(p);
    const auto fadeIn = run(*s, s->rampLength());
    float early = 0.0f, late = 0.0f;
    // The first 40 frames (80 interleaved floats) are early in the 720-sample crossfade and must
    // stay under 20% of the settled peak.
    for (std::size_t i = 0; i < 2 * 40; ++i)
        early = std::max(early, std::fabs(fadeIn[i]));
    const auto after = run(*s, 2000);
    for (float x : after)
        late = std::max(late, std::fabs(x));
    EXPECT_GT(late, 0.05f);
    EXPECT_LT(early, 0.2f * late);
    p.wtBank = 30; // beyond the installed slots: slot 0
    s->setPreset(p);
    EXPECT_TRUE(allFinite(run(*s, 1000)));
}

TEST(Synth, StereoVoicesWidenTheOutput)
{
    auto s = makeSynth();
    Preset p = sustained();
    p.hybrid = true;
    p.osc[0].source = OscSource::Analog;
    p.osc[0].level = 1.0f;
    p.osc[0].unison = 3.0f;
    p.osc[0].unisonDetune = 20.0f;
    p.osc[0].stereo = 1.0f;
    settle(*s, p);
    s->noteOn(57, 1.0f, 0);
    const auto out = run(*s, 4800);
    double difference = 0.0;
    // Sums the left/right difference over all 4800 interleaved frames.
    for (std::size_t i = 0; i < out.size(); i += 2)
        difference += std::fabs(out[i] - out[i + 1]);
    EXPECT_GT(difference, 10.0);
    // With stereo 0 the same sound is mono.
    p.osc[0].stereo = 0.0f;
    auto m = makeSynth();
    settle(*m, p);
    m->noteOn(57, 1.0f, 0);
    const auto mono = run(*m, 4800);
    for (std::size_t i = 0; i < mono.size(); i += 2)
        ASSERT_EQ(mono[i], mono[i + 1]);
}

TEST(Synth, DiscreteChoicesCrossfadeOverTheRamp)
{
    auto s = makeSynth(48000.0f);
    Preset p = sustained();
    p.hybrid = true;
    p.osc[0].source = OscSource::Analog;
    p.osc[0].level = 1.0f;
    settle(*s, p);
    s->noteOn(45, 1.0f, 0);
    p.osc[0].source = OscSource::FM;
    p.type = SynthType::FM;
    s->setPreset(p);
    run(*s, 360);
    // Halfway through the 720-sample ramp, the analog and FM source weights are each 0.5, and so
    // are the legacy engine weights.
    EXPECT_NEAR(s->sourceWeights(0)[1], 0.5f, 1e-4f);
    EXPECT_NEAR(s->sourceWeights(0)[2], 0.5f, 1e-4f);
    EXPECT_NEAR(s->engineWeights()[0], 0.5f, 1e-4f);
    EXPECT_NEAR(s->engineWeights()[1], 0.5f, 1e-4f);
    run(*s, 360);
    const std::array<float, hybridSourceCount> fm{0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    EXPECT_EQ(s->sourceWeights(0), fm);
    const std::array<float, 3> legacyFm{0.0f, 1.0f, 0.0f};
    EXPECT_EQ(s->engineWeights(), legacyFm);
    // A new preset in the middle of a ramp starts from where the weights are.
    p.osc[0].source = OscSource::Wavetable;
    s->setPreset(p);
    run(*s, 180);
    p.osc[0].source = OscSource::Analog;
    s->setPreset(p);
    run(*s, 360);
    // After 180 samples toward Wavetable the weights are FM 0.75 and Wavetable 0.25. Going halfway
    // from there to Analog gives Analog 0.5, FM 0.375 and Wavetable 0.125.
    EXPECT_NEAR(s->sourceWeights(0)[3], 0.125f, 1e-4f);
    EXPECT_NEAR(s->sourceWeights(0)[1], 0.5f, 1e-4f);
    EXPECT_NEAR(s->sourceWeights(0)[2], 0.375f, 1e-4f);
}

} // namespace
} // namespace zolt
