// The panel as the library wires it (host mode): NativePanel reaches the
// synth, the sequencer and the library exchange through the MIDI intake's
// event queue, like the notes of the sequencer input.
#pragma once

#include "zolt/native_panel.h"
#include "zolt/panel_requests.h"
#include "zolt/performance_midi.h"

namespace zolt::host {

// The panel's requests as PerformanceMidi takes them.
class PanelIntake final : public PanelRequests {
public:
    explicit PanelIntake(PerformanceMidi& midi) : midi_(midi) {}

    void request(std::uint32_t kind, std::uint32_t index, std::uint32_t value) override
    {
        midi_.panel(kind, index, value);
    }
    void push(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value) override
    {
        midi_.push({kind, channel, note, value});
    }
    void toggleSequenceView() override { midi_.toggleSequenceView(); }

private:
    PerformanceMidi& midi_;
};

// The panel and its requests in one mapping (the panel keeps a reference
// to the requests, declared first).
struct PanelWiring {
    PanelWiring(PerformanceState& state, SeqStats& stats, PerformanceCapture* capture, PerformanceMidi& midi)
        : requests(midi), panel(state, stats, capture, requests)
    {
    }

    PanelIntake requests;
    NativePanel panel;
};

} // namespace zolt::host
