// The fixture library's own records: the PCM devices it knows and the
// violation flag every scripted call may raise.
#pragma once

#include "fixture_api.h"

#include <cstdint>

namespace zolt::fixture {

// One PCM device ("I2S", "USB", "CAP"). The handle snd_pcm_open returns is
// the record's address, so reopening a device yields the same pointer.
struct Handle {
    bool open = false;
    std::uint32_t card = 0;
    std::int32_t stream = 0;
};

// Raised by any call the script does not allow (null or wrong arguments, an
// unknown or already open device, a closed handle, a sample that differs
// from the expected pattern, an eleventh write); the fixture passes only
// while it stays false.
extern bool valid;

} // namespace zolt::fixture
