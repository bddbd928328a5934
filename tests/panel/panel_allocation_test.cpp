// The panel runs inside the host's surface read: the byte path must not
// allocate, whatever the controls do, in either mode.
#include "panel_surface.h"

#include "support/allocation_counter.h"

namespace zolt::test {
namespace {

using namespace host::surface;

// Every control in turn on a walk through pages, areas and the sequencer.
Bytes everyControl()
{
    Bytes all;
    const auto add = [&all](const Bytes& b) { all.insert(all.end(), b.begin(), b.end()); };
    for (int round = 0; round < 12; ++round) {
        for (unsigned i = 0; i < 8; ++i)
            add(turn(round % 2 == 0));
        for (const unsigned c : {k1, k2, k3, fader, mainVolume})
            add(control(c, 17u * round % 128));
        add(padOn(padNote(round % 16 + 1)));
        add(padOff(padNote(round % 16 + 1)));
        for (const unsigned b : {knobFx, b1, b2, padFx, rec, play, stop, encoderPress})
            add(tap(b));
        add(concat({press(b1), press(b2), release(b1), release(b2)}));
        add({0xF8, 0xF0, 0x01, 0x02, 0xF7, 0xC0, 0x05, 0xFE});
    }
    return all;
}

TEST(PanelAllocation, TheBytePathNeverAllocates)
{
    const Bytes stream = everyControl();
    for (const bool workflow : {false, true}) {
        Surface s(workflow);
        s.hybrid(true);
        s.source(0, OscSource::Wavetable);
        s.source(1, OscSource::FM);
        s.source(2, OscSource::Granular);
        s.start();
        s.show();
        Bytes buffer = stream;
        s.requests().clear();
        const long before = testing::allocationCount();
        for (std::size_t at = 0; at < buffer.size(); at += 7)
            s.panel().read(buffer.data() + at, std::min<std::size_t>(7, buffer.size() - at));
        s.panel().reset();
        const long after = testing::allocationCount();
        EXPECT_EQ(after, before) << (workflow ? "workflow" : "page") << " mode";
        // The walk did reach the synth: requests were made and bytes hidden.
        EXPECT_GT(s.requests().count(), 20u);
        EXPECT_NE(buffer, stream);
    }
}

} // namespace
} // namespace zolt::test
