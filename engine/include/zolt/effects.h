// The stereo effect stage at the end of the engine's output chain: drive, a
// ping-pong delay and a small comb-filter reverb, applied to each frame in
// place and saturated once more. Fixed-size lines, no allocation.
#pragma once

#include <array>
#include <cstdint>

namespace zolt {

inline constexpr unsigned effectDelayFrames = 44100;   // length of each delay line
inline constexpr float effectMaxDelay = 44098.0f;      // longest delay in samples
inline constexpr unsigned reverbCombCount = 4;         // combs per channel
inline constexpr unsigned reverbCombStorage = 2200;    // storage of each comb line
// Comb lengths in samples; the right side is 23 samples longer so the two
// tails differ.
inline constexpr std::array<std::array<std::uint32_t, reverbCombCount>, 2> reverbCombLengths{{
    {1557, 1617, 1783, 1999},
    {1580, 1640, 1806, 2022},
}};

class Effects {
public:
    // One frame in place. drive 0..1, time in seconds, feedback 0..0.85, wet
    // (delay level) 0..0.7, reverb 0..0.65, rate in Hz. With drive, wet and
    // reverb all at or below 0 the frame passes unchanged and nothing moves.
    void tick(float& l, float& r, float drive, float time, float feedback, float wet, float reverb,
              float rate);

    // count frames (at most maxBlockFrames) in place, frame n with its own
    // settings drive[n], time[n], ...: the frames and state of count calls
    // of tick. Frames that all run the stage and a delay longer than the
    // block run as vector loops (the delay and comb lines are read before
    // the block writes them); otherwise frame by frame.
    void tickBlock(float* l, float* r, const float* drive, const float* time, const float* feedback, const float* wet,
                   const float* reverb, unsigned count, float rate);

    // Zeroes every line and state (the engine's panic and reset).
    void reset();

    // Smoothed delay time in samples (read-only view).
    double delaySamples() const { return delaySamples_; }

private:
    float combs(unsigned side, float in);  // one reverb channel; returns the sum of its four combs
    // The four combs of one channel over count frames: in[n] goes in, the
    // sum of their outputs is added to sum[n].
    void combBlock(unsigned side, const float* in, unsigned count, float* sum);

    std::array<std::array<float, effectDelayFrames>, 2> delay_{};  // left, right
    std::array<std::array<std::array<float, reverbCombStorage>, reverbCombCount>, 2> comb_{};
    std::uint32_t write_ = 0;  // write index of both delay lines
    std::array<std::array<std::uint32_t, reverbCombCount>, 2> pos_{};
    std::array<std::array<float, reverbCombCount>, 2> damp_{};  // low-pass inside each comb
    // The drive setting last seen and its gain and loudness correction.
    float driveSeen_ = 0.0f;
    float driveGain_ = 1.0f;
    float driveNorm_ = 1.0f;
    // Glides toward the set time; double so the glide reaches the target
    // exactly (in float it stalls up to a few samples short of long delays).
    double delaySamples_ = 0.0;
};

} // namespace zolt
