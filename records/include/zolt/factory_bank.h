// The built-in sounds: 88 named presets made on demand by pure functions.
// A small table holds 48 classic two-oscillator sounds; every other sound is
// derived from one of them by a short recipe. Callable from any thread.
#pragma once

#include "zolt/preset.h"

namespace zolt::mpc {

inline constexpr int factoryPresetCount = 88;
inline constexpr int baseFactoryPresetCount = 48;

// Categories as factoryCategory returns them.
inline constexpr int factoryCategoryAnalog = 1;    // 0..55, two-oscillator sounds
inline constexpr int factoryCategoryFm = 2;        // 56..63
inline constexpr int factoryCategoryWavetable = 3; // 64..71
inline constexpr int factoryCategoryHybrid = 4;    // 72..79, hybrid layers
inline constexpr int factoryCategoryGranular = 5;  // 80..87 and any higher index

// The finished factory preset i in the hybrid layout. An index outside
// 0..87 gives the hybrid form of the default preset (the "Init" sound).
Preset factoryPreset(int i);

// The legacy-layout preset that factory preset i (0..71) is converted from;
// any other index gives a default preset.
Preset legacyFactoryPreset(int i);

// Row i (0..47) of the base table: a default preset with twenty fields set.
// Any other index gives a default preset.
Preset baseFactoryPreset(int i);

// The sound's name; "Init" outside 0..87.
const char* factoryName(int i);

// The category 1..5 of index i (negative indices count as analog).
int factoryCategory(int i);

} // namespace zolt::mpc
