// The library's observer-N.bin files decoded into records without mapping
// them: each file is read twice and only what both images agree on counts.
// The run loop decides from them whether a host is live, "--report" prints
// them, "--self-check" compares the self-check run's record with the
// fixture's expected outcome.
#pragma once

#include "zolt/native_observer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zolt::host {

inline constexpr std::size_t observerHeaderBytes = 192;
inline constexpr std::size_t handleFileMinBytes = 4352;

// PcmMetrics words, in the order of the file and of NativeRecord::c.
enum PcmCounter : unsigned {
    pcmCalls,
    pcmRequested,
    pcmAccepted,
    pcmShortWrites,
    pcmZeroWrites,
    pcmErrors,
    pcmWouldBlock,
    pcmInterrupted,
    pcmXruns,
    pcmInvalidReturns,
    pcmMaxFrames,
    pcmUnresolved,
    pcmCounterCount
};

// The decoded observer header.
struct NativeRecord {
    std::uint32_t pid = 0;
    std::uint32_t scope = 0;
    std::uint64_t prior = 0;
    std::uint64_t priorUnresolved = 0;
    std::uint64_t c[pcmCounterCount] = {};
    std::uint64_t b[3] = {}; // blocks of 128, of 24, of any other size
};

// The header plus the handle table.
struct HandleFileRecord : NativeRecord {
    std::uint32_t issued = 0;
    std::uint32_t dropped = 0;
    std::uint64_t untrackedWrites = 0;
    std::uint64_t untrackedConfig = 0;
    std::uint64_t conflicts = 0;
    std::uint64_t openFailures = 0;
    std::uint64_t missingSymbols = 0;
    HandleRecord handles[handleSlotCount] = {};
    bool present[handleSlotCount] = {};
    bool tableStable = false;
};

// Decodes the header of `bytes` bytes at `data`. False (out untouched) for
// anything but a ready header of version 1, 192 bytes, pid 2 or more and
// scope 1 or 2.
bool decodeNativeRecord(const unsigned char* data, std::size_t bytes, NativeRecord& out);

// Decodes header and handle table from two reads of the same file: a slot
// that is not ready in both images stays absent, a slot being rewritten (odd
// revision, publishing) or rewritten between the reads is kept with valid 0;
// either makes the table unstable.
bool decodeHandleFile(const unsigned char* data, const unsigned char* next, std::size_t bytes, HandleFileRecord& out);

} // namespace zolt::host

namespace zolt::linux_platform {

// A whole observer file: the decoded header and table, and the other
// records' words as the first read found them.
struct Record : host::HandleFileRecord {
    std::uint64_t mix[8] = {}; // BassTrialStats
    std::uint64_t seq[32] = {}; // SeqStats
    std::uint64_t perf[16] = {}; // PerformanceState, magic .. stopCapture
    std::uint64_t ui[22] = {}; // PerformanceState, viewRequested .. padHeld
    std::uint64_t master[2] = {}; // PerformanceState masterVolume, masterSeen
    std::uint64_t viewMeta[24] = {}; // display statistics block
};

// Word indices into Record::seq and Record::mix the run loop looks at.
inline constexpr unsigned seqFaultsWord = 8;
inline constexpr unsigned seqInvalidWord = 14;
inline constexpr unsigned seqPanelWords = 26; // five panel words from here
inline constexpr unsigned mixAcceptedWord = 2;
inline constexpr unsigned mixFaultsWord = 5;

// Every qualifying observer-<pid>.bin of the run directory, in directory
// order: a regular file (never a link) of exactly 12288 bytes whose two reads
// decode and whose pid is the one its name gives. At most 128 directory
// entries are looked at.
std::vector<Record> records(const std::string& runDirectory);

// The record's status lines.
void print(const Record& record, std::FILE* out = stdout);
// Its sequencer-input part ("seq_synth", "panel_controls").
void printMidi(const Record& record, std::FILE* out = stdout);

// The slots the run loop counts as the host's main output: present, a
// primary candidate on the device's I2S card, and written to.
unsigned acceptedPrimarySlots(const host::HandleFileRecord& record);

} // namespace zolt::linux_platform
