// A fake ALSA library for the process tests (libzolt_fake_alsa.so): PCM
// devices named like ALSA's ("hw:CARD,DEVICE[,SUB]"), scriptable write
// results and errno values, and a record of every sample a device accepted,
// so a test can compare what the host wrote with what reached "the device".
// Every call leaves a distinctive errno (below) that the preloaded library
// must hand back unchanged. Test code only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt::test {

// What a test host gives snd_pcm_hw_params as its snd_pcm_hw_params_t.
struct FakeParams {
    std::uint32_t format = 10; // signed 32-bit little-endian
    std::uint32_t subformat = 0;
    std::uint32_t access = 3; // read/write interleaved
    std::uint32_t channels = 2;
    std::uint32_t rate = 44100;
    int rateDirection = 0;
    std::uint64_t period = 128;
    int periodDirection = 0;
    std::uint64_t buffer = 512;
    int result = 0; // what snd_pcm_hw_params returns
};

// The errno each call leaves: base + the number of earlier calls of that
// function in the process (writes: per device name, unless scripted).
inline constexpr int fakeOpenErrno = 1100;
inline constexpr int fakeCloseErrno = 1150;
inline constexpr int fakeParamsErrno = 1200;
inline constexpr int fakeWriteErrno = 1300;
inline constexpr int fakeInfoErrno = 1400;  // snd_pcm_info and its getters
inline constexpr int fakeGetterErrno = 1500; // the hw_params getters

} // namespace zolt::test

extern "C" {
// Queues results for the next writes on device `name`, separated by spaces:
// "R" or "R:E", R a frame count or negative error, "all" or "half" of the
// request; E the errno to leave. Unscripted writes take every frame.
void zolt_fake_script(const char* name, const char* results);
// The samples device `name` accepted so far (across reopens), and how many.
std::size_t zolt_fake_received(const char* name, const std::int32_t** samples);
}
