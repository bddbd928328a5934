// The decision, inside snd_pcm_writei, whether a write carries the synth:
// only in the host, with the mixer built, never after a fault, only while
// the handle table is clean, only on the one primary stream, and only on
// the stream and configuration the mixer first bound to. Anything else
// passes the host's write through untouched.
#pragma once

#include "observer_library.h"

namespace zolt::host {

// Host mode, mixer and its statistics present, mixing not switched off,
// and no dropped or untracked handle, conflict or missing PCM function.
bool mixerMayEngage(const ObserverLibrary& lib, const HandleObserver& shared);

// The write on `slot`'s handle: mixed when the slot is the one primary
// stream and the binding holds, passed through otherwise (a binding that no
// longer holds, or two overlapping writes, switch mixing off for good).
// `hostErrno` is the errno the host called with; afterwards errno is what
// the device left.
long mixedOrPassedWrite(ObserverLibrary& lib, HandleObserver& shared, HandleSlot& slot, PcmWriteFunction real,
                        PcmHandle* pcm, const void* buffer, unsigned long frames, int hostErrno);

} // namespace zolt::host
