/*
 * Runs a private bass trial through 256 trial writes and turns the outcome into an exit code. The
 * checks run in a fixed order, so the first one that fails decides the code; 0 means all passed.
 */
#include "bass_selftest.h"

#include "trial_backend.h"

namespace zolt::host {

namespace {

constexpr unsigned selfTestWrites = 256;

} // namespace

int bassSelfTest()
{
    const PrivateTrial privateTrial(true, false);
    BassTrial* trial = privateTrial.get();
    if (!trial)
        return 4;
    const TrialWrites w = writeTrialBlocks(*trial, selfTestWrites);
    if (w.refused)
        return 1;
    if (w.errnoChanged)
        return 2;
    if (w.hostChanged)
        return 3;
    if (!w.heardSound || trial->counters().accepted == 0 || trial->counters().faults != 0)
        return 4;
    return 0;
}

} // namespace zolt::host
