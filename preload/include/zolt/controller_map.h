// What the synth's MIDI channel means: controller numbers to queue events,
// and the parameter events' special cases (bank slots, FM ratios, the FM
// operator mode). Pure functions, real-time safe.
#pragma once

#include "zolt/performance_event.h"
#include "zolt/preset.h"

#include <cstdint>

namespace zolt {

struct ControllerAction {
    bool queue = false;       // `event` is to be queued
    Event event{};
    bool setsEditor = false;  // controller 96: the edited oscillator becomes `editor`
    std::uint32_t editor = 0; // 0..2
};

// Controller `controller` (0..127) with `value` (0..127) on MIDI channel
// `channel`, with oscillator `editor` (0..2, larger counts as 2) being
// edited. Parameter events go out on channel 0. The mode controllers (64,
// 116, 117, 119) are not mapped here.
ControllerAction mapController(std::uint32_t controller, std::uint32_t value, std::uint32_t editor,
                               std::uint32_t channel);

// The FM operator ratio of a knob position 0..127: 0.125, 0.25, 0.5, 0.75,
// then the whole ratios 1..32.
float fmPanelRatio(std::uint32_t value);

// Applies a parameter event (parameter 0..351, value 0..127) to `sound`.
// `panel`: from the panel (its variant of the normalised setter). `waveCount`
// (1..41) is the number of loaded wavetable slots when there is a capture
// region, 0 without one: the bank parameters then pick a slot directly.
// False for a parameter number out of range.
bool applyParameterEvent(Preset& sound, std::uint32_t parameter, std::uint32_t value, bool panel,
                         std::uint32_t waveCount);

} // namespace zolt
