// The fixture ALSA library and the library's self-check mode together: the
// fixture's PCM script run from "<run directory>/zolt_preload_check" with
// the library preloaded, and the same program elsewhere, where the library
// stays passive and the snapshots have no region.
#include <gtest/gtest.h>

#include "support/process_sandbox.h"

#include "zolt/native_observer.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace zolt::host;
using namespace zolt::test;

TEST(FixtureScript, SelfCheckModeTracksEveryHandle)
{
    const std::string dir = freshRunDirectory("80");
    const std::string program = dir + "/zolt_preload_check";
    fs::copy_file(ZOLT_FIXTURE_DRIVER, program);
    fs::copy_file(ZOLT_SEQ_FIXTURE, dir + "/libzolt_seq_fixture.so");
    std::vector<std::string> env = hostEnvironment(dir);
    env.push_back("LD_LIBRARY_PATH=" + dir);
    // performance.cfg is never read in self-check mode.
    fs::remove(dir + "/performance.cfg");
    const ProcessResult run = runProcess(program, {}, env);
    EXPECT_EQ(run.status, 0) << run.output;
    // The library's own input path and clock probe against the fixture.
    EXPECT_NE(run.output.find("seq_selftest=PASS code=0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("clock_output_selftest=PASS code=0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("handle_lifetime_fixture=PASS calls=10 requested=1176 accepted=415"),
              std::string::npos)
        << run.output;
    RegionFile observer(regionPath(dir, "observer", run.pid), observerRegionBytes);
    ASSERT_TRUE(observer.mapped());
    const auto& header = observer.at<NativeObserver>(0);
    EXPECT_EQ(header.scope.load(), 2u);
    EXPECT_EQ(header.ready.load(), 1u);
    // No mixer in self-check mode; the clock region exists, capture too.
    EXPECT_EQ(observer.at<BassTrialStats>(bassTrialStatsOffset).magic.load(), 0u);
    EXPECT_EQ(observer.at<PerformanceState>(performanceStateOffset).masterVolume.load(), 16383u);
    // The fixture defines every sequencer function the statistics list.
    EXPECT_EQ(observer.at<SeqStats>(seqStatsOffset).symbols.load(), 0x1FFu);
    EXPECT_TRUE(fileExists(regionPath(dir, "clock", run.pid)));
    EXPECT_TRUE(fileExists(regionPath(dir, "capture", run.pid)));

    // The same program anywhere else: passive, the self-tests find no
    // observer region (code 1), the script fails its snapshot steps, and no
    // file is created.
    const std::string elsewhere = "/run/zolt_preload_check";
    fs::copy_file(program, elsewhere, fs::copy_options::overwrite_existing);
    const std::vector<std::string> before = directoryEntries(dir);
    const ProcessResult passiveTests = runProcess(elsewhere, {}, env);
    EXPECT_EQ(passiveTests.status, 7);
    EXPECT_NE(passiveTests.output.find("seq_selftest=FAIL code=1\n"), std::string::npos) << passiveTests.output;
    const ProcessResult passive = runProcess(elsewhere, {"--pcm-only"}, env);
    EXPECT_EQ(passive.status, 5);
    EXPECT_NE(passive.output.find("handle_lifetime_fixture=FAIL calls=10 requested=1176 accepted=415"),
              std::string::npos)
        << passive.output;
    EXPECT_EQ(directoryEntries(dir), before);
}
