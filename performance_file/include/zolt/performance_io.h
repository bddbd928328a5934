// The performance file: one small text format for performance.cfg (read by
// the library at start and by the watcher), session.cfg (the saved session)
// and older preset files. It carries the factory sound with up to 352
// parameter overrides, channel, pad base, capture switches and the whole
// 64-step sequence with its settings.
#pragma once

#include "zolt/performance.h"
#include "zolt/preset.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zolt::host {

inline constexpr std::uint32_t performanceFileVersion = 11;
inline constexpr std::size_t performanceFileMaxBytes = 65536;
inline constexpr std::uint32_t sequenceDefaultWord = 0x183230; // note 48, velocity 100, gate 96, off
inline constexpr std::uint32_t sequenceDurationMax = 6144;     // 1/96 step units
inline constexpr unsigned configParameterSlots = 512;

// The persistent sequencer settings and pattern.
struct NativeSequenceConfig {
    std::uint32_t tempo = 120;
    std::uint32_t length = 64;
    std::uint32_t grid = 6;
    std::uint32_t countIn = 0;
    std::uint32_t recordMode = 0;
    std::uint32_t metronome = 1;
    std::uint32_t syncMode = 0;
    std::uint32_t steps[sequenceStepCount];
    std::uint32_t extra[sequenceStepCount][sequenceExtraNotes];
    std::uint32_t duration[sequenceStepCount][sequenceLanes] = {};

    NativeSequenceConfig()
    {
        for (unsigned i = 0; i < sequenceStepCount; ++i) {
            steps[i] = sequenceDefaultWord;
            for (unsigned k = 0; k < sequenceExtraNotes; ++k)
                extra[i][k] = sequenceDefaultWord;
        }
    }
};

struct PerformanceConfig : NativeSequenceConfig {
    bool simpleWorkflow = false;
    bool syncConfigured = false; // the file had a "sync" line
    std::uint32_t padBase = 48;
    std::uint32_t schema = performanceFileVersion; // version of the parsed file
    std::uint32_t channel = 1;
    std::uint32_t preset = 1; // factory sound, 1-based
    std::uint32_t seconds = 0;
    std::uint32_t exclusive = 1;
    std::uint32_t capture = 1;
    std::int32_t parameters[configParameterSlots]; // 0..16383, or -1 for no override

    PerformanceConfig()
    {
        for (std::int32_t& p : parameters)
            p = -1;
    }
};

// Step word fields (bits 0..6 note, 7..13 velocity, 14..20 gate, 21 on).
constexpr std::uint32_t stepNote(std::uint32_t word) { return word & 0x7F; }
constexpr std::uint32_t stepVelocity(std::uint32_t word) { return (word >> 7) & 0x7F; }
constexpr std::uint32_t stepGate(std::uint32_t word) { return (word >> 14) & 0x7F; }
constexpr bool stepOn(std::uint32_t word) { return (word >> 21) & 1u; }
// A word the file accepts: velocity and gate non-zero, nothing above bit 21.
constexpr bool validSequenceWord(std::uint32_t word)
{
    return stepVelocity(word) != 0 && stepGate(word) != 0 && word < 0x400000u;
}

// Parameter count of each file version (the set grew over time); 0 outside 1..11.
std::uint32_t performanceParameterCount(std::uint32_t version);

// Parses `bytes` bytes of `text`. Starts from a default configuration; `out`
// is replaced only on success. Never reads outside text[0..bytes).
bool parsePerformance(const char* text, std::size_t bytes, PerformanceConfig& out);

// Reads a regular file of 1..65536 bytes (no symbolic link) and parses it.
bool readPerformanceConfig(const char* path, PerformanceConfig& out);

// The file text for a configuration: a version-11 file with every key once
// (a parameter without override, -1, has no line).
std::string formatPerformance(const PerformanceConfig& cfg);

// A consistent copy of the sequencer's published settings and pattern into
// `out` (up to four attempts on its version counter). False without one, or
// when a published value does not fit 32 bits.
bool snapshotSequence(const NativeSequenceState& state, NativeSequenceConfig& out);

// The file text of the live performance: the published sound of `state`
// (and its pad base), the configuration's other settings, and the
// sequencer's pattern from `sequence` (or the configuration's own when
// null). False, with `text` untouched, when no consistent picture could be
// read or a published value is out of range.
bool livePerformanceText(const PerformanceState& state, const PerformanceConfig& cfg,
                         const NativeSequenceState* sequence, std::string& text);

// The sound a configuration describes: its factory preset with the parameter
// overrides applied, sanitised.
Preset performancePatch(const PerformanceConfig& cfg);

} // namespace zolt::host
