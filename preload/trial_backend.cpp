/*
 * writeTrialBlocks resets the file's test device and writes `blocks` all-zero host blocks through
 * BassTrial::write into trialBackend. It records whether a write failed with anything other than
 * -EAGAIN, whether errno was left as something other than ENOMEDIUM, whether the host buffer
 * changed, and whether the device saw a non-zero sample.
 */
#include "trial_backend.h"

#include <cerrno>
#include <cstdint>

namespace zolt::host {

namespace {

struct DeviceState {
    unsigned calls = 0;
    bool heardSound = false;
};

DeviceState device;

long trialBackend(PcmHandle*, const void* buffer, unsigned long frames)
{
    const auto* samples = static_cast<const std::int32_t*>(buffer);
    // Reads 2 * frames 32-bit samples, that is, interleaved stereo.
    for (unsigned long i = 0; i < 2 * frames; ++i)
        device.heardSound = device.heardSound || samples[i] != 0;
    const unsigned call = device.calls++;
    errno = ENOMEDIUM;
    if (call == 0)
        return -EAGAIN;
    // For a 128-frame write, call 0 refuses, call 1 takes 64 frames and every later call takes all
    // 128.
    return call == 1 ? static_cast<long>(frames / 2) : static_cast<long>(frames);
}

} // namespace

TrialWrites writeTrialBlocks(BassTrial& trial, unsigned blocks)
{
    static std::int32_t host[2 * mixBlockFrames];
    for (std::int32_t& s : host)
        s = 0;
    // Resetting here makes the first write of each run the refused one again.
    device = DeviceState{};
    TrialWrites w;
    for (unsigned b = 0; b < blocks; ++b) {
        const long result = trial.write(trialBackend, nullptr, host, mixBlockFrames);
        w.refused = w.refused || (result < 0 && result != -EAGAIN);
        w.errnoChanged = w.errnoChanged || errno != ENOMEDIUM;
    }
    for (std::int32_t s : host)
        w.hostChanged = w.hostChanged || s != 0;
    w.heardSound = device.heardSound;
    return w;
}

} // namespace zolt::host
