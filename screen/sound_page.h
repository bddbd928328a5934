// The parts of a sound page shared between its files: page groups, the tab
// labels, the parameter rows and the pictures of the right-hand panel.
#pragma once

#include "zolt/mpc_view.h"

namespace zolt::mpc::view {

// The FM operator pages (`AFmMode` .. `CFmTail`, and the fixed-frequency
// pages when `withFixed`), where B1 and B2 choose the operator.
bool fmOperatorPage(Page page, bool withFixed);
// 6 when the oscillator (0..2) runs six operators, else 4.
unsigned operatorCount(const Preset& preset, unsigned osc);
// Pages `Noise`, `NoiseEnv`, `NoiseTail`, `NoiseWav`, `NoisePlay`.
bool noisePage(Page page);
// The wavetable picture is shown: a hybrid sound whose edited oscillator is
// a wavetable, or the classic wavetable engine.
bool wavetableShown(const ScreenState& state);

struct TabLabels {
    const char* left;
    const char* middle;
    const char* right;
};
TabLabels tabLabels(const ScreenState& state);

// The three parameter rows with their pickup marks.
void parameterRows(Screen& screen, const ScreenState& state);
// The right-hand panel: the first picture whose rule applies.
void rightPanel(Screen& screen, const ScreenState& state);

} // namespace zolt::mpc::view
