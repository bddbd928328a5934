// One block of the synth played with the sequencer: the block is rendered
// in the segments the sequencer asks for, each starting with the notes due
// at its first frame, and the metronome click is written beside it. The
// mixer renders every block this way, and so does the render tool, so a
// saved pattern sounds the same in both.
#pragma once

#include <cstdint>

namespace zolt {

class NativeSequence;
class Synth;

struct SequencedBlock {
    float* samples = nullptr; // frames x 2 interleaved: the synth (zeros when the synth is off)
    float* click = nullptr;   // frames x 2 interleaved: the metronome click, or null
    std::uint32_t frames = 0;
    std::uint64_t firstFrame = 0; // absolute frame of the block's first frame
    bool synthOn = true;
    bool clickZeroed = false; // `click` holds only zeros already: silent segments leave it alone
};

struct SequencedResult {
    bool playing = false; // a segment reported the sequencer playing
    bool clicked = false; // the click holds a sounding click (otherwise all zeros)
};

// Renders the block; `sequence` may be null (the synth alone, a silent click).
SequencedResult renderSequenced(Synth& synth, NativeSequence* sequence, const SequencedBlock& block);

} // namespace zolt
