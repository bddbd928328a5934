// zolt_preload_check: proves, without the device, that the preloaded
// library intercepts the sound-system calls correctly. It runs from the run
// directory as "<run directory>/zolt_preload_check" with the library
// preloaded (so the library starts in its self-check mode) and the fixture
// ALSA library libzolt_seq_fixture beside it, behind the library. It calls
// the library's self-tests, then drives the fixture through the
// handle-lifetime script, one verdict line each on standard output; the
// first failure ends the run with its exit status. What the run leaves in
// the run directory is judged afterwards by
// `zolt_performance_watch --self-check`.
#include "handle_lifetime.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

using namespace zolt::selfcheck;

enum ExitStatus {
    passedAll = 0,
    snapshotMissing = 3,
    handleScriptFailed = 5,
    bassFailed = 6,
    seqFailed = 7,
    viewFailed = 8,
    featuresFailed = 9,
    clockFailed = 10,
};

// The code a missing self-test export is reported with.
constexpr int exportMissing = 99;

// A library export, looked up in the whole process: the library is
// preloaded, never linked, so every export is found at run time (and one
// that the library lacks is reported, not a reason to fail to start).
template <class Function>
Function libraryExport(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

using SelfTest = int (*)();

// The self-test's code: 0 passed, 99 missing, else the first failed
// expectation.
int selfTestCode(const char* name)
{
    const SelfTest test = libraryExport<SelfTest>(name);
    return test ? test() : exportMissing;
}

struct SelfTestLine {
    const char* symbol;
    const char* label;
    ExitStatus failure;
};

// After the bass line, in this order.
constexpr SelfTestLine selfTests[] = {
    {"zolt_view_selftest", "view_selftest", viewFailed},
    {"zolt_features_selftest", "sound_sequence_selftest", featuresFailed},
    {"zolt_seq_selftest", "seq_selftest", seqFailed},
    {"zolt_clock_selftest", "clock_output_selftest", clockFailed},
};

} // namespace

int main()
{
    std::printf("MPC_ZOLT_PERFORMANCE_V03_SELFTEST\n");
    std::printf("real_devices=NONE own_fixture_only=yes\n");
    std::fflush(stdout);

    const auto observerSnapshot = libraryExport<ObserverSnapshotCall>("zolt_pcm_observer_snapshot");
    const auto handleSnapshot = libraryExport<HandleSnapshotCall>("zolt_pcm_handle_snapshot");
    if (!observerSnapshot || !handleSnapshot)
        return snapshotMissing;

    const bool bassPassed = selfTestCode("zolt_bass_selftest") == 0;
    std::printf("bass_selftest=%s\n", bassPassed ? "PASS" : "FAIL");
    std::fflush(stdout);
    if (!bassPassed)
        return bassFailed;

    for (const SelfTestLine& t : selfTests) {
        const int code = selfTestCode(t.symbol);
        std::printf("%s=%s code=%d\n", t.label, code == 0 ? "PASS" : "FAIL", code);
        // Each line is out before the next test runs, whatever that test does.
        std::fflush(stdout);
        if (code != 0)
            return t.failure;
    }

    const ScriptOutcome script = runHandleLifetimeScript(observerSnapshot, handleSnapshot);
    std::printf("handle_lifetime_fixture=%s calls=%llu requested=%llu accepted=%llu\n",
                script.passed ? "PASS" : "FAIL", static_cast<unsigned long long>(script.totals.calls),
                static_cast<unsigned long long>(script.totals.requested),
                static_cast<unsigned long long>(script.totals.accepted));
    return script.passed ? passedAll : handleScriptFailed;
}
