/*
 * These functions wrap the ALSA PCM open, hw_params, close and writei calls. Each calls the real
 * function through lib.real and records per-handle slots, keyed by the handle pointer, in a shared
 * observer region. Open creates a slot carrying card identity. hw_params invalidates the slot,
 * then configures it with a checked configuration or none. Close flags the slot and keeps the
 * close result. writei may route through the mixer for tracked handles, then counts frames and
 * block sizes globally and per slot. The device's errno is restored after all bookkeeping, so
 * callers see the same errno the real call left.
 */
#include "pcm_calls.h"

#include "card_identity.h"
#include "interposer_rules.h"
#include "mixed_write.h"
#include "pcm_statistics.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zolt::host {

namespace {

constexpr auto acquire = std::memory_order_acquire;
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::size_t infoBufferBytes = 2048;

// The handle's address is the key used to look up its slot.
std::uint64_t handleWord(const snd_pcm_t* pcm)
{
    return reinterpret_cast<std::uintptr_t>(pcm);
}

// Card, device and subdevice stay at the SlotIdentity defaults when any info function is missing,
// the record size is out of range, or the info query fails. A negative card is stored as -1.
SlotIdentity identify(ObserverLibrary& lib, snd_pcm_t* pcm, snd_pcm_stream_t stream)
{
    SlotIdentity id;
    id.handle = handleWord(pcm);
    id.stream = static_cast<int>(stream);
    const RealFunctions& r = lib.real;
    if (r.pcmInfoSizeof && r.pcmInfo && r.pcmInfoGetCard && r.pcmInfoGetDevice && r.pcmInfoGetSubdevice) {
        const std::size_t bytes = r.pcmInfoSizeof();
        // The info record's size is only known at run time, so a fixed stack buffer is used. A
        // size above 2048 bytes skips identification.
        alignas(16) unsigned char info[infoBufferBytes] = {};
        auto* record = reinterpret_cast<snd_pcm_info_t*>(info);
        if (bytes >= 1 && bytes <= infoBufferBytes && r.pcmInfo(pcm, record) >= 0) {
            const int card = r.pcmInfoGetCard(record);
            id.card = card < 0 ? -1 : card;
            id.device = static_cast<std::int32_t>(r.pcmInfoGetDevice(record));
            id.subdevice = static_cast<std::int32_t>(r.pcmInfoGetSubdevice(record));
        }
    }
    id.kind = lib.scope == Scope::SelfCheck ? selfCheckCardKind(id.card) : hostCardKind(id.card);
    return id;
}

} // namespace

// Returns false, leaving out unchanged, when any getter is missing, fails, or yields a value
// outside the bounds. Rate and period must be exact (direction 0). For example, 48000 Hz with
// period 256 and buffer 1024 is accepted, while buffer 128 with period 256 is rejected.
bool readHardwareConfig(const RealFunctions& r, const snd_pcm_hw_params_t* params, HandleConfig& out)
{
    if (!r.pcmGetFormat || !r.pcmGetSubformat || !r.pcmGetAccess || !r.pcmGetChannels || !r.pcmGetRate ||
        !r.pcmGetPeriodSize || !r.pcmGetBufferSize)
        return false;
    snd_pcm_format_t format{};
    snd_pcm_subformat_t subformat{};
    snd_pcm_access_t access{};
    unsigned channels = 0, rate = 0;
    int rateDirection = 0, periodDirection = 0;
    snd_pcm_uframes_t period = 0, buffer = 0;
    if (r.pcmGetFormat(params, &format) < 0 || r.pcmGetSubformat(params, &subformat) < 0 ||
        r.pcmGetAccess(params, &access) < 0 || r.pcmGetChannels(params, &channels) < 0 ||
        r.pcmGetRate(params, &rate, &rateDirection) < 0 ||
        r.pcmGetPeriodSize(params, &period, &periodDirection) < 0 || r.pcmGetBufferSize(params, &buffer) < 0)
        return false;
    const bool accepted = static_cast<int>(format) >= 0 && static_cast<int>(subformat) >= 0 &&
                          static_cast<int>(access) >= 0 && channels >= 1 && channels <= 128 && rate >= 8000 &&
                          rate <= 384000 && rateDirection == 0 && periodDirection == 0 && period >= 1 &&
                          period <= 65536 && buffer >= period && buffer <= 16777216;
    if (!accepted)
        return false;
    out = HandleConfig{static_cast<std::uint32_t>(format),
                       static_cast<std::uint32_t>(subformat),
                       static_cast<std::uint32_t>(access),
                       channels,
                       rate,
                       static_cast<std::uint32_t>(period),
                       static_cast<std::uint32_t>(buffer)};
    return true;
}

int observedPcmOpen(ObserverLibrary& lib, snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode)
{
    if (!lib.real.pcmOpen)
        return missingRealFunction();
    const int result = lib.real.pcmOpen(pcm, name, stream, mode);
    // errno is captured right after the real call, because the bookkeeping below may change it.
    const int deviceErrno = errno;
    if (HandleObserver* shared = actingRegion(lib)) {
        if (result < 0 || pcm == nullptr || *pcm == nullptr) {
            shared->openFailures.fetch_add(1, relaxed);
        } else {
            const SlotIdentity id = identify(lib, *pcm, stream);
            // A live slot already holding this handle is not duplicated; the open is counted as
            // dropped instead.
            if (findLiveSlot(*shared, id.handle))
                shared->dropped.fetch_add(1, relaxed); // a handle tracked twice would confuse the mixer
            else
                createSlot(*shared, id);
        }
    }
    errno = deviceErrno;
    return result;
}

int observedPcmHwParams(ObserverLibrary& lib, snd_pcm_t* pcm, snd_pcm_hw_params_t* params)
{
    if (!lib.real.pcmHwParams)
        return missingRealFunction();
    HandleObserver* shared = actingRegion(lib);
    HandleSlot* slot = shared ? findLiveSlot(*shared, handleWord(pcm)) : nullptr;
    // valid is cleared before reconfiguring, so writes during or after a failed hw_params count as
    // unconfigured.
    if (slot)
        slot->valid.store(0);
    const int result = lib.real.pcmHwParams(pcm, params);
    const int deviceErrno = errno;
    if (shared && !slot) {
        shared->untrackedConfig.fetch_add(1, relaxed);
    } else if (slot) {
        HandleConfig config;
        const bool accepted = result >= 0 && readHardwareConfig(lib.real, params, config);
        // A failed call or a rejected configuration passes nullptr, leaving the slot without a
        // configuration.
        configureSlot(*shared, *slot, accepted ? &config : nullptr);
    }
    errno = deviceErrno;
    return result;
}

int observedPcmClose(ObserverLibrary& lib, snd_pcm_t* pcm)
{
    if (!lib.real.pcmClose)
        return missingRealFunction();
    HandleObserver* shared = actingRegion(lib);
    HandleSlot* slot = shared ? findLiveSlot(*shared, handleWord(pcm)) : nullptr;
    // The slot is flagged closed before the real close runs, so concurrent writes already see it
    // closing.
    if (slot)
        slot->closed.store(1);
    const int result = lib.real.pcmClose(pcm);
    const int deviceErrno = errno;
    if (slot)
        slot->closeResult.store(result, relaxed);
    errno = deviceErrno;
    return result;
}

snd_pcm_sframes_t observedPcmWritei(ObserverLibrary& lib, snd_pcm_t* pcm, const void* buffer,
                                    snd_pcm_uframes_t frames)
{
    // The caller's errno is restored before the real write and handed to the mixer path, so
    // bookkeeping does not leak into it.
    const int savedErrno = errno;
    const PcmWriteFunction real = lib.observer.writer.load(acquire);
    // In a forked child all observer state is bypassed and the real write is called directly.
    if (lib.forkedChild.load(relaxed)) {
        if (!real)
            return missingRealFunction();
        return real(pcm, buffer, frames);
    }
    HandleObserver* shared = lib.observer.shared.load(acquire);
    if (!real) {
        (shared ? shared->header.metrics : lib.observer.fallback).unresolved.fetch_add(1, relaxed);
        return missingRealFunction();
    }
    HandleSlot* slot = shared ? findLiveSlot(*shared, handleWord(pcm)) : nullptr;
    long result;
    // The mixer can engage only for a tracked handle, and only when mixerMayEngage allows it.
    if (slot && mixerMayEngage(lib, *shared)) {
        result = mixedOrPassedWrite(lib, *shared, *slot, real, pcm, buffer, frames, savedErrno);
    } else {
        errno = savedErrno;
        result = real(pcm, buffer, frames);
    }
    const int deviceErrno = errno;
    if (!shared) {
        countWrite(lib.observer.fallback, frames, result);
    } else {
        NativeObserver& header = shared->header;
        countWrite(header.metrics, frames, result);
        countBlock(header.blocks128, header.blocks24, header.otherBlocks, frames);
        if (slot) {
            countWrite(slot->metrics, frames, result);
            countBlock(slot->blocks128, slot->blocks24, slot->otherBlocks, frames);
            // Writes made before a successful hw_params are counted separately.
            if (slot->valid.load(relaxed) == 0)
                slot->unconfiguredWrites.fetch_add(1, relaxed);
        } else {
            shared->untrackedWrites.fetch_add(1, relaxed);
        }
    }
    errno = deviceErrno;
    return result;
}

} // namespace zolt::host
