// Pad sources in the banks: the sample region of one pad layer of a device
// project becomes a bank entry, its audio appended to the sample pool of
// grains.bin and a wavetable made from it appended to waves.bin, both under
// one new index. The entry is named by the source's identity, so the same
// layer asked for twice finds its entry again instead of growing the banks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zolt/granular_bank.h"
#include "zolt/project_sources.h"
#include "zolt/wavetable_bank.h"

namespace zolt {

// The pad as the device shows it: bank letter 'A'.. and number 1..16 in it.
inline char padBankLetter(std::uint32_t pad) { return static_cast<char>('A' + pad / 16); }
inline unsigned padInBank(std::uint32_t pad) { return pad % 16 + 1; }

// The identity of a pad source, also its bank entry's name:
// "<letter><number 2 digits>L<layer 1..8>-<16 hex digits>". The digits are a
// fingerprint of the project's path from its "MPC-Sample" folder on, the
// track, the sample file, the region and every byte of the region's WAV
// image, so a change to any of them makes a new identity.
std::string sourceIdentity(const ProjectSources& project, const PadSource& pad,
                           const std::vector<std::uint8_t>& wavBytes);

// The same after reading the region; empty when it cannot be read.
std::string padSourceIdentity(const ProjectSources& project, const PadSource& pad);

// Appends the layer's region to the banks, or finds the entry it already
// has. Returns the bank index (1..40), or 0 with `error` set: the region
// reader's codes, "BANKS_FULL" (41 entries), "PCM_POOL_FULL",
// "BANK_COUNT_MISMATCH" (the two banks disagree), or the decoder's codes.
// Audio byte for byte equal to an existing entry's shares its pool region.
// The entry's words are all written before the counts grow, and the counts
// are raised with release stores: the banks may be mapped by a running host.
std::uint32_t appendPadSource(const ProjectSources& project, const PadSource& pad, WavetableBank& waves,
                              GranularBank& grains, std::string& error);

} // namespace zolt
