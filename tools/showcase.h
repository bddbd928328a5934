// Hand-made sounds that show each oscillator source, the noise colours and
// the arpeggiator, with a small sample bank for the granular and WAV sources.
#pragma once

#include "phrase.h"

#include "zolt/granular_bank.h"
#include "zolt/preset.h"

#include <memory>
#include <vector>

namespace zolt::tools {

struct ShowcaseSound {
    const char* name;   // file stem
    Preset preset;
    Phrase phrase;
};

std::vector<ShowcaseSound> showcaseSounds();

// A sample bank standing in for a prepared grains.bin: slot 0 the built-in
// sample, slot 1 a two-second synthesised sample (a bowed, breathy tone).
struct FreeBank { void operator()(GranularBank* b) const; };
std::unique_ptr<GranularBank, FreeBank> makeDemoSampleBank(float rate);

// A held chord, long enough for the arpeggiator to walk its figure.
Phrase arpeggioPhrase();

} // namespace zolt::tools
