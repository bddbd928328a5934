// capture-N.bin (PerformanceCapture): the library and pad-source mailbox,
// the sequencer's published pattern and settings, and the queue of recorded
// audio from the library to the watcher.
#pragma once

#include "zolt/performance_library.h"
#include "zolt/queue.h"
#include "zolt/region.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt::host {

inline constexpr std::uint64_t captureMagic = magicWord("ZOLTCAPA");
inline constexpr std::uint64_t sequenceStateMagic = magicWord("ZOLTSQE5");

inline constexpr std::size_t captureRegionBytes = 2152832;
inline constexpr unsigned sequenceStepCount = 64;
inline constexpr unsigned sequenceExtraNotes = 7;
inline constexpr unsigned sequenceLanes = 8;
inline constexpr unsigned chunkQueueSize = 2048;
inline constexpr unsigned chunkSamples = 256; // 128 interleaved stereo frames

// A block of recorded audio or a take marker, library to watcher.
enum class ChunkKind : std::uint32_t { TakeStart = 1, Audio = 2, TakeEnd = 3, ExportCancelled = 4, ExportStart = 5 };

struct PerformanceChunk {
    std::uint32_t kind = 0;
    std::uint32_t take = 0;
    std::uint32_t frames = 0;
    float audio[chunkSamples] = {};
};

using ChunkQueue = SpscQueue<PerformanceChunk, chunkQueueSize>;

// Audio travels at the level the library's output shaper leaves (at most
// 0.02, 1/32 of full scale); a sample of magnitude up to 2^-21 is silence.
inline constexpr float chunkScale = 32.0f;
inline constexpr float chunkMaxMagnitude = 0.020001f;
inline constexpr float chunkSilenceLevel = 4.76837158203125e-07f; // 2^-21

// An audio chunk as the watcher accepts it: 1..128 frames, every sample
// finite and within chunkMaxMagnitude.
inline bool audioChunkValid(const PerformanceChunk& c)
{
    if (c.frames < 1 || 2 * c.frames > chunkSamples)
        return false;
    for (std::uint32_t i = 0; i < 2 * c.frames; ++i) {
        const float x = c.audio[i];
        if (!(x >= -chunkMaxMagnitude && x <= chunkMaxMagnitude)) // also false for NaN
            return false;
    }
    return true;
}

// The chunk the self-check program leaves last in its capture region, and the
// watcher's self-check looks for first: kind 99, take 731, two frames whose
// first four samples are 0.01, -0.01, 0.02, -0.02, the rest zero.
inline constexpr std::uint32_t selfCheckMarkerKind = 99;
inline constexpr std::uint32_t selfCheckMarkerTake = 731;
inline constexpr std::uint32_t selfCheckMarkerFrames = 2;
inline constexpr float selfCheckMarkerSamples[] = {0.01f, -0.01f, 0.02f, -0.02f};

inline PerformanceChunk selfCheckMarkerChunk()
{
    PerformanceChunk chunk;
    chunk.kind = selfCheckMarkerKind;
    chunk.take = selfCheckMarkerTake;
    chunk.frames = selfCheckMarkerFrames;
    for (unsigned i = 0; i < 4; ++i)
        chunk.audio[i] = selfCheckMarkerSamples[i];
    return chunk;
}

// `NativeSequenceState::wavState`: where a loop export stands.
enum class WavState : std::uint32_t {
    Idle = 0,
    Prepared = 1,  // waiting for the loop to start
    Recording = 2, // `wavTake` = the take
    Ended = 3,     // complete, being written out
    Ready = 4,     // file written (`wavTake`, `wavName`)
    Failed = 5,
    Cancelled = 6,
};

// The sequencer's published pattern and settings.
struct NativeSequenceState {
    u64a magic{sequenceStateMagic};
    u64a version{0}; // odd while the pattern and settings are being published
    u64a playing{0};
    u64a armed{0};
    u64a position{0};
    u64a selected{0};
    u64a bank{0};
    u64a setting{0};
    u64a savedVersion{0};
    u64a tempo{120};
    u64a length{64};
    u64a grid{6};
    u32a steps[sequenceStepCount]{};
    u64a savedPatchVersion{0};
    u32a extra[sequenceStepCount][sequenceExtraNotes]{};
    u32a duration[sequenceStepCount][sequenceLanes]{};
    u32a syncMode{0};
    u32a syncStatus{0};
    u32a syncWait{0};
    u32a syncBpmMilli{0};
    u64a syncPulses{0};
    u64a syncLost{0};
    u64a syncDrops{0};
    u32a wavState{0};
    u32a wavTake{0};
    u32a wavProgress{0};
    u32a wavTotal{0};
    u8a wavName[64]{};
    u64a countIn{0};
    u64a recordMode{0};
    u64a metronome{1};
    u64a countdown{0};
    u64a overflow{0};
    u64a reserved[7]{}; // 4360..4415
};

struct PerformanceCapture {
    u64a magic{captureMagic};
    u64a ready{0};
    u64a pid{0};
    u64a fault{0};
    u64a produced{0};
    u64a ended{0};
    PerformanceLibrary library;
    // Watcher responses the library ignored as malformed (an oscillator or
    // bank entry out of range, an unknown kind).
    u64a ignoredResponses{0};
    u64a libraryPadding[4]{}; // 26592..26624
    NativeSequenceState sequence;
    u64a sequenceView{0};
    ChunkQueue queue;
    u64a tailPadding[5]{}; // 2152792..2152832
};

// ---- fixed binary layout ----------------------------------------------------


static_assert(sizeof(PerformanceChunk) == 1036 && std::is_trivially_copyable_v<PerformanceChunk>);
static_assert(offsetof(PerformanceChunk, frames) == 8 && offsetof(PerformanceChunk, audio) == 12);
static_assert(sizeof(ChunkQueue) == 2121744 && ChunkQueue::layoutHolds());

static_assert(sizeof(NativeSequenceState) == 4416 && std::is_standard_layout_v<NativeSequenceState>);
static_assert(offsetof(NativeSequenceState, version) == 8 && offsetof(NativeSequenceState, playing) == 16);
static_assert(offsetof(NativeSequenceState, armed) == 24 && offsetof(NativeSequenceState, position) == 32);
static_assert(offsetof(NativeSequenceState, selected) == 40 && offsetof(NativeSequenceState, bank) == 48);
static_assert(offsetof(NativeSequenceState, setting) == 56 && offsetof(NativeSequenceState, savedVersion) == 64);
static_assert(offsetof(NativeSequenceState, tempo) == 72 && offsetof(NativeSequenceState, length) == 80);
static_assert(offsetof(NativeSequenceState, grid) == 88 && offsetof(NativeSequenceState, steps) == 96);
static_assert(offsetof(NativeSequenceState, savedPatchVersion) == 352);
static_assert(offsetof(NativeSequenceState, extra) == 360 && offsetof(NativeSequenceState, duration) == 2152);
static_assert(offsetof(NativeSequenceState, syncMode) == 4200 && offsetof(NativeSequenceState, syncStatus) == 4204);
static_assert(offsetof(NativeSequenceState, syncWait) == 4208 && offsetof(NativeSequenceState, syncBpmMilli) == 4212);
static_assert(offsetof(NativeSequenceState, syncPulses) == 4216 && offsetof(NativeSequenceState, syncLost) == 4224);
static_assert(offsetof(NativeSequenceState, syncDrops) == 4232 && offsetof(NativeSequenceState, wavState) == 4240);
static_assert(offsetof(NativeSequenceState, wavTake) == 4244 && offsetof(NativeSequenceState, wavProgress) == 4248);
static_assert(offsetof(NativeSequenceState, wavTotal) == 4252 && offsetof(NativeSequenceState, wavName) == 4256);
static_assert(offsetof(NativeSequenceState, countIn) == 4320 && offsetof(NativeSequenceState, recordMode) == 4328);
static_assert(offsetof(NativeSequenceState, metronome) == 4336 && offsetof(NativeSequenceState, countdown) == 4344);
static_assert(offsetof(NativeSequenceState, overflow) == 4352 && offsetof(NativeSequenceState, reserved) == 4360);

static_assert(sizeof(PerformanceCapture) == captureRegionBytes && std::is_standard_layout_v<PerformanceCapture>);
static_assert(offsetof(PerformanceCapture, ready) == 8 && offsetof(PerformanceCapture, pid) == 16);
static_assert(offsetof(PerformanceCapture, fault) == 24 && offsetof(PerformanceCapture, produced) == 32);
static_assert(offsetof(PerformanceCapture, ended) == 40 && offsetof(PerformanceCapture, library) == 48);
static_assert(offsetof(PerformanceCapture, ignoredResponses) == 26584 && offsetof(PerformanceCapture, libraryPadding) == 26592);
static_assert(offsetof(PerformanceCapture, sequence) == 26624);
static_assert(offsetof(PerformanceCapture, sequenceView) == 31040 && offsetof(PerformanceCapture, queue) == 31048);
static_assert(offsetof(PerformanceCapture, tailPadding) == 2152792);

} // namespace zolt::host
