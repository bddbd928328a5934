// The fixture's PCM side: three devices with scripted results and
// distinctive errno values, and a write that checks every sample it gets
// against the pattern the self-check program announced.
#include "fixture_state.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>

namespace zolt::fixture {

// Starts false and is never cleared, so a single disallowed call fails the whole run;
// zolt_fixture_ok requires it false.
bool valid = false;

namespace {

// Card numbers reported through snd_pcm_info; CAP reports the I2S card too.
constexpr std::uint32_t i2sCard = 900;
constexpr std::uint32_t usbCard = 901;
// 1024 bytes of 4-byte samples: 256 samples, the 128 stereo frames of one block.
constexpr unsigned expectedSamples = expectedBytes / 4;
// Exactly this many writes must be accepted for zolt_fixture_ok; any write after that is refused
// as a violation.
constexpr std::uint32_t writeLimit = 10;
// Results of the first seven writes counted over all devices, whatever frame count they ask for;
// from the eighth on, a write returns its own frame count. 129 answers a 128-frame write with more
// frames than it asked for.
constexpr long writeScript[] = {128, 7, -11, -4, -32, 0, 129};
constexpr int closedHandle = -77;

// The I2S, USB and CAP records; their addresses are the snd_pcm_t handles given out.
Handle a, b, c;
// zolt_handle_params sets the one differing field on every call, so repeated calls hand back the
// same set unchanged.
Params normal, usb, wrong, fail;
// All zeros until zolt_fixture_expect copies the pattern in.
std::int32_t expected[expectedSamples];
std::uint32_t writes = 0;

// The fixture's 12-byte info record.
struct Info {
    std::int32_t card;
    std::uint32_t device;
    std::uint32_t sub;
};

// Raises the flag and passes `result` through, so a refusing path returns in one line.
int violation(int result)
{
    valid = true;
    return result;
}

// Compares the pointer with the three records before any dereference, so a foreign or null handle
// gives null.
Handle* known(snd_pcm_t* pcm)
{
    auto* h = reinterpret_cast<Handle*>(pcm);
    return h == &a || h == &b || h == &c ? h : nullptr;
}

Handle* openHandle(snd_pcm_t* pcm)
{
    Handle* h = known(pcm);
    return h && h->open ? h : nullptr;
}

// The hw_params pointer must be one that zolt_handle_params returned; it is read as a Params.
const Params& params(const snd_pcm_hw_params_t* p)
{
    return *reinterpret_cast<const Params*>(p);
}

} // namespace

} // namespace zolt::fixture

using namespace zolt::fixture;

ZOLT_FIXTURE_EXPORT Params* zolt_handle_params(int type)
{
    switch (type) {
    case 1:
        usb.period = 24;
        return &usb;
    case 2:
        wrong.rate = 48000;
        return &wrong;
    case 3:
        fail.fail = true;
        return &fail;
    default:
        return &normal;
    }
}

ZOLT_FIXTURE_EXPORT void zolt_fixture_expect(const void* data)
{
    std::memcpy(expected, data, expectedBytes);
}

ZOLT_FIXTURE_EXPORT int zolt_fixture_ok()
{
    return writes == writeLimit && !valid && !a.open && !b.open && !c.open ? 1 : 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_open(snd_pcm_t** out, const char* name, snd_pcm_stream_t stream, int mode)
{
    if (!out || !name || mode != 0) {
        errno = 200;
        return violation(-22);
    }
    // The one scripted open failure: -2 with errno 201, and no violation.
    if (std::strcmp(name, "missing") == 0) {
        errno = 201;
        return -2;
    }
    Handle* h = nullptr;
    std::uint32_t card = 0;
    if (std::strcmp(name, "I2S") == 0) {
        h = &a;
        card = i2sCard;
    } else if (std::strcmp(name, "USB") == 0) {
        h = &b;
        card = usbCard;
    } else if (std::strcmp(name, "CAP") == 0) {
        h = &c;
        card = i2sCard;
    }
    // An unknown name, or a second open of an open device, is a violation answered with -16 and
    // errno 202.
    if (!h || h->open) {
        errno = 202;
        return violation(-16);
    }
    h->card = card;
    h->stream = static_cast<std::int32_t>(stream);
    h->open = true;
    *out = reinterpret_cast<snd_pcm_t*>(h);
    errno = 203;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_close(snd_pcm_t* pcm)
{
    Handle* h = openHandle(pcm);
    if (!h)
        return violation(closedHandle);
    h->open = false;
    errno = 204;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* p)
{
    // errno is set before the check, so the accepted and the refused call both leave 205.
    errno = 205;
    if (!openHandle(pcm) || !p)
        return violation(closedHandle);
    // A set marked fail is refused with -5 but is no violation, and the handle stays open.
    return params(p).fail ? -5 : 0;
}

ZOLT_FIXTURE_EXPORT size_t snd_pcm_info_sizeof()
{
    return sizeof(Info);
}

ZOLT_FIXTURE_EXPORT int snd_pcm_info(snd_pcm_t* pcm, snd_pcm_info_t* info)
{
    Handle* h = openHandle(pcm);
    // Unlike the other calls, a bad handle here returns -77 without a violation.
    if (!h || !info)
        return closedHandle;
    *reinterpret_cast<Info*>(info) = Info{static_cast<std::int32_t>(h->card), 0, 0};
    errno = 601;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_info_get_card(const snd_pcm_info_t* info)
{
    return reinterpret_cast<const Info*>(info)->card;
}

ZOLT_FIXTURE_EXPORT unsigned int snd_pcm_info_get_device(const snd_pcm_info_t* info)
{
    return reinterpret_cast<const Info*>(info)->device;
}

ZOLT_FIXTURE_EXPORT unsigned int snd_pcm_info_get_subdevice(const snd_pcm_info_t* info)
{
    return reinterpret_cast<const Info*>(info)->sub;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params_get_format(const snd_pcm_hw_params_t* p, snd_pcm_format_t* value)
{
    *value = static_cast<snd_pcm_format_t>(params(p).format);
    errno = 602;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params_get_subformat(const snd_pcm_hw_params_t* p, snd_pcm_subformat_t* value)
{
    *value = static_cast<snd_pcm_subformat_t>(params(p).subformat);
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params_get_access(const snd_pcm_hw_params_t* p, snd_pcm_access_t* value)
{
    *value = static_cast<snd_pcm_access_t>(params(p).access);
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params_get_channels(const snd_pcm_hw_params_t* p, unsigned int* value)
{
    *value = params(p).channels;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params_get_rate(const snd_pcm_hw_params_t* p, unsigned int* value, int* dir)
{
    *value = params(p).rate;
    if (dir)
        *dir = 0;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params_get_period_size(const snd_pcm_hw_params_t* p, snd_pcm_uframes_t* value,
                                                          int* dir)
{
    *value = params(p).period;
    if (dir)
        *dir = 0;
    return 0;
}

ZOLT_FIXTURE_EXPORT int snd_pcm_hw_params_get_buffer_size(const snd_pcm_hw_params_t* p, snd_pcm_uframes_t* value)
{
    *value = params(p).buffer;
    return 0;
}

ZOLT_FIXTURE_EXPORT snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames)
{
    if (!openHandle(pcm) || !buffer || writes >= writeLimit)
        return violation(closedHandle);
    const auto* samples = static_cast<const std::int32_t*>(buffer);
    // Compares min(2 × frames, 256) samples: a 128-frame write checks all 256, a 24-frame write
    // the first 48. A mismatch raises the flag, but the write still counts and gets its scripted
    // result.
    const snd_pcm_uframes_t compared = 2 * frames < expectedSamples ? 2 * frames : expectedSamples;
    for (snd_pcm_uframes_t i = 0; i < compared; ++i)
        if (samples[i] != expected[i])
            valid = true;
    const std::uint32_t w = writes;
    // errno is 300 plus the write's index over all devices: 300 for the first, 309 for the tenth.
    errno = 300 + static_cast<int>(w);
    writes = w + 1;
    constexpr std::uint32_t scripted = sizeof writeScript / sizeof writeScript[0];
    // For example, the third write (w = 2) returns -11 and the eighth (w = 7) returns `frames`.
    return w < scripted ? writeScript[w] : static_cast<snd_pcm_sframes_t>(frames);
}
