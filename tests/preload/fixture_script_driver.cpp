// Drives the fixture ALSA library through the self-check's script, with the
// observer library preloaded in self-check mode (the tests start it as
// "<run directory>/zolt_preload_check"): first the library's sequencer and
// clock self-tests, one line each as the self-check program prints them
// (exit 7 or 10 when one fails; --pcm-only skips them), then the PCM
// script, printing "step N FAIL
// ..." for every failed step, the fixture's verdict and the observer's
// totals. Test code only; it links the fixture and nothing else.
#include "fixture_state.h"

#include "zolt/native_observer.h"
#include "zolt/primary_stream.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
zolt::fixture::Params* zolt_handle_params(int type);
void zolt_fixture_expect(const void* data);
int zolt_fixture_ok();
}

namespace {

using zolt::host::HandleRecord;
using zolt::host::ObserverSnapshot;
using ObserverSnapshotFunction = bool (*)(ObserverSnapshot*, std::size_t);
using HandleSnapshotFunction = bool (*)(unsigned, HandleRecord*, unsigned);

HandleSnapshotFunction handleSnapshot;
bool passed = true;

void expect(int step, bool ok, const char* what)
{
    if (!ok) {
        passed = false;
        std::printf("step %d FAIL %s\n", step, what);
    }
}

void expectCall(int step, long result, int error, long wantResult, int wantErrno)
{
    if (result != wantResult || error != wantErrno) {
        passed = false;
        std::printf("step %d FAIL result=%ld errno=%d (want %ld, %d)\n", step, result, error, wantResult, wantErrno);
    }
}

// The result and the errno the call left (read after it), against the script.
#define CALL(step, call, result, error)                                                                        \
    do {                                                                                                       \
        const long got = (call);                                                                               \
        const int gotErrno = errno;                                                                            \
        expectCall(step, got, gotErrno, result, error);                                                        \
    } while (0)

HandleRecord slot(int step, unsigned index)
{
    HandleRecord r;
    expect(step, handleSnapshot && handleSnapshot(index, &r, sizeof r), "snapshot");
    return r;
}

// The self-check's rule is the shared one with `own`: only the fixture's
// I2S card qualifies.
bool candidate(const HandleRecord& r) { return zolt::host::primaryCandidate(r, true); }

snd_pcm_hw_params_t* params(int type)
{
    return reinterpret_cast<snd_pcm_hw_params_t*>(zolt_handle_params(type));
}

// One self-test export: its line, and whether it passed (99: missing).
bool selfTest(const char* symbol, const char* label)
{
    const auto test = reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, symbol));
    const int code = test ? test() : 99;
    std::printf("%s=%s code=%d\n", label, code == 0 ? "PASS" : "FAIL", code);
    return code == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const auto observerSnapshot =
        reinterpret_cast<ObserverSnapshotFunction>(::dlsym(RTLD_DEFAULT, "zolt_pcm_observer_snapshot"));
    handleSnapshot = reinterpret_cast<HandleSnapshotFunction>(::dlsym(RTLD_DEFAULT, "zolt_pcm_handle_snapshot"));
    if (!observerSnapshot || !handleSnapshot) {
        std::printf("snapshots missing\n");
        return 3;
    }
    const bool pcmOnly = argc > 1 && std::strcmp(argv[1], "--pcm-only") == 0;
    if (!pcmOnly && !selfTest("zolt_seq_selftest", "seq_selftest"))
        return 7;
    if (!pcmOnly && !selfTest("zolt_clock_selftest", "clock_output_selftest"))
        return 10;
    snd_pcm_t *i2s = nullptr, *usb = nullptr, *cap = nullptr, *missing = nullptr;
    CALL(1, snd_pcm_open(&missing, "missing", SND_PCM_STREAM_PLAYBACK, 0), -2, 201);
    CALL(2, snd_pcm_open(&i2s, "I2S", SND_PCM_STREAM_PLAYBACK, 0), 0, 203);
    CALL(2, snd_pcm_hw_params(i2s, params(0)), 0, 205);
    expect(2, candidate(slot(2, 0)), "I2S is a candidate");

    std::int32_t buffer[256];
    for (int j = 0; j < 256; ++j)
        buffer[j] = 17 * j - 37;
    zolt_fixture_expect(buffer);
    const long script[] = {128, 7, -11, -4, -32, 0, 129};
    for (int w = 0; w < 7; ++w) {
        CALL(4, snd_pcm_writei(i2s, buffer, 128), script[w], 300 + w);
    }
    CALL(5, snd_pcm_open(&usb, "USB", SND_PCM_STREAM_PLAYBACK, 0), 0, 203);
    CALL(5, snd_pcm_hw_params(usb, params(1)), 0, 205);
    HandleRecord u = slot(5, 1);
    expect(5, !candidate(u) && u.kind == 4, "USB is OwnUsb and no candidate");
    CALL(5, snd_pcm_writei(usb, buffer, 24), 24, 307);
    CALL(6, snd_pcm_open(&cap, "CAP", SND_PCM_STREAM_CAPTURE, 0), 0, 203);
    CALL(6, snd_pcm_hw_params(cap, params(0)), 0, 205);
    HandleRecord c = slot(6, 2);
    expect(6, !candidate(c) && c.stream == 1, "capture is no candidate");
    CALL(7, snd_pcm_hw_params(i2s, params(3)), -5, 205);
    HandleRecord failed = slot(7, 0);
    expect(7, failed.valid == 0 && failed.configFailed == 1, "failed configuration");
    CALL(8, snd_pcm_close(i2s), 0, 204);
    expect(8, slot(8, 0).closed == 1, "closed");
    snd_pcm_t* again = nullptr;
    CALL(9, snd_pcm_open(&again, "I2S", SND_PCM_STREAM_PLAYBACK, 0), 0, 203);
    expect(9, again == i2s, "same handle pointer");
    CALL(9, snd_pcm_hw_params(again, params(2)), 0, 205);
    HandleRecord reopened = slot(9, 3);
    expect(9, reopened.closed == 0 && !candidate(reopened) && reopened.config.rate == 48000, "48 kHz slot");
    CALL(9, snd_pcm_writei(again, buffer, 128), 128, 308);
    CALL(10, snd_pcm_hw_params(again, params(0)), 0, 205);
    HandleRecord normal = slot(10, 3);
    expect(10, candidate(normal) && normal.configs == 2, "candidate again");
    CALL(10, snd_pcm_writei(again, buffer, 128), 128, 309);
    HandleRecord old = slot(11, 0);
    expect(11, old.closed == 1 && old.metrics.calls == 7, "old slot keeps its metrics");
    CALL(12, snd_pcm_close(usb), 0, 204);
    CALL(12, snd_pcm_close(cap), 0, 204);
    CALL(12, snd_pcm_close(again), 0, 204);
    for (unsigned i = 0; i < 4; ++i)
        expect(12, slot(12, i).closed == 1, "all closed");
    ObserverSnapshot totals;
    expect(13, observerSnapshot(&totals, sizeof totals), "observer snapshot");
    expect(13, totals.calls == 10 && totals.requested == 1176 && totals.accepted == 415 && totals.errors == 3 &&
                   totals.invalidReturns == 1,
           "totals");
    expect(14, zolt_fixture_ok() == 1, "fixture verdict");
    bool intact = true;
    for (int j = 0; j < 256; ++j)
        intact = intact && buffer[j] == 17 * j - 37;
    expect(15, intact, "buffer intact");
    std::printf("handle_lifetime_fixture=%s calls=%llu requested=%llu accepted=%llu\n", passed ? "PASS" : "FAIL",
                static_cast<unsigned long long>(totals.calls), static_cast<unsigned long long>(totals.requested),
                static_cast<unsigned long long>(totals.accepted));
    return passed ? 0 : 5;
}
