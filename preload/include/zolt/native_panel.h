// The device's own controls as the synth's user interface. The host reads
// its control surface as raw MIDI; the read interposer hands every block of
// bytes to NativePanel::read before the host sees them. The panel parses the
// block as a MIDI stream, decides message by message whether it belongs to
// the synth or the host, overwrites the data bytes of the synth's messages
// with 0xFE (the host then sees a status byte followed by active-sensing
// bytes and ignores the message), and turns them into page, cursor and
// selection changes and requests to the audio thread.
//
// It publishes what the screens draw: the page and the pickup mask in
// PerformanceState, and the UI selections (library slot, name cursor, source
// picker, FM operator, edited oscillator, workflow position) in the capture
// region's PerformanceLibrary.
//
// Two modes, decided afresh at every use: workflow mode when the capture
// region exists and PerformanceLibrary::workflowEnabled is set (its handlers
// run first and may consume a control), otherwise page mode.
//
// Threads: everything runs on the host thread that reads the control surface,
// under the library's input mutex. No allocation, no system call, no
// waiting: a few atomic stores and queue pushes per message.
#pragma once

#include "zolt/mpc_parameters.h"
#include "zolt/native_observer.h"
#include "zolt/panel_requests.h"
#include "zolt/performance.h"
#include "zolt/workflow_navigation.h"

#include <cstddef>
#include <cstdint>

namespace zolt::host {

// The control surface's notes and controllers.
namespace surface {
inline constexpr unsigned knobFx = 0, padFx = 1, b1 = 12, b2 = 13, b3 = 14;
inline constexpr unsigned rec = 80, stop = 81, play = 82, encoderPress = 111;
inline constexpr unsigned k1 = 16, k2 = 17, k3 = 18, mainVolume = 19, fader = 20, encoder = 100;
inline constexpr unsigned padCount = 16;
} // namespace surface

class NativePanel {
public:
    // `capture` may be null: every library, sequencer and source control
    // then does nothing, while pads, parameters and pages still work.
    NativePanel(PerformanceState& state, SeqStats& stats, PerformanceCapture* capture, PanelRequests& requests);
    NativePanel(const NativePanel&) = delete;
    NativePanel& operator=(const NativePanel&) = delete;

    // The bytes the host has just read from the control surface: parsed and
    // acted on; the synth's data bytes are rewritten to 0xFE in place.
    // Returns how many bytes were rewritten.
    std::size_t read(unsigned char* data, std::size_t bytes);
    // The host closed or reconfigured the surface port: sounding pads are
    // released, the parser, key owners, chords and knob history start over.
    void reset();

    // Pad index 0..15 of a channel-10 note, -1 for any other note.
    static int pad(unsigned note);
    // The oscillator 0..2 an oscillator page belongs to, -1 otherwise.
    static int context(mpc::Page page);
    // The synth's screen is on the display.
    bool visible() const;
    bool workflowEnabled() const;
    bool sequenceView() const;
    // The published sound uses the hybrid oscillators.
    bool hybrid() const;
    // The source type (OscSource) of oscillator n, from the published sound.
    std::uint32_t oscSource(unsigned n) const;
    // The published page (an out-of-range word reads as Filter).
    mpc::Page page() const;

    void selectPage(mpc::Page page);
    // KNOB FX and B1/B2 on the non-oscillator pages.
    void nextSoundPage(bool forward);
    // The pickup mask starts over when the page key or the sound changed.
    void pickup();
    // Selects library slot `index` (at most `total`, the new-preset slot).
    void selectLibrary(std::uint32_t index);

    const mpc::WorkflowNavigation& workflow() const { return workflow_; }

private:
    bool owns(unsigned first) const;
    void message(unsigned value);
    void keyMessage(unsigned value);
    void padMessage(unsigned value);
    void controllerMessage(unsigned value);
    void performButton();
    void pageButton(bool b2);
    void home();

    void encoder(bool forward);
    void knob(unsigned k, unsigned value);
    void sequencerKnob(unsigned k, unsigned value);
    void parameterKnob(unsigned k, unsigned value);
    void libraryKnob(unsigned k, unsigned value);
    // The source picker's controls; K3 chooses the assignment target in page
    // mode, project pads or factory WAVs in workflow mode.
    void sourcePicker(unsigned controller, unsigned value);
    void editName(unsigned value);
    void clearConfirm();

    bool workflowButton();
    bool workflowControl(unsigned controller, unsigned value);
    bool workflowEncoder(bool forward);
    void workflowClick();
    void workflowPublish();
    void assignSource(unsigned k, unsigned value);

    PerformanceLibrary* library() const { return capture_ != nullptr ? &capture_->library : nullptr; }
    NativeSequenceState* sequence() const { return capture_ != nullptr ? &capture_->sequence : nullptr; }
    std::uint32_t published(mpc::Parameter p) const;
    bool fmSix(unsigned osc) const;
    mpc::SourceTypes sources() const;

    PerformanceState& state_;
    SeqStats& stats_;
    PerformanceCapture* capture_;
    PanelRequests& requests_;
    std::uint32_t status_ = 0; // running status 0x80..0xEF, 0 when none
    std::uint32_t at_ = 0;     // 0: next data byte is the first, 1: the second
    std::uint32_t first_ = 0;  // first data byte of the current message
    bool owned_ = false;       // the current message belongs to the synth
    // Who holds each key: note for channel-1 notes, 128 + note for channel
    // 10; 0 nobody, 1 the host, 2 the synth.
    std::uint8_t owner_[256] = {};
    std::uint32_t padNotes_[surface::padCount] = {}; // sounding note + 1 per pad, 0 silent
    std::int32_t last_[4] = {-1, -1, -1, -1};        // K1, K2, K3, fader
    bool fxChord_ = false;
    bool homeChord_ = false;
    mpc::WorkflowNavigation workflow_;
    std::uint32_t previousPage_ = 999;
    std::uint64_t previousProgram_ = ~std::uint64_t{0};
};

} // namespace zolt::host
