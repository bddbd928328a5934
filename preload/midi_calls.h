// The sequencer and raw-MIDI functions the library interposes, over the
// library's state. Each calls the real function with the host's arguments,
// keeps its result and errno, does the library's part and hands back
// exactly what the real call returned:
//  - sequencer input: binding the one verified external MIDI source,
//    reading its events on the synth's channel into the event queue and
//    hiding the ones the synth takes (type 255), all under the one input
//    mutex;
//  - control surface (raw-MIDI input): recognising the "Surface" card and
//    handing the bytes the host read to the panel, under the same mutex;
//  - sequencer and raw-MIDI output: the clock gate and the clock probe
//    watch the host's own clock.
#pragma once

#include "observer_library.h"

#include <alsa/asoundlib.h>

namespace zolt::host {

int observedSeqOpen(ObserverLibrary& lib, snd_seq_t** seq, const char* name, int streams, int mode);
int observedSeqClose(ObserverLibrary& lib, snd_seq_t* seq);
int observedSeqEventInput(ObserverLibrary& lib, snd_seq_t* seq, snd_seq_event_t** ev);
// snd_seq_event_output and _buffer (ClockSeqBuffered), _direct
// (ClockSeqDirect, the only one whose clock is followed); `real` is the
// real function of that name.
using SeqOutputFunction = int (*)(snd_seq_t*, snd_seq_event_t*);
int observedSeqOutput(ObserverLibrary& lib, SeqOutputFunction real, ClockProbeApi api, snd_seq_t* seq,
                      snd_seq_event_t* ev);

int observedRawmidiOpen(ObserverLibrary& lib, snd_rawmidi_t** in, snd_rawmidi_t** out, const char* name, int mode);
int observedRawmidiClose(ObserverLibrary& lib, snd_rawmidi_t* rawmidi);
ssize_t observedRawmidiRead(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, void* buffer, size_t size);
ssize_t observedRawmidiTread(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, struct timespec* tstamp, void* buffer,
                             size_t size);
int observedRawmidiParams(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, snd_rawmidi_params_t* params);
ssize_t observedRawmidiWrite(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, const void* buffer, size_t size);

} // namespace zolt::host
