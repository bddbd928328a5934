// The PCM functions the host calls, with ALSA's signatures: each reaches the
// library's bookkeeping (pcm_calls.h) and through it the real function.
#include "observer_instance.h"
#include "pcm_calls.h"

#define ZOLT_EXPORT extern "C" __attribute__((visibility("default")))

using zolt::host::observerLibrary;

ZOLT_EXPORT int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode)
{
    return zolt::host::observedPcmOpen(observerLibrary(), pcm, name, stream, mode);
}

ZOLT_EXPORT int snd_pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params)
{
    return zolt::host::observedPcmHwParams(observerLibrary(), pcm, params);
}

ZOLT_EXPORT int snd_pcm_close(snd_pcm_t* pcm)
{
    return zolt::host::observedPcmClose(observerLibrary(), pcm);
}

ZOLT_EXPORT snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames)
{
    return zolt::host::observedPcmWritei(observerLibrary(), pcm, buffer, frames);
}
