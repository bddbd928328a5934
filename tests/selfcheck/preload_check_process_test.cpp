// The self-check program zolt_preload_check in the staged namespace: run
// from "<run directory>/zolt_preload_check" with the library preloaded and
// the fixture ALSA library beside it, then the watcher's --self-check on
// what it left; every line and exit status of the program, with test-only
// stand-ins for the library's exports; the program elsewhere, where the
// library stays passive; and scripts/selfcheck.sh, which stages and runs it
// all.
#include <gtest/gtest.h>

#include "support/process_sandbox.h"

#include "zolt/native_observer.h"
#include "zolt/performance.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zolt::host;
using namespace zolt::test;

namespace {

const std::string watcherProgram = std::string(ZOLT_BUILD_DIR) + "/watcher/zolt_performance_watch";

const std::vector<std::string> header = {"MPC_ZOLT_PERFORMANCE_V03_SELFTEST", "real_devices=NONE own_fixture_only=yes"};
const std::string scriptPassed = "handle_lifetime_fixture=PASS calls=10 requested=1176 accepted=415";

// The library's self-tests in the program's order: the export, its line's
// label, and the exit status of its failure.
struct SelfTestCase {
    const char* symbol;
    const char* label;
    int exitStatus;
};
const SelfTestCase selfTests[] = {
    {"zolt_bass_selftest", "bass_selftest", 6},
    {"zolt_view_selftest", "view_selftest", 8},
    {"zolt_features_selftest", "sound_sequence_selftest", 9},
    {"zolt_seq_selftest", "seq_selftest", 7},
    {"zolt_clock_selftest", "clock_output_selftest", 10},
};

// The line of a self-test that returned `code` (the bass line has none).
std::string selfTestLine(const SelfTestCase& t, int code)
{
    if (std::string(t.symbol) == "zolt_bass_selftest")
        return std::string(t.label) + (code == 0 ? "=PASS" : "=FAIL");
    return std::string(t.label) + (code == 0 ? "=PASS" : "=FAIL") + " code=" + std::to_string(code);
}

std::string standIn(const std::string& name)
{
    return std::string(ZOLT_STAND_IN_DIR) + "/libtest_stand_in_" + name + ".so";
}

// The stand-ins of every self-test except `left`, joined for LD_PRELOAD.
std::string selfTestStandIns(const std::string& left = "")
{
    std::string list;
    for (const SelfTestCase& t : selfTests)
        if (t.symbol != left)
            list += (list.empty() ? "" : ":") + standIn(t.symbol);
    return list;
}

// The program and the fixture installed in `folder`, the program's path.
std::string installProgram(const std::string& folder)
{
    const std::string program = folder + "/zolt_preload_check";
    fs::copy_file(ZOLT_PRELOAD_CHECK, program, fs::copy_options::overwrite_existing);
    fs::copy_file(ZOLT_SEQ_FIXTURE, folder + "/libzolt_seq_fixture.so", fs::copy_options::overwrite_existing);
    return program;
}

// The environment of a run: the run directory named, and `preload` (after
// the sanitizer runtime, if any). Nothing else of the library unless
// `preload` names it.
std::vector<std::string> runEnvironment(const std::string& runDirectory, const std::string& preload)
{
    std::vector<std::string> env = plainEnvironment();
    env.push_back("ZOLT_NATIVE_DIR=" + runDirectory);
    std::string list = sandboxPaths().sanitizerRuntime;
    if (!preload.empty())
        list += (list.empty() ? "" : ":") + preload;
    if (!list.empty())
        env.push_back("LD_PRELOAD=" + list);
    return env;
}

std::string libraryIn(const std::string& runDirectory)
{
    return runDirectory + "/libzolt_native_observer.so";
}

ProcessResult selfCheckVerdict(const std::string& runDirectory)
{
    return runProcess(watcherProgram, {"--self-check", runDirectory}, plainEnvironment());
}

std::vector<std::string> lastLines(const ProcessResult& r, std::size_t count)
{
    const std::vector<std::string> lines = r.lines();
    return std::vector<std::string>(lines.end() - static_cast<long>(std::min(count, lines.size())), lines.end());
}

// The watcher's verdict on the record of the whole fixture script with the
// marker chunk in place: the script's counters, table and slots, both
// verdicts PASS; the marker is consumed, so a second look fails.
void expectVerdictOnTheScriptsRecord(const std::string& dir, pid_t pid)
{
    ProcessResult verdict = selfCheckVerdict(dir);
    EXPECT_EQ(verdict.status, 0) << verdict.output;
    EXPECT_EQ(verdict.linesWith("observer scope=OWN_TEST pid=" + std::to_string(pid) +
                                " prior_calls=0 prior_unresolved=0 calls=10 requested=1176 accepted=415 short=1 "
                                "zero=1 errors=3 again=1 intr=1 xrun=1 invalid=1 max_frames=128 unresolved=0 "
                                "req128=9 req24=1 reqOther=0")
                  .size(),
              1u)
        << verdict.output;
    EXPECT_EQ(verdict.linesWith("handle_table issued=4 dropped=0 untracked_writes=0 untracked_config=0 conflicts=0 "
                                "open_failures=1 missing_symbols=0 stable=yes")
                  .size(),
              1u)
        << verdict.output;
    EXPECT_EQ(verdict.linesWith("pcm_handle scope=OWN_TEST ").size(), 4u);
    EXPECT_EQ(lastLines(verdict, 2),
              (std::vector<std::string>{"shared_capture_protocol=PASS", "native_ram_selfcheck=PASS"}));
    verdict = selfCheckVerdict(dir);
    EXPECT_EQ(verdict.status, 3);
    EXPECT_EQ(lastLines(verdict, 2),
              (std::vector<std::string>{"shared_capture_protocol=FAIL", "native_ram_selfcheck=FAIL"}));
}

// capture-<pid>.bin as the library left it, mapped shared read-write.
class SharedCapture {
public:
    explicit SharedCapture(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        void* p = ::mmap(nullptr, captureRegionBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED)
            capture_ = static_cast<PerformanceCapture*>(p);
    }
    ~SharedCapture()
    {
        if (capture_)
            ::munmap(capture_, captureRegionBytes);
    }
    SharedCapture(const SharedCapture&) = delete;
    SharedCapture& operator=(const SharedCapture&) = delete;
    PerformanceCapture* get() const { return capture_; }

private:
    PerformanceCapture* capture_ = nullptr;
};

} // namespace

TEST(PreloadCheck, WithoutTheSnapshotExportsOnlyTheHeaderLines)
{
    const std::string dir = freshRunDirectory("70");
    const std::string program = installProgram(dir);
    // No library at all, then every self-test but no snapshots: the
    // snapshots are looked up before any self-test runs.
    for (const std::string& preload : {std::string(), selfTestStandIns()}) {
        const ProcessResult r = runProcess(program, {}, runEnvironment(dir, preload));
        EXPECT_EQ(r.status, 3) << preload;
        EXPECT_EQ(r.lines(), header) << preload;
    }
}

TEST(PreloadCheck, EachSelfTestsFailureAndMissingExportEndTheRun)
{
    const std::string dir = freshRunDirectory("71");
    const std::string program = installProgram(dir);
    for (std::size_t failing = 0; failing < std::size(selfTests); ++failing) {
        const SelfTestCase& t = selfTests[failing];
        std::vector<std::string> before = header;
        for (std::size_t i = 0; i < failing; ++i)
            before.push_back(selfTestLine(selfTests[i], 0));

        // A failed expectation: its code on the line.
        std::vector<std::string> env = runEnvironment(dir, standIn("snapshots") + ":" + selfTestStandIns());
        env.push_back(std::string("ZOLT_STAND_IN_") + t.symbol + "=13");
        ProcessResult r = runProcess(program, {}, env);
        std::vector<std::string> expected = before;
        expected.push_back(selfTestLine(t, 13));
        EXPECT_EQ(r.status, t.exitStatus) << t.symbol;
        EXPECT_EQ(r.lines(), expected) << t.symbol;

        // The export missing: code 99, the same exit status.
        r = runProcess(program, {}, runEnvironment(dir, standIn("snapshots") + ":" + selfTestStandIns(t.symbol)));
        expected = before;
        expected.push_back(selfTestLine(t, 99));
        EXPECT_EQ(r.status, t.exitStatus) << t.symbol << " missing";
        EXPECT_EQ(r.lines(), expected) << t.symbol << " missing";
    }
}

TEST(PreloadCheck, TheHandleScriptAgainstTheLibrarysRecordAndTheWatchersVerdict)
{
    // The self-tests stand in (preloaded first), so the handle script runs
    // against the library's own interposers and record whatever the
    // self-tests do; the capture region's end and marker, which the
    // library's sequencer self-test leaves, are put in by the test.
    const std::string dir = freshRunDirectory("72");
    const std::string program = installProgram(dir);
    const ProcessResult run = runProcess(program, {}, runEnvironment(dir, selfTestStandIns() + ":" + libraryIn(dir)));
    std::vector<std::string> expected = header;
    for (const SelfTestCase& t : selfTests)
        expected.push_back(selfTestLine(t, 0));
    expected.push_back(scriptPassed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines(), expected);

    // Self-check mode: scope 2, no mixer, the constructor's master volume,
    // every sequencer function of the fixture resolved, all three regions.
    RegionFile observer(regionPath(dir, "observer", run.pid), observerRegionBytes);
    ASSERT_TRUE(observer.mapped());
    EXPECT_EQ(observer.at<NativeObserver>(0).scope.load(), 2u);
    EXPECT_EQ(observer.at<NativeObserver>(0).ready.load(), 1u);
    EXPECT_EQ(observer.at<BassTrialStats>(bassTrialStatsOffset).magic.load(), 0u);
    EXPECT_EQ(observer.at<PerformanceState>(performanceStateOffset).masterVolume.load(), 16383u);
    EXPECT_EQ(observer.at<SeqStats>(seqStatsOffset).symbols.load(), 0x1FFu);
    EXPECT_TRUE(fileExists(regionPath(dir, "clock", run.pid)));
    EXPECT_TRUE(fileExists(regionPath(dir, "capture", run.pid)));

    // The record matches the script; without the marker the capture
    // protocol fails.
    ProcessResult verdict = selfCheckVerdict(dir);
    EXPECT_EQ(verdict.status, 3);
    EXPECT_EQ(lastLines(verdict, 2),
              (std::vector<std::string>{"shared_capture_protocol=FAIL", "native_ram_selfcheck=FAIL"}));
    {
        SharedCapture capture(regionPath(dir, "capture", run.pid));
        ASSERT_NE(capture.get(), nullptr);
        ASSERT_TRUE(capture.get()->queue.push(selfCheckMarkerChunk()));
        capture.get()->ended.store(1);
    }
    expectVerdictOnTheScriptsRecord(dir, run.pid);
}

TEST(PreloadCheck, ElsewhereTheLibraryStaysPassiveAndTheScriptFails)
{
    // The same program outside the run directory: the library only
    // forwards, keeps no record of the handles (the script fails at its
    // snapshots) and creates no file; the fixture still sees every call.
    const std::string dir = freshRunDirectory("73");
    fs::create_directories("/run/elsewhere");
    const std::string program = installProgram("/run/elsewhere");
    const std::vector<std::string> before = directoryEntries(dir);
    const ProcessResult r = runProcess(program, {}, runEnvironment(dir, selfTestStandIns() + ":" + libraryIn(dir)));
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.lines().back(), "handle_lifetime_fixture=FAIL calls=10 requested=1176 accepted=415") << r.output;
    EXPECT_EQ(directoryEntries(dir), before);
}

TEST(SelfCheck, TheWholeRunWithTheLibraryAlone)
{
    // Nothing stands in: the library's own self-tests, the fixture script,
    // the library's marker chunk found and consumed by the watcher.
    const std::string dir = freshRunDirectory("74");
    const std::string program = installProgram(dir);
    const ProcessResult run = runProcess(program, {}, runEnvironment(dir, libraryIn(dir)), 300);

    std::vector<std::string> expected = header;
    for (const SelfTestCase& t : selfTests)
        expected.push_back(selfTestLine(t, 0));
    expected.push_back(scriptPassed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines(), expected);
    // The library's sequencer self-test left the end of the capture and
    // the marker chunk.
    expectVerdictOnTheScriptsRecord(dir, run.pid);
}

TEST(SelfCheck, TheScriptPrintsBothProgramsLinesAndPassesOnlyWhenBothPass)
{
    std::vector<std::string> args = {ZOLT_SELFCHECK_SCRIPT, "--build", ZOLT_BUILD_DIR};
    if (!sandboxPaths().sanitizerRuntime.empty())
        args.insert(args.end(), {"--preload-first", sandboxPaths().sanitizerRuntime});
    const ProcessResult r = runProcess("/bin/bash", args, plainEnvironment(), 300);
    const std::string& text = r.output;
    const std::vector<std::string> lines = r.lines();
    ASSERT_GE(lines.size(), 5u) << text;

    // The program's lines first, the watcher's record and verdicts after.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), header) << text;
    const auto observer = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("observer scope=OWN_TEST ", 0) == 0; });
    ASSERT_NE(observer, lines.end()) << text;
    // The status: the program's when one of its lines failed, else the
    // watcher's.
    const std::string& last = lines.back();
    ASSERT_TRUE(last == "native_ram_selfcheck=PASS" || last == "native_ram_selfcheck=FAIL") << text;
    int expectedStatus = last == "native_ram_selfcheck=PASS" ? 0 : 3;
    bool scriptRan = false;
    for (auto line = lines.begin() + 2; line != observer; ++line) {
        for (const SelfTestCase& t : selfTests)
            if (line->rfind(std::string(t.label) + "=FAIL", 0) == 0)
                expectedStatus = t.exitStatus;
        if (line->rfind("handle_lifetime_fixture=", 0) == 0) {
            scriptRan = true;
            if (*line != scriptPassed)
                expectedStatus = 5;
        }
    }
    EXPECT_EQ(r.status, expectedStatus) << text;
    if (r.status == 0) {
        EXPECT_TRUE(scriptRan) << text;
    }

    // Malformed calls.
    args.push_back("--bogus");
    EXPECT_EQ(runProcess("/bin/bash", args, plainEnvironment()).status, 2);
    EXPECT_EQ(runProcess("/bin/bash", {ZOLT_SELFCHECK_SCRIPT, "--build", "/nonexistent"}, plainEnvironment()).status, 2);
}
