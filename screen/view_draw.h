// What the screens share beyond the primitives: their colours, the chrome at
// the top, bounded texts and the one rule that turns picture arithmetic into
// pixel offsets.
#pragma once

#include "zolt/mpc_view.h"
#include "zolt/screen.h"

#include <cstddef>
#include <cstdint>

namespace zolt::mpc::view {

// Colours beyond Screen's own.
inline constexpr Color presetBox = 0xE8DFCB;
inline constexpr Color presetInfo = 0x53574F;
inline constexpr Color navigation = 0x252B2E;
inline constexpr Color tabIdle = 0x282E32;
inline constexpr Color highlight = 0xFFD38B;
inline constexpr Color slider = 0x505960;
inline constexpr Color meshEven = 0x43535B;
inline constexpr Color meshOdd = 0x64777F;
inline constexpr Color meshJoin = 0x39464C;
inline constexpr Color cellReady = 0x36564A;
inline constexpr Color cellIdle = 0x20292E;
inline constexpr Color stepFrame = 0x29343B;
inline constexpr Color recordBand = 0x7F2424;
inline constexpr Color failure = 0xFF6666;

inline constexpr int navigationTop = 220;
inline constexpr unsigned navigationCells = 76;

// trunc(scale x value) and trunc(scale x numerator / denominator), worked
// out in double from the float inputs: the product of a float and a small
// integer is exact in double, so a product that lands on or near a whole
// number truncates the same way in every build (float arithmetic could
// round it either side, and compilers may fuse or widen float steps). NaN
// gives 0; the result is held to +-100000, far outside the frame.
int truncScaled(double scale, double value);
int truncRatio(double scale, double numerator, double denominator);

// x limited to lo..hi, NaN giving lo.
float clamped(float x, float lo, float hi);

// A text of printf form into out[0 .. size - 1], cut to fit; returns out.
const char* printTo(char* out, std::size_t size, const char* pattern, ...) __attribute__((format(printf, 3, 4)));

// The source type's name: "OFF", "ANALOG", "FM", "WAVETABLE", "GRANULAR";
// anything above 4 is "OFF".
const char* sourceName(std::uint32_t source);

// A page's name as the workflow shows it: "ASSIGN" for `HybridMixer`, an
// oscillator page's name without its "OSC n " prefix.
const char* workflowPageName(Page page);
// A label without its "OSC n " prefix (unchanged when it has none).
const char* withoutOscPrefix(const char* label);

// The top of the picker, library and sequencer screens: background, amber
// rule, emblem, title and the amber subtitle.
void chrome(Screen& screen, const char* subtitle);
// The top of the sound pages and the info page: the same with the large
// emblem and title, no subtitle.
void largeChrome(Screen& screen);

} // namespace zolt::mpc::view
