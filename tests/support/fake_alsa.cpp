// The fake ALSA library of the process tests; see fake_alsa.h.
#include "support/fake_alsa.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

// Gives each fake entry point unmangled C linkage and default visibility, so the shared library
// exports it under the ALSA function's own name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zolt::test::FakeParams;

// One queued result for a later write. All returns the frames requested, Half returns the request
// divided by two and rounded down, and Count returns `count` as it stands, which may be negative.
// When hasErrno is set, `error` replaces the per-device counter errno.
struct Scripted {
    enum Kind { Count, All, Half } kind = All;
    long count = 0;
    bool hasErrno = false;
    int error = 0;
};

// The record an snd_pcm_t handle points at. card, device and subdevice come from parseName, and
// `open` is cleared on close so later writes and closes through the handle are refused.
struct Device {
    std::string name;
    int card = 0;
    unsigned device = 0;
    unsigned subdevice = 0;
    bool open = false;
};

// Kept per device name, not per handle, so a script and the received samples carry over a close to
// the next open of the same name. `writes` counts every write under the name.
struct DeviceLog {
    std::deque<Scripted> script;
    std::vector<std::int32_t> received;
    int writes = 0;
};

// The record behind snd_pcm_info_t; snd_pcm_info_sizeof reports its size, so a caller allocating
// by that size has room for these three fields.
struct FakeInfo {
    int card;
    unsigned device;
    unsigned subdevice;
};

// Process-wide call counts of open, close and hw_params. Each call adds one whether it fails or
// not, and the count before the call is added to that function's errno base.
struct Counters {
    int opens = 0, closes = 0, params = 0;
};

// Built on first use. Indexing it with a name not seen before creates an empty log, so scripting
// and reading work before the device is ever opened.
std::map<std::string, DeviceLog>& logs()
{
    static std::map<std::string, DeviceLog> m;
    return m;
}

// Maps each currently open device name to its record. The entry lives from a successful open until
// close, and while it exists a second open of the name gets -EBUSY.
std::map<std::string, Device*>& openDevices()
{
    static std::map<std::string, Device*> m;
    return m;
}

// Every device ever opened; a handle stays a valid (closed) record after
// its close, so a stale handle is refused instead of read after free.
Device* newDevice()
{
    // A deque keeps existing elements in place when appending at the end, so every handle already
    // given out still points at its own record.
    static std::deque<Device> all;
    return &all.emplace_back();
}

Counters counters;

// "hw:C,D[,S]" gives card C, device D, subdevice S; "default" card 0.
void parseName(Device& d)
{
    const char* s = d.name.c_str();
    if (std::strncmp(s, "hw:", 3) != 0)
        return;
    char* end = nullptr;
    // strtol stops at the first non-digit and leaves `end` there, and each further field is read
    // only if a comma follows. For "hw:2,1", card is 2, device 1 and subdevice stays 0; any name
    // without "hw:" keeps all three at 0.
    d.card = static_cast<int>(std::strtol(s + 3, &end, 10));
    if (*end == ',')
        d.device = static_cast<unsigned>(std::strtoul(end + 1, &end, 10));
    if (*end == ',')
        d.subdevice = static_cast<unsigned>(std::strtoul(end + 1, &end, 10));
}

Device* device(snd_pcm_t* pcm)
{
    // The handle is the Device record's own address; null passes through as null and is checked by
    // the callers.
    return reinterpret_cast<Device*>(pcm);
}

const FakeParams& params(const snd_pcm_hw_params_t* p)
{
    // Reads the caller's parameter block as a FakeParams, so the test host must pass one of those
    // as its snd_pcm_hw_params_t.
    return *reinterpret_cast<const FakeParams*>(p);
}

int getterDone()
{
    // Shared tail of the hw_params getters: fakeGetterErrno with no call count added, then
    // success.
    errno = zolt::test::fakeGetterErrno;
    return 0;
}

} // namespace

FAKE_EXPORT void zolt_fake_script(const char* name, const char* results)
{
    // Appends to whatever is still queued for this name.
    DeviceLog& log = logs()[name];
    const std::string text(results);
    std::size_t i = 0;
    // Splits on spaces, skipping runs of them. For example, "64 half -32:5 all" queues a count of
    // 64, then Half, then a count of -32 that leaves errno 5, then All.
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        std::size_t j = text.find(' ', i);
        if (j == std::string::npos)
            j = text.size();
        // Reached only when nothing but spaces remains, so trailing spaces end the parse.
        if (j == i)
            break;
        std::string item = text.substr(i, j - i);
        Scripted s;
        const std::size_t colon = item.find(':');
        if (colon != std::string::npos) {
            s.hasErrno = true;
            s.error = std::atoi(item.c_str() + colon + 1);
            item.resize(colon);
        }
        if (item == "all")
            s.kind = Scripted::All;
        else if (item == "half")
            s.kind = Scripted::Half;
        else {
            // Any item other than all or half goes through atol, so a word that is not a number
            // queues a count of 0.
            s.kind = Scripted::Count;
            s.count = std::atol(item.c_str());
        }
        log.script.push_back(s);
        i = j;
    }
}

// The pointer is into the log's vector and lasts until a later accepted write on this name grows
// it. The count is in samples, two per accepted frame.
FAKE_EXPORT std::size_t zolt_fake_received(const char* name, const std::int32_t** samples)
{
    DeviceLog& log = logs()[name];
    *samples = log.received.data();
    return log.received.size();
}

FAKE_EXPORT int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t, int)
{
    // The counter advances before any check, so a failing open still moves the next one's errno:
    // the third open in the process leaves 1102 whatever its result.
    errno = zolt::test::fakeOpenErrno + counters.opens++;
    if (!pcm || !name)
        return -EINVAL;
    // Busy only while the name is open; after close the name opens again with a new record.
    if (openDevices().count(name) != 0)
        return -EBUSY;
    Device* d = newDevice();
    d->name = name;
    d->open = true;
    parseName(*d);
    openDevices()[name] = d;
    *pcm = reinterpret_cast<snd_pcm_t*>(d);
    return 0;
}

FAKE_EXPORT int snd_pcm_close(snd_pcm_t* pcm)
{
    errno = zolt::test::fakeCloseErrno + counters.closes++;
    Device* d = device(pcm);
    // A second close through the same handle fails here, before the erase, so the name's current
    // entry, which may belong to a newer open, is left alone.
    if (!d || !d->open)
        return -EBADFD;
    openDevices().erase(d->name);
    d->open = false;
    return 0;
}

FAKE_EXPORT int snd_pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* p)
{
    errno = zolt::test::fakeParamsErrno + counters.params++;
    if (!pcm || !p)
        return -EINVAL;
    // Returns the result field the test put in its FakeParams; nothing about the device changes.
    return params(p).result;
}

FAKE_EXPORT snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames)
{
    Device* d = device(pcm);
    // A closed or null handle fails before the script is touched, so queued results wait for a
    // write on an open device.
    if (!d || !d->open || !buffer)
        return -EBADFD;
    DeviceLog& log = logs()[d->name];
    Scripted s;
    // With nothing queued, s keeps its defaults: All, and no errno override.
    if (!log.script.empty()) {
        s = log.script.front();
        log.script.pop_front();
    }
    // Counts scripted writes too, so unscripted errnos skip their numbers: a scripted first write
    // followed by an unscripted second leaves fakeWriteErrno + 1 on the second.
    const int call = log.writes++;
    long result = static_cast<long>(frames);
    if (s.kind == Scripted::Half)
        result = static_cast<long>(frames / 2);
    else if (s.kind == Scripted::Count)
        result = s.count;
    // Samples are kept only for a positive result no larger than the request, two 32-bit samples
    // per frame. A 128-frame write scripted half keeps 64 frames, that is 128 samples; a negative
    // or oversized result keeps nothing but is still returned.
    if (result > 0 && static_cast<snd_pcm_uframes_t>(result) <= frames) {
        const auto* samples = static_cast<const std::int32_t*>(buffer);
        log.received.insert(log.received.end(), samples, samples + 2 * result);
    }
    errno = s.hasErrno ? s.error : zolt::test::fakeWriteErrno + call;
    return result;
}

FAKE_EXPORT size_t snd_pcm_info_sizeof()
{
    return sizeof(FakeInfo);
}

FAKE_EXPORT int snd_pcm_info(snd_pcm_t* pcm, snd_pcm_info_t* info)
{
    errno = zolt::test::fakeInfoErrno;
    Device* d = device(pcm);
    // The handle is not checked for being open, so info on a closed handle still reports its
    // parsed card, device and subdevice.
    if (!d || !info)
        return -EINVAL;
    *reinterpret_cast<FakeInfo*>(info) = FakeInfo{d->card, d->device, d->subdevice};
    return 0;
}

FAKE_EXPORT int snd_pcm_info_get_card(const snd_pcm_info_t* info)
{
    errno = zolt::test::fakeInfoErrno;
    // Each info getter reads back what snd_pcm_info stored and leaves fakeInfoErrno with no call
    // count.
    return reinterpret_cast<const FakeInfo*>(info)->card;
}

FAKE_EXPORT unsigned int snd_pcm_info_get_device(const snd_pcm_info_t* info)
{
    errno = zolt::test::fakeInfoErrno;
    return reinterpret_cast<const FakeInfo*>(info)->device;
}

FAKE_EXPORT unsigned int snd_pcm_info_get_subdevice(const snd_pcm_info_t* info)
{
    errno = zolt::test::fakeInfoErrno;
    return reinterpret_cast<const FakeInfo*>(info)->subdevice;
}

FAKE_EXPORT int snd_pcm_hw_params_get_format(const snd_pcm_hw_params_t* p, snd_pcm_format_t* v)
{
    *v = static_cast<snd_pcm_format_t>(params(p).format);
    return getterDone();
}

FAKE_EXPORT int snd_pcm_hw_params_get_subformat(const snd_pcm_hw_params_t* p, snd_pcm_subformat_t* v)
{
    *v = static_cast<snd_pcm_subformat_t>(params(p).subformat);
    return getterDone();
}

FAKE_EXPORT int snd_pcm_hw_params_get_access(const snd_pcm_hw_params_t* p, snd_pcm_access_t* v)
{
    *v = static_cast<snd_pcm_access_t>(params(p).access);
    return getterDone();
}

FAKE_EXPORT int snd_pcm_hw_params_get_channels(const snd_pcm_hw_params_t* p, unsigned int* v)
{
    *v = params(p).channels;
    return getterDone();
}

FAKE_EXPORT int snd_pcm_hw_params_get_rate(const snd_pcm_hw_params_t* p, unsigned int* v, int* dir)
{
    *v = params(p).rate;
    // dir is optional; when given, it receives the direction the test set in FakeParams.
    if (dir)
        *dir = params(p).rateDirection;
    return getterDone();
}

FAKE_EXPORT int snd_pcm_hw_params_get_period_size(const snd_pcm_hw_params_t* p, snd_pcm_uframes_t* v, int* dir)
{
    *v = params(p).period;
    if (dir)
        *dir = params(p).periodDirection;
    return getterDone();
}

FAKE_EXPORT int snd_pcm_hw_params_get_buffer_size(const snd_pcm_hw_params_t* p, snd_pcm_uframes_t* v)
{
    *v = params(p).buffer;
    return getterDone();
}
