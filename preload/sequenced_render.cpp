/*
 * Renders one block in pieces whose lengths come from the sequence's segment(), so every sequencer
 * event falls on the start of a piece. Each piece writes the click buffer and the synth output at
 * the same interleaved stereo offset, 2 * done. Without a sequence the whole block is one piece.
 */
#include "zolt/sequenced_render.h"

#include "zolt/native_sequence.h"
#include "zolt/synth.h"

#include <algorithm>

namespace zolt {

SequencedResult renderSequenced(Synth& synth, NativeSequence* sequence, const SequencedBlock& block)
{
    SequencedResult result;
    for (std::uint32_t done = 0; done < block.frames;) {
        const std::uint32_t left = block.frames - done;
        NativeSequence::Segment piece{left, false};
        if (sequence)
            piece = sequence->segment(synth, left, block.firstFrame + done);
        // Clamped to at least one frame so the loop always ends, and to at most the frames left.
        const std::uint32_t n = std::clamp<std::uint32_t>(piece.frames, 1, left);
        result.playing = result.playing || piece.playing;
        if (block.click) {
            // A click starts only at a segment's start: a silent one stays
            // silent for the whole segment.
            if (sequence && sequence->clickLevel() > 0.0f) {
                sequence->click(block.click + 2 * done, n);
                result.clicked = true;
            } else if (!block.clickZeroed) {
                std::fill_n(block.click + 2 * done, 2 * n, 0.0f);
            }
        }
        if (block.synthOn)
            synth.render(block.samples + 2 * done, n);
        else
            std::fill_n(block.samples + 2 * done, 2 * n, 0.0f);
        done += n;
    }
    return result;
}

} // namespace zolt
