/*
 * Fills RealFunctions through a caller-supplied lookup and summarizes which pointers resolved as
 * bit masks. find casts each looked-up address to its field's exact pointer type. maskOf packs
 * null checks into bits in argument order, so the argument order at each call defines the bit
 * layout that readers of the masks rely on.
 */
#include "resolved_functions.h"

namespace zolt::host {

namespace {

// Stores whatever lookup returns, null included, so an unresolved name overwrites the field with
// null rather than keeping an older value.
template <class Pointer>
void find(Pointer& slot, SymbolLookup lookup, const char* name)
{
    slot = reinterpret_cast<Pointer>(lookup(name));
}

template <class... Pointers>
std::uint64_t maskOf(const Pointers*... pointers)
{
    std::uint64_t mask = 0;
    // The fold runs left to right through the comma operator, so the first pointer gets bit 0. For
    // three pointers with only the second null, the mask is binary 101, which is 5.
    unsigned bit = 0;
    ((mask |= (*pointers != nullptr ? std::uint64_t{1} << bit : 0), ++bit), ...);
    return mask;
}

} // namespace

// Each name is looked up once per call, and each field is set independently of the others, so the
// order of these calls has no effect.
void resolveRealFunctions(RealFunctions& r, SymbolLookup lookup)
{
    find(r.rawmidiWrite, lookup, "snd_rawmidi_write");
    find(r.rawmidiOpen, lookup, "snd_rawmidi_open");
    find(r.rawmidiRead, lookup, "snd_rawmidi_read");
    find(r.rawmidiTread, lookup, "snd_rawmidi_tread");
    find(r.rawmidiClose, lookup, "snd_rawmidi_close");
    find(r.rawmidiParams, lookup, "snd_rawmidi_params");
    find(r.rawmidiInfoSizeof, lookup, "snd_rawmidi_info_sizeof");
    find(r.rawmidiInfo, lookup, "snd_rawmidi_info");
    find(r.rawmidiInfoGetCard, lookup, "snd_rawmidi_info_get_card");
    find(r.rawmidiType, lookup, "snd_rawmidi_type");
    find(r.rawmidiParamsSizeof, lookup, "snd_rawmidi_params_sizeof");
    find(r.rawmidiParamsCurrent, lookup, "snd_rawmidi_params_current");
    find(r.rawmidiParamsGetReadMode, lookup, "snd_rawmidi_params_get_read_mode");
    find(r.seqEventOutput, lookup, "snd_seq_event_output");
    find(r.seqEventOutputDirect, lookup, "snd_seq_event_output_direct");
    find(r.seqEventOutputBuffer, lookup, "snd_seq_event_output_buffer");
    find(r.seqOpen, lookup, "snd_seq_open");
    find(r.seqEventInput, lookup, "snd_seq_event_input");
    find(r.seqClose, lookup, "snd_seq_close");
    find(r.seqClientId, lookup, "snd_seq_client_id");
    find(r.seqClientInfoSizeof, lookup, "snd_seq_client_info_sizeof");
    find(r.seqGetAnyClientInfo, lookup, "snd_seq_get_any_client_info");
    find(r.seqClientInfoGetCard, lookup, "snd_seq_client_info_get_card");
    find(r.seqClientInfoGetType, lookup, "snd_seq_client_info_get_type");
    find(r.seqClientInfoGetName, lookup, "snd_seq_client_info_get_name");
    find(r.pcmWritei, lookup, "snd_pcm_writei");
    find(r.pcmOpen, lookup, "snd_pcm_open");
    find(r.pcmClose, lookup, "snd_pcm_close");
    find(r.pcmHwParams, lookup, "snd_pcm_hw_params");
    find(r.pcmInfoSizeof, lookup, "snd_pcm_info_sizeof");
    find(r.pcmInfo, lookup, "snd_pcm_info");
    find(r.pcmInfoGetCard, lookup, "snd_pcm_info_get_card");
    find(r.pcmInfoGetDevice, lookup, "snd_pcm_info_get_device");
    find(r.pcmInfoGetSubdevice, lookup, "snd_pcm_info_get_subdevice");
    find(r.pcmGetFormat, lookup, "snd_pcm_hw_params_get_format");
    find(r.pcmGetSubformat, lookup, "snd_pcm_hw_params_get_subformat");
    find(r.pcmGetAccess, lookup, "snd_pcm_hw_params_get_access");
    find(r.pcmGetChannels, lookup, "snd_pcm_hw_params_get_channels");
    find(r.pcmGetRate, lookup, "snd_pcm_hw_params_get_rate");
    find(r.pcmGetPeriodSize, lookup, "snd_pcm_hw_params_get_period_size");
    find(r.pcmGetBufferSize, lookup, "snd_pcm_hw_params_get_buffer_size");
}

bool pcmAuxiliaryMissing(const RealFunctions& r)
{
    // The fifteen low bits are set, one per argument below. Any null pointer clears its bit, so
    // the comparison reports that something is missing.
    const std::uint64_t all = (std::uint64_t{1} << 15) - 1;
    return maskOf(&r.pcmOpen, &r.pcmClose, &r.pcmHwParams, &r.pcmInfoSizeof, &r.pcmInfo, &r.pcmInfoGetCard,
                  &r.pcmInfoGetDevice, &r.pcmInfoGetSubdevice, &r.pcmGetFormat, &r.pcmGetSubformat,
                  &r.pcmGetAccess, &r.pcmGetChannels, &r.pcmGetRate, &r.pcmGetPeriodSize,
                  &r.pcmGetBufferSize) != all;
}

std::uint64_t clockSymbolMask(const RealFunctions& r)
{
    // Bits follow the argument order, with rawmidiWrite as bit 0 and seqEventOutputBuffer as bit
    // 3, so all four resolved gives 15.
    return maskOf(&r.rawmidiWrite, &r.seqEventOutput, &r.seqEventOutputDirect, &r.seqEventOutputBuffer);
}

std::uint64_t sequencerSymbolMask(const RealFunctions& r)
{
    // The nine arguments give bits 0 to 8, and seqClose comes before seqEventInput here, unlike in
    // the struct's field order.
    return maskOf(&r.seqOpen, &r.seqClose, &r.seqEventInput, &r.seqClientId, &r.seqClientInfoSizeof,
                  &r.seqGetAnyClientInfo, &r.seqClientInfoGetCard, &r.seqClientInfoGetType,
                  &r.seqClientInfoGetName);
}

} // namespace zolt::host
