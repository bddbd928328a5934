// A performance without the host: the regions as plain objects, a mixer
// stand-in that records what reaches the engine, a recorder stand-in that
// records its calls, and the host's sequencer input as ALSA records.
#pragma once

#include "seq_records.h"

#include "zolt/capture_recorder.h"
#include "zolt/performance_midi.h"
#include "zolt/performance_recorder.h"
#include "zolt/performance_target.h"
#include "zolt/sequenced_render.h"
#include "zolt/synth.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zolt::testing {

struct EngineCall {
    std::uint32_t kind = 0, channel = 0, note = 0, value = 0;
};

// The mixer as PerformanceMidi sees it. Records engine input in a fixed
// array (no allocation on the audio thread) and renders whole blocks
// through the sequencer.
struct FakeTarget : PerformanceTarget {
    std::unique_ptr<Synth> engine = std::make_unique<Synth>(44100.0f);
    std::array<EngineCall, 4096> calls{};
    std::size_t callCount = 0;
    std::uint32_t remaining = 0;
    std::uint64_t rendered = 0;
    std::uint64_t accepted = 0;
    std::uint64_t xruns = 0;
    bool enabled = true;
    float master = -1.0f;
    NativeSequence* sequence = nullptr;
    TapFunction tap = nullptr;
    void* tapContext = nullptr;
    bool previewing = false;
    unsigned previews = 0, previewStops = 0;
    unsigned lastPreview = ~0u;
    float samples[2 * 128] = {};
    float click[2 * 128] = {};

    Synth& synth() override { return *engine; }
    std::uint32_t remainingFrames() const override { return remaining; }
    std::uint64_t renderedFrames() const override { return rendered; }
    std::uint64_t acceptedFrames() const override { return accepted; }
    std::uint64_t xrunCount() const override { return xruns; }
    void midi(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value) override
    {
        if (callCount < calls.size())
            calls[callCount++] = {kind, channel, note, value};
    }
    void setEnabled(bool on) override { enabled = on; }
    void setMasterTarget(float gain) override { master = gain; }
    void connect(NativeSequence* s, TapFunction t, void* context) override
    {
        sequence = s;
        tap = t;
        tapContext = context;
    }
    bool previewActive() const override { return previewing; }
    void preview(unsigned slot) override
    {
        ++previews;
        lastPreview = slot;
        previewing = true;
    }
    // Bit n set: the shared bank's slot n does not pass its check.
    std::uint64_t unusableSlots = 0;
    bool admitBankSlot(unsigned slot) override { return slot >= 64 || !(unusableSlots >> slot & 1); }
    void stopPreview() override
    {
        ++previewStops;
        previewing = false;
    }

    // One block of `frames` rendered through the sequencer, all of it taken
    // by the device and handed to the tap.
    void render(std::uint32_t frames = 128)
    {
        renderSequenced(*engine, sequence, {samples, click, frames, rendered, enabled});
        const std::uint64_t first = rendered;
        rendered += frames;
        accepted += frames;
        if (tap)
            tap(tapContext, samples, frames, first);
    }

    // Engine calls of `kind` so far.
    std::size_t count(std::uint32_t kind) const
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i < callCount; ++i)
            n += calls[i].kind == kind ? 1 : 0;
        return n;
    }
    const EngineCall* last(std::uint32_t kind) const
    {
        for (std::size_t i = callCount; i-- > 0;)
            if (calls[i].kind == kind)
                return &calls[i];
        return nullptr;
    }
};

struct FakeRecorder : PerformanceRecorder {
    bool exportingNow = false;
    unsigned starts = 0, stops = 0, cancels = 0, responseCalls = 0, requests = 0;
    std::uint32_t lastLimit = 0, lastSkip = 0;
    std::uint64_t tapped = 0;
    Event lastRequest{};

    void attach(PerformanceMidi&) override {}
    bool exporting() const override { return exportingNow; }
    void startRecording(std::uint32_t limit, std::uint32_t skip) override
    {
        ++starts;
        lastLimit = limit;
        lastSkip = skip;
    }
    void stopRecording() override { ++stops; }
    void cancelExport() override { ++cancels; }
    void accepted(const float*, std::uint32_t frames, std::uint64_t) override { tapped += frames; }
    void responses(PerformanceTarget&) override { ++responseCalls; }
    void request(const Event& e, PerformanceTarget&) override
    {
        ++requests;
        lastRequest = e;
    }
};

inline constexpr std::uint8_t sourceClient = 42;
inline constexpr std::uint8_t ownClient = 129;

// One performance: regions, configuration, the intake, the mixer stand-in.
struct Performance {
    host::SeqStats stats;
    host::PerformanceState state;
    std::unique_ptr<host::PerformanceCapture> capture = std::make_unique<host::PerformanceCapture>();
    host::PerformanceConfig cfg;
    FakeRecorder recorder;
    FakeTarget target;
    std::unique_ptr<PerformanceMidi> midi;
    const int handle = 0;

    explicit Performance(void (*configure)(host::PerformanceConfig&) = nullptr, bool withCapture = true)
    {
        cfg.channel = 1;
        if (configure)
            configure(cfg);
        if (!withCapture)
            capture.reset();
        midi = std::make_unique<PerformanceMidi>(stats, state, capture.get(), cfg, &recorder);
    }

    void bind() { midi->opened(&handle, sourceClient, ownClient, 900, true); }

    // The host reads `ev`: true when the synth consumed it; the record the
    // host then sees has type 255, as the input interposer leaves it.
    bool send(snd_seq_event_t& ev, long result = 0)
    {
        const bool consumed = midi->read(&handle, result, &ev, sizeof ev);
        if (consumed)
            ev.type = SND_SEQ_EVENT_NONE;
        return consumed;
    }

    // Applies pending input at a block boundary and renders the block.
    void block(std::uint32_t frames = 128)
    {
        target.remaining = 0;
        midi->apply(target);
        target.render(frames);
    }
};

// The same performance recording into its capture region through the
// library's own recorder (the watcher's side is the test's).
struct RecordingPerformance : Performance {
    std::unique_ptr<CaptureRecorder> capturing;

    explicit RecordingPerformance(void (*configure)(host::PerformanceConfig&) = nullptr) : Performance(configure)
    {
        capturing = std::make_unique<CaptureRecorder>(*capture, state);
        midi = std::make_unique<PerformanceMidi>(stats, state, capture.get(), cfg, capturing.get());
    }

    // A block of `frames` frames whose synth output, as the tap sees it, is
    // `level` in every sample instead of what the engine rendered.
    void tapBlock(std::uint32_t frames, float level)
    {
        target.remaining = 0;
        midi->apply(target);
        float piece[2 * 128];
        for (float& s : piece)
            s = level;
        const std::uint64_t first = target.rendered;
        target.rendered += frames;
        target.accepted += frames;
        if (target.tap)
            target.tap(target.tapContext, piece, frames, first);
    }
};

// Input events on the synth's channel (MIDI channel 1 = 0).
inline snd_seq_event_t note(bool on, std::uint8_t key, std::uint8_t velocity = 100, std::uint8_t channel = 0)
{
    snd_seq_event_t ev = inputEvent(on ? SND_SEQ_EVENT_NOTEON : SND_SEQ_EVENT_NOTEOFF, sourceClient, ownClient);
    ev.data.note.channel = channel;
    ev.data.note.note = key;
    ev.data.note.velocity = velocity;
    return ev;
}

inline snd_seq_event_t control(std::uint8_t type, std::uint32_t param, std::int32_t value, std::uint8_t channel = 0)
{
    snd_seq_event_t ev = inputEvent(type, sourceClient, ownClient);
    ev.data.control.channel = channel;
    ev.data.control.param = param;
    ev.data.control.value = value;
    return ev;
}

inline snd_seq_event_t controller(std::uint32_t number, std::int32_t value)
{
    return control(SND_SEQ_EVENT_CONTROLLER, number, value);
}

} // namespace zolt::testing
