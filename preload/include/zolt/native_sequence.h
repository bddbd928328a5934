// The built-in 64-step sequencer: 8 notes per step, played on the synth from
// inside the render loop on its own tempo or locked to the host's MIDI
// clock. It records notes live (quantised to the nearest step, with their
// lengths) or step by step, sounds a metronome, counts in, and publishes its
// pattern and settings into NativeSequenceState for the panel, the screens
// and the watcher. Every call comes from the audio thread: fixed arrays, no
// allocation, no lock.
#pragma once

#include "zolt/clock_follower.h"
#include "zolt/performance.h"
#include "zolt/performance_io.h"

#include <cstdint>

namespace zolt {

class Synth;

class NativeSequence {
public:
    // Sequencer commands (queue events 20..37 carry command + 20).
    enum class Command : std::uint32_t {
        TogglePlay = 0, Stop, Select, Bank, Note, Velocity, Gate, Tempo, Grid, Length, ToggleStep, Arm, Setting,
        CountIn, RecordMode, Metronome, SetSetting, SetSync, Count,
    };
    static constexpr std::uint32_t commandCount = static_cast<std::uint32_t>(Command::Count);

    static constexpr unsigned heldSlots = 8;
    static constexpr int firstChannel = 40; // held slot k sounds on engine channel 40 + k
    static constexpr unsigned inputSlots = 64;
    static constexpr unsigned stepsPerBank = 16;
    static constexpr unsigned settingCount = 4;
    static constexpr std::uint32_t durationUnits = 96; // a recorded length counts 1/96 of a step
    static constexpr std::uint64_t unknownFrame = ~std::uint64_t{0};
    static constexpr double framesPerMinute = 2646000.0; // 44100 x 60
    static constexpr double clickSampleRate = 44100.0;

    // A piece of the audio block: render exactly `frames` frames, then ask
    // again. `playing` is false while stopped or waiting for the clock.
    struct Segment {
        std::uint32_t frames = 0;
        bool playing = false;
    };

    // A note the sequencer is sounding; `off` is its release time (frames on
    // the internal clock, beats on the external one).
    struct Held {
        int note = -1; // -1: free
        int channel = 0;
        double off = 0.0;
    };

    NativeSequence(host::NativeSequenceState& state, const host::NativeSequenceConfig& cfg);
    NativeSequence(const NativeSequence&) = delete;
    NativeSequence& operator=(const NativeSequence&) = delete;

    // A command with its step index and value; false (and nothing changed)
    // when refused. Every accepted command is published.
    bool command(std::uint32_t kind, std::uint32_t index, std::uint32_t value);
    // A note played on the input while armed: recorded live (nearest step,
    // length pending) or, while stopped, into the selected step.
    void input(std::uint32_t note, std::uint32_t velocity, std::uint32_t channel);
    // Its release: the recorded length is stored.
    void inputOff(std::uint32_t note, std::uint32_t channel);
    void stop();
    // Every step and lane off, every recorded length cleared (not published).
    void clear();
    // Stores the length of every note still being recorded.
    void finishInputs();
    // One loop of the pattern in frames.
    std::uint64_t loopFrames() const;
    // Once per block: the host clock's picture at render frame `frame`.
    void externalClock(const MpcClockFollower::Sample& sample, std::uint64_t frame);
    // Plays what is due at `absoluteFrame` and says how far the synth may
    // render before the sequencer needs the next word (1..maximum frames).
    Segment segment(Synth& synth, std::uint32_t maximum, std::uint64_t absoluteFrame);
    // Adds nothing but writes the metronome click of `frames` frames into
    // `stereo` (interleaved) and advances it.
    void click(float* stereo, std::uint32_t frames);
    void publish();

    // Read-only views (screens, recorder, tests).
    const host::NativeSequenceConfig& settings() const { return cfg_; }
    bool playing() const { return playing_; }
    bool armed() const { return armed_; }
    bool syncMode() const { return cfg_.syncMode != 0; }
    bool counting() const;
    std::uint32_t position() const { return position_; }
    std::uint32_t selected() const { return selected_; }
    std::uint64_t countFrames() const { return countFrames_; }
    double beatFrames() const;
    double stepFrames() const;
    double stepBeats() const;
    const Held& held(unsigned slot) const { return held_[slot % heldSlots]; }
    float clickLevel() const { return click_; }
    float clickHz() const { return clickHz_; }
    // Render frames where the first loop on the external clock began and
    // ended (unknownFrame until known).
    std::uint64_t loopBeginFrame() const { return extBeginFrame_; }
    std::uint64_t loopEndFrame() const { return extEndFrame_; }

private:
    struct Input {
        bool active = false;
        std::uint32_t note = 0;
        std::uint32_t channel = 0;
        std::uint32_t step = 0;
        std::uint32_t lane = 0;
        double start = 0.0; // step position, fractional
    };

    // commands
    void togglePlay();
    void selectStep(std::uint32_t step);
    std::uint32_t& word(std::uint32_t step, std::uint32_t lane);
    // recording
    double recordPosition() const;
    void finish(Input& in);
    // playback
    void startClick(bool accent);
    bool clicksWanted(bool countingIn) const;
    void trigger(Synth& synth, std::uint32_t step, double at, double length);
    void releaseDue(Synth& synth, double now);
    void releaseAll(Synth& synth);
    double nextRelease() const;
    Segment externalSegment(Synth& synth, std::uint32_t maximum, std::uint64_t absoluteFrame);
    void publishCountdown(std::uint64_t beats);
    void publishPosition();
    void setSyncWait(std::uint32_t wait);

    host::NativeSequenceState& state_;
    host::NativeSequenceConfig cfg_;
    Input inputs_[inputSlots];
    Held held_[heldSlots];
    std::uint32_t selected_ = 0;
    std::uint32_t bank_ = 0;
    std::uint32_t setting_ = 0;
    std::uint32_t position_ = 0;
    bool playing_ = false;
    bool armed_ = false;
    bool release_ = false; // release every held note at the next segment

    // internal clock
    std::uint64_t cursor_ = 0;    // frames since the pattern started
    std::uint64_t transport_ = 0; // frames since play, count-in included
    std::uint64_t countFrames_ = 0;
    double next_ = 0.0;     // frame of the next step edge (steps fall on fractional frames)
    double nextBeat_ = 0.0; // transport frame of the next beat
    std::uint64_t beats_ = 0; // beats clicked since play
    std::uint64_t countdown_ = 0;

    // metronome click
    float click_ = 0.0f;
    float clickPhase_ = 0.0f;
    float clickHz_ = 1000.0f;

    // external clock (times in beats on the follower's timeline)
    double extBeat_ = 0.0; // beat at render frame extFrame_
    double extNow_ = 0.0;
    double extRate_ = 0.0; // beats per frame
    double extLastBeat_ = 0.0;
    double extCountStart_ = 0.0;
    double extPatternStart_ = 0.0;
    double extNextClick_ = 0.0;
    std::uint64_t extFrame_ = 0;
    std::uint64_t extEpoch_ = 0;
    std::uint64_t extStep_ = 0;
    std::uint64_t extBeginFrame_ = unknownFrame;
    std::uint64_t extEndFrame_ = unknownFrame;
    bool extLocked_ = false;
    bool extRunning_ = false;
    bool extPending_ = false;
    bool extStarted_ = false;
};

} // namespace zolt
