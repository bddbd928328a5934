// The library's MIDI side as it runs: preloaded into the test host at
// "/usr/bin/MPC Sample" with the fake ALSA library behind it, a sequencer
// input from the device's external MIDI port (client 20 on card 3, "MIDI"),
// the control surface on card 4 ("Surface") and the main output on card 0.
// What the host sees (the transcript), what reached the fake device and the
// region words tell what the synth did.
#include <gtest/gtest.h>

#include "support/process_sandbox.h"

#include "zolt/clock_probe.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"

#include <cstddef>
#include <string>
#include <vector>

using namespace zolt::host;
using namespace zolt::test;

namespace {

// The main output, a duplex sequencer "S", and the control surface.
const std::string deviceSetUp = "open hw:0,0 playback\nparams hw:0,0\nseq-open S duplex\nraw-open hw:4,0,0 in\n";
// The device's main volume knob turned up: the synth becomes audible.
const std::string volumeUp = "raw-in hw:4,0,0 b0 13 7f\n";

std::string writes(int count, const std::string& value = "")
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "write hw:0,0 128" + (value.empty() ? "" : " " + value) + "\n";
    return s;
}

std::size_t stateWord(std::size_t offset) { return performanceStateOffset + offset; }
std::size_t seqWord(std::size_t offset) { return seqStatsOffset + offset; }

const std::size_t pendingMode = stateWord(offsetof(PerformanceState, pendingMode));
const std::size_t activeWord = stateWord(offsetof(PerformanceState, active));
const std::size_t voicesWord = stateWord(offsetof(PerformanceState, voices));
const std::size_t filteredWord = stateWord(offsetof(PerformanceState, filtered));
const std::size_t clippedWord = bassTrialStatsOffset + offsetof(BassTrialStats, clipped);
const std::size_t endedWord = offsetof(PerformanceCapture, ended);

std::string peek(const char* region, std::size_t offset)
{
    return std::string("peek ") + region + " " + std::to_string(offset) + "\n";
}

struct HostRun {
    ProcessResult result;
    std::string dir;

    std::uint64_t observer(std::size_t offset) const
    {
        return regionWord(dir, "observer", result.pid, observerRegionBytes, offset);
    }
    std::vector<std::string> lines(const std::string& prefix) const { return result.linesWith(prefix); }
    // The event types the host saw from its sequencer input, in order.
    std::vector<int> seenTypes() const
    {
        std::vector<int> types;
        for (const std::string& line : lines("seq-in S "))
            types.push_back(std::stoi(line.substr(line.find("type=") + 5)));
        return types;
    }
    // The values of "peek REGION OFFSET=" lines, in order.
    std::vector<std::uint64_t> peeks(const char* region, std::size_t offset) const
    {
        std::vector<std::uint64_t> v;
        const std::string prefix = std::string("peek ") + region + " " + std::to_string(offset) + "=";
        for (const std::string& line : lines(prefix))
            v.push_back(std::stoull(line.substr(prefix.size())));
        return v;
    }
    bool has(const std::string& line) const { return !lines(line).empty(); }
};

HostRun hostRun(const std::string& digits, const std::string& script, const std::string& config = "")
{
    HostRun r;
    r.dir = freshRunDirectory(digits);
    if (!config.empty())
        writeTextFile(r.dir + "/performance.cfg", "MPC-ZOLT-PERFORMANCE 11\n" + config);
    r.result = runHost(script, hostEnvironment(r.dir));
    EXPECT_EQ(r.result.status, 0) << r.result.output;
    return r;
}

} // namespace

TEST(Intake, TheSynthsChannelPlaysTheSynthAndIsHiddenWithExclusive)
{
    struct Case {
        const char* exclusive;
        int hostSees; // the type of the note-on the host reads
    } cases[] = {{"1", 255}, {"0", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("exclusive ") + c.exclusive);
        const HostRun r = hostRun("101",
                              deviceSetUp + volumeUp + writes(1) +
                                  "seq-in S on 0 60 100\n"    // channel 1: the synth's
                                  "seq-in S on 1 62 100\n"    // channel 2: the host's alone
                                  "seq-in S on 0 64 100 src=21\n" + // another client
                                  writes(3) + peek("observer", voicesWord) + "verify hw:0,0\n",
                              std::string("exclusive ") + c.exclusive + "\n");
        EXPECT_EQ(r.seenTypes(), (std::vector<int>{c.hostSees, 6, 6}));
        // The synth plays it either way: a voice sounds and the device gets
        // more than the host's own samples, which stay untouched.
        ASSERT_EQ(r.peeks("observer", voicesWord).size(), 1u);
        EXPECT_GE(r.peeks("observer", voicesWord)[0], 1u);
        const std::vector<std::string> verify = r.lines("verify hw:0,0 host=1024 device=1024 differences=");
        ASSERT_EQ(verify.size(), 1u) << r.result.output;
        EXPECT_EQ(verify[0].find("differences=0 "), std::string::npos) << verify[0];
        EXPECT_TRUE(r.lines("host-buffer modified").empty());
        EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, on))), 1u);
        EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, ignored))), 2u);
        EXPECT_EQ(r.observer(filteredWord), c.hostSees == 255 ? 1u : 0u);
        EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, source))), 20u);
        EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, card))), 3u);
    }
}

TEST(Intake, GivingTheInputBackWaitsForEveryKeyAndThePedal)
{
    // Controller 119 at 0 while keys are down: every event stays the synth's
    // (hidden) until the last key and the pedal are up; then the host gets
    // the channel and the synth's audio side switches off.
    const HostRun r = hostRun("102", deviceSetUp + writes(1) +
                                     "seq-in S on 0 60 100\n"
                                     "seq-in S cc 0 119 0\n" +
                                     peek("observer", pendingMode) +
                                     "seq-in S on 0 62 100\n"
                                     "seq-in S cc 0 64 127\n"
                                     "seq-in S off 0 60 0\n"
                                     "seq-in S off 0 62 0\n" +
                                     writes(2) + peek("observer", pendingMode) + peek("observer", activeWord) +
                                     "seq-in S cc 0 64 0\n" + peek("observer", pendingMode) +
                                     "seq-in S on 0 65 100\n" + writes(2) + peek("observer", activeWord));
    EXPECT_EQ(r.seenTypes(), (std::vector<int>{255, 255, 255, 255, 255, 255, 255, 6}));
    EXPECT_EQ(r.peeks("observer", pendingMode), (std::vector<std::uint64_t>{1, 1, 0}));
    EXPECT_EQ(r.peeks("observer", activeWord), (std::vector<std::uint64_t>{1, 0}));
    EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, on))), 2u);
    EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, off))), 2u);
    EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, sustain))), 2u);
}

TEST(Intake, OneMalformedEventEndsThePerformanceAtTheNextBlock)
{
    const HostRun r = hostRun("103", deviceSetUp + volumeUp + writes(1) +
                                     "seq-in S on 0 60 100\n" + writes(2) + peek("observer", voicesWord) +
                                     "seq-in S on 0 61 100 flags=4\n" // variable length: malformed
                                     "seq-in S on 0 62 100\n" +
                                     peek("capture", endedWord) + writes(2) + peek("capture", endedWord) +
                                     peek("observer", voicesWord) + "verify hw:0,0\n");
    // The malformed event and everything after it reach the host.
    EXPECT_EQ(r.seenTypes(), (std::vector<int>{255, 6, 6}));
    EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, invalid))), 1u);
    EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, faults))), 1u);
    EXPECT_EQ(r.observer(seqWord(offsetof(SeqStats, on))), 1u); // the later note was not queued
    EXPECT_EQ(r.peeks("capture", endedWord), (std::vector<std::uint64_t>{0, 1}));
    const std::vector<std::uint64_t> voices = r.peeks("observer", voicesWord);
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_GE(voices[0], 1u);
    EXPECT_EQ(voices[1], 0u); // silenced
    EXPECT_TRUE(r.lines("host-buffer modified").empty());
}

TEST(Mixing, TheSynthIsAddedToTheHostsSamplesThatStayUntouched)
{
    struct Case {
        const char* name;
        std::string script;
        bool audible;
        bool saturates;
    } cases[] = {
        // The main volume is 0 until the device reports it: the synth plays
        // but the device gets exactly the host's samples.
        {"master volume 0", deviceSetUp + writes(1) + "seq-in S on 0 48 127\n" + writes(6, "1000"), false, false},
        {"audible", deviceSetUp + volumeUp + writes(1) + "seq-in S on 0 48 127\n" + writes(6, "1000"), true, false},
        // Host samples near full scale with the synth on top: the sum
        // saturates at the 32-bit limits and is counted.
        {"near full scale", deviceSetUp + volumeUp + writes(1) + "seq-in S on 0 48 127\n" + writes(6, "2147000000"),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun r = hostRun("104", c.script + peek("observer", voicesWord) + "verify hw:0,0\n");
        EXPECT_EQ(r.lines("host-buffer intact").size(), 7u);
        ASSERT_EQ(r.peeks("observer", voicesWord).size(), 1u);
        EXPECT_GE(r.peeks("observer", voicesWord)[0], 1u);
        const std::vector<std::string> verify = r.lines("verify hw:0,0 host=1792 device=1792 ");
        ASSERT_EQ(verify.size(), 1u) << r.result.output;
        EXPECT_EQ(verify[0].find("differences=0 ") == std::string::npos, c.audible) << verify[0];
        EXPECT_EQ(verify[0].find("limits=0") == std::string::npos, c.saturates) << verify[0];
        EXPECT_EQ(r.observer(clippedWord) > 0, c.saturates);
    }
}

// Start and `clocks` clocks at 120 BPM (918.75 frames apart) on the host's
// direct output, interleaved with its audio writes.
std::string clockScript(int clocks, const std::string& options)
{
    constexpr double period = 918.75;
    std::string script = deviceSetUp + writes(1) + "seq-out S direct start" + options + "\n";
    int sent = 0;
    for (int block = 0; sent < clocks; ++block) {
        for (; sent < clocks && sent * period <= block * 128.0; ++sent)
            script += "seq-out S direct clock" + options + "\n";
        script += writes(1);
    }
    return script;
}

const std::size_t syncStatusWord =
    offsetof(PerformanceCapture, sequence) + offsetof(NativeSequenceState, syncStatus);

TEST(Clock, TheHostsOwnClockLocksTheSequencerAndIsTraced)
{
    // Sent directly the clock is followed; scheduled on a queue it is only
    // traced.
    constexpr int clocks = 30;
    struct Case {
        const char* name;
        const char* options;
        std::uint32_t status; // the follower's, as the sequencer publishes it
    } cases[] = {{"direct", "", 3 /* Locked */}, {"scheduled", " queue=0", 2 /* WaitStart */}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun r = hostRun("106", clockScript(clocks, c.options) + writes(2));
        EXPECT_EQ(r.lines("seq-out S direct result=28 errno=1702").size(), clocks + 1u);
        RegionFile capture(regionPath(r.dir, "capture", r.result.pid), captureRegionBytes);
        ASSERT_TRUE(capture.mapped());
        const NativeSequenceState& sequence = capture.at<PerformanceCapture>(0).sequence;
        EXPECT_EQ(sequence.syncStatus.load(), c.status);
        if (c.status == 3) {
            EXPECT_NEAR(sequence.syncBpmMilli.load(), 120000.0, 1000.0);
            EXPECT_EQ(sequence.tempo.load(), 120u);
        }
        // The probe traces every clock of the direct output's lane either way.
        RegionFile clock(regionPath(r.dir, "clock", r.result.pid), clockRegionBytes);
        ASSERT_TRUE(clock.mapped());
        const ClockProbeLane& direct = clock.at<ClockProbeState>(0).lanes[0];
        EXPECT_EQ(direct.api.load(), static_cast<std::uint64_t>(ClockProbeApi::ClockSeqDirect));
        EXPECT_EQ(direct.clocks.load(), static_cast<std::uint64_t>(clocks));
        EXPECT_EQ(direct.starts.load(), 1u);
    }
}

TEST(Clock, TheGatesDropsMakeTheFollowerLoseTheClock)
{
    // Locked, then the host opens 24 more sequencer outputs: the gate has
    // room for 24 and drops the last; the next block hands the drop to the
    // follower, which no longer trusts the clock.
    std::string more;
    for (int i = 0; i < 24; ++i)
        more += "seq-open X" + std::to_string(i) + " output\n";
    const std::string status = peek("capture", syncStatusWord);
    const HostRun r = hostRun("107", clockScript(30, "") + writes(1) + status + more + writes(2) + status);
    // The status word is 32 bits: the peeked word's low half.
    std::vector<std::uint64_t> seen = r.peeks("capture", syncStatusWord);
    for (std::uint64_t& v : seen)
        v &= 0xFFFFFFFFu;
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{3 /* Locked */, 5 /* Lost */}));
    RegionFile capture(regionPath(r.dir, "capture", r.result.pid), captureRegionBytes);
    ASSERT_TRUE(capture.mapped());
    EXPECT_EQ(capture.at<PerformanceCapture>(0).sequence.syncDrops.load(), 1u);
}

TEST(Surface, TheSurfaceBytesReachThePanelOnce)
{
    // The main volume knob reaches the panel through read and tread; a
    // non-surface card and a second surface do not; after the surface's
    // close a new one is off for good.
    const std::string masterVolume = peek("observer", stateWord(offsetof(PerformanceState, masterVolume)));
    const HostRun r = hostRun("105", std::string("raw-open hw:5,0,0 in\nraw-in hw:5,0,0 b0 13 40\n") + masterVolume +
                                     "raw-open hw:4,0,0 in\nraw-in hw:4,0,0 b0 13 40\n" + masterVolume +
                                     "raw-tin hw:4,0,0 b0 13 7f\n" + masterVolume +
                                     "raw-mode hw:4,0,0 tstamp\nraw-in hw:4,0,0 b0 13 10\n" + masterVolume +
                                     "raw-close hw:4,0,0 in\nraw-open hw:4,0,0 in\nraw-in hw:4,0,0 b0 13 20\n" +
                                     masterVolume);
    // Card 5 is not the surface; the surface's bytes count (64 and 127 of
    // 127); in time-stamp mode only tread hands bytes over; a surface opened
    // again stays ignored.
    EXPECT_EQ(r.peeks("observer", stateWord(offsetof(PerformanceState, masterVolume))),
              (std::vector<std::uint64_t>{0, 8256, 16383, 16383, 16383}));
    EXPECT_TRUE(r.has("raw-in hw:4,0,0 result=3 errno=")) << r.result.output;
}
