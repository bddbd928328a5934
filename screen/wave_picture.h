// The wavetable and sample pictures of a sound page, sampled from the mapped
// banks into the snapshot.
#pragma once

#include "zolt/mpc_view.h"

#include <cstdint>

namespace zolt::mpc::view {

// Fills the mesh, the trace and `wavetableUser` of a snapshot whose preset,
// page, oscillator and position are set: the wavetable of bank `bank` (the
// built-in table for 0, without a user bank, or past the bank's count), or
// for a granular oscillator the samples of its bank entry. `tableStatus` is
// the library's wavetable status (2: a user bank is loaded), used when no
// user bank is mapped. Nothing is sampled where no picture is shown.
void fillWavePictures(ScreenState& state, std::uint32_t bank, const WavetableBank* waves,
                      const GranularBank* grains, std::uint64_t tableStatus);

} // namespace zolt::mpc::view
