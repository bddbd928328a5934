// The input interposers under load, as the host runs them: two host input
// threads read the synth's notes from one sequencer input while the audio
// thread keeps writing blocks that apply them. Built in every test build;
// in the ThreadSanitizer build the instrumented library runs with the
// sanitizer's runtime preloaded, and any report fails the host.
#include <gtest/gtest.h>

#include "support/process_sandbox.h"

#include "zolt/native_observer.h"

#include <cstddef>
#include <string>

using namespace zolt::host;
using namespace zolt::test;

TEST(InputRace, TwoInputThreadsAndTheAudioThreadLoseAndDoubleNothing)
{
    // 1000 events (500 notes on and off) fit the 1024-event queue even if
    // the audio thread never ran in between: any loss is the library's.
    constexpr int events = 1000;
    const std::string dir = freshRunDirectory("110");
    const ProcessResult run =
        runHost("open hw:0,0 playback\nparams hw:0,0\nseq-open S duplex\nwrite hw:0,0 128\n"
                "race S hw:0,0 " + std::to_string(events) + "\n",
                hostEnvironment(dir));
    ASSERT_EQ(run.status, 0) << run.output; // a sanitizer report ends the host with another status
    EXPECT_NE(run.output.find("race S hidden=" + std::to_string(events) + " other=0 "), std::string::npos)
        << run.output;

    RegionFile region(regionPath(dir, "observer", run.pid), observerRegionBytes);
    ASSERT_TRUE(region.mapped());
    const auto& seq = region.at<SeqStats>(seqStatsOffset);
    EXPECT_EQ(seq.on.load(), static_cast<std::uint64_t>(events / 2));
    EXPECT_EQ(seq.off.load(), static_cast<std::uint64_t>(events / 2));
    EXPECT_EQ(seq.consumed.load(), static_cast<std::uint64_t>(events)); // each played exactly once
    EXPECT_EQ(seq.faults.load(), 0u);
    EXPECT_EQ(seq.dropped.load(), 0u);
    EXPECT_EQ(region.at<BassTrialStats>(bassTrialStatsOffset).faults.load(), 0u);
}
