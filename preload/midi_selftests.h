// The self-tests of the library's MIDI side, run by the self-check program
// against the fixture ALSA library (self-check mode only): 0 when passed,
// otherwise the number of the first failed expectation.
#pragma once

#include "observer_library.h"

namespace zolt::host {

// zolt_seq_selftest: the input path (binding, reading, hiding, the queue),
// the performance applied to a private BassTrial, the end of the
// performance in the capture region and the take the note recorded, which
// it drains; it leaves the marker chunk the watcher's self-check looks for.
//  1 no observer region in self-check mode with SeqStats and the intake
//  2 opening "OWN_SEQ" did not bind the fixture's external source
//  3/4 the first input event: wrong result or errno / not hidden or altered
//  5 the queued note did not sound in the private trial
//  6..9 the next four inputs: wrong result, errno or event pointer
//  10 the input counters after applying them
//  11 closing did not unbind
//  12 no performance state or capture region, or the hidden count is not 4
//  13 ending the performance did not end the capture cleanly
//  14 an audio chunk of the take held a sample out of range or not finite
//  15 a chunk of another kind than a take's start, audio or end
//  16 not exactly one take (one start, audio of the trial's accepted
//     frames, one end)
//  17 the marker chunk for the watcher's self-check found the queue full
int seqSelfTest(ObserverLibrary& lib);

// zolt_clock_selftest: the clock probe on the sequencer's buffered and
// direct output and on raw MIDI.
//  1 no observer region in self-check mode with the clock region and probe
//  2 opening "OWN_SEQ" for output did not open the two sequencer lanes
//  3/4 a clock event through the buffered / direct output was not traced
//  5 the event changed; 6 closing failed
//  7 a raw write of start, clock, stop that the device took 2 bytes of
//    traced more or less than the start and the clock
//  8 a failed raw write traced something
int clockSelfTest(ObserverLibrary& lib);

} // namespace zolt::host
