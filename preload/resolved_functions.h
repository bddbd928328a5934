// The real sound-system functions the library forwards to, each looked up
// once with dlsym(RTLD_NEXT, name): the definition that comes after the
// library (the real ALSA library, or the fixture library under the
// self-check). A missing symbol stays null; every interposer checks its own
// pointer first.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdint>

namespace zolt::host {

template <auto Function>
using RealFunction = decltype(Function);

struct RealFunctions {
    // raw MIDI
    RealFunction<&snd_rawmidi_write> rawmidiWrite = nullptr;
    RealFunction<&snd_rawmidi_open> rawmidiOpen = nullptr;
    RealFunction<&snd_rawmidi_read> rawmidiRead = nullptr;
    RealFunction<&snd_rawmidi_tread> rawmidiTread = nullptr;
    RealFunction<&snd_rawmidi_close> rawmidiClose = nullptr;
    RealFunction<&snd_rawmidi_params> rawmidiParams = nullptr;
    RealFunction<&snd_rawmidi_info_sizeof> rawmidiInfoSizeof = nullptr;
    RealFunction<&snd_rawmidi_info> rawmidiInfo = nullptr;
    RealFunction<&snd_rawmidi_info_get_card> rawmidiInfoGetCard = nullptr;
    RealFunction<&snd_rawmidi_type> rawmidiType = nullptr;
    RealFunction<&snd_rawmidi_params_sizeof> rawmidiParamsSizeof = nullptr;
    RealFunction<&snd_rawmidi_params_current> rawmidiParamsCurrent = nullptr;
    RealFunction<&snd_rawmidi_params_get_read_mode> rawmidiParamsGetReadMode = nullptr;
    // sequencer output
    RealFunction<&snd_seq_event_output> seqEventOutput = nullptr;
    RealFunction<&snd_seq_event_output_direct> seqEventOutputDirect = nullptr;
    RealFunction<&snd_seq_event_output_buffer> seqEventOutputBuffer = nullptr;
    // sequencer
    RealFunction<&snd_seq_open> seqOpen = nullptr;
    RealFunction<&snd_seq_event_input> seqEventInput = nullptr;
    RealFunction<&snd_seq_close> seqClose = nullptr;
    RealFunction<&snd_seq_client_id> seqClientId = nullptr;
    RealFunction<&snd_seq_client_info_sizeof> seqClientInfoSizeof = nullptr;
    RealFunction<&snd_seq_get_any_client_info> seqGetAnyClientInfo = nullptr;
    RealFunction<&snd_seq_client_info_get_card> seqClientInfoGetCard = nullptr;
    RealFunction<&snd_seq_client_info_get_type> seqClientInfoGetType = nullptr;
    RealFunction<&snd_seq_client_info_get_name> seqClientInfoGetName = nullptr;
    // PCM (snd_pcm_writei is published separately as ObserverProcess::writer)
    RealFunction<&snd_pcm_writei> pcmWritei = nullptr;
    RealFunction<&snd_pcm_open> pcmOpen = nullptr;
    RealFunction<&snd_pcm_close> pcmClose = nullptr;
    RealFunction<&snd_pcm_hw_params> pcmHwParams = nullptr;
    RealFunction<&snd_pcm_info_sizeof> pcmInfoSizeof = nullptr;
    RealFunction<&snd_pcm_info> pcmInfo = nullptr;
    RealFunction<&snd_pcm_info_get_card> pcmInfoGetCard = nullptr;
    RealFunction<&snd_pcm_info_get_device> pcmInfoGetDevice = nullptr;
    RealFunction<&snd_pcm_info_get_subdevice> pcmInfoGetSubdevice = nullptr;
    RealFunction<&snd_pcm_hw_params_get_format> pcmGetFormat = nullptr;
    RealFunction<&snd_pcm_hw_params_get_subformat> pcmGetSubformat = nullptr;
    RealFunction<&snd_pcm_hw_params_get_access> pcmGetAccess = nullptr;
    RealFunction<&snd_pcm_hw_params_get_channels> pcmGetChannels = nullptr;
    RealFunction<&snd_pcm_hw_params_get_rate> pcmGetRate = nullptr;
    RealFunction<&snd_pcm_hw_params_get_period_size> pcmGetPeriodSize = nullptr;
    RealFunction<&snd_pcm_hw_params_get_buffer_size> pcmGetBufferSize = nullptr;
};

// Looks every function up with `lookup` (dlsym(RTLD_NEXT, ...) in the
// library; tests pass their own).
using SymbolLookup = void* (*)(const char* name);
void resolveRealFunctions(RealFunctions& real, SymbolLookup lookup);

// True when any of the 15 PCM functions besides snd_pcm_writei is missing
// (the mixer then never engages).
bool pcmAuxiliaryMissing(const RealFunctions& real);
// The clock probe's symbol mask: bit 0 snd_rawmidi_write, 1
// snd_seq_event_output, 2 snd_seq_event_output_direct, 3
// snd_seq_event_output_buffer, each set when resolved.
std::uint64_t clockSymbolMask(const RealFunctions& real);
// The sequencer statistics' symbol mask: bits 0..8 for snd_seq_open,
// snd_seq_close, snd_seq_event_input, snd_seq_client_id,
// snd_seq_client_info_sizeof, snd_seq_get_any_client_info,
// snd_seq_client_info_get_card, _get_type, _get_name.
std::uint64_t sequencerSymbolMask(const RealFunctions& real);

} // namespace zolt::host
