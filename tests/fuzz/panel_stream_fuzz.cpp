// Any bytes from the control surface, in any panel state: the panel must
// take them without undefined behaviour, change nothing but data bytes (to
// 0xFE), report exactly how many it changed, and keep the held pads and the
// pickup mask in range. The first 24 bytes set the shared words the panel
// reads (mode, screen, page, sequencer and library words, the published
// sources); in the stream that follows, every 0xF4 byte also switches the
// synth's screen on or off before the rest is read.
#include "zolt/native_panel.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using namespace zolt;

// Plays the library's part: the sequencer screen switch lives in the region.
class Requests final : public host::PanelRequests {
public:
    host::PerformanceState* state = nullptr;
    host::PerformanceCapture* capture = nullptr;
    void request(std::uint32_t kind, std::uint32_t, std::uint32_t value) override
    {
        if (kind == host::RequestView)
            state->viewRequested.store(value != 0);
    }
    void push(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void toggleSequenceView() override
    {
        if (capture != nullptr)
            capture->sequenceView.store(capture->sequenceView.load() == 0);
    }
};

std::uint64_t word(const unsigned char* h, unsigned at) { return h[at]; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    constexpr std::size_t header = 24;
    if (size < header)
        return 0;
    static host::PerformanceState* state = new host::PerformanceState();
    static host::SeqStats* stats = new host::SeqStats();
    static host::PerformanceCapture* region = new host::PerformanceCapture();
    state->~PerformanceState();
    new (state) host::PerformanceState();
    region->~PerformanceCapture();
    new (region) host::PerformanceCapture();

    const unsigned char* h = data;
    host::PerformanceCapture* capture = (h[0] & 1) != 0 ? region : nullptr;
    region->library.workflowEnabled.store(h[0] >> 1 & 1);
    region->sequenceView.store(h[0] >> 2 & 1);
    state->viewApplied.store(h[0] >> 3 & 1);
    state->uiReady.store(1);
    state->page.store(word(h, 1));
    state->padBase.store(word(h, 2) << (h[3] & 31));
    host::NativeSequenceState& seq = region->sequence;
    seq.setting.store(word(h, 4));
    seq.selected.store(word(h, 5) << 4);
    seq.tempo.store(word(h, 6) << (h[3] >> 5));
    seq.wavState.store(h[7]);
    host::PerformanceLibrary& lib = region->library;
    lib.total.store(h[8] == 255 ? 0xFFFFFFFFu : h[8]);
    lib.slot.store(h[9] == 255 ? 0xFFFFFFFFu : h[9]);
    lib.displayed.store(h[10]);
    lib.sourcePad.store(static_cast<std::uint32_t>(h[11]) << 24 | h[11]);
    lib.fmOperator.store(h[12]);
    lib.oscEditor.store(h[13]);
    lib.cursor.store(static_cast<std::uint32_t>(h[14]) * 0x01010101u);
    lib.projectCount.store(h[15] == 255 ? 0xFFFFFFFFu : h[15]);
    lib.sourcePadBank.store(h[16]);
    lib.sourceMode.store(h[17]);
    // Oscillator sources, A's FM mode and operator count, the classic engine.
    const unsigned read[] = {63, 79, 95, 128, 249, 40};
    for (unsigned i = 0; i < 6; ++i)
        state->parameters[read[i]].store(static_cast<std::uint16_t>(h[18 + i] * 257u));
    state->parameters[62].store(h[23] & 1 ? 16383 : 0); // hybrid

    Requests requests;
    requests.state = state;
    requests.capture = capture;
    host::NativePanel panel(*state, *stats, capture, requests);

    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(size - header + 1));
    std::memcpy(bytes, data + header, size - header);
    std::size_t start = 0;
    const std::size_t length = size - header;
    while (start < length) {
        std::size_t end = start;
        while (end < length && bytes[end] != 0xF4)
            ++end;
        if (end < length)
            ++end; // the 0xF4 itself is read with its piece
        const std::size_t changed = panel.read(bytes + start, end - start);
        std::size_t seen = 0;
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char was = data[header + i];
            if (bytes[i] == was)
                continue;
            if (was >= 0x80 || bytes[i] != 0xFE)
                std::abort();
            ++seen;
        }
        if (seen != changed)
            std::abort();
        if (end > start && bytes[end - 1] == 0xF4)
            state->viewApplied.store(state->viewApplied.load() ^ 1);
        start = end;
    }
    if ((state->padHeld.load() >> 16) != 0 || (state->pickup.load() & ~std::uint64_t{7}) != 0)
        std::abort();
    panel.reset();
    std::free(bytes);
    return 0;
}
