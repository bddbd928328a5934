// Drives a NativeSequence as the mixer does: segment after segment, each
// rendered through a real synth, with the absolute frame counted here.
#pragma once

#include "zolt/native_sequence.h"
#include "zolt/synth.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zolt::testing {

struct SequenceDriver {
    host::NativeSequenceState state;
    NativeSequence sequence;
    std::unique_ptr<Synth> synth = std::make_unique<Synth>(44100.0f);
    std::uint64_t frame = 0;
    std::vector<float> audio = std::vector<float>(2 * 128);
    std::vector<float> clickAudio = std::vector<float>(2 * 128);
    std::uint32_t segments = 0;
    bool clickStarted = false; // the last segment began a metronome click

    explicit SequenceDriver(const host::NativeSequenceConfig& cfg) : sequence(state, cfg) {}

    bool run(std::uint32_t command, std::uint32_t index = 0, std::uint32_t value = 0)
    {
        return sequence.command(command, index, value);
    }
    bool run(NativeSequence::Command c, std::uint32_t index = 0, std::uint32_t value = 0)
    {
        return run(static_cast<std::uint32_t>(c), index, value);
    }

    // One segment of at most `maximum` frames, rendered.
    NativeSequence::Segment step(std::uint32_t maximum = 128)
    {
        const NativeSequence::Segment s = sequence.segment(*synth, maximum, frame);
        // The click decays with every frame rendered: at full level it has
        // just begun.
        clickStarted = sequence.clickLevel() == 1.0f;
        sequence.click(clickAudio.data(), s.frames);
        synth->render(audio.data(), s.frames);
        frame += s.frames;
        ++segments;
        return s;
    }

    // Segments until the absolute frame `target` (never past it). `seen` is
    // told the first frame of every segment, after the segment's notes.
    void advanceTo(std::uint64_t target, const std::function<void(std::uint64_t)>& seen = {})
    {
        while (frame < target) {
            const std::uint64_t left = target - frame;
            const std::uint64_t start = frame;
            step(static_cast<std::uint32_t>(left < 128 ? left : 128));
            if (seen)
                seen(start);
        }
    }
};

// A pattern config: `length` steps at `tempo` and `grid`, every step off.
inline host::NativeSequenceConfig patternConfig(std::uint32_t tempo = 120, std::uint32_t grid = 6,
                                                std::uint32_t length = 64)
{
    host::NativeSequenceConfig cfg;
    cfg.tempo = tempo;
    cfg.grid = grid;
    cfg.length = length;
    return cfg;
}

// A step word that is on.
constexpr std::uint32_t onWord(std::uint32_t note, std::uint32_t velocity = 100, std::uint32_t gate = 96)
{
    return (1u << 21) | (gate << 14) | (velocity << 7) | note;
}

} // namespace zolt::testing
