// zolt_features_selftest (self-check mode only): the synth, the sequencer
// and the recorder together in a private world (a capture region, the
// performance's statistics and state, the intake and a BassTrial of its
// own), so the shared regions stay as the self-check script left them.
// 0 when passed, otherwise the code of the first failed expectation:
//  99 no observer region in self-check mode
//  98 bank entry 0 is not the built-in table
//  97 no wavetable bank or no sample bank was loaded
//  1  the private capture region or the private objects could not be mapped
//  2  a write did not return 128 frames with the sink's errno
//  3  an audio chunk held a sample out of range or not finite
//  4  a cycle did not record exactly one loop (one start, 44100 frames, one
//     end) cleanly with the sequencer still playing, or did not stop
//  5  an arpeggiated chord of an engine type did not play cleanly
#pragma once

#include "observer_library.h"

namespace zolt::host {

int featuresSelfTest(ObserverLibrary& lib);

} // namespace zolt::host
