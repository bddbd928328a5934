// The four PCM calls the library interposes, over the library's state: each
// calls the real function with the host's arguments, keeps its result and
// errno, and records what happened in the observer region. The write also
// mixes the synth into the device's main output (see mixed_write.h).
#pragma once

#include "observer_library.h"

#include <alsa/asoundlib.h>

namespace zolt::host {

int observedPcmOpen(ObserverLibrary& lib, snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
int observedPcmHwParams(ObserverLibrary& lib, snd_pcm_t* pcm, snd_pcm_hw_params_t* params);
int observedPcmClose(ObserverLibrary& lib, snd_pcm_t* pcm);
snd_pcm_sframes_t observedPcmWritei(ObserverLibrary& lib, snd_pcm_t* pcm, const void* buffer,
                                    snd_pcm_uframes_t frames);

// The configuration as the resolved getters report it; false when a getter
// is missing or fails, or when the values are out of bounds (see the .cpp).
bool readHardwareConfig(const RealFunctions& real, const snd_pcm_hw_params_t* params, HandleConfig& out);

} // namespace zolt::host
