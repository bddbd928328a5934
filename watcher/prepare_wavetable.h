// "--prepare-wave": builds waves.bin and grains.bin in the run directory from
// the WAV files on the card, before the host starts.
#pragma once

#include "zolt/granular_bank.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace zolt::linux_platform {

// The built-in sample of slot 0 lives with the bank record.
using zolt::builtinGrainFrames;
using zolt::builtinGrainRate;
using zolt::fillBuiltinGrainSample;

// At most this many files from outside autorun/wavetables take a slot.
inline constexpr unsigned maxOutsideFiles = 8;
// The autorun/wavetables listing stops after this many entries.
inline constexpr unsigned maxListedEntries = 64;

// Finds the card through report-dir, fills both banks from the candidate
// files and writes grains.bin then waves.bin into the run directory. Prints
// one status line per event on standard output. Returns 0 when both files
// were written, 2 otherwise.
int prepareWavetable(const std::filesystem::path& runDirectory);

} // namespace zolt::linux_platform
