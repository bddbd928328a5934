// What the panel asks of the rest of the library: requests to the synth, the
// sequencer, the recorder and the library exchange, which the audio thread
// applies at the next block. The library implements this over its MIDI
// intake (PerformanceMidi); the tests implement it with a recorder of their
// own. Every call is made on the surface-reading thread under the input
// mutex and must neither allocate nor wait: a request that cannot be queued
// is dropped and counted by the implementation.
#pragma once

#include <cstdint>

namespace zolt::host {

// The panel's request kinds (`PanelRequests::request`). Sequencer commands
// are `SequencerCommand + command` (TogglePlay 0 .. SetSync 17).
inline constexpr std::uint32_t SequencerCommand = 20;
enum PanelRequest : std::uint32_t {
    RequestView = 0,        // value 1 show the synth's screen, 0 give it back
    RequestPresetStep = 1,  // value 1 next factory sound, 0 previous
    RequestParameter = 2,   // index = parameter, value = raw 0..127
    RequestTake = 3,        // value 1 start recording a take, 0 stop
    RequestPadNoteOn = 14,  // index = note, value = velocity (channel 17)
    RequestPadNoteOff = 15, // index = note
    RequestLoad = 100,       // index = library slot
    RequestStore = 101,      // index = library slot
    RequestSourcePad = 103,  // index = source pad, value = velocity
    RequestStopPreview = 104,
    RequestExportLoop = 105,
    RequestRecord = 106,     // arm or disarm sequencer recording
};

// NativeSequence::Command, as the panel sends them.
enum SequencerRequest : std::uint32_t {
    SeqTogglePlay = 0,
    SeqStop = 1,
    SeqSelect = 2,
    SeqBank = 3,
    SeqNote = 4,
    SeqVelocity = 5,
    SeqGate = 6,
    SeqTempo = 7,
    SeqGrid = 8,
    SeqLength = 9,
    SeqToggleStep = 10,
    SeqArm = 11,
    SeqSetting = 12,
    SeqCountIn = 13,
    SeqRecordMode = 14,
    SeqMetronome = 15,
    SeqSetSetting = 16,
    SeqSetSync = 17,
};

// Queue event kinds the panel pushes as they stand.
inline constexpr std::uint32_t eventNoteOff = 2;
inline constexpr std::uint32_t padChannel = 17;   // the pads' engine channel
inline constexpr std::uint32_t panelChannel = 16; // marks parameter changes from the panel

class PanelRequests {
public:
    // PerformanceMidi::panel(kind, index, value): a panel request, counted
    // in PerformanceState::uiEvents and translated into a queue event
    // (kind 0 also sets viewRequested; a value of 0 also queues the
    // stop-preview event and clears a pending save confirmation).
    virtual void request(std::uint32_t kind, std::uint32_t index, std::uint32_t value) = 0;
    // One event pushed into the same queue exactly as given (kind, channel,
    // note, value), without the request's counting: the pads' note-offs,
    // STOP, the sequencer setting step, stop-preview events and the
    // workflow's transport, export, load and step requests.
    virtual void push(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value) = 0;
    // PerformanceMidi::toggleSequenceView: flips PerformanceCapture::
    // sequenceView and sets the pickup mask (7 entering, 0 leaving);
    // entering also queues the stop-preview event and SetSetting 0.
    virtual void toggleSequenceView() = 0;

protected:
    ~PanelRequests() = default;
};

} // namespace zolt::host
