// The per-frame render loop, voice transitions and the voice's signal chain
// (envelopes, pitch, the legacy two-oscillator section, noise, filter, amp).
#include "zolt/synth.h"

#include "zolt/numeric.h"
#include "zolt/wavetable_read.h"

#include <bit>
#include <utility>

namespace zolt {

namespace {
constexpr float outputScale = 0.22f; // voice sum into the output saturation
constexpr float skipWeight = 1e-6f;  // sources below this weight are not computed
const float noModulation[modTargetCount] = {};


constexpr auto idx(ModTarget t) { return static_cast<unsigned>(t); }

// One step of a one-pole follower. Once a step no longer moves the value
// (float resolution) or it is within 1e-6, it lands on the target, so a
// settled controller is skipped instead of creeping in the last bits.
float follow1(float value, float target, float k)
{
    const float d = target - value;
    const float next = value + k * d;
    return next == value || fastAbs(d) < 1e-6f ? target : next;
}

[[gnu::noinline]] void moveControllers(Synth::Voice& v, float wheel, float pressure, float bend, float rate)
{
    const float follow = 200.0f / rate;
    v.wheel = follow1(v.wheel, wheel, follow);
    v.pressure = follow1(v.pressure, pressure, follow);
    v.bend = follow1(v.bend, bend, follow);
}

// 5 ms smoothing of the channel's controllers (the rate is at least 8000).
// A voice whose copies have reached the channel's values is marked settled
// until the channel moves again (Synth::unsettleControllers).
[[gnu::always_inline]] inline void followControllers(Synth::Voice& v, float wheel, float pressure, float bend, float rate)
{
    if (v.controllersSettled)
        return;
    if (v.wheel != wheel || v.pressure != pressure || v.bend != bend)
        moveControllers(v, wheel, pressure, bend, rate);
    else
        v.controllersSettled = true;
}

// Mono and legato glide. A long glide's last steps fall below the float
// resolution of the pitch; a step that no longer moves it lands on the note.
[[gnu::always_inline]] inline void glide(Synth::Voice& v, float coefficient)
{
    if (v.frequency == v.targetFrequency)
        return;
    const float next = v.frequency + (v.targetFrequency - v.frequency) * coefficient;
    const bool stalled = next == v.frequency;
    v.frequency = stalled || fastAbs(v.targetFrequency - next) < v.targetFrequency * 1e-6f ? v.targetFrequency : next;
}
} // namespace

void Synth::playArpeggiator(const Arpeggiator::Event& ev)
{
    if (ev.release)
        for (auto& v : voices_)
            if (v.channel == arpeggiatorChannel && v.held)
                noteOff(v.note, arpeggiatorChannel);
    const std::uint32_t count = ev.count < arpChordLimit ? ev.count : arpChordLimit;
    for (std::uint32_t i = 0; i < count; ++i)
        noteOn(static_cast<int>(ev.notes[i]), ev.velocity[i], arpeggiatorChannel);
}

void Synth::computeGroups(std::uint32_t groups, unsigned from, unsigned to)
{
    const Preset& c = current_;
    SettingRows& r = rows_;
    const auto put = [from, to](float* row, float v) { fillRow(row, v, from, to); };
    const auto putRates = [&](EnvelopeRows& row, const EnvelopeRates& rates) {
        put(row.attackStep, rates.attackStep);
        put(row.decayStep, rates.decayStep);
        put(row.sustain, rates.sustain);
        put(row.releaseSamples, rates.releaseSamples);
    };
    if (groups & GroupCutoff) {
        frame_.cutoffBase = c.cutoff * fastExp2(4.0f * (c.brightness - 0.5f));
        put(r.cutoffBase, frame_.cutoffBase);
    }
    if (groups & GroupDamping) {
        frame_.resonance = clampUnit(c.resonance + 0.3f * c.bite);
        frame_.damping = Filter::damping(frame_.resonance);
        put(r.damping, frame_.damping);
    }
    if (groups & GroupSlave) {
        frame_.slaveRatio = fastExp2(c.detune / 1200.0f + c.osc2Semitones / 12.0f);
        put(r.slaveRatio, frame_.slaveRatio);
    }
    if (groups & GroupAmpRates) {
        frame_.amp = Envelope::rates(c.amp, rate_);
        putRates(r.amp, frame_.amp);
    }
    if (groups & GroupFilterRates) {
        frame_.filter = Envelope::rates(c.filter, rate_);
        putRates(r.filter, frame_.filter);
    }
    if (groups & GroupNoiseRates) {
        frame_.noise = Envelope::rates(c.noiseEnvelope, rate_);
        putRates(r.noise, frame_.noise);
    }
    if (groups & GroupVoice) {
        // The voice's own amounts, as the smoothed preset holds them.
        using Row = float[blockFrames];
        static constexpr std::pair<Row SettingRows::*, float Preset::*> direct[] = {
            {&SettingRows::bendRange, &Preset::bendRange},       {&SettingRows::oscMix, &Preset::oscMix},
            {&SettingRows::subLevel, &Preset::subLevel},         {&SettingRows::fmFeedback, &Preset::fmFeedback},
            {&SettingRows::fmRatio, &Preset::fmRatio},           {&SettingRows::filterEnv, &Preset::filterEnv},
            {&SettingRows::filterDrive, &Preset::filterDrive},   {&SettingRows::noiseLevel, &Preset::noiseLevel},
            {&SettingRows::noiseTone, &Preset::noiseTone},       {&SettingRows::noisePosition, &Preset::noisePosition},
            {&SettingRows::noiseRandom, &Preset::noiseRandom},   {&SettingRows::noiseSpeed, &Preset::noiseSpeed},
            {&SettingRows::noiseKeytrack, &Preset::noiseKeytrack},
        };
        for (const auto& [row, field] : direct)
            put(r.*row, c.*field);
    }
    if (groups & GroupOutput) {
        frame_.outputDrive = c.gain * outputScale;
        frame_.chorusMix = clampUnit(c.chorus + 0.3f * c.space);
        frame_.effectDrive = clampUnit(c.drive + 0.5f * c.bite);
        frame_.effectWet = clampOrLow(c.delayMix + 0.3f * c.space, 0.0f, 0.7f);
        frame_.effectReverb = clampOrLow(c.reverbMix + 0.35f * c.space, 0.0f, 0.65f);
        put(r.outputDrive, frame_.outputDrive);
        put(r.chorusMix, frame_.chorusMix);
        put(r.effectDrive, frame_.effectDrive);
        put(r.effectWet, frame_.effectWet);
        put(r.effectReverb, frame_.effectReverb);
        put(r.delayTime, c.delayTime);
        put(r.delayFeedback, c.delayFeedback);
    }
    if (groups & GroupLfoDepths) {
        frame_.positionBase[0] = c.wtPosition;
        frame_.positionDepth[0] = c.wtLfo + 0.35f * c.movement;
        for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
            frame_.positionBase[i + 1] = c.osc[i].position;
            frame_.positionDepth[i + 1] = c.osc[i].scan + 0.35f * c.movement;
        }
        frame_.vibratoDepth = c.vibrato + 0.12f * c.movement;
        frame_.pwmDepth = c.pwm + 0.15f * c.movement;
        frame_.fmDepthLfo = 2.0f * c.movement;
    }
    if (groups & GroupWeights) {
        for (unsigned k = 0; k < 3; ++k)
            put(r.engine[k], engineWeights_[k]);
        for (unsigned k = 0; k < 4; ++k) {
            put(r.wave1[k], wave1_[k]);
            put(r.wave2[k], wave2_[k]);
        }
        put(r.sync, syncMix_);
    }
    if (groups & GroupFade)
        put(r.bankBlend, bankBlend_);
    if (groups & GroupMatrix) {
        const std::uint32_t listed = matrixIndexCount_ < rampMatrixEntries ? matrixIndexCount_ : rampMatrixEntries;
        for (std::uint32_t k = 0; k < listed; ++k)
            put(r.matrix[k], matrixCurrent_[matrixIndices_[k]]);
    }
    if ((groups & oscillatorGroups) && preset_.hybrid) {
        HybridFrame& h = hybridFrame_;
        for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
            if (!(groups & oscillatorGroup(i)) || !h.plans[i].active)
                continue;
            h.sourceWeights[i] = hybridSource_[i];
            h.waveWeights[i] = hybridWaves_[i];
            h.bankFade[i] = bankCount_ != 0 ? hybridBankFade_[i] : 1.0f;
            prepareHybridSamples(h, i, from, to);
        }
    }
}

std::uint64_t Synth::choices()
{
    if (!preset_.hybrid)
        return 0;
    HybridFrame& h = hybridFrame_;
    std::uint64_t bits = 0;
    bool monoFilterRight = false;
    for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
        h.sourceWeights[i] = hybridSource_[i];
        h.waveWeights[i] = hybridWaves_[i];
        bits |= std::uint64_t{hybridChoices(h, i)} << (21 * i);
        monoFilterRight = monoFilterRight || current_.osc[i].stereo > 0.0f;
    }
    return bits | (monoFilterRight ? std::uint64_t{1} << 63 : 0);
}

std::uint32_t Synth::movingGroups() const
{
    std::uint32_t groups = rampRemaining_ > 0 ? rampGroups_ : 0;
    if (bankFading_) {
        if (bankBlend_ < 1.0f)
            groups |= GroupFade;
        for (unsigned i = 0; i < hybridOscillatorCount; ++i)
            if (hybridBankFade_[i] < 1.0f)
                groups |= oscillatorGroup(i);
    }
    return groups;
}

// What every voice of this frame shares. After a change of settings (at a
// block's first frame) everything that follows the smoothed preset, the
// banks and the matrix is worked out again, every row made constant; while
// a ramp or a fade runs, only the groups that move, frame by frame. The
// LFO-dependent values every frame.
void Synth::prepareFrame(unsigned n)
{
    const Preset& c = current_;
    if (settingsDirty_) {
        settingsDirty_ = false;
        ++settingsEpoch_;
        frame_.invRate = 1.0f / rate_;
        computeGroups(GroupAll & ~oscillatorGroups, 0, blockFrames);
        frame_.plainLegacy = !preset_.hybrid && !matrixActive_ && !noiseActive_ && rampRemaining_ == 0
                             && preset_.type == SynthType::Analog && !preset_.hardSync;
        frame_.monoFilterRight = false;
        if (preset_.hybrid) {
            for (const auto& o : c.osc)
                frame_.monoFilterRight = frame_.monoFilterRight || o.stereo > 0.0f;
            HybridFrame& h = hybridFrame_;
            h.target = &preset_;
            h.current = &current_;
            h.sourceWeights = hybridSource_;
            h.waveWeights = hybridWaves_;
            for (unsigned i = 0; i < hybridOscillatorCount; ++i) {
                h.tables[i] = bankCount_ != 0 ? hybridBanks_[i] : wavetable_;
                h.previousTables[i] = bankCount_ != 0 ? hybridPreviousBanks_[i] : wavetable_;
                h.bankFade[i] = bankCount_ != 0 ? hybridBankFade_[i] : 1.0f;
            }
            h.granular = grainSlots_;
            h.rate = rate_;
            h.scratch = &hybridScratch_;
            prepareHybridFrame(h);
        }
        plannedChoices_ = choices();
        varyingRows_ = 0;
    } else if (n == 0 && (varyingRows_ & ~blockMoving_) != 0) {
        // Rows that held a ramp's frames and no longer move: constant again.
        computeGroups(varyingRows_ & ~blockMoving_, 0, blockFrames);
        varyingRows_ &= blockMoving_;
    }
    if (blockMoving_ != 0) {
        // A moving cutoff keeps the frame's inputs; cutoffRows works out the
        // block's row once its frames are begun.
        if (blockMoving_ & GroupCutoff) {
            rows_.cutoffBase[n] = c.cutoff;
            rows_.brightness[n] = c.brightness;
        }
        if (const std::uint32_t others = blockMoving_ & ~GroupCutoff; others != 0)
            computeGroups(others, n, n + 1);
        varyingRows_ |= blockMoving_;
    }
    if (n == 0) {
        hybridFrame_.moving = (blockMoving_ & oscillatorGroups) / GroupOscillator;
        // The LFO depths or LFO 1's shape weights move: the LFO's values
        // frame by frame, else for the whole block once its frames are begun.
        lfoFramewise_ = (blockMoving_ & GroupLfoDepths) != 0 || (rampRemaining_ > 0 && (weightsMoving_ & WeightsLfo) != 0);
    }
    if (lfoFramewise_) {
        FrameBlock& b = block_;
        b.lfo[n] = lfoValue(b.lfoPhase[n], b.lfoRandom[n], rampRemaining_ > 0, preset_.lfoShape, lfoWeights_);
        lfoFrames(n, n + 1);
    }
}

// The cutoff row of a block whose cutoff moves, from the inputs each frame
// kept: the same product computeGroups makes, as one vector loop.
void Synth::cutoffRows(unsigned count)
{
    float* const row = rows_.cutoffBase;
    const float* const brightness = rows_.brightness;
#pragma omp simd
    for (unsigned n = 0; n < count; ++n)
        row[n] = row[n] * fastExp2(4.0f * (brightness[n] - 0.5f));
    if (count > 0)
        frame_.cutoffBase = row[count - 1];
}

// What the LFO values of frames from..to-1 give every voice: the table
// positions, the vibrato factor, the legacy pulse width and FM depth. The
// screens keep the positions of the last of them.
void Synth::lfoFrames(unsigned from, unsigned to)
{
    FrameBlock& b = block_;
    const float* const lfo = b.lfo;
    const float vibratoDepth = frame_.vibratoDepth;
    const float pulseWidth = current_.pulseWidth;
    const float pwmDepth = frame_.pwmDepth;
    const float fmDepth = current_.fmDepth;
    const float fmDepthLfo = frame_.fmDepthLfo;
    const float wtBase = frame_.positionBase[0];
    const float wtDepth = frame_.positionDepth[0];
#pragma omp simd
    for (unsigned n = from; n < to; ++n) {
        b.wtPositionBase[n] = wtBase + wtDepth * lfo[n];
        const float pitchSemitones = vibratoDepth * lfo[n]; // vibrato part of the pitch exponent
        b.vibratoFactor[n] = pitchSemitones != 0.0f ? fastExp2(pitchSemitones * (1.0f / 12.0f)) : 1.0f;
        b.widthBase[n] = pulseWidth + pwmDepth * lfo[n];
        b.width[n] = clampOrLow(b.widthBase[n], 0.05f, 0.95f);
        b.fmDepthBase[n] = fmDepth + fmDepthLfo * lfo[n];
    }
    const auto held = std::bit_cast<std::uint32_t>(b.vibratoFactor[0]);
    std::uint32_t moved = 0;
    for (unsigned n = from; n < to; ++n)
        moved |= std::bit_cast<std::uint32_t>(b.vibratoFactor[n]) ^ held;
    b.vibratoHeld = (from == 0 || b.vibratoHeld) && moved == 0;
    const unsigned last = to - 1;
    float positions[1 + hybridOscillatorCount];
    for (unsigned i = 0; i < 1 + hybridOscillatorCount; ++i)
        positions[i] = clampUnit(frame_.positionBase[i] + frame_.positionDepth[i] * lfo[last]);
    wtDisplay_ = positions[0];
    for (unsigned i = 0; i < hybridOscillatorCount; ++i)
        hybridPosition_[i] = positions[i + 1];
}

bool Synth::beginFrame(unsigned n)
{
    if (frameAdvanced_) {
        // The frame the previous block left: its ramp and fade steps are taken.
        frameAdvanced_ = false;
        blockMoving_ = advancedMoving_;
    } else {
        // The groups that move in this frame, known before its steps (a fade
        // that ends now still writes its last value).
        const std::uint32_t moving = movingGroups();
        if (n == 0)
            blockMoving_ = moving;
        if (rampRemaining_ > 0)
            smooth();
        if (bankFading_) {
            const float bankStep = 1.0f / static_cast<float>(rampLength_);
            bankFading_ = false;
            if (bankBlend_ < 1.0f) {
                bankBlend_ = bankBlend_ + bankStep < 1.0f ? bankBlend_ + bankStep : 1.0f;
                bankFading_ = bankFading_ || bankBlend_ < 1.0f;
            }
            for (auto& fade : hybridBankFade_)
                if (fade < 1.0f) {
                    fade = fade + bankStep < 1.0f ? fade + bankStep : 1.0f;
                    bankFading_ = bankFading_ || fade < 1.0f;
                }
        }
        // A ramp that changes what the voices run (a source fades in or out,
        // an operator turns fixed, ...) needs new plans: the frame starts
        // the next block, which works everything out again.
        if ((moving & oscillatorGroups) != 0 && !settingsDirty_ && choices() != plannedChoices_) {
            settingsDirty_ = true;
            if (n > 0) {
                frameAdvanced_ = true;
                advancedMoving_ = moving;
                return false;
            }
        }
    }
    if (arpPending_) {
        // Held back from the previous block, which ended before this frame.
        arpPending_ = false;
        playArpeggiator(pendingArp_);
    } else if (preset_.arpEnabled || arpTicking_) {
        // Switched off, the arpeggiator has nothing to do after its last tick.
        arpTicking_ = preset_.arpEnabled;
        const Arpeggiator::Event ev = arp_.tick(preset_.arpEnabled, preset_.arpFigure, preset_.arpGrid,
                                                preset_.arpOctaves, current_.arpGate, preset_.arpLatch, tempo_, rate_);
        if (ev.release || ev.count > 0) {
            // Its notes start and end voices: within a block they wait until
            // the block's frames so far are rendered, and start the next one
            // (its steps follow only its own state, never the voices).
            if (n > 0) {
                pendingArp_ = ev;
                arpPending_ = true;
                frameAdvanced_ = true;
                advancedMoving_ = blockMoving_;
                return false;
            }
            playArpeggiator(ev);
        }
    }
    stepLfos(n);
    prepareFrame(n);
    return true;
}

// The voices of a block summed into sum and sideSum (count frames each):
// the slots' voices, and the tails of replaced voices fading out.
void Synth::mixVoices(unsigned count, float* sum, float* sideSum)
{
    for (unsigned n = 0; n < count; ++n)
        sum[n] = sideSum[n] = 0.0f;
    // The lean voices of a settled legacy sound all at once.
    float plainOut[voiceCount][blockFrames];
    bool plainDone[voiceCount] = {};
    // The lean path holds the settings of the frame: not while a ramp runs.
    if (frame_.plainLegacy && rampRemaining_ == 0) {
        Voice* list[voiceCount];
        float* out[voiceCount];
        unsigned listed = 0;
        for (unsigned s = 0; s < voiceCount; ++s)
            if (busy(voices_[s])) {
                list[listed] = &voices_[s];
                out[listed++] = plainOut[s];
                plainDone[s] = true;
            }
        if (listed > 0)
            renderVoicesPlain(list, listed, block_, count, out);
    }

    for (unsigned s = 0; s < voiceCount; ++s) {
        Voice& v = voices_[s];
        Transition& t = transitions_[s];
        if (t.remaining == 0 && !busy(v) && !plainDone[s]) { // a silent slot adds nothing
            t.last = 0.0f;
            t.lastSide = 0.0f;
            continue;
        }
        float x[blockFrames];
        float side[blockFrames];
        if (plainDone[s]) {
            for (unsigned n = 0; n < count; ++n) {
                x[n] = plainOut[s][n];
                side[n] = 0.0f;
            }
        } else {
            renderVoiceBlock(v, block_, count, x, side);
        }
        if (t.remaining > 0) {
            const unsigned tailCount = t.remaining < count ? t.remaining : count;
            float tail[blockFrames];
            float tailSide[blockFrames];
            renderVoiceBlock(t.tail, block_, tailCount, tail, tailSide);
            for (unsigned n = 0; n < tailCount; ++n) {
                const float blend =
                    1.0f - static_cast<float>(t.remaining - 1) / static_cast<float>(fadeLength_ - 1);
                const float q = 1.0f - blend;
                const float mixed = tail[n] * q + x[n] * blend;
                const float mixedSide = tailSide[n] * q + side[n] * blend;
                if (t.anchorPending) { // a transition starts on a block's first frame
                    t.correction = t.last - mixed;
                    t.correctionSide = t.lastSide - mixedSide;
                    t.anchorPending = false;
                }
                x[n] = mixed + t.correction * q;
                side[n] = mixedSide + t.correctionSide * q;
                --t.remaining;
            }
        }
        t.last = x[count - 1];
        t.lastSide = side[count - 1];
        for (unsigned n = 0; n < count; ++n) {
            sum[n] += x[n];
            sideSum[n] += side[n];
        }
    }
}

// The output stage of a block: saturation, chorus and effects, into count
// interleaved stereo frames.
void Synth::outputBlock(const float* sum, const float* sideSum, unsigned count, float* stereo)
{
    const SettingRows& r = rows_;
    const float* const drive = r.outputDrive;
    float mono[blockFrames] = {};
#pragma omp simd
    for (unsigned n = 0; n < count; ++n)
        mono[n] = fastTanh(sum[n] * drive[n]);
    float left[blockFrames];
    float right[blockFrames];
    chorus_.tickBlock(mono, r.chorusMix, count, rate_, left, right);
    // A stereo voice's side: each side saturated on its own.
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        if (sideSum[n] != 0.0f) {
            left[n] += fastTanh((sum[n] - sideSum[n]) * drive[n]) - mono[n];
            right[n] += fastTanh((sum[n] + sideSum[n]) * drive[n]) - mono[n];
        }
    }
    effects_.tickBlock(left, right, r.effectDrive, r.delayTime, r.delayFeedback, r.effectWet, r.effectReverb, count,
                       rate_);
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        stereo[2 * n] = left[n];
        stereo[2 * n + 1] = right[n];
    }
}

void Synth::render(float* stereo, std::size_t frames)
{
    if (!stereo || frames == 0)
        return;
    for (std::size_t done = 0; done < frames;) {
        // A block runs through ramps and fades with each frame's settings;
        // it ends before a note of the arpeggiator, before a ramp's last
        // step (everything lands on the target, and the voices may take
        // other paths) and before a frame whose settings change what the
        // voices run.
        const std::size_t left = frames - done;
        const unsigned limit = left < blockFrames ? static_cast<unsigned>(left) : blockFrames;
        unsigned count = 0;
        do {
            if (count > 0 && !frameAdvanced_
                && (rampRemaining_ == 1 || (rampRemaining_ > 0 && matrixIndexCount_ > rampMatrixEntries)))
                break;
            if (!beginFrame(count))
                break;
            ++count;
        } while (count < limit);

        if (blockMoving_ & GroupCutoff)
            cutoffRows(count);
        if (!lfoFramewise_) {
            lfoValues(count);
            lfoFrames(0, count);
        }
        float sum[blockFrames];
        float sideSum[blockFrames];
        mixVoices(count, sum, sideSum);
        outputBlock(sum, sideSum, count, stereo + 2 * done);
        done += count;
    }
}

[[gnu::always_inline]] inline float Synth::legacySection(Voice& v, float hz, const float* mod, float e,
                                                        const FrameBlock& f, unsigned n)
{
    const SettingRows& r = rows_;
    const float rate = rate_;
    float x = 0.0f;
    const float analogWeight = r.engine[0][n];
    if (analogWeight > skipWeight) {
        const float width = matrixActive_
                                ? clampOrLow(f.widthBase[n] + 0.45f * mod[idx(ModTarget::PulseWidth)], 0.05f, 0.95f)
                                : f.width[n];
        const float raw = hz * frame_.invRate;
        const float dA = Oscillator::limitIncrement(raw);
        const float slaveHz = hz * r.slaveRatio[n];
        const float dB = Oscillator::limitIncrement(raw * r.slaveRatio[n]);
        const float masterPhase = v.a.phase();
        const std::array<float, 4> wave2{r.wave2[0][n], r.wave2[1][n], r.wave2[2][n], r.wave2[3][n]};
        float oscA;
        float b;
        if (rampRemaining_ == 0) {
            // Settled: the wave weights are one-hot.
            oscA = v.a.tickStep(preset_.wave1, dA, width);
            b = v.b.tickStep(preset_.wave2, dB, width);
        } else {
            oscA = v.a.tickBlendStep({r.wave1[0][n], r.wave1[1][n], r.wave1[2][n], r.wave1[3][n]}, dA, width);
            b = v.b.tickBlendStep(wave2, dB, width);
        }
        const float syncMix = r.sync[n];
        if (syncMix > 0.0f) {
            // Oscillator 2's twin restarts on every wrap of oscillator 1, at
            // the sub-sample point of the wrap; run at twice the rate.
            const float half = 0.5f * dA;
            const float slaveInc = Oscillator::increment(slaveHz, 2.0f * rate);
            float p = masterPhase;
            float synced = 0.0f;
            for (int h = 0; h < 2; ++h) {
                synced += 0.5f * v.synced.tickBlend(wave2, slaveHz, width, 2.0f * rate);
                const float before = p;
                p += half;
                if (p >= 1.0f) {
                    v.synced.resetPhase((1.0f - (1.0f - before) / half) * slaveInc);
                    p -= 1.0f;
                }
            }
            b += (synced - b) * syncMix;
        }
        const float mix = r.oscMix[n];
        const float subLevel = r.subLevel[n];
        float analog = oscA * (1.0f - mix) + b * mix;
        if (subLevel > 0.0f)
            analog = (analog + subLevel * v.sub.tickStep(Wave::Pulse, Oscillator::limitIncrement(0.5f * raw), 0.5f))
                     / (subLevel + 1.0f);
        x = analog * analogWeight;
    }
    const float fmWeight = r.engine[1][n];
    if (fmWeight > skipWeight) {
        const float m = fastSin2Pi(v.fmModulator + (4.0f / twoPi) * r.fmFeedback[n] * v.fmLast);
        v.fmLast = m;
        const float depth = clampOrLow(f.fmDepthBase[n] + 12.0f * mod[idx(ModTarget::FmDepth)], 0.0f, 16.0f);
        const float out = fastSin2Pi(v.fmCarrier + (1.0f / twoPi) * m * (0.15f + 0.85f * e) * depth);
        v.fmCarrier += Oscillator::increment(hz, rate);
        if (v.fmCarrier >= 1.0f)
            v.fmCarrier -= 1.0f;
        v.fmModulator += Oscillator::increment(hz * r.fmRatio[n], rate);
        if (v.fmModulator >= 1.0f)
            v.fmModulator -= 1.0f;
        x += out * fmWeight;
    }
    const float tableWeight = r.engine[2][n];
    if (tableWeight > skipWeight) {
        const float position = clampUnit(f.wtPositionBase[n] + mod[idx(ModTarget::WtPosition)]);
        wtDisplay_ = position;
        float s = sampleWavetable(*wavetable_, v.wtPhase, position, hz, rate);
        const float blend = r.bankBlend[n];
        if (blend < 1.0f)
            s = s * blend + sampleWavetable(*previousWavetable_, v.wtPhase, position, hz, rate) * (1.0f - blend);
        v.wtPhase += Oscillator::increment(hz, rate);
        if (v.wtPhase >= 1.0f)
            v.wtPhase -= 1.0f;
        x += s * tableWeight;
    }
    return x;
}

// The voice's filter coefficients for cutoff exponent `octaves`; unchanged
// inputs (a settled envelope, no modulation) reuse the last ones.
[[gnu::always_inline]] inline const FilterCoefficients& Synth::filterCoefficients(Voice& v, float octaves)
{
    FilterCache& f = v.filterCache;
    const auto bits = std::bit_cast<std::uint32_t>(octaves);
    if (bits != f.octaves || settingsEpoch_ != f.epoch) {
        f.octaves = bits;
        f.epoch = settingsEpoch_;
        f.coefficients = Filter::coefficientsForDamping(frame_.cutoffBase * fastExp2(octaves), frame_.damping, rate_);
    }
    return f.coefficients;
}

[[gnu::noinline]] void Synth::renderVoiceBlock(Voice& v, const FrameBlock& f, unsigned count, float* x, float* side)
{
    if (frame_.plainLegacy && rampRemaining_ == 0) {
        Voice* const list[1] = {&v};
        renderVoicesPlain(list, 1, f, count, &x);
        for (unsigned n = 0; n < count; ++n)
            side[n] = 0.0f;
        return;
    }
    generalBlock(v, f, count, x, side);
}

[[gnu::noinline]] void Synth::renderVoicesPlain(Voice* const* list, unsigned voices, const FrameBlock& f,
                                                unsigned count, float* const* x)
{
    // The voices touch only their own state: one after the other.
    for (unsigned i = 0; i < voices; ++i)
        plainVoiceBlock(*list[i], f, count, x[i]);
}

unsigned Synth::coefficientBlock(Voice& v, const float* octaves, unsigned count, float* g, float* a)
{
    FilterCache& cache = v.filterCache;
    if ((blockMoving_ & (GroupCutoff | GroupDamping)) != 0) {
        // The cutoff base or the damping moves: each frame's own pair, and
        // the cache keeps none.
        Filter::coefficientsBlock(rows_.cutoffBase, octaves, rows_.damping, rate_, count, g, a);
        cache.octaves = FilterCache{}.octaves;
        return 1;
    }
    const auto first = std::bit_cast<std::uint32_t>(octaves[0]);
    std::uint32_t differ = 0;
    for (unsigned n = 1; n < count; ++n)
        differ |= std::bit_cast<std::uint32_t>(octaves[n]) ^ first;
    if (differ == 0) {
        const FilterCoefficients& c = filterCoefficients(v, octaves[0]);
        g[0] = c.g;
        a[0] = c.a;
        return 0;
    }
    // Each frame's pair as filterCoefficients works it out.
    const float k = frame_.damping;
    const float rate = rate_;
    Filter::coefficientsBlock(frame_.cutoffBase, octaves, k, rate, count, g, a);
    cache.octaves = std::bit_cast<std::uint32_t>(octaves[count - 1]);
    cache.epoch = settingsEpoch_;
    cache.coefficients = FilterCoefficients{g[count - 1], k, a[count - 1], rate};
    return 1;
}

namespace {
// The weights of one legacy waveform (a wave outside 0..3 plays Saw).
const float* waveWeights(Wave wave)
{
    static constexpr float weights[4][4] = {
        {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    const auto i = static_cast<std::uint32_t>(wave);
    return weights[i < 4 ? i : 0];
}
} // namespace

// The voice chain of a settled legacy analog sound with no matrix, noise or
// sync: the arithmetic of the general path with those terms at zero, without
// their tests (the general path is checked against it in the tests), in
// passes over the block: envelopes and pitch; the oscillators' phases, then
// their waveforms as vector loops; the filter coefficients; the filter. A
// voice whose envelopes all hold their sustain levels keeps them (and
// sounds) through the block: notes end only between blocks.
void Synth::plainVoiceBlock(Voice& v, const FrameBlock& f, unsigned count, float* out)
{
    const Preset& c = current_;
    float amp[blockFrames];
    float env[blockFrames];
    float noiseEnv[blockFrames];
    float hz[blockFrames];
    float bend[blockFrames];

    // 1. Envelopes, controllers and pitch.
    const unsigned live = voiceEnvelopes(v, count, amp, env, noiseEnv);
    const bool held = voiceControllers(v, f, live, hz, bend, nullptr, nullptr);
    bendPitch(held ? nullptr : bend, v.bend, nullptr, live, hz);

    // 3. The oscillators: increments, phases, waveforms, the mix.
    float dA[blockFrames];
    float dB[blockFrames];
    float dSub[blockFrames];
    const float invRate = frame_.invRate;
    const float slave = frame_.slaveRatio;
#pragma omp simd
    for (unsigned n = 0; n < live; ++n) {
        const float raw = hz[n] * invRate;
        dA[n] = Oscillator::limitIncrement(raw);
        dB[n] = Oscillator::limitIncrement(raw * slave);
        dSub[n] = Oscillator::limitIncrement(0.5f * raw);
    }
    float t[blockFrames];
    float oscA[blockFrames];
    float oscB[blockFrames];
    float x[blockFrames];
    v.a.phases(dA, live, t);
    Oscillator::waves<true>(waveWeights(preset_.wave1), t, dA, f.width, live, oscA);
    v.b.phases(dB, live, t);
    Oscillator::waves<true>(waveWeights(preset_.wave2), t, dB, f.width, live, oscB);
    const float mix = c.oscMix;
#pragma omp simd
    for (unsigned n = 0; n < live; ++n)
        x[n] = oscA[n] * (1.0f - mix) + oscB[n] * mix;
    const float subLevel = c.subLevel;
    if (subLevel > 0.0f) {
        float half[blockFrames];
        for (unsigned n = 0; n < live; ++n)
            half[n] = 0.5f;
        v.sub.phases(dSub, live, t);
        Oscillator::waves<true>(waveWeights(Wave::Pulse), t, dSub, half, live, oscA);
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            x[n] = (x[n] + subLevel * oscA[n]) / (subLevel + 1.0f);
    }

    // 4. The filter and the gain.
    if (live > 0) {
        float octaves[blockFrames];
        const float sweep = c.filterEnv;
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            octaves[n] = env[n] * sweep + 4.0f * 0.0f;
        float g[blockFrames];
        float a[blockFrames];
        const unsigned stride = coefficientBlock(v, octaves, live, g, a);
        v.filter.tickBlock(x, g, a, stride, &frame_.damping, &c.filterDrive, 0, rate_, preset_.filterType, live, x);
        const float velocity = v.velocity;
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            out[n] = amp[n] * velocity * x[n];
    }
    v.stereoSide = 0.0f;
    for (unsigned n = live; n < count; ++n)
        out[n] = 0.0f;
}

// The voice's envelopes over a block: amp, env and noiseEnv get the values
// of the frames the voice sounds (returned; it sounds while its amplifier
// envelope, or with noise its noise envelope, runs, and envelopes end only by
// ticking). Outside release the voice sounds through the block.
unsigned Synth::voiceEnvelopes(Voice& v, unsigned count, float* amp, float* env, float* noiseEnv)
{
    unsigned live = count;
    if ((blockMoving_ & (GroupAmpRates | GroupFilterRates | GroupNoiseRates)) != 0) {
        // Settings that move: each frame with its own amounts.
        for (live = 0; live < count && busy(v); ++live) {
            amp[live] = v.amp.tick(rows_.amp.at(live));
            noiseEnv[live] = v.noiseEnv.tick(rows_.noise.at(live));
        }
        for (unsigned n = 0; n < live; ++n)
            env[n] = v.env.tick(rows_.filter.at(n));
        return live;
    }
    if (v.amp.stage() != Envelope::Release && v.amp.active()) {
        v.amp.tickBlock(frame_.amp, 1.0f, count, amp);
        v.noiseEnv.tickBlock(frame_.noise, 1.0f, count, noiseEnv);
    } else {
        for (live = 0; live < count && busy(v); ++live) {
            amp[live] = v.amp.tick(frame_.amp);
            noiseEnv[live] = v.noiseEnv.tick(frame_.noise);
        }
    }
    v.env.tickBlock(frame_.filter, 1.0f, live, env);
    return live;
}

// Controllers, glide and vibrato of each of `live` frames: hz[n] the pitch
// before bend and matrix, bend[n] the smoothed bend, wheel[n] and
// pressure[n] (when not null) the smoothed controllers. Settled controllers
// and no glide (returns true) hold all of them through the block: bend[] is
// then left alone and v.bend holds for every frame.
bool Synth::voiceControllers(Voice& v, const FrameBlock& f, unsigned live, float* hz, float* bend, float* wheel,
                             float* pressure)
{
    if (v.controllersSettled && !(mono_ && v.frequency != v.targetFrequency)) {
        const float frequency = v.frequency;
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            hz[n] = frequency * f.vibratoFactor[n];
        if (wheel != nullptr)
            for (unsigned n = 0; n < live; ++n) {
                wheel[n] = v.wheel;
                pressure[n] = v.pressure;
            }
        return true;
    }
    for (unsigned n = 0; n < live; ++n) {
        followControllers(v, wheel_[v.channel], pressure_[v.channel], bend_[v.channel], rate_);
        if (wheel != nullptr) {
            wheel[n] = v.wheel;
            pressure[n] = v.pressure;
        }
        if (mono_)
            glide(v, glideCoefficient_);
        hz[n] = v.frequency * f.vibratoFactor[n];
        bend[n] = v.bend;
    }
    return false;
}

// hz[n] x 2^(Pitch + bend / 12) of each frame, the Pitch entry of the
// matrix being pitchMod[n x modTargetCount] (null: none) and the bend bend[n]
// (null: `held` for every frame). A zero exponent leaves hz alone.
void Synth::bendPitch(const float* bend, float held, const float* pitchMod, unsigned live, float* hz) const
{
    const float* const range = rows_.bendRange;
    const bool rangeMoves = (blockMoving_ & GroupVoice) != 0;
    if (bend == nullptr && pitchMod == nullptr && !rangeMoves) {
        const float pitch = 0.0f + held * range[0] * (1.0f / 12.0f);
        if (pitch == 0.0f)
            return;
        const float factor = fastExp2(pitch);
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            hz[n] *= factor;
        return;
    }
    float pitch[blockFrames];
    for (unsigned n = 0; n < live; ++n)
        pitch[n] = (pitchMod != nullptr ? pitchMod[n * modTargetCount] : 0.0f)
                   + (bend != nullptr ? bend[n] : held) * range[n] * (1.0f / 12.0f);
#pragma omp simd
    for (unsigned n = 0; n < live; ++n)
        hz[n] = pitch[n] != 0.0f ? hz[n] * fastExp2(pitch[n]) : hz[n];
}

// The voice chain in passes over the block: envelopes; controllers, the
// matrix and the pitch; the oscillator section; noise; the filter
// coefficients; the filter and the gain. Each pass keeps to its own part of
// the voice, so the samples are those of running the chain frame after frame.
void Synth::generalBlock(Voice& v, const FrameBlock& f, unsigned count, float* x, float* side)
{
    float amp[blockFrames];
    float env[blockFrames];
    float noiseEnv[blockFrames];
    float hz[blockFrames];
    float bend[blockFrames];
    const float* const modulation = modulation_.data(); // filled only while the matrix is active
    const auto modAt = [&](unsigned n) -> const float* {
        return matrixActive_ ? modulation + n * modTargetCount : noModulation;
    };
    // A target no route reaches has 0 in every frame.
    const auto routed = [&](ModTarget t) { return matrixActive_ && (modulationTargets_ >> idx(t) & 1u) != 0; };

    const unsigned live = voiceEnvelopes(v, count, amp, env, noiseEnv);
    float wheel[blockFrames];
    float pressure[blockFrames];
    const bool held = voiceControllers(v, f, live, hz, bend, matrixActive_ ? wheel : nullptr, pressure);
    if (matrixActive_)
        fillModulation(v, f, MatrixSources{amp, env, wheel, pressure, noiseEnv}, live);
    bendPitch(held ? nullptr : bend, v.bend, routed(ModTarget::Pitch) ? modulation + idx(ModTarget::Pitch) : nullptr,
              live, hz);

    float in[blockFrames];
    float inSide[blockFrames];
    if (preset_.hybrid) {
        HybridVoiceBlock block;
        block.mod = matrixActive_ ? modulation : nullptr;
        block.routed = modulationTargets_;
        block.hz = hz;
        block.pitchHeld = held && f.vibratoHeld && !routed(ModTarget::Pitch);
        block.filterEnvelope = env;
        block.lfo = f.lfo;
        block.velocity = v.velocity;
        block.age = v.age;
        block.note = v.note;
        block.count = live;
        renderHybridBlock(v.hybrid, hybridFrame_, block, HybridDisplay{&wtDisplay_, hybridPosition_.data()}, in,
                          inSide);
    } else {
        for (unsigned n = 0; n < live; ++n) {
            in[n] = legacySection(v, hz[n], modAt(n), env[n], f, n);
            inSide[n] = 0.0f;
        }
    }

    // Noise and the gain. With noise the amplifier envelope goes before the
    // filter (with the noise), else after it.
    float gain[blockFrames];
    const float velocity = v.velocity;
    const SettingRows& r = rows_;
    if (noiseActive_) {
        // The noise source sample after sample, then the mix as a vector loop.
        float level[blockFrames];
        float noise[blockFrames];
        for (unsigned n = 0; n < live; ++n) {
            const float* mod = modAt(n);
            level[n] = clampUnit(r.noiseLevel[n] + mod[idx(ModTarget::NoiseLevel)]);
            noise[n] = 0.0f;
            if (noiseEnv[n] > 0.0f && level[n] > 0.0f)
                noise[n] = renderNoise(v.noise, preset_,
                                       NoiseSettings{r.noiseTone[n], r.noisePosition[n], r.noiseRandom[n],
                                                     r.noiseSpeed[n], r.noiseKeytrack[n]},
                                       mod, v.age, v.note, grainSlots_, rate_);
        }
#pragma omp simd
        for (unsigned n = 0; n < live; ++n) {
            inSide[n] *= amp[n];
            in[n] = in[n] * amp[n] + noiseEnv[n] * level[n] * noise[n];
            gain[n] = 1.0f * velocity;
        }
    } else {
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            gain[n] = amp[n] * velocity;
    }
    if (matrixActive_)
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            gain[n] *= clampOrLow(1.0f + modulation[n * modTargetCount + idx(ModTarget::Level)], 0.0f, 2.0f);

    // The filter: coefficients of the block, then mono or stereo.
    float octaves[blockFrames];
    const float* const sweep = r.filterEnv;
    if (routed(ModTarget::Cutoff)) {
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            octaves[n] = env[n] * sweep[n] + 4.0f * modulation[n * modTargetCount + idx(ModTarget::Cutoff)];
    } else {
#pragma omp simd
        for (unsigned n = 0; n < live; ++n)
            octaves[n] = env[n] * sweep[n] + 4.0f * 0.0f;
    }
    float g[blockFrames];
    float a[blockFrames];
    const unsigned stride = live > 0 ? coefficientBlock(v, octaves, live, g, a) : 0;
    const unsigned type = preset_.filterType;
    // The damping and the drive: one for the block unless they move.
    const unsigned settingStride = (blockMoving_ & (GroupDamping | GroupVoice)) != 0 ? 1 : 0;
    const float* const drive = r.filterDrive;
    const float* const k = r.damping;
    // Frames with a side, counted in a float (exact up to 2^24) so the count
    // is one vector loop.
    float sided = 0.0f;
#pragma omp simd reduction(+ : sided)
    for (unsigned n = 0; n < live; ++n)
        sided += inSide[n] != 0.0f ? 1.0f : 0.0f;
    const auto stereo = static_cast<unsigned>(sided);
    if (stereo == 0) {
        // Mono: filterRight, when kept warm, takes the same input.
        if (frame_.monoFilterRight)
            v.filterRight.tickBlock(in, g, a, stride, k, drive, settingStride, rate_, type, live, side);
        v.filter.tickBlock(in, g, a, stride, k, drive, settingStride, rate_, type, live, x);
#pragma omp simd
        for (unsigned n = 0; n < live; ++n) {
            x[n] = gain[n] * x[n];
            side[n] = 0.0f;
        }
        v.stereoSide = 0.0f;
    } else if (stereo == live) {
        float left[blockFrames];
        float right[blockFrames];
#pragma omp simd
        for (unsigned n = 0; n < live; ++n) {
            left[n] = in[n] - inSide[n];
            right[n] = in[n] + inSide[n];
        }
        v.filter.tickBlock(left, g, a, stride, k, drive, settingStride, rate_, type, live, left);
        v.filterRight.tickBlock(right, g, a, stride, k, drive, settingStride, rate_, type, live, right);
#pragma omp simd
        for (unsigned n = 0; n < live; ++n) {
            side[n] = gain[n] * (right[n] - left[n]) * 0.5f;
            x[n] = gain[n] * (left[n] + right[n]) * 0.5f;
        }
        v.stereoSide = side[live - 1];
    } else {
        // Mono and stereo frames mixed: frame by frame.
        for (unsigned n = 0; n < live; ++n) {
            const FilterCoefficients coefficients{g[n * stride], k[n * settingStride], a[n * stride], rate_};
            const float d = drive[n * settingStride];
            if (inSide[n] == 0.0f) {
                if (frame_.monoFilterRight)
                    v.filterRight.tick(in[n], coefficients, type, d);
                v.stereoSide = 0.0f;
                x[n] = gain[n] * v.filter.tick(in[n], coefficients, type, d);
            } else {
                const float l = v.filter.tick(in[n] - inSide[n], coefficients, type, d);
                const float right = v.filterRight.tick(in[n] + inSide[n], coefficients, type, d);
                v.stereoSide = gain[n] * (right - l) * 0.5f;
                x[n] = gain[n] * (l + right) * 0.5f;
            }
            side[n] = v.stereoSide;
        }
    }
    if (live < count) // the voice has ended
        v.stereoSide = 0.0f;
    for (unsigned n = live; n < count; ++n) {
        x[n] = 0.0f;
        side[n] = 0.0f;
    }
}

} // namespace zolt
