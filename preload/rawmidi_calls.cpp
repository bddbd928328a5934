// The raw-MIDI interposers' part: the control surface's input bytes go to
// the panel under the input mutex; output handles and the bytes written go
// to the clock probe.
#include "midi_calls.h"

#include "card_identity.h"
#include "interposer_rules.h"
#include "midi_input.h"

namespace zolt::host {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

constexpr std::size_t infoBufferBytes = 2048;
constexpr char surfaceIdentifier[] = "Surface";

// Reads may nest (a real read calling the interposed one again): the
// outermost call of a thread hands the bytes to the panel, once.
thread_local unsigned readDepth __attribute__((tls_model("initial-exec"))) = 0;

// The card of a raw-MIDI handle, -1 when unknown.
int rawmidiCard(const RealFunctions& r, snd_rawmidi_t* rawmidi)
{
    if (!r.rawmidiInfoSizeof || !r.rawmidiInfo || !r.rawmidiInfoGetCard)
        return -1;
    const std::size_t bytes = r.rawmidiInfoSizeof();
    if (bytes < 1 || bytes > infoBufferBytes)
        return -1;
    alignas(16) unsigned char buffer[infoBufferBytes] = {};
    auto* info = reinterpret_cast<snd_rawmidi_info_t*>(buffer);
    if (r.rawmidiInfo(rawmidi, info) < 0)
        return -1;
    return r.rawmidiInfoGetCard(info);
}

// The handle's current read mode is the standard one (plain reads carry
// the surface's bytes); false when it cannot be read.
bool standardReadMode(const RealFunctions& r, snd_rawmidi_t* rawmidi)
{
    if (!r.rawmidiParamsSizeof || !r.rawmidiParamsCurrent || !r.rawmidiParamsGetReadMode)
        return false;
    const std::size_t bytes = r.rawmidiParamsSizeof();
    if (bytes < 1 || bytes > infoBufferBytes)
        return false;
    alignas(16) unsigned char buffer[infoBufferBytes] = {};
    auto* params = reinterpret_cast<snd_rawmidi_params_t*>(buffer);
    return r.rawmidiParamsCurrent(rawmidi, params) >= 0 &&
           r.rawmidiParamsGetReadMode(params) == SND_RAWMIDI_READ_STANDARD;
}

// An input handle the host opened: the control surface when it is a
// hardware port on the "Surface" card. Only the first one ever opened is
// taken; any later one switches surface handling off for good.
void recogniseSurface(ObserverLibrary& lib, snd_rawmidi_t* rawmidi)
{
    const RealFunctions& r = lib.real;
    if (!lib.panel || !r.rawmidiType || !r.rawmidiInfoSizeof || !r.rawmidiInfo || !r.rawmidiInfoGetCard)
        return;
    InputLock lock(lib);
    MidiInputState& in = lib.input;
    if (r.rawmidiType(rawmidi) != SND_RAWMIDI_TYPE_HW || !cardIdentifierIs(rawmidiCard(r, rawmidi), surfaceIdentifier))
        return;
    if (in.surfaceSeen) {
        in.surfaceDisabled.store(true, relaxed);
        return;
    }
    in.surfaceSeen = true;
    in.surfaceStream = standardReadMode(r, rawmidi);
    in.surface.store(rawmidi, relaxed);
}

// The control surface's bytes the host has just read go to the panel (which
// may rewrite the synth's own messages) before the host sees them.
template <class Read>
ssize_t surfaceRead(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, void* buffer, size_t size, bool needsStream,
                    Read&& real)
{
    ++readDepth;
    const ssize_t result = real();
    const int deviceErrno = errno;
    --readDepth;
    MidiInputState& in = lib.input;
    if (readDepth == 0 && result > 0 && static_cast<size_t>(result) <= size && buffer && lib.panel &&
        in.surface.load(relaxed) == rawmidi && actingRegion(lib)) {
        InputLock lock(lib);
        if (in.surface.load(relaxed) == rawmidi && !in.surfaceDisabled.load(relaxed) &&
            (!needsStream || in.surfaceStream))
            lib.panel->read(static_cast<unsigned char*>(buffer), static_cast<std::size_t>(result));
    }
    errno = deviceErrno;
    return result;
}

} // namespace

int observedRawmidiOpen(ObserverLibrary& lib, snd_rawmidi_t** in, snd_rawmidi_t** out, const char* name, int mode)
{
    if (!lib.real.rawmidiOpen)
        return missingRealFunction();
    const int result = lib.real.rawmidiOpen(in, out, name, mode);
    const int deviceErrno = errno;
    if (result >= 0 && actingRegion(lib)) {
        if (out && *out)
            clockOutput(lib).rawOpened(*out, rawmidiCard(lib.real, *out), name);
        if (in && *in)
            recogniseSurface(lib, *in);
    }
    errno = deviceErrno;
    return result;
}

int observedRawmidiClose(ObserverLibrary& lib, snd_rawmidi_t* rawmidi)
{
    if (!lib.real.rawmidiClose)
        return missingRealFunction();
    // Forgotten before the handle can be reused.
    if (rawmidi && actingRegion(lib)) {
        clockOutput(lib).rawClosed(rawmidi);
        if (lib.panel && lib.input.surface.load(relaxed) == rawmidi) {
            InputLock lock(lib);
            if (lib.input.surface.load(relaxed) == rawmidi) {
                lib.input.surface.store(nullptr, relaxed);
                lib.panel->reset(); // releases every sounding pad
            }
        }
    }
    return lib.real.rawmidiClose(rawmidi);
}

ssize_t observedRawmidiRead(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, void* buffer, size_t size)
{
    const auto real = lib.real.rawmidiRead;
    if (!real)
        return missingRealFunction();
    return surfaceRead(lib, rawmidi, buffer, size, true, [&] { return real(rawmidi, buffer, size); });
}

ssize_t observedRawmidiTread(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, struct timespec* tstamp, void* buffer,
                             size_t size)
{
    const auto real = lib.real.rawmidiTread;
    if (!real)
        return missingRealFunction();
    return surfaceRead(lib, rawmidi, buffer, size, false, [&] { return real(rawmidi, tstamp, buffer, size); });
}

int observedRawmidiParams(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, snd_rawmidi_params_t* params)
{
    const RealFunctions& r = lib.real;
    if (!r.rawmidiParams)
        return missingRealFunction();
    const int result = r.rawmidiParams(rawmidi, params);
    const int deviceErrno = errno;
    if (lib.panel && rawmidi && lib.input.surface.load(relaxed) == rawmidi && actingRegion(lib)) {
        InputLock lock(lib);
        if (lib.input.surface.load(relaxed) == rawmidi) {
            lib.input.surfaceStream = result >= 0 && params && r.rawmidiParamsGetReadMode &&
                                      r.rawmidiParamsGetReadMode(params) == SND_RAWMIDI_READ_STANDARD;
            lib.panel->reset();
        }
    }
    errno = deviceErrno;
    return result;
}

ssize_t observedRawmidiWrite(ObserverLibrary& lib, snd_rawmidi_t* rawmidi, const void* buffer, size_t size)
{
    if (!lib.real.rawmidiWrite)
        return missingRealFunction();
    const ssize_t result = lib.real.rawmidiWrite(rawmidi, buffer, size);
    const int deviceErrno = errno;
    if (actingRegion(lib))
        clockOutput(lib).rawWrite(rawmidi, buffer, size, result, monotonicNs(), deviceFrame(lib));
    errno = deviceErrno;
    return result;
}

} // namespace zolt::host
