// The surface byte stream: what reaches the host, running status, real-time,
// system common and exclusive bytes, and the reset of the port.
#include "panel_surface.h"

#include "zolt/numeric.h"

namespace zolt::test {
namespace {

using host::surface::b1;

TEST(PanelStream, AMixedBlockReachesTheHostWithExactlyTheSynthsDataBytesHidden)
{
    Surface s;
    s.startShown(mpc::Page::FilterColor);
    const Bytes in = {
        0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, // exclusive: its data is ignored
        0x90, 0x0C, 0x64,                   // B1 press: the synth's
        0x0C, 0x00,                         // B1 release under running status
        0xB0, 0x13, 0x50,                   // main volume: always the host's
        0x10, 0x40,                         // K1 under running status: the synth's
        0x07, 0x64,                         // controller 7: the host's
        0xF8,                               // clock between messages
        0xC0, 0x05,                         // program change: the host's
        0x99, 0x24, 0x64,                   // pad 2 on: the synth's
        0x89, 0x24, 0xF8, 0x00,             // pad 2 off with a clock inside
        0x99, 0x3C, 0x64,                   // channel-10 note that is no pad
        0x91, 0x0C, 0x64,                   // B1's note on channel 2
        0x90, 0x3C, 0x64,                   // a channel-1 note the panel has no use for
        0xD0, 0x20,                         // channel pressure
        0xE0, 0x00, 0x40,                   // pitch bend
        0xF2, 0x01, 0x02,                   // song position: system common
        0x0C, 0x64,                         // data with no status in force
        0xFE,                               // active sensing
    };
    Bytes expected = in;
    for (const std::size_t i : {7u, 8u, 9u, 10u, 14u, 15u, 22u, 23u, 25u, 27u})
        expected[i] = 0xFE;
    Bytes out = in;
    const std::size_t rewritten = s.panel().read(out.data(), out.size());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(rewritten, 10u);
    EXPECT_EQ(s.state().surfaceReads.load(), 1u);
    EXPECT_EQ(s.state().surfaceBytes.load(), in.size());
    // B1 stepped back to the filter page, where K1 set the cutoff; the pad
    // played and stopped its note; the volume was seen.
    EXPECT_EQ(s.page(), mpc::Page::Filter);
    EXPECT_EQ(s.state().masterVolume.load(), (0x50u * 16383 + 63) / 127);
    EXPECT_EQ(s.calls(), (std::vector<Call>{request(host::RequestParameter, 0, 0x40),
                                            request(host::RequestPadNoteOn, 49, 0x64),
                                            pushed(host::eventNoteOff, host::padChannel, 49, 0)}));
}

TEST(PanelStream, AMessageSplitAcrossReadsKeepsItsOwnerAndStatus)
{
    Surface s;
    s.startShown(mpc::Page::Filter);
    EXPECT_EQ(s.feed({0xB0, 0x10}), (Bytes{0xB0, 0xFE}));
    EXPECT_EQ(s.feed({0xF8, 0x40, 0x12}), (Bytes{0xF8, 0xFE, 0xFE}));
    EXPECT_EQ(s.feed({0x7F}), (Bytes{0xFE}));
    EXPECT_EQ(s.calls(), (std::vector<Call>{request(host::RequestParameter, 0, 0x40),
                                            request(host::RequestParameter, 2, 0x7F)}));
}

TEST(PanelStream, ExclusiveAndCommonBytesSilenceTheDataThatFollows)
{
    Surface s;
    s.startShown(mpc::Page::Filter);
    // A knob message cut short by an exclusive start: the rest is ignored
    // until a new status arrives.
    EXPECT_EQ(s.feed({0xB0, 0x10, 0xF0, 0x10, 0x40, 0xF7, 0x10, 0x40}), (Bytes{0xB0, 0xFE, 0xF0, 0x10, 0x40, 0xF7, 0x10, 0x40}));
    // A real-time byte does not end a message; a channel status does.
    EXPECT_EQ(s.feed({0xB0, 0x10, 0xFA, 0x40}), (Bytes{0xB0, 0xFE, 0xFA, 0xFE}));
    EXPECT_EQ(s.calls(), (std::vector<Call>{request(host::RequestParameter, 0, 0x40)}));
}

TEST(PanelStream, RandomStreamsOnlyEverHideDataBytes)
{
    Surface s(true);
    s.source(0, OscSource::Analog);
    s.start();
    std::uint32_t seed = 0x2545F491u;
    for (int round = 0; round < 2000; ++round) {
        seed = xorshift32(seed);
        s.show((seed & 3) != 0);
        Bytes block(1 + seed % 64);
        for (std::uint8_t& b : block) {
            seed = xorshift32(seed);
            // Mostly surface statuses and the controls' numbers, some noise.
            const std::uint8_t statuses[] = {0x90, 0x80, 0x99, 0x89, 0xB0, 0xC0, 0xF0, 0xF8, 0xF7, 0xE0};
            const std::uint8_t controls[] = {0, 1, 12, 13, 14, 16, 17, 18, 19, 20, 80, 81, 82, 100, 111, 36, 37};
            switch (seed % 4) {
            case 0:
                b = statuses[(seed >> 8) % sizeof statuses];
                break;
            case 1:
                b = controls[(seed >> 8) % sizeof controls];
                break;
            default:
                b = static_cast<std::uint8_t>(seed >> 16);
                break;
            }
        }
        Bytes out = block;
        const std::size_t rewritten = s.panel().read(out.data(), out.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (out[i] == block[i])
                continue;
            ++changed;
            ASSERT_LT(block[i], 0x80) << "a status byte was changed";
            ASSERT_EQ(out[i], 0xFE);
        }
        ASSERT_EQ(rewritten, changed);
        s.requests().clear();
    }
}

TEST(PanelStream, ResetReleasesSoundingPadsAndForgetsTheKeys)
{
    Surface s;
    s.startShown(mpc::Page::Filter);
    s.state().padBase.store(36);
    s.feed(concat({padOn(padNote(1)), padOn(padNote(16)), press(b1), {0xB0, 0x10}}));
    s.sequenceView(true);
    s.requests().clear();
    s.panel().reset();
    EXPECT_EQ(s.calls(), (std::vector<Call>{pushed(host::eventNoteOff, host::padChannel, 36, 0),
                                            pushed(host::eventNoteOff, host::padChannel, 51, 0)}));
    EXPECT_EQ(s.state().padHeld.load(), 0u);
    EXPECT_EQ(s.state().pickup.load(), 7u);
    // The running status is gone: the knob's value byte now reaches the host.
    s.show(false);
    EXPECT_EQ(s.feed({0x40}), (Bytes{0x40}));
    // The keys have no owner any more: B1's release follows the screen now.
    EXPECT_EQ(s.feed(release(b1)), release(b1));
    EXPECT_EQ(s.feed(padOff(padNote(1))), padOff(padNote(1)));
    EXPECT_EQ(s.calls().size(), 2u);
}

TEST(PanelStream, PadNotesAboveTheMidiRangeAreNeverReleased)
{
    Surface s;
    s.startShown(mpc::Page::Filter);
    s.state().padBase.store(120);
    s.feed(concat({padOn(padNote(9)), padOff(padNote(9))}));
    // Note 128 is refused by the intake; no note-off follows for it.
    EXPECT_EQ(s.calls(), (std::vector<Call>{request(host::RequestPadNoteOn, 128, 100)}));
    s.requests().clear();
    s.state().padBase.store(~std::uint64_t{0}); // a corrupted word cannot wrap the note
    s.feed(concat({padOn(padNote(2)), padOff(padNote(2))}));
    EXPECT_EQ(s.calls(), (std::vector<Call>{request(host::RequestPadNoteOn, 257, 100)}));
    EXPECT_EQ(s.state().padHeld.load(), 0u);
}

} // namespace
} // namespace zolt::test
