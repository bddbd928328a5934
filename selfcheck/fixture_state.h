// The fixture library's own records: the PCM devices it knows, the hardware
// parameter sets the self-check program configures them with, and the
// violation flag every scripted call may raise.
#pragma once

#include <cstdint>

namespace zolt::fixture {

// One PCM device ("I2S", "USB", "CAP"). The handle snd_pcm_open returns is
// the record's address, so reopening a device yields the same pointer.
struct Handle {
    bool open = false;
    std::uint32_t card = 0;
    std::int32_t stream = 0;
};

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

// Raised by any call the script does not allow (null or wrong arguments, an
// unknown or already open device, a closed handle, a sample that differs
// from the expected pattern, an eleventh write); the fixture passes only
// while it stays false.
extern bool valid;

} // namespace zolt::fixture

#define ZOLT_FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))
