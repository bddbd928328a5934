// The polyphonic sound engine: eight voices, a mono/legato note stack,
// per-channel controllers, three LFOs, a four-slot modulation matrix, the
// arpeggiator and the output stage (saturation, chorus, effects). Everything
// runs on the audio thread: no allocation, no locks, no I/O. The object is
// large (about half a megabyte, mostly delay lines and transition copies)
// and is made once with its owner.
#pragma once

#include "zolt/arpeggiator.h"
#include "zolt/dsp.h"
#include "zolt/effects.h"
#include "zolt/granular_bank.h"
#include "zolt/hybrid_oscillator.h"
#include "zolt/preset.h"
#include "zolt/wavetable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zolt {

inline constexpr unsigned voiceCount = 8;
inline constexpr int channelCount = 80;      // note channels 0..79
inline constexpr int arpeggiatorChannel = 79; // the arpeggiator plays its notes here
inline constexpr unsigned matrixSourceCount = modSourceCount - 1; // sources 1..9
inline constexpr unsigned matrixSize = matrixSourceCount * modTargetCount; // 288
inline constexpr unsigned rampedFieldCount = 39; // scalar preset fields that glide
// Every float that ramps: the scalars, three envelopes of four, and per
// hybrid oscillator its 29 fields and six operators of nine.
inline constexpr unsigned rampedFloatCount = rampedFieldCount + 3 * 4 + hybridOscillatorCount * (29 + fmOperatorCount * 9);

// The note stack of the mono and legato modes: last-note priority with return
// to the previously held note.
class MonoNotes {
public:
    static constexpr unsigned capacity = 128;
    struct Note {
        int note = -1; // -1: free
        int channel = 0;
        std::uint32_t presses = 0;
        float velocity = 0.0f;
        bool latched = false; // released while the channel's pedal was down
        std::uint64_t age = 0;
    };

    // A repeated key adds a press; a new key takes a free entry or evicts the
    // oldest one.
    void press(int note, int channel, float velocity);
    // Takes one press off the entry of note and channel; a released entry is
    // kept (latched) while `pedalDown`, otherwise freed. False if no entry of
    // that key has presses.
    bool release(int note, int channel, bool pedalDown);
    // The live entry with the largest age, or null.
    const Note* latest() const;
    void unlatchChannel(int channel);
    void clearChannel(int channel);
    void clear();

private:
    static bool live(const Note& n) { return n.presses > 0 || n.latched; }
    std::array<Note, capacity> notes_{};
    std::uint64_t age_ = 0;
};

// The last filter coefficients of a voice and the inputs they came from: the
// bits of the cutoff exponent and the engine's settings epoch (which moves
// whenever the frame's cutoff base or damping may have changed).
struct FilterCache {
    std::uint32_t octaves = 0xFFFFFFFFu; // a NaN pattern no exponent takes: none yet
    std::uint32_t epoch = 0;
    FilterCoefficients coefficients{};
};

class Synth {
public:
    struct Voice {
        HybridVoiceState hybrid{};
        Oscillator a{}, b{};
        Oscillator synced{}; // oscillator 2's hard-synced twin, run at twice the rate
        Oscillator sub{};
        Filter filter{}, filterRight{};
        float stereoSide = 0.0f; // side component of the last output sample
        Envelope amp{}, env{}, noiseEnv{};
        NoiseState noise{};
        int note = -1; // -1: never played
        int channel = 0;
        bool held = false; // key still down
        float velocity = 0.0f;
        float frequency = 0.0f;       // Hz before modulation; moves during glide
        float targetFrequency = 0.0f; // Hz of the note
        float bend = 0.0f, wheel = 0.0f, pressure = 0.0f; // smoothed channel controllers
        float fmCarrier = 0.0f, fmModulator = 0.0f, fmLast = 0.0f;
        float wtPhase = 0.0f;
        std::uint64_t age = 0; // note counter value at the last note start
        FilterCache filterCache{};
        bool controllersSettled = false; // bend, wheel, pressure equal the channel's
    };

    // Declicks a replaced voice: the frozen tail fades out while the new voice
    // fades in, anchored so the first sample equals the slot's previous one.
    struct Transition {
        Voice tail{};
        std::uint32_t remaining = 0;
        float last = 0.0f;
        float correction = 0.0f;
        float lastSide = 0.0f;
        float correctionSide = 0.0f;
        bool anchorPending = false;
    };

    explicit Synth(float sampleRate);

    void setPreset(Preset p);
    const Preset& preset() const { return preset_; }

    void noteOn(int note, float velocity, int channel);
    void noteOff(int note, int channel);
    void sustain(bool on, int channel);
    void pitchBend(int value, int channel);
    void modWheel(float value, int channel);
    void pressure(float value, int channel);
    void setTempo(float bpm);
    void transportStart();
    void transportPosition(double beat);

    bool setWavetable(const Wavetable* table);
    void setWavetableBanks(const Wavetable* const* banks, unsigned count);
    // The sample slots the granular source and the WAV noise read (null: the
    // built-in cycle and no WAV noise). The owner keeps the table alive and
    // calls this again after changing it, between two renders.
    void setGrainSlots(const GrainSlotTable* slots);

    // Writes `frames` interleaved stereo frames, overwriting the buffer.
    void render(float* stereo, std::size_t frames);

    unsigned activeVoices() const;
    void panic();
    void panicChannel(int channel);
    void resetVoicesAndEffects();

    // Views for the screens.
    float lfoPhase(unsigned i) const;
    float wavetablePosition() const { return wtDisplay_; }
    float oscillatorPosition(unsigned i) const { return i < hybridOscillatorCount ? hybridPosition_[i] : 0.0f; }

    // Read-only views of the running state (screens, diagnostics, tests).
    float sampleRate() const { return rate_; }
    std::uint32_t rampLength() const { return rampLength_; }
    std::uint32_t fadeLength() const { return fadeLength_; }
    const Preset& current() const { return current_; }
    const Voice& voice(unsigned i) const { return voices_[i]; }
    const Transition& transition(unsigned i) const { return transitions_[i]; }
    float tempo() const { return tempo_; }
    const Arpeggiator& arpeggiator() const { return arp_; }
    bool matrixActive() const { return matrixActive_; }
    // Crossfading weights of the discrete choices (engine, oscillator sources).
    const std::array<float, 3>& engineWeights() const { return engineWeights_; }
    const std::array<float, hybridSourceCount>& sourceWeights(unsigned osc) const { return hybridSource_[osc % hybridOscillatorCount]; }
    bool noiseActive() const { return noiseActive_; }

    // The most frames the voices render at once.
    static constexpr unsigned blockFrames = hybridBlockFrames;

    // What changes from frame to frame within a block: the LFOs and the
    // values made from them. Everything else a voice reads stays the same
    // through a block (a block ends at any other change).
    struct FrameBlock {
        float lfoPhase[blockFrames];       // LFO 1 phase
        float lfoRandom[blockFrames];      // its sample-and-hold value
        float lfo[blockFrames];
        float extra2[blockFrames];         // LFO 2 value
        float extra3[blockFrames];         // LFO 3 value
        float vibratoFactor[blockFrames];  // 2^(vibrato part / 12)
        float widthBase[blockFrames];      // legacy pulse width before the matrix
        float width[blockFrames];          // the same, clamped
        float fmDepthBase[blockFrames];    // legacy FM depth before the matrix
        float wtPositionBase[blockFrames]; // legacy table position before the matrix
        bool vibratoHeld = true;           // every vibratoFactor of the block is the same
    };

private:
    // The settings the voices and the output stage read, one row per value
    // with one entry per frame of a block. Outside a ramp every entry of a
    // row holds the same value; while a ramp or a table fade runs, the rows
    // of the settings that move hold each frame's own value.
    struct EnvelopeRows {
        float attackStep[blockFrames], decayStep[blockFrames], sustain[blockFrames], releaseSamples[blockFrames];
        EnvelopeRates at(unsigned n) const { return {attackStep[n], decayStep[n], sustain[n], releaseSamples[n]}; }
    };
    // The most matrix entries a ramp block follows frame by frame; a ramp
    // that lists more (preset changes with other routes piling up within
    // 15 ms) renders its frames one at a time.
    static constexpr unsigned rampMatrixEntries = 16;
    struct SettingRows {
        EnvelopeRows amp, filter, noise;
        float cutoffBase[blockFrames], damping[blockFrames], slaveRatio[blockFrames];
        float brightness[blockFrames]; // while the cutoff moves: each frame's macro until cutoffRows
        float bendRange[blockFrames], oscMix[blockFrames], subLevel[blockFrames];
        float fmFeedback[blockFrames], fmRatio[blockFrames];
        float filterEnv[blockFrames], filterDrive[blockFrames];
        float noiseLevel[blockFrames], noiseTone[blockFrames], noisePosition[blockFrames];
        float noiseRandom[blockFrames], noiseSpeed[blockFrames], noiseKeytrack[blockFrames];
        float engine[3][blockFrames], wave1[4][blockFrames], wave2[4][blockFrames];
        float sync[blockFrames], bankBlend[blockFrames];
        float outputDrive[blockFrames], chorusMix[blockFrames], effectDrive[blockFrames];
        float effectWet[blockFrames], effectReverb[blockFrames], delayTime[blockFrames], delayFeedback[blockFrames];
        float matrix[rampMatrixEntries][blockFrames]; // matrixCurrent_ of each listed entry, in list order
    };
    // The groups of settings that move together (bits): each is worked out
    // again, frame by frame, only while its inputs move.
    enum SettingGroup : std::uint32_t {
        GroupCutoff = 1u << 0,      // cutoff base
        GroupDamping = 1u << 1,     // resonance and damping
        GroupSlave = 1u << 2,       // legacy oscillator 2's ratio
        GroupAmpRates = 1u << 3,    // the envelopes' amounts
        GroupFilterRates = 1u << 4,
        GroupNoiseRates = 1u << 5,
        GroupVoice = 1u << 6,       // the voice's own amounts (bend range, mixes, FM, filter, noise)
        GroupOutput = 1u << 7,      // the output stage
        GroupLfoDepths = 1u << 8,   // the LFO depths of the frame (no rows)
        GroupLfoRates = 1u << 9,    // the LFOs' phase steps (no rows)
        GroupWeights = 1u << 10,    // legacy engine, wave and sync weights
        GroupFade = 1u << 11,       // the legacy table's crossfade
        GroupMatrix = 1u << 12,     // the listed matrix entries
        GroupOscillator = 1u << 13, // hybrid oscillator i: GroupOscillator << i
        GroupAll = (GroupOscillator << hybridOscillatorCount) - 1,
    };
    static constexpr std::uint32_t oscillatorGroup(unsigned i) { return GroupOscillator << i; }
    static constexpr std::uint32_t oscillatorGroups = GroupAll & ~(GroupOscillator - 1);

    // Per-frame values every voice shares, computed once in render.
    struct FrameValues {
        float cutoffBase = 0.0f;     // cutoff with the brightness macro
        float resonance = 0.0f;
        float slaveRatio = 1.0f;     // legacy oscillator 2 against 1
        bool monoFilterRight = false; // hybrid with stereo oscillators: keep filterRight warm
        EnvelopeRates amp{}, filter{}, noise{};
        float invRate = 1.0f / 44100.0f;
        float damping = 2.0f;       // filter damping of the frame's resonance
        // A settled legacy analog sound without matrix, noise or sync: the
        // voices take the lean path.
        bool plainLegacy = false;
        // The screens' table positions before the LFO and their LFO depths
        // (legacy table, then hybrid oscillators 1..3), side by side so the
        // four positions are worked out as one vector.
        float positionBase[1 + hybridOscillatorCount] = {};
        float positionDepth[1 + hybridOscillatorCount] = {};
        float vibratoDepth = 0.0f; // semitones per unit of LFO 1
        float pwmDepth = 0.0f;
        float fmDepthLfo = 0.0f;
        // Output stage controls (Effects::tick and the chorus).
        float outputDrive = 0.0f; // gain x output scale into the saturation
        float chorusMix = 0.0f;
        float effectDrive = 0.0f, effectWet = 0.0f, effectReverb = 0.0f;
        // LFO phase increments per frame (rate / sample rate).
        float lfoStep[3] = {0.0f, 0.0f, 0.0f};
    };

    bool busy(const Voice& v) const { return v.amp.active() || (noiseActive_ && v.noiseEnv.active()); }
    void gateVoice(Voice& v, bool on);
    void unsettleControllers(int channel);
    void startTransition(unsigned slot);
    void resetAllVoices();
    void monoTarget(const MonoNotes::Note& entry);
    void monoFallback();
    void changeMode();
    void playArpeggiator(const Arpeggiator::Event& ev);
    // Everything of frame n of a block before the voices: ramps, table
    // fades, the arpeggiator, the LFOs and the frame's shared values. False
    // when the frame cannot join the block (an arpeggiator note is due, or
    // the ramp changes what the voices run): the next block starts with it.
    bool beginFrame(unsigned n);
    void prepareFrame(unsigned n);
    void lfoFrames(unsigned from, unsigned to);
    // Works out the groups of settings from current_ and the weights into
    // frame_ and the rows' entries from..to-1.
    void computeGroups(std::uint32_t groups, unsigned from, unsigned to);
    void cutoffRows(unsigned count);
    // What the voices run as the settings have it now (hybrid choices and
    // the kept-warm right filter), to be compared frame by frame.
    std::uint64_t choices();
    // The groups whose inputs move in the running ramp and fades.
    std::uint32_t movingGroups() const;
    void mixVoices(unsigned count, float* sum, float* sideSum);
    void outputBlock(const float* sum, const float* sideSum, unsigned count, float* stereo);
    float legacySection(Voice& v, float hz, const float* mod, float e, const FrameBlock& f, unsigned n);
    // count frames of a voice into x and side; frames after the voice has
    // ended are 0. Kept out of line: the voice benchmarks count it.
    void renderVoiceBlock(Voice& v, const FrameBlock& f, unsigned count, float* x, float* side);
    // count frames of `voices` lean voices (those of a settled legacy analog
    // sound), x[i] for voices[i] (0 after the voice has ended). Kept out of
    // line: the voice benchmarks count it.
    void renderVoicesPlain(Voice* const* list, unsigned voices, const FrameBlock& f, unsigned count,
                           float* const* x);
    void plainVoiceBlock(Voice& v, const FrameBlock& f, unsigned count, float* out);
    // The filter coefficients of count frames with cutoff exponents
    // octaves[n] into g and a; returns their stride (0: one pair for all,
    // when every exponent is the same). The voice's cache keeps the last pair.
    unsigned coefficientBlock(Voice& v, const float* octaves, unsigned count, float* g, float* a);
    void generalBlock(Voice& v, const FrameBlock& f, unsigned count, float* x, float* side);
    unsigned voiceEnvelopes(Voice& v, unsigned count, float* amp, float* env, float* noiseEnv);
    bool voiceControllers(Voice& v, const FrameBlock& f, unsigned live, float* hz, float* bend, float* wheel,
                          float* pressure);
    void bendPitch(const float* bend, float held, const float* pitchMod, unsigned live, float* hz) const;
    const FilterCoefficients& filterCoefficients(Voice& v, float octaves);
    const Wavetable* resolveBank(std::uint32_t index) const;

    // Smoothing, LFOs and the matrix.
    // a and b differ at most in settings that reach the voices only through
    // a ramp (what the voices choose from the target preset is the same).
    bool sameChoices(const Preset& a, const Preset& b) const;
    using WordGroups = std::array<std::uint32_t, sizeof(Preset) / 4>;
    // For each 32-bit word of a preset, the groups its ramp moves (0: a
    // choice the voices take from the target).
    static WordGroups wordGroups();
    void setupRamp();
    void smooth();
    void rebuildMatrixIndices(bool includeTarget);
    bool noiseRouted(const Preset& p) const;
    float gridRate(std::uint32_t grid) const;
    // LFO 2 and 3 and LFO 1's phase of frame n, one step on.
    void stepLfos(unsigned n);
    // LFO 1's values of a block's frames from their phases.
    void lfoValues(unsigned count);
    static float lfoValue(float p, float random, bool blend, LfoShape shape, const std::array<float, 5>& weights);
    // The matrix sources of each frame of a voice's block, as arrays.
    struct MatrixSources {
        const float* amp;
        const float* filterEnvelope;
        const float* wheel;
        const float* pressure;
        const float* noiseEnvelope;
    };
    // Fills modulation_ for count frames of the voice.
    void fillModulation(const Voice& v, const FrameBlock& f, const MatrixSources& sources, unsigned count);

    std::array<Voice, voiceCount> voices_{};
    std::array<Transition, voiceCount> transitions_{};
    MonoNotes notes_{};
    std::array<bool, channelCount> pedal_{};
    std::array<float, channelCount> bend_{}, wheel_{}, pressure_{};
    bool mono_ = false;
    float glideCoefficient_ = 1.0f;

    // Smoothing state.
    float syncMix_ = 0.0f, syncStep_ = 0.0f;
    std::array<float, 4> wave1_{}, wave2_{}, waveStep1_{}, waveStep2_{};
    std::array<float, 3> engineWeights_{}, engineSteps_{};
    std::array<float, 5> lfoWeights_{}, lfoSteps_{};
    std::array<std::array<float, hybridSourceCount>, hybridOscillatorCount> hybridSource_{}, hybridSourceStep_{};
    std::array<std::array<float, hybridWaveCount>, hybridOscillatorCount> hybridWaves_{}, hybridWaveStep_{};
    std::uint32_t random_ = 0x6d2b79f5u;
    float randomValue_ = 0.0f;
    Preset preset_{};
    Preset current_{};
    Preset step_{};
    std::array<HybridOscillator, hybridOscillatorCount> hybridStep_{};
    // The ramped floats whose step is not zero, as byte offsets into
    // current_ with their steps: a ramp touches only what actually moves.
    std::array<std::uint16_t, rampedFloatCount> movingOffsets_{};
    std::array<float, rampedFloatCount> movingSteps_{};
    std::uint32_t movingCount_ = 0;
    std::uint32_t rampRemaining_ = 0;
    std::uint32_t rampLength_ = 1;
    std::uint32_t fadeLength_ = 2;
    float cutoffMultiplier_ = 1.0f;

    const Wavetable* wavetable_ = nullptr;
    const Wavetable* previousWavetable_ = nullptr;
    float bankBlend_ = 1.0f;
    const GrainSlotTable* grainSlots_ = nullptr;
    std::array<const Wavetable*, hybridOscillatorCount> hybridBanks_{};
    std::array<const Wavetable*, hybridOscillatorCount> hybridPreviousBanks_{};
    std::array<float, hybridOscillatorCount> hybridBankFade_{1.0f, 1.0f, 1.0f};
    Arpeggiator arp_{};
    Effects effects_{};
    float tempo_ = 120.0f;
    std::array<const Wavetable*, bankSlotCount> banks_{};
    unsigned bankCount_ = 0;
    Chorus chorus_{};
    float rate_ = 44100.0f;
    float lfo_ = 0.0f;
    std::uint64_t age_ = 0;
    float wtDisplay_ = 0.0f;
    std::array<float, hybridOscillatorCount> hybridPosition_{};
    ExtraLfo lfo2_{}, lfo3_{};
    float extra2_ = 0.0f, extra3_ = 0.0f;
    std::array<float, matrixSize> matrixCurrent_{}, matrixTarget_{}, matrixStep_{};
    std::array<std::uint16_t, matrixSize> matrixIndices_{};
    // wordGroups(), worked out with the engine (the audio thread only reads it).
    WordGroups wordGroups_{};
    // The modulation vectors of a voice's block, frame after frame. Only the
    // routed targets, modulationTargets_ (bit per target, kept with the
    // route list), are ever not zero, so a block writes just those.
    std::array<float, blockFrames * modTargetCount> modulation_{};
    std::uint32_t modulationTargets_ = 0;
    std::uint32_t matrixIndexCount_ = 0;
    bool matrixActive_ = false;
    bool noiseActive_ = false;
    bool lfo2Routed_ = false; // the matrix reads LFO 2 (else only its phase runs)
    bool lfo3Routed_ = false;
    bool arpTicking_ = false; // the arpeggiator is on or has one last tick to take
    bool arpPending_ = false; // pendingArp_ waits for the next block's first frame
    Arpeggiator::Event pendingArp_{};
    bool bankFading_ = false; // a table crossfade (legacy or hybrid) is running
    bool settingsDirty_ = true; // the frame's preset-derived values need recomputing
    std::uint32_t settingsEpoch_ = 1; // counts those recomputations
    // Ramps in blocks: the groups moving in the running ramp (rampGroups_,
    // made by setupRamp), those whose rows hold per-frame values (to be made
    // constant once they stop moving), what the voices run (choices(), as
    // the last full recomputation found it), and a frame that was begun (its
    // ramp and fade steps taken) but belongs to the next block.
    std::uint32_t rampGroups_ = 0;
    // The weight vectors the running ramp moves (bits below).
    enum : std::uint32_t {
        WeightsEngine = 1u << 0,
        WeightsLfo = 1u << 1,
        WeightsWave1 = 1u << 2,
        WeightsWave2 = 1u << 3,
        WeightsSync = 1u << 4,
        WeightsOscillator = 1u << 5, // hybrid oscillator i: << i
    };
    std::uint32_t weightsMoving_ = 0;
    std::uint32_t varyingRows_ = 0;
    std::uint64_t plannedChoices_ = 0;
    bool frameAdvanced_ = false;
    bool lfoFramewise_ = false; // the block's LFO values are worked out frame by frame
    std::uint32_t advancedMoving_ = 0; // the groups moving in that frame
    std::uint32_t blockMoving_ = 0;    // the groups moving in the block being begun
    SettingRows rows_{};

    FrameValues frame_{};
    // The LFO-dependent values of the block's frames.
    FrameBlock block_{};
    HybridFrame hybridFrame_{};
    HybridScratch hybridScratch_{}; // the hybrid section's working space (off the audio thread's stack)
};

} // namespace zolt
