// The whole simulated device for a few seconds: the test host plays its own
// beat with the synth's library preloaded, the fake ALSA library as its
// sound card, MIDI ports and control surface, and the simulated display
// device behind the library. An external keyboard plays, the main volume
// knob turns the synth up, the pads play, B3 gives the display back and
// PAD FX + KNOB FX take it again. What the device played and showed is
// checked against the host's own samples, the screen renderer's own
// drawing of the same state, and the host's own frame.
#include <gtest/gtest.h>

#include "support/process_sandbox.h"

#include "bank_loading.h"
#include "zolt/mpc_view.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zolt::test;

namespace {

constexpr double sixteenthFrames = 44100.0 * 60.0 / 120.0 / 4.0; // the host's beat at 120 BPM
constexpr std::size_t blockFrames = 128;

// The frames the host has written after `sixteenths` sixteenths of its
// beat (whole blocks).
std::size_t beatFrames(int sixteenths)
{
    const auto frames = static_cast<std::size_t>(std::ceil(sixteenths * sixteenthFrames));
    return (frames + blockFrames - 1) / blockFrames * blockFrames;
}

template <class T>
std::vector<T> readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// What the screen renderer draws from the regions copied at `prefix` and
// the run directory's banks (as the library maps them).
std::vector<std::uint32_t> rendererFrame(const std::string& prefix, const std::string& runDirectory)
{
    const RegionFile observer(prefix + ".observer", zolt::host::observerRegionBytes);
    const RegionFile capture(prefix + ".capture", zolt::host::captureRegionBytes);
    if (!observer.mapped())
        return {};
    zolt::host::LoadedBanks banks;
    zolt::host::loadWavetableBank(runDirectory.c_str(), banks);
    zolt::host::loadGranularBank(runDirectory.c_str(), banks);
    const zolt::mpc::ScreenRegions regions{
        &observer.at<zolt::host::PerformanceState>(zolt::host::performanceStateOffset),
        capture.mapped() ? &capture.at<zolt::host::PerformanceCapture>(0) : nullptr, banks.waves, banks.grains};
    auto frame = std::make_unique<zolt::mpc::ScreenFrame>();
    if (!zolt::mpc::takeScreenFrame(regions, *frame))
        return {};
    auto screen = std::make_unique<zolt::mpc::Screen>();
    zolt::mpc::drawScreenFrame(*screen, *frame);
    const auto& pixels = screen->pixels();
    return {pixels.begin(), pixels.end()};
}

// Where two frames differ, for the failure message.
std::string firstDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "first difference at (%zu, %zu): %06x against %06x",
                          i % zolt::mpc::Screen::width, i / zolt::mpc::Screen::width, a[i], b[i]);
            return text;
        }
    return "none";
}

std::string frameDirectory()
{
    fs::create_directories(ZOLT_FRAME_DIR);
    return ZOLT_FRAME_DIR;
}

} // namespace

TEST(SimulatedDevice, PlaysThePhraseAndShowsTheSynthsPagesThenTheHostsFrame)
{
    const std::string dir = freshRunDirectory("80");
    const std::string dumps = "/run/device-dumps";
    fs::create_directories(dumps);
    const std::string frames = frameDirectory();
    const std::string surface = "raw-in hw:4,0,0 ";
    const std::string script =
        // The host starts: its sound card, the keyboard's port, the control
        // surface, and its display, where it presents twice: the synth's
        // screen takes the display.
        "open hw:0,0 playback\nparams hw:0,0\nseq-open S duplex\nraw-open hw:4,0,0 in\n"
        "drm-open\ndrm-buffers 2\ndrm-mode\nscreen-dump " + dumps + "/host-first\n"
        "drm-flip\ndrm-events\ndrm-flip\ndrm-events\nwait applied 1 5000\n"
        // Half a bar of the host's beat alone: the main volume was never
        // reported, so the synth stays silent.
        "groove hw:0,0 8\n" +
        // The main volume knob, then the keyboard's two notes and two pads.
        surface + "b0 13 60\n"
        "seq-in S on 0 45 110\ngroove hw:0,0 4\nseq-in S off 0 45 0\n"
        "seq-in S on 0 52 100\ngroove hw:0,0 4\nseq-in S off 0 52 0\n" +
        surface + "99 25 64 28 64\ngroove hw:0,0 4\n" + surface + "89 25 00 28 00\n" +
        // The sounds ring out; the synth's page as the panel shows it.
        "groove hw:0,0 16\nsettle\nscreen-dump " + dumps + "/synth\nsnapshot " + frames + "/device-synth.png\n" +
        // B3 gives the display back once the host's pending flip completed;
        // the host presents its first buffer again.
        "drm-flip\n" + surface + "90 0e 7f 80 0e 00\ndrm-events\nwait applied 0 3000\n"
        "drm-flip\ndrm-events\npanel\nscreen-dump " + dumps + "/host-back\nsnapshot " + frames + "/device-host.png\n" +
        // PAD FX + KNOB FX pressed together take it again.
        surface + "90 00 7f 90 01 7f 80 01 00 80 00 00\nwait applied 1 3000\nsettle\n"
        "screen-dump " + dumps + "/synth-again\nsnapshot " + frames + "/device-synth-again.png\n"
        "device-samples hw:0,0 " + dumps + "/device.raw\nhost-samples hw:0,0 " + dumps + "/host.raw\n";
    const ProcessResult run = runHost(script, withPreloadAfter(hostEnvironment(dir), ZOLT_SIM_DISPLAY));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.linesWith("wait applied=1 ok").size(), 2u) << run.output;
    EXPECT_EQ(run.linesWith("wait applied=0 ok").size(), 1u) << run.output;
    EXPECT_EQ(run.linesWith("settle ok").size(), 2u) << run.output;
    EXPECT_EQ(run.linesWith("panel shown=host:0 ").size(), 1u) << run.output;
    for (const std::string& line : run.linesWith("groove "))
        EXPECT_NE(line.find(" short=0 modified=0"), std::string::npos) << line;
    for (const char* name : {"host-first", "synth", "host-back", "synth-again"})
        EXPECT_EQ(run.linesWith("screen-dump " + dumps + "/" + name + " saved").size(), 1u) << name << run.output;

    // The display: the synth's page exactly as the screen renderer draws the
    // state it was drawn from, then the host's own first frame, then the
    // synth's page again.
    const auto hostFirst = readRaw<std::uint32_t>(dumps + "/host-first.panel");
    const auto hostBack = readRaw<std::uint32_t>(dumps + "/host-back.panel");
    ASSERT_EQ(hostFirst.size(), std::size_t{zolt::mpc::Screen::width} * zolt::mpc::Screen::height);
    EXPECT_TRUE(hostBack == hostFirst) << firstDifference(hostBack, hostFirst);
    for (const char* name : {"synth", "synth-again"}) {
        SCOPED_TRACE(name);
        const auto shown = readRaw<std::uint32_t>(dumps + "/" + name + ".panel");
        const auto drawn = rendererFrame(dumps + "/" + name, dir);
        ASSERT_EQ(drawn.size(), hostFirst.size());
        EXPECT_TRUE(shown == drawn) << firstDifference(shown, drawn);
        EXPECT_FALSE(shown == hostFirst);
        EXPECT_EQ(shown[1 * zolt::mpc::Screen::width + 5], zolt::mpc::Screen::amber); // the top rule
    }

    // The sound: the host's own samples alone while the main volume was
    // unknown, the synth mixed in where it plays.
    const auto device = readRaw<std::int32_t>(dumps + "/device.raw");
    const auto host = readRaw<std::int32_t>(dumps + "/host.raw");
    ASSERT_EQ(device.size(), host.size());
    ASSERT_EQ(device.size(), 2 * beatFrames(8 + 4 + 4 + 4 + 16));
    const std::size_t quietEnd = 2 * beatFrames(8), playedEnd = 2 * beatFrames(8 + 4 + 4 + 4);
    EXPECT_TRUE(std::equal(device.begin(), device.begin() + quietEnd, host.begin()));
    double hostSquares = 0, synthSquares = 0;
    for (std::size_t i = quietEnd; i < playedEnd; ++i) {
        const double h = host[i] / 2147483648.0, d = device[i] / 2147483648.0;
        hostSquares += h * h;
        synthSquares += (d - h) * (d - h);
    }
    const double n = static_cast<double>(playedEnd - quietEnd);
    EXPECT_GT(std::sqrt(hostSquares / n), 0.02); // the host's beat goes on
    EXPECT_GT(std::sqrt(synthSquares / n), 0.02); // and the synth is heard over it
}
