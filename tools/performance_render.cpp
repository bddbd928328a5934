/*
 * Renders a saved pattern offline through the synthesizer's own sequencer rather than through a
 * rebuilt phrase. Both functions build a NativeSequence over a fresh state, using a copy of the
 * config with syncMode cleared. renderPerformance toggles play once and renders fixed blocks
 * through renderSequenced. It sends Stop on the first frame after the last loop, then keeps
 * rendering so the release tail is captured.
 */
#include "performance_render.h"

#include "zolt/native_sequence.h"
#include "zolt/sequenced_render.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zolt::tools {

namespace {

constexpr double rate = 44100.0; // the sequencer's timeline
constexpr std::uint64_t blockFrames = 128;

// The sequencer's settings for an offline render: on its own clock.
host::NativeSequenceConfig offline(const host::NativeSequenceConfig& sequence)
{
    host::NativeSequenceConfig cfg = sequence;
    // Zero puts the sequencer on its own clock. The copy is changed, so the caller's config keeps
    // its saved sync mode.
    cfg.syncMode = 0;
    return cfg;
}

} // namespace

std::uint64_t performanceLoopFrames(const host::NativeSequenceConfig& sequence, unsigned loops)
{
    host::NativeSequenceState state;
    const NativeSequence s(state, offline(sequence));
    return s.loopFrames() * loops;
}

std::vector<float> renderPerformance(Synth& synth, const host::NativeSequenceConfig& sequence, unsigned loops,
                                     double tailSeconds, const RenderProgress& progress)
{
    auto state = std::make_unique<host::NativeSequenceState>();
    auto sequencer = std::make_unique<NativeSequence>(*state, offline(sequence));
    // For example, a loop of 88200 frames played 3 times gives 264600 music frames; a 2-second
    // tail then adds 88200 more.
    const std::uint64_t music = sequencer->loopFrames() * loops;
    // A negative tail counts as none, and llround turns the tail's seconds into a whole number of
    // frames.
    const std::uint64_t total = music + static_cast<std::uint64_t>(std::llround(std::max(tailSeconds, 0.0) * rate));
    std::vector<float> out(2 * total);
    // Play is toggled only here, before the first block; the loop below only ever sends Stop.
    sequencer->command(static_cast<std::uint32_t>(NativeSequence::Command::TogglePlay), 0, 0);
    std::uint64_t reported = 0;
    for (std::uint64_t frame = 0; frame < total;) {
        // This equality is reached only because each block is clipped at the music's end below, so
        // Stop lands on the first tail frame.
        if (frame == music)
            sequencer->command(static_cast<std::uint32_t>(NativeSequence::Command::Stop), 0, 0);
        // Blocks never cross the end of the music, so the last loop ends
        // exactly where the next one would begin.
        const std::uint64_t end = frame < music ? music : total;
        const auto n = static_cast<std::uint32_t>(std::min(blockFrames, end - frame));
        renderSequenced(synth, sequencer.get(), {out.data() + 2 * frame, nullptr, n, frame, true});
        frame += n;
        // Progress is reported about once per 44100 rendered frames, that is once per second of
        // sound.
        if (progress && frame - reported >= static_cast<std::uint64_t>(rate)) {
            reported = frame;
            progress(static_cast<double>(frame) / rate);
        }
    }
    return out;
}

} // namespace zolt::tools
