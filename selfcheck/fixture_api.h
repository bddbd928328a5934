// What the fixture library offers the self-check program besides the sound-
// system functions: the hardware parameter sets it configures the PCM
// devices with, the sample pattern every PCM write must carry, and the
// fixture's verdict.
#pragma once

#include <cstdint>

namespace zolt::fixture {

// A hardware parameter set, given to snd_pcm_hw_params as its
// snd_pcm_hw_params_t.
struct Params {
    std::uint32_t format = 10; // signed 32-bit little-endian
    std::uint32_t subformat = 0;
    std::uint32_t access = 3; // read/write interleaved
    std::uint32_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint64_t period = 128;
    std::uint64_t buffer = 384;
    bool fail = false;
};

// The pattern zolt_fixture_expect takes: the first 256 signed 32-bit
// samples (128 stereo frames) of every write.
inline constexpr unsigned expectedBytes = 1024;

} // namespace zolt::fixture

#define ZOLT_FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

// 1: the USB set with a period of 24 frames; 2: the set at 48000 Hz; 3: the
// set whose configuration fails (-5); anything else: the normal set.
ZOLT_FIXTURE_EXPORT zolt::fixture::Params* zolt_handle_params(int type);
// Copies expectedBytes from `data`: the samples every later write must carry.
ZOLT_FIXTURE_EXPORT void zolt_fixture_expect(const void* data);
// 1 when exactly 10 writes were accepted, no call broke the script and no
// device is left open; otherwise 0.
ZOLT_FIXTURE_EXPORT int zolt_fixture_ok();
