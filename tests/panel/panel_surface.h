// A control surface on a bench: the performance state, the sequencer
// statistics and a capture region as the library maps them, a recorder of
// the panel's requests that plays the part of the library's MIDI intake, and
// helpers that build the surface's MIDI bytes.
#pragma once

#include "support/capture_region.h"
#include "zolt/native_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

namespace zolt::test {

// One call the panel made: a counted request, a pushed event or the
// sequencer screen switch. For requests `channel` is 0 and `note` the index.
struct Call {
    enum Via : std::uint8_t { Request, Push, Toggle } via = Request;
    std::uint32_t kind = 0, channel = 0, note = 0, value = 0;
    bool operator==(const Call&) const = default;
};

inline Call request(std::uint32_t kind, std::uint32_t index = 0, std::uint32_t value = 0)
{
    return {Call::Request, kind, 0, index, value};
}
inline Call pushed(std::uint32_t kind, std::uint32_t channel = 0, std::uint32_t note = 0, std::uint32_t value = 0)
{
    return {Call::Push, kind, channel, note, value};
}
inline Call toggled() { return {Call::Toggle, 0, 0, 0, 0}; }

inline std::ostream& operator<<(std::ostream& out, const Call& c)
{
    const char* via[] = {"request", "push", "toggle"};
    return out << via[c.via] << "(" << c.kind << ", ch " << c.channel << ", " << c.note << ", " << c.value << ")";
}

// Records every call in a fixed array (no allocation, so it also serves the
// allocation count) and applies the effects the library's intake has on the
// shared words: the view request and the sequencer screen switch.
class RecordingRequests final : public host::PanelRequests {
public:
    static constexpr unsigned capacity = 4096;

    RecordingRequests(host::PerformanceState& state, host::PerformanceCapture* capture)
        : state_(state), capture_(capture)
    {
    }

    void request(std::uint32_t kind, std::uint32_t index, std::uint32_t value) override
    {
        state_.uiEvents.fetch_add(1);
        record({Call::Request, kind, 0, index, value});
        if (kind != host::RequestView)
            return;
        state_.viewRequested.store(value != 0 ? 1 : 0);
        if (capture_ != nullptr) {
            capture_->library.confirm.store(0);
            std::uint32_t armed = static_cast<std::uint32_t>(host::LibraryStatus::ConfirmSave);
            capture_->library.status.compare_exchange_strong(armed, 0);
        }
    }
    void push(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value) override
    {
        record({Call::Push, kind, channel, note, value});
    }
    void toggleSequenceView() override
    {
        record(toggled());
        if (capture_ == nullptr)
            return;
        const bool entering = capture_->sequenceView.load() == 0;
        capture_->sequenceView.store(entering ? 1 : 0);
        state_.pickup.store(entering ? 7 : 0);
    }

    std::vector<Call> calls() const { return {calls_, calls_ + count_}; }
    unsigned count() const { return count_; }
    void clear() { count_ = 0; }

private:
    void record(const Call& c)
    {
        if (count_ < capacity)
            calls_[count_++] = c;
    }

    host::PerformanceState& state_;
    host::PerformanceCapture* capture_;
    Call calls_[capacity];
    unsigned count_ = 0;
};

using Bytes = std::vector<std::uint8_t>;

// Surface messages.
inline Bytes press(unsigned note, unsigned velocity = 100) { return {0x90, std::uint8_t(note), std::uint8_t(velocity)}; }
inline Bytes release(unsigned note) { return {0x80, std::uint8_t(note), 0}; }
inline Bytes padOn(unsigned note, unsigned velocity = 100) { return {0x99, std::uint8_t(note), std::uint8_t(velocity)}; }
inline Bytes padOff(unsigned note) { return {0x89, std::uint8_t(note), 0}; }
inline Bytes control(unsigned controller, unsigned value)
{
    return {0xB0, std::uint8_t(controller), std::uint8_t(value)};
}
inline Bytes turn(bool forward) { return control(host::surface::encoder, forward ? 1 : 127); }
inline Bytes click() { return release(host::surface::encoderPress); }
inline Bytes tap(unsigned note)
{
    Bytes b = press(note);
    const Bytes r = release(note);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}
inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The same message with its data bytes hidden from the host.
inline Bytes hiddenFromHost(Bytes b)
{
    for (std::uint8_t& x : b)
        if (x < 0x80)
            x = 0xFE;
    return b;
}

// Pad 1..16 as its channel-10 note.
inline unsigned padNote(unsigned pad)
{
    const unsigned notes[16] = {37, 36, 42, 82, 40, 38, 46, 44, 48, 47, 45, 43, 49, 55, 51, 53};
    return notes[(pad - 1) % 16];
}

// A published parameter word for a value that reads back as `steps` of `of`
// (the nearest-integer rule of the panel).
inline std::uint16_t publishedStep(unsigned steps, unsigned of)
{
    return static_cast<std::uint16_t>(std::lround(steps * 16383.0 / of));
}

class Surface {
public:
    // workflow: the library's host-mode setting; withCapture false: no
    // capture region at all.
    explicit Surface(bool workflow = false, bool withCapture = true)
        : requests_(state_, withCapture ? &region_.capture() : nullptr)
    {
        if (withCapture)
            region_.library().workflowEnabled.store(workflow ? 1 : 0);
        capture_ = withCapture ? &region_.capture() : nullptr;
    }

    // Sets up the sound before the panel exists (the constructor reads it in
    // workflow mode).
    void source(unsigned osc, OscSource s)
    {
        parameter(static_cast<unsigned>(mpc::Parameter::OscASource) + 16 * osc,
                  publishedStep(static_cast<unsigned>(s), 4));
    }
    void hybrid(bool on) { parameter(static_cast<unsigned>(mpc::Parameter::HybridEnabled), on ? 16383 : 0); }
    void parameter(unsigned index, std::uint16_t word) { state_.parameters[index].store(word); }

    host::NativePanel& start()
    {
        panel_ = std::make_unique<host::NativePanel>(state_, stats_, capture_, requests_);
        return *panel_;
    }
    host::NativePanel& panel() { return *panel_; }
    // The panel with the synth's screen shown on `page`.
    host::NativePanel& startShown(mpc::Page page)
    {
        start();
        show();
        goTo(page);
        return *panel_;
    }

    void show(bool on = true)
    {
        state_.viewApplied.store(on ? 1 : 0);
        state_.uiReady.store(on ? 1 : 0);
    }
    // Feeds the bytes through the panel and returns what the host receives.
    Bytes feed(Bytes bytes)
    {
        panel_->read(bytes.data(), bytes.size());
        return bytes;
    }
    void goTo(mpc::Page page) { state_.page.store(static_cast<std::uint64_t>(page)); }
    mpc::Page page() const { return static_cast<mpc::Page>(state_.page.load()); }
    void sequenceView(bool on) { region_.capture().sequenceView.store(on ? 1 : 0); }

    host::PerformanceState& state() { return state_; }
    host::SeqStats& stats() { return stats_; }
    host::PerformanceLibrary& library() { return region_.library(); }
    host::NativeSequenceState& sequence() { return region_.capture().sequence; }
    host::PerformanceCapture& capture() { return region_.capture(); }
    RecordingRequests& requests() { return requests_; }
    std::vector<Call> calls() const { return requests_.calls(); }

private:
    host::PerformanceState state_;
    host::SeqStats stats_;
    CaptureRegion region_;
    host::PerformanceCapture* capture_ = nullptr;
    RecordingRequests requests_;
    std::unique_ptr<host::NativePanel> panel_;
};

} // namespace zolt::test
