// A fake ALSA library for the process tests (libzolt_fake_alsa.so): PCM
// devices named like ALSA's ("hw:CARD,DEVICE[,SUB]"), scriptable write
// results and errno values, and a record of every sample a device accepted,
// so a test can compare what the host wrote with what reached "the device";
// a sequencer with a table of clients and a queue of input events, and
// raw-MIDI ports with queued input bytes and a record of the bytes written.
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
inline constexpr int fakeSeqErrno = 1600;     // snd_seq_open, _close, _event_input (+ calls so far)
inline constexpr int fakeSeqOutputErrno = 1700; // the three output calls (+ 0 output, 1 buffer, 2 direct)
inline constexpr int fakeRawErrno = 1800;     // raw-MIDI open, close, read, write, params (+ calls so far)

// The sequencer's own client and the clients of its default table: 0
// "System" and 14 "Midi Through" (kernel clients without a card), 20
// "External MIDI" (a kernel client on card 3, which the tests identify as
// "MIDI").
inline constexpr int fakeOwnClient = 129;
inline constexpr int fakeExternalClient = 20;
inline constexpr int fakeExternalCard = 3;

// What a test host gives snd_rawmidi_params as its snd_rawmidi_params_t.
struct FakeRawParams {
    int readMode = 0; // 0 standard, 1 with time stamps
};

} // namespace zolt::test

extern "C" {
// Queues results for the next writes on device `name`, separated by spaces:
// "R" or "R:E", R a frame count or negative error, "all" or "half" of the
// request; E the errno to leave. Unscripted writes take every frame.
void zolt_fake_script(const char* name, const char* results);
// The samples device `name` accepted so far (across reopens), and how many.
std::size_t zolt_fake_received(const char* name, const std::int32_t** samples);
// Sets client `id` of the sequencer's table (type 2: kernel client); a null
// name removes it.
void zolt_fake_seq_client(int id, int card, int type, const char* name);
// Queues one 28-byte event for the next snd_seq_event_input (any handle, any
// thread), returned with `result`; with nothing queued the input returns
// -11 (EAGAIN) and leaves the caller's pointer alone.
void zolt_fake_seq_queue(const void* event, int result);
// Queues bytes for the next reads of raw-MIDI input `name` ("hw:C,D,S"); a
// read with nothing queued returns -11 (EAGAIN).
void zolt_fake_raw_queue(const char* name, const unsigned char* bytes, std::size_t count);
}
