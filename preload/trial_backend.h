// What the library's self-tests play a private BassTrial into: a test
// device that refuses its first write (-11), takes half of the second and
// all of the rest, always leaving errno ENOMEDIUM, and notes whether it
// ever received sound.
#pragma once

#include "bass_trial.h"
#include "engine_mapping.h"

namespace zolt::host {

// A BassTrial of the self-tests' own in a private mapping, unmapped when the
// test ends (the library's own trial is never freed).
class PrivateTrial : public MappedObject<BassTrial> {
public:
    PrivateTrial(bool automatic, bool recoverXrun) : MappedObject(bassTrialMappingBytes, 0, automatic, recoverXrun) {}
};

// How the writes into the test device went.
struct TrialWrites {
    bool refused = false;      // a write returned a negative value other than -11
    bool errnoChanged = false; // errno after a write was not the device's ENOMEDIUM
    bool hostChanged = false;  // the host's (all-zero) buffer changed
    bool heardSound = false;   // the device received a non-zero sample
};

// `blocks` mixed writes of 128 frames of an all-zero host buffer into a
// fresh test device.
TrialWrites writeTrialBlocks(BassTrial& trial, unsigned blocks);

} // namespace zolt::host
