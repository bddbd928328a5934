#include "bass_selftest.h"

#include "bass_trial.h"
#include "engine_mapping.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace zolt::host {

namespace {

constexpr unsigned selfTestWrites = 256;

struct TrialBackendState {
    unsigned calls = 0;
    bool heardSound = false;
};

TrialBackendState backendState;

// Refuses its first write (-11), takes half of the second and all of the
// rest; always leaves errno ENOMEDIUM.
long trialBackend(PcmHandle*, const void* buffer, unsigned long frames)
{
    const auto* samples = static_cast<const std::int32_t*>(buffer);
    for (unsigned long i = 0; i < 2 * frames; ++i)
        backendState.heardSound = backendState.heardSound || samples[i] != 0;
    const unsigned call = backendState.calls++;
    errno = ENOMEDIUM;
    if (call == 0)
        return -EAGAIN;
    return call == 1 ? static_cast<long>(frames / 2) : static_cast<long>(frames);
}

int runTrial(BassTrial& trial)
{
    static std::int32_t host[2 * mixBlockFrames];
    for (std::int32_t& s : host)
        s = 0;
    backendState = TrialBackendState{};
    for (unsigned w = 0; w < selfTestWrites; ++w) {
        const long result = trial.write(trialBackend, nullptr, host, mixBlockFrames);
        if (result < 0 && result != -EAGAIN)
            return 1;
        if (errno != ENOMEDIUM)
            return 2;
    }
    for (std::int32_t s : host)
        if (s != 0)
            return 3;
    if (!backendState.heardSound || trial.counters().accepted == 0 || trial.counters().faults != 0)
        return 4;
    return 0;
}

} // namespace

int bassSelfTest()
{
    const std::size_t bytes = engineMappingBytes<BassTrial>(bassTrialMappingBytes);
    BassTrial* trial = mapEngineObject<BassTrial>(bassTrialMappingBytes, 0, true, false);
    if (!trial)
        return 4;
    const int result = runTrial(*trial);
    trial->~BassTrial();
    ::munmap(trial, bytes);
    return result;
}

} // namespace zolt::host
