// The small record that carries one input to the audio thread, and its
// kinds. Host input threads and the panel queue them; PerformanceMidi::apply
// plays them at the next block boundary.
#pragma once

#include <cstdint>

namespace zolt {

struct Event {
    std::uint32_t kind = 0;
    std::uint32_t ch = 0;
    std::uint32_t note = 0;
    std::uint32_t value = 0;
};
static_assert(sizeof(Event) == 16);

namespace event_kind {
inline constexpr std::uint32_t none = 0;
inline constexpr std::uint32_t noteOn = 1;      // ch, note, value = velocity
inline constexpr std::uint32_t noteOff = 2;     // ch, note
inline constexpr std::uint32_t sustain = 3;     // ch, value 0..127
inline constexpr std::uint32_t allNotesOff = 4; // ch
inline constexpr std::uint32_t parameter = 5;   // ch (16: from the panel), note = parameter, value 0..127
inline constexpr std::uint32_t program = 6;     // value = factory sound 0..87
inline constexpr std::uint32_t exit = 7;        // end the performance
inline constexpr std::uint32_t record = 8;      // value 1 start, 0 stop a take
inline constexpr std::uint32_t input = 9;       // value 1/0: the synth takes / gives back the input
inline constexpr std::uint32_t stepSound = 10;  // value 1 next, 0 previous factory sound
inline constexpr std::uint32_t bend = 11;       // ch, value 0..16383
inline constexpr std::uint32_t wheel = 12;      // ch, value
inline constexpr std::uint32_t pressure = 13;   // ch, value
inline constexpr std::uint32_t sequencerFirst = 20; // sequencer command kind - 20, note = index
inline constexpr std::uint32_t sequencerLast = 37;
inline constexpr std::uint32_t libraryFirst = 100; // library, pad-source, preview and export requests
inline constexpr std::uint32_t libraryLoad = 100;  // ch = name edits (store), note = slot, value = generation
inline constexpr std::uint32_t libraryStore = 101;
inline constexpr std::uint32_t sourceLoad = 102;   // the chosen pad source
inline constexpr std::uint32_t sourcePad = 103;    // note = pad pressed on the sources page
inline constexpr std::uint32_t previewStop = 104;
inline constexpr std::uint32_t exportLoop = 105;
inline constexpr std::uint32_t recordArm = 106;    // the record button: arm or disarm the sequencer
inline constexpr std::uint32_t sourceEntry = 107;  // note = factory bank entry
inline constexpr std::uint32_t libraryLast = 107;
} // namespace event_kind

// Channels of the events: MIDI channel c (0..15) plays on engine channel
// c + 16; 16 marks a parameter change from the panel, 17 the panel's pads.
inline constexpr std::uint32_t midiChannels = 16;
inline constexpr std::uint32_t panelChannel = 16;
inline constexpr std::uint32_t padChannel = 17;

} // namespace zolt
