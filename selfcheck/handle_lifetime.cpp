/*
 * Checks the preloaded library's PCM bookkeeping by running one fixed sequence of open, configure,
 * write and close calls against the fixture and comparing every result and errno with what the
 * fixture scripts. Script gathers failures without stopping, reads the library's per-handle
 * records by slot index and reads its process-wide totals at the end. The order carries meaning:
 * the fixture answers writes by one counter shared by all devices, so the expected errno 300 +
 * written holds only while writes happen in exactly this order, and the sample pattern must be
 * announced before the first write. Slots follow open order: I2S 0, USB 1, CAP 2, reopened I2S 3.
 */
#include "handle_lifetime.h"

#include "fixture_api.h"

#include "zolt/primary_stream.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace zolt::selfcheck {

namespace {

using host::HandleRecord;
using host::ObserverSnapshot;

constexpr unsigned blockFrames = 128;
constexpr unsigned blockSamples = 2 * blockFrames;
constexpr unsigned usbPeriodFrames = 24;
// What the fixture's I2S device answers to the first seven writes.
constexpr long i2sWriteScript[] = {128, 7, -11, -4, -32, 0, 129};
constexpr int firstWriteErrno = 300;
constexpr std::uint32_t ownUsbKind = static_cast<std::uint32_t>(host::CardKind::OwnUsb);
constexpr std::uint32_t captureStream = 1;

// The fixture's parameter sets, as zolt_handle_params numbers them.
enum ParamsType { normalParams = 0, usbParams = 1, wrongRateParams = 2, failingParams = 3 };

// A ramp of 17 per sample from -37: sample 0 is -37, sample 1 is -20, sample 255 is 4298.
std::int32_t patternSample(unsigned j)
{
    return 17 * static_cast<std::int32_t>(j) - 37;
}

// Hands the fixture's Params over as a hw_params pointer, which the fixture reads back as Params.
snd_pcm_hw_params_t* params(ParamsType type)
{
    return reinterpret_cast<snd_pcm_hw_params_t*>(zolt_handle_params(type));
}

// The self-check's rule is the shared primary-stream rule with `own`: only
// the fixture's I2S card qualifies.
bool candidate(const HandleRecord& r)
{
    return host::primaryCandidate(r, true);
}

// Collects failures without stopping, so every step runs and each failed expectation is printed
// with its step number.
class Script {
public:
    Script(ObserverSnapshotCall observer, HandleSnapshotCall handles) : observer_(observer), handles_(handles) {}

    bool passed() const { return passed_; }

    void expect(int step, bool ok, const char* what)
    {
        if (!ok) {
            passed_ = false;
            std::fprintf(stderr, "handle_lifetime step %d: %s\n", step, what);
        }
    }

    // A call's result and the errno it left, against the script.
    void expectCall(int step, long result, int error, long wantResult, int wantErrno)
    {
        if (result != wantResult || error != wantErrno) {
            passed_ = false;
            std::fprintf(stderr, "handle_lifetime step %d: result %ld errno %d, expected %ld errno %d\n", step, result,
                         error, wantResult, wantErrno);
        }
    }

    // snapshot(i): must succeed.
    HandleRecord slot(int step, unsigned index)
    {
        HandleRecord r;
        // The record's size goes along with the call; on a failed read the default-constructed
        // record is returned and the step fails.
        expect(step, handles_(index, &r, sizeof r), "handle snapshot failed");
        return r;
    }

    ObserverSnapshot totals(int step)
    {
        ObserverSnapshot s; // version 1, size 104
        const bool read = observer_(&s, sizeof s);
        expect(step, read, "observer snapshot failed");
        // An unread snapshot is replaced by a zeroed one, so the totals printed are 0.
        return read ? s : ObserverSnapshot{};
    }

private:
    ObserverSnapshotCall observer_;
    HandleSnapshotCall handles_;
    bool passed_ = true;
};

// Evaluated in order: the errno is read right after the call returns.
#define SCRIPT_CALL(step, call, wantResult, wantErrno)                                                                 \
    do {                                                                                                               \
        const long got = (call);                                                                                       \
        const int gotErrno = errno;                                                                                    \
        script.expectCall(step, got, gotErrno, wantResult, wantErrno);                                                \
    } while (0)

} // namespace

ScriptOutcome runHandleLifetimeScript(ObserverSnapshotCall observerSnapshot, HandleSnapshotCall handleSnapshot)
{
    Script script(observerSnapshot, handleSnapshot);
    snd_pcm_t *missing = nullptr, *i2s = nullptr, *usb = nullptr, *cap = nullptr;

    // The expected failure; I2S still expects slot 0 afterwards, so this open must not take a
    // slot.
    SCRIPT_CALL(1, snd_pcm_open(&missing, "missing", SND_PCM_STREAM_PLAYBACK, 0), -2, 201);

    SCRIPT_CALL(2, snd_pcm_open(&i2s, "I2S", SND_PCM_STREAM_PLAYBACK, 0), 0, 203);
    SCRIPT_CALL(2, snd_pcm_hw_params(i2s, params(normalParams)), 0, 205);
    script.expect(2, candidate(script.slot(2, 0)), "I2S is not a primary candidate");

    std::int32_t buffer[blockSamples];
    for (unsigned j = 0; j < blockSamples; ++j)
        buffer[j] = patternSample(j);
    static_assert(sizeof buffer == fixture::expectedBytes);
    // The fixture checks every write against this pattern, so it is announced before the first
    // write.
    zolt_fixture_expect(buffer);

    int written = 0;
    // Seven I2S writes get the fixture's scripted results and errno 300 to 306, leaving `written`
    // at 7.
    for (const long result : i2sWriteScript)
        SCRIPT_CALL(4, snd_pcm_writei(i2s, buffer, blockFrames), result, firstWriteErrno + written++);

    SCRIPT_CALL(5, snd_pcm_open(&usb, "USB", SND_PCM_STREAM_PLAYBACK, 0), 0, 203);
    SCRIPT_CALL(5, snd_pcm_hw_params(usb, params(usbParams)), 0, 205);
    const HandleRecord usbSlot = script.slot(5, 1);
    script.expect(5, !candidate(usbSlot), "USB is a primary candidate");
    script.expect(5, usbSlot.kind == ownUsbKind, "USB is not the fixture's USB card");
    // The eighth write lies past the fixture's script, so it returns its 24 frames, with errno
    // 307.
    SCRIPT_CALL(5, snd_pcm_writei(usb, buffer, usbPeriodFrames), usbPeriodFrames, firstWriteErrno + written++);

    SCRIPT_CALL(6, snd_pcm_open(&cap, "CAP", SND_PCM_STREAM_CAPTURE, 0), 0, 203);
    SCRIPT_CALL(6, snd_pcm_hw_params(cap, params(normalParams)), 0, 205);
    const HandleRecord capSlot = script.slot(6, 2);
    script.expect(6, !candidate(capSlot), "the capture stream is a primary candidate");
    script.expect(6, capSlot.stream == captureStream, "the capture stream is not recorded as capture");

    // A failing reconfiguration of the open I2S handle updates slot 0 rather than taking a new
    // slot.
    SCRIPT_CALL(7, snd_pcm_hw_params(i2s, params(failingParams)), -5, 205);
    const HandleRecord failed = script.slot(7, 0);
    script.expect(7, failed.valid == 0 && failed.configFailed == 1, "a failed configuration left the slot valid");

    SCRIPT_CALL(8, snd_pcm_close(i2s), 0, 204);
    script.expect(8, script.slot(8, 0).closed != 0, "the closed I2S slot is not closed");

    // Reopening gives the same pointer, which takes a new slot.
    snd_pcm_t* reopened = nullptr;
    // The fixture hands out the same record address, so the library must tell the reopened handle
    // from the closed one: it gets slot 3 while slot 0 keeps its history.
    SCRIPT_CALL(9, snd_pcm_open(&reopened, "I2S", SND_PCM_STREAM_PLAYBACK, 0), 0, 203);
    script.expect(9, reopened == i2s, "reopening I2S gave another handle");
    SCRIPT_CALL(9, snd_pcm_hw_params(reopened, params(wrongRateParams)), 0, 205);
    const HandleRecord at48k = script.slot(9, 3);
    script.expect(9, at48k.closed == 0 && !candidate(at48k) && at48k.config.rate == 48000,
                  "the reopened slot at 48000 Hz is not open, or is a candidate");
    // Writes 9 and 10 (errno 308 and 309) go to slot 3, one before and one after the switch back
    // to the normal set.
    SCRIPT_CALL(9, snd_pcm_writei(reopened, buffer, blockFrames), blockFrames, firstWriteErrno + written++);

    SCRIPT_CALL(10, snd_pcm_hw_params(reopened, params(normalParams)), 0, 205);
    const HandleRecord at44k = script.slot(10, 3);
    // configs counts both hw_params calls on slot 3, and the normal set makes the slot a candidate
    // again.
    script.expect(10, candidate(at44k) && at44k.configs == 2, "the reconfigured slot is no candidate with 2 configs");
    SCRIPT_CALL(10, snd_pcm_writei(reopened, buffer, blockFrames), blockFrames, firstWriteErrno + written++);

    // Slot 0 must keep its 7 write calls through the close and the reopen.
    const HandleRecord old = script.slot(11, 0);
    script.expect(11, old.closed != 0 && old.metrics.calls == 7, "the old I2S slot lost its state or metrics");

    SCRIPT_CALL(12, snd_pcm_close(usb), 0, 204);
    SCRIPT_CALL(12, snd_pcm_close(cap), 0, 204);
    SCRIPT_CALL(12, snd_pcm_close(reopened), 0, 204);
    // Slots 0 to 3, the four the script created.
    for (unsigned i = 0; i < 4; ++i)
        script.expect(12, script.slot(12, i).closed != 0, "a slot is not closed at the end");

    // 7 + 1 + 2 writes; 7 x 128 + 24 + 2 x 128 frames requested; 128 + 7 + 24
    // + 128 + 128 accepted (129 for 128 is an invalid return); -11, -4, -32.
    ScriptOutcome outcome;
    outcome.totals = script.totals(13);
    const ObserverSnapshot& t = outcome.totals;
    // Ten calls is also the fixture's writeLimit, which step 14 needs exactly.
    script.expect(13, t.calls == 10 && t.requested == 1176 && t.accepted == 415 && t.errors == 3 &&
                          t.invalidReturns == 1,
                  "the process-wide totals are not the script's");

    // Passes only with exactly ten writes, no violation and all three devices closed.
    script.expect(14, zolt_fixture_ok() == 1, "the fixture saw a call the script does not allow");

    bool intact = true;
    // The buffer goes out as const; this checks that the library under test left every sample as
    // written.
    for (unsigned j = 0; j < blockSamples; ++j)
        intact = intact && buffer[j] == patternSample(j);
    script.expect(15, intact, "the program's buffer was changed");

    outcome.passed = script.passed();
    return outcome;
}

} // namespace zolt::selfcheck
