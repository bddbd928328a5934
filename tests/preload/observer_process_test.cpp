// The library as it runs: preloaded into the test host at "/usr/bin/MPC
// Sample" (or into other programs), with the fake ALSA library behind it,
// in a private namespace with a staged run directory. The host's own
// transcript (every result and errno it saw) and the region files the
// library leaves are what the tests look at.
#include <gtest/gtest.h>

#include "support/process_sandbox.h"

#include "zolt/clock_probe.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zolt::host;
using namespace zolt::test;

namespace {

// The primary output: card 0 ("I2S"), device 0, 44100 Hz stereo S32,
// period 128.
const char* const primaryOpen = "open hw:0,0 playback\nparams hw:0,0\n";

struct Observed {
    ProcessResult run;
    std::string dir;
    std::uint64_t value(std::size_t offset) const
    {
        return regionWord(dir, "observer", run.pid, observerRegionBytes, offset);
    }
    bool has(const char* stem) const { return fileExists(regionPath(dir, stem, run.pid)); }
};

Observed hostRun(const std::string& digits, const std::string& script)
{
    Observed o;
    o.dir = freshRunDirectory(digits);
    o.run = runHost(script, hostEnvironment(o.dir));
    return o;
}

std::size_t bassField(std::size_t field) { return bassTrialStatsOffset + 8 * field; }
// BassTrialStats words: magic, calls, accepted, prepared, clipped, faults, started, owner.
const std::size_t mixCalls = bassField(1), mixAccepted = bassField(2), mixPrepared = bassField(3),
                  mixFaults = bassField(5), mixOwner = bassField(7);
const std::size_t seqXruns = seqStatsOffset + offsetof(SeqStats, xruns);
const std::size_t headerCalls = offsetof(NativeObserver, metrics) + offsetof(PcmMetrics, calls);


} // namespace

TEST(Activation, RunDirectoryNamesAndExecutables)
{
    // (ZOLT_NATIVE_DIR, active): the directory must be the prefix and 1 to 10
    // digits, nothing more.
    const std::string ten = runDirectoryName("0123456789");
    struct Case {
        std::string nativeDir;
        bool active;
    } cases[] = {
        {"/run/mpc-zolt-v04-", false},
        {runDirectoryName("01234567890"), false},
        {runDirectoryName("55") + "/", false},
        {runDirectoryName("55x"), false},
        {ten, true},
    };
    const std::string script = std::string(primaryOpen) + "write hw:0,0 128\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nativeDir);
        // The library comes from a staged directory; the named one exists too.
        const std::string dir = freshRunDirectory(c.active ? "0123456789" : "55");
        const std::string named = fs::path(c.nativeDir).lexically_normal().string();
        fs::create_directories(named);
        const std::vector<std::string> before = directoryEntries(named);
        const ProcessResult run = runHost(script, hostEnvironment(dir, c.nativeDir));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(fileExists(regionPath(named, "observer", run.pid)), c.active);
        if (!c.active) {
            EXPECT_EQ(directoryEntries(named), before);
        } else {
            for (const char* stem : {"clock", "capture"})
                EXPECT_TRUE(fileExists(regionPath(named, stem, run.pid))) << stem;
        }
    }

    // Another executable with everything else right: passive, no file.
    const std::string dir = freshRunDirectory("56");
    const std::vector<std::string> before = directoryEntries(dir);
    fs::copy_file("/usr/bin/MPC Sample", "/run/other-host", fs::copy_options::overwrite_existing);
    writeTextFile("/run/other-script", script);
    const ProcessResult other = runProcess("/run/other-host", {"/run/other-script"}, hostEnvironment(dir));
    EXPECT_EQ(other.status, 0);
    const ProcessResult shell = runProcess("/bin/sh", {"-c", "echo shell"}, hostEnvironment(dir));
    EXPECT_EQ(shell.output, "shell\n");
    EXPECT_EQ(directoryEntries(dir), before);
}

TEST(Activation, PerformanceConfigurationIsCheckedWithoutBlocking)
{
    const std::string header = "MPC-ZOLT-PERFORMANCE 11\n";
    auto padded = [&](std::size_t bytes) {
        std::string text = header;
        while (text.size() + 100 <= bytes)
            text += "#" + std::string(98, 'x') + "\n";
        text += "#" + std::string(bytes - text.size() - 2, 'y') + "\n";
        return text;
    };
    ASSERT_EQ(padded(65536).size(), 65536u);
    enum Kind { Text, Link, Fifo, Missing };
    struct Case {
        const char* name;
        Kind kind;
        std::string text;
        bool active;
    } cases[] = {
        {"65536 bytes", Text, padded(65536), true},
        {"65537 bytes", Text, padded(65537), false},
        {"empty", Text, "", false},
        {"not parseable", Text, "MPC-ZOLT-PERFORMANCE 11\nnonsense\n", false},
        {"a link", Link, header, false},
        {"a FIFO", Fifo, "", false},
        {"missing", Missing, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = freshRunDirectory("60");
        const std::string cfg = dir + "/performance.cfg";
        fs::remove(cfg);
        if (c.kind == Text)
            writeTextFile(cfg, c.text);
        if (c.kind == Link) {
            writeTextFile(dir + "/real.cfg", c.text);
            fs::create_symlink(dir + "/real.cfg", cfg);
        }
        if (c.kind == Fifo) {
            ASSERT_EQ(::mkfifo(cfg.c_str(), 0600), 0);
        }
        const ProcessResult run = runHost(primaryOpen, hostEnvironment(dir));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(fileExists(regionPath(dir, "observer", run.pid)), c.active);
    }
}

TEST(Activation, StaleRegionFiles)
{
    // Stale files for the process ids the next host can get (the namespace
    // hands out ids in order; a sanitizer runtime may use some in between).
    const Observed first = hostRun("61", primaryOpen);
    ASSERT_TRUE(first.has("observer"));
    const pid_t next = first.run.pid + 1;
    constexpr pid_t range = 64;
    auto stale = [&](const std::string& dir, const char* stem) {
        for (pid_t pid = next; pid < next + range; ++pid)
            writeTextFile(regionPath(dir, stem, pid), "stale");
    };

    // A stale observer file of the host's process id: passive.
    std::string dir = freshRunDirectory("62");
    stale(dir, "observer");
    ProcessResult run = runHost(std::string(primaryOpen) + "write hw:0,0 128\n", hostEnvironment(dir));
    ASSERT_LT(run.pid, next + range);
    EXPECT_FALSE(fileExists(regionPath(dir, "capture", run.pid)));
    EXPECT_EQ(fs::file_size(regionPath(dir, "observer", run.pid)), 5u);

    // A stale clock file: only the clock probe is missing.
    dir = freshRunDirectory("63");
    stale(dir, "clock");
    run = runHost(primaryOpen, hostEnvironment(dir));
    ASSERT_LT(run.pid, next + range);
    EXPECT_EQ(fs::file_size(regionPath(dir, "clock", run.pid)), 5u);
    RegionFile observer(regionPath(dir, "observer", run.pid), observerRegionBytes);
    ASSERT_TRUE(observer.mapped());
    EXPECT_EQ(observer.at<NativeObserver>(0).ready.load(), 1u);
    EXPECT_EQ(observer.at<NativeObserver>(0).scope.load(), 1u);
    EXPECT_TRUE(fileExists(regionPath(dir, "capture", run.pid)));
}

TEST(Interposers, ResultsAndErrnoAreTheRealCallsOwn)
{
    // Every call the host makes, with and without the library: the
    // transcripts must be identical. Errors, short, zero and invalid counts,
    // a failed configuration, a capture stream, the USB card and a second
    // open of one device are all in it, mixing included.
    const std::string script = std::string(primaryOpen) +
                               "script hw:0,0 all 100 28 0 -11:11 -4:4 -32:32 129 all\n"
                               "write hw:0,0 128\nwrite hw:0,0 128\nwrite hw:0,0 28\nwrite hw:0,0 128\n"
                               "write hw:0,0 128\nwrite hw:0,0 128\nwrite hw:0,0 128\nwrite hw:0,0 128\n"
                               "write hw:0,0 24\nwrite hw:0,0 0\n"
                               "open hw:0,0 playback\n"
                               "open hw:1,0 playback\nparams hw:1,0 period=24\nwrite hw:1,0 24\n"
                               "open hw:0,1 capture\nparams hw:0,1 result=-5\n"
                               "params hw:2,0 rate=48000\n"
                               "close hw:1,0\nclose hw:0,1\nclose hw:0,0\n";
    const ProcessResult plain = runHost(script, plainEnvironment());
    const Observed with = hostRun("64", script);
    ASSERT_TRUE(with.has("observer"));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with.run.status, 0);
    EXPECT_EQ(with.run.output, plain.output);
    EXPECT_TRUE(with.run.linesWith("host-buffer modified").empty());
    EXPECT_GT(with.value(mixCalls), 0u); // the primary stream was mixed into meanwhile
    EXPECT_GT(plain.linesWith("write").size(), 10u);
}

TEST(Mixing, ShortCountsCompleteTheBlockWithoutRendering)
{
    const Observed o = hostRun("65", std::string(primaryOpen) +
                                         "script hw:0,0 100 all all\n"
                                         "write hw:0,0 128\nwrite hw:0,0 28\nwrite hw:0,0 24\nverify hw:0,0\n");
    const std::vector<std::string> writes = o.run.linesWith("write");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_NE(writes[0].find("result=100 "), std::string::npos) << writes[0];
    EXPECT_NE(writes[1].find("result=28 "), std::string::npos) << writes[1];
    EXPECT_NE(writes[2].find("result=24 "), std::string::npos) << writes[2];
    EXPECT_EQ(o.value(mixPrepared), 128u + 24u); // the 28 frames came from the first block
    EXPECT_EQ(o.value(mixCalls), 3u);
    EXPECT_EQ(o.value(mixAccepted), 152u);
    EXPECT_EQ(o.value(mixOwner), 1u);
    // The synth is silent until the device's master volume is reported: the
    // device receives the host's samples exactly, and the host's buffer is
    // never touched.
    EXPECT_EQ(o.run.linesWith("verify hw:0,0 host=304 device=304 differences=0").size(), 1u) << o.run.output;
    EXPECT_EQ(o.run.linesWith("host-buffer intact").size(), 3u);
}

TEST(Mixing, BindingEndsOnReconfigurationOrReopening)
{
    struct Case {
        const char* name;
        const char* after; // what happens after two mixed writes
    } cases[] = {
        {"reconfigured", "params hw:0,0 buffer=1024\n"},
        {"reopened", "close hw:0,0\nopen hw:0,0 playback\nparams hw:0,0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed o = hostRun("66", std::string(primaryOpen) + "write hw:0,0 128\nwrite hw:0,0 128\n" + c.after +
                                             "write hw:0,0 128\nwrite hw:0,0 128\nverify hw:0,0\n");
        EXPECT_EQ(o.value(mixCalls), 2u);
        EXPECT_EQ(o.value(mixFaults), 1u); // the refusal is counted once: mixing is off for good
        EXPECT_EQ(o.value(headerCalls), 4u);
        EXPECT_EQ(o.run.linesWith("write").size(), 4u);
        EXPECT_EQ(o.run.linesWith("verify hw:0,0 host=1024 device=1024 differences=0").size(), 1u)
            << o.run.output;
    }
}

TEST(Mixing, TwoUnderrunsAreRecoveredTheThirdDisables)
{
    const Observed o = hostRun("67", std::string(primaryOpen) +
                                         "script hw:0,0 -32:32 all -32:32 all -32:32 all\n"
                                         "write hw:0,0 128\nwrite hw:0,0 128\nwrite hw:0,0 128\n"
                                         "write hw:0,0 128\nwrite hw:0,0 128\nwrite hw:0,0 128\n");
    EXPECT_EQ(o.value(seqXruns), 2u);
    EXPECT_EQ(o.value(mixFaults), 1u);
    // A recovered block is dropped, so every write up to the third underrun
    // renders a new one; the last write passes through without mixing.
    EXPECT_EQ(o.value(mixPrepared), 5u * 128u);
    EXPECT_EQ(o.value(mixCalls), 5u);
    EXPECT_EQ(o.run.linesWith("write hw:0,0 128 result=-32 errno=32").size(), 3u);
}

TEST(Mixing, OnlyTheOnePrimaryStreamIsMixed)
{
    // Streams that are never the primary output: another card, another
    // rate, a capture stream; and two candidates at once.
    struct Case {
        const char* name;
        std::string script;
    } cases[] = {
        {"USB card", "open hw:1,0 playback\nparams hw:1,0\nwrite hw:1,0 128\n"},
        {"HDMI card", "open hw:2,0 playback\nparams hw:2,0\nwrite hw:2,0 128\n"},
        {"48 kHz", "open hw:0,0 playback\nparams hw:0,0 rate=48000\nwrite hw:0,0 128\n"},
        {"16-bit", "open hw:0,0 playback\nparams hw:0,0 format=2\nwrite hw:0,0 128\n"},
        {"device 1", "open hw:0,1 playback\nparams hw:0,1\nwrite hw:0,1 128\n"},
        {"capture", "open hw:0,0 capture\nparams hw:0,0\nwrite hw:0,0 128\n"},
        {"two candidates", std::string(primaryOpen) + "open hw:0,0,0 playback\nparams hw:0,0,0\nwrite hw:0,0 128\n"},
        {"unconfigured", "open hw:0,0 playback\nwrite hw:0,0 128\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Observed o = hostRun("68", c.script);
        EXPECT_EQ(o.value(mixCalls), 0u);
        EXPECT_EQ(o.value(mixOwner), 0u);
        EXPECT_EQ(o.value(headerCalls), 1u);
    }
}

TEST(Interposers, ForkedChildOnlyForwards)
{
    const Observed o = hostRun("69", std::string(primaryOpen) + "write hw:0,0 128\nfork-write hw:0,0 128\n"
                                                                  "write hw:0,0 128\n");
    EXPECT_EQ(o.run.linesWith("fork-write hw:0,0 child=0").size(), 1u) << o.run.output;
    EXPECT_EQ(o.value(headerCalls), 2u);
    EXPECT_EQ(o.value(mixCalls), 2u);
    EXPECT_EQ(o.value(mixFaults), 0u);
}

TEST(Regions, HeaderSlotsAndPerformanceState)
{
    const Observed o = hostRun("70", std::string(primaryOpen) + "open hw:1,0 playback\nwrite hw:0,0 128\n"
                                                                  "write hw:0,0 24\n");
    RegionFile region(regionPath(o.dir, "observer", o.run.pid), observerRegionBytes);
    ASSERT_TRUE(region.mapped());
    const auto& observer = region.at<HandleObserver>(0);
    EXPECT_EQ(observer.header.magic.load(), observerMagic);
    EXPECT_EQ(observer.header.pid.load(), static_cast<std::uint32_t>(o.run.pid));
    EXPECT_EQ(observer.header.scope.load(), 1u);
    EXPECT_EQ(observer.header.blocks128.load(), 1u);
    EXPECT_EQ(observer.header.blocks24.load(), 1u);
    EXPECT_EQ(observer.missingSymbols.load(), 0u);
    EXPECT_EQ(observer.issued.load(), 2u);
    HandleRecord primary, usb;
    ASSERT_TRUE(observer.handles[0].snapshot(1, primary));
    ASSERT_TRUE(observer.handles[1].snapshot(2, usb));
    EXPECT_EQ(primary.kind, static_cast<std::uint32_t>(CardKind::I2s));
    EXPECT_EQ(primary.config.period, 128u);
    EXPECT_EQ(primary.metrics.calls, 2u);
    EXPECT_EQ(usb.kind, static_cast<std::uint32_t>(CardKind::Usb)); // "UAC2Gadget " with CR LF stripped
    EXPECT_EQ(usb.valid, 0u);
    const auto& performance = region.at<PerformanceState>(performanceStateOffset);
    EXPECT_EQ(performance.magic.load(), performanceMagic);
    EXPECT_EQ(performance.masterVolume.load(), 0u);
    EXPECT_EQ(performance.masterSeen.load(), 0u);
    // Start-up's page 27 (the hybrid mixer) gives way to the panel's: in
    // workflow mode it opens on oscillator A's wave page (29).
    EXPECT_EQ(performance.page.load(), 29u);
    EXPECT_EQ(region.at<SeqStats>(seqStatsOffset).magic.load(), seqStatsMagic);
    EXPECT_EQ(region.at<BassTrialStats>(bassTrialStatsOffset).magic.load(), bassTrialMagic);

    RegionFile clock(regionPath(o.dir, "clock", o.run.pid), clockRegionBytes);
    ASSERT_TRUE(clock.mapped());
    EXPECT_EQ(clock.at<ClockProbeState>(0).ready.load(), 1u);
    EXPECT_EQ(clock.at<ClockProbeState>(0).pid.load(), static_cast<std::uint64_t>(o.run.pid));
    RegionFile capture(regionPath(o.dir, "capture", o.run.pid), captureRegionBytes);
    ASSERT_TRUE(capture.mapped());
    const auto& cap = capture.at<PerformanceCapture>(0);
    EXPECT_EQ(cap.ready.load(), 1u);
    EXPECT_EQ(cap.library.workflowEnabled.load(), 1u);
    EXPECT_EQ(cap.library.waveCount.load(), 1u); // the staged card has no WAV files
    char name[24];
    loadText(cap.library.waveNames[0], 24, name, sizeof name);
    EXPECT_STREQ(name, "FACTORY");
}
