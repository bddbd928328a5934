// What the performance drives on the audio thread: the mixer that owns the
// synth and cuts the host's writes into blocks (BassTrial). PerformanceMidi
// applies its input between two blocks through this and nothing else.
#pragma once

#include <cstdint>

namespace zolt {

class NativeSequence;
class Synth;

// Receives every piece of the synth's own output that the device accepted;
// `frame` is the render frame of its first frame (the frames of a block an
// underrun discarded are rendered but never handed over).
using TapFunction = void (*)(void* context, const float* samples, std::uint32_t frames, std::uint64_t frame);

// The engine's input kinds of PerformanceTarget::midi.
namespace engine_midi {
inline constexpr std::uint32_t noteOn = 1;      // value = velocity 0..127
inline constexpr std::uint32_t noteOff = 2;
inline constexpr std::uint32_t sustain = 3;     // value > 63: down
inline constexpr std::uint32_t allNotesOff = 4; // the channel's notes
inline constexpr std::uint32_t bend = 5;        // value 0..16383, 8192 centre
inline constexpr std::uint32_t wheel = 6;       // value 0..127
inline constexpr std::uint32_t pressure = 7;    // value 0..127
} // namespace engine_midi

class PerformanceTarget {
public:
    virtual Synth& synth() = 0;
    // Frames of the current block still to be written: input is applied only
    // when this is 0 (at a block boundary).
    virtual std::uint32_t remainingFrames() const = 0;
    // Absolute frame of the next block (frames rendered so far).
    virtual std::uint64_t renderedFrames() const = 0;
    // Frames the device has taken from mixed writes.
    virtual std::uint64_t acceptedFrames() const = 0;
    // Device underruns the mixer has seen.
    virtual std::uint64_t xrunCount() const = 0;
    // Engine input on MIDI channel `channel` (0..17).
    virtual void midi(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value) = 0;
    // False: the synth renders silence (the host holds the input, or the
    // performance ended).
    virtual void setEnabled(bool on) = 0;
    virtual void setMasterTarget(float gain) = 0;
    // The sequencer that cuts blocks into segments, and the recorder's tap.
    virtual void connect(NativeSequence* sequence, TapFunction tap, void* context) = 0;
    // A pad preview is sounding.
    virtual bool previewActive() const = 0;
    // Starts a preview of sample bank slot `slot` (stopping any running
    // one); a slot the bank does not hold previews nothing.
    virtual void preview(unsigned slot) = 0;
    virtual void stopPreview() = 0;
    // Bank entry `slot` may be handed to the engine. The watcher adds
    // entries to the shared banks while the host runs; one is taken, and the
    // engine given the banks again, only when an answer names it and its
    // words, table and samples pass the checks. False: refused, never read.
    virtual bool admitBankSlot(unsigned slot) = 0;

protected:
    ~PerformanceTarget() = default;
};

} // namespace zolt
