// The sequencer and raw-MIDI functions the host calls, with ALSA's
// signatures: each reaches the library's part (midi_calls.h) and through it
// the real function.
#include "midi_calls.h"
#include "observer_instance.h"

// C linkage and default visibility let these definitions take the place of the ALSA functions of
// the same names when the host calls them.
#define ZOLT_EXPORT extern "C" __attribute__((visibility("default")))

using zolt::host::ClockProbeApi;
using zolt::host::observerLibrary;

ZOLT_EXPORT int snd_seq_open(snd_seq_t** seq, const char* name, int streams, int mode)
{
    // Every entry point passes the shared observer library to its observed counterpart, which
    // makes the real call.
    return zolt::host::observedSeqOpen(observerLibrary(), seq, name, streams, mode);
}

ZOLT_EXPORT int snd_seq_close(snd_seq_t* seq)
{
    return zolt::host::observedSeqClose(observerLibrary(), seq);
}

ZOLT_EXPORT int snd_seq_event_input(snd_seq_t* seq, snd_seq_event_t** ev)
{
    return zolt::host::observedSeqEventInput(observerLibrary(), seq, ev);
}

ZOLT_EXPORT int snd_seq_event_output(snd_seq_t* seq, snd_seq_event_t* ev)
{
    auto& lib = observerLibrary();
    // Plain and buffered output both report to the clock probe as ClockSeqBuffered, each passing
    // its own real function from lib.real.
    return zolt::host::observedSeqOutput(lib, lib.real.seqEventOutput, ClockProbeApi::ClockSeqBuffered, seq, ev);
}

ZOLT_EXPORT int snd_seq_event_output_buffer(snd_seq_t* seq, snd_seq_event_t* ev)
{
    auto& lib = observerLibrary();
    return zolt::host::observedSeqOutput(lib, lib.real.seqEventOutputBuffer, ClockProbeApi::ClockSeqBuffered, seq,
                                         ev);
}

ZOLT_EXPORT int snd_seq_event_output_direct(snd_seq_t* seq, snd_seq_event_t* ev)
{
    auto& lib = observerLibrary();
    // Only direct output reports as ClockSeqDirect, so the probe can tell the two sequencer lanes
    // apart.
    return zolt::host::observedSeqOutput(lib, lib.real.seqEventOutputDirect, ClockProbeApi::ClockSeqDirect, seq, ev);
}

ZOLT_EXPORT int snd_rawmidi_open(snd_rawmidi_t** in, snd_rawmidi_t** out, const char* name, int mode)
{
    return zolt::host::observedRawmidiOpen(observerLibrary(), in, out, name, mode);
}

ZOLT_EXPORT int snd_rawmidi_close(snd_rawmidi_t* rawmidi)
{
    return zolt::host::observedRawmidiClose(observerLibrary(), rawmidi);
}

ZOLT_EXPORT ssize_t snd_rawmidi_read(snd_rawmidi_t* rawmidi, void* buffer, size_t size)
{
    return zolt::host::observedRawmidiRead(observerLibrary(), rawmidi, buffer, size);
}

// The timestamped read has its own observed counterpart, separate from the plain read.
ZOLT_EXPORT ssize_t snd_rawmidi_tread(snd_rawmidi_t* rawmidi, struct timespec* tstamp, void* buffer, size_t size)
{
    return zolt::host::observedRawmidiTread(observerLibrary(), rawmidi, tstamp, buffer, size);
}

ZOLT_EXPORT int snd_rawmidi_params(snd_rawmidi_t* rawmidi, snd_rawmidi_params_t* params)
{
    return zolt::host::observedRawmidiParams(observerLibrary(), rawmidi, params);
}

ZOLT_EXPORT ssize_t snd_rawmidi_write(snd_rawmidi_t* rawmidi, const void* buffer, size_t size)
{
    return zolt::host::observedRawmidiWrite(observerLibrary(), rawmidi, buffer, size);
}
