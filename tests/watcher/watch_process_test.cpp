// The watcher as a program, in the staged namespace: its modes and exit
// statuses, and whole sessions beside test hosts at "/usr/bin/MPC Sample"
// (plain ones that only run, and ones with the library preloaded that play).
// The sessions that take seconds run together, each as the first process of
// private mount and PID namespaces of its own, so each /proc scan sees only
// that session's hosts.
#include <gtest/gtest.h>

#include "observer_records.h"
#include "session_folders.h"
#include "support/observer_image.h"
#include "support/process_sandbox.h"
#include "support/take_samples.h"
#include "support/temp_folder.h"
#include "support/wav_reader.h"

#include "zolt/performance.h"
#include "zolt/performance_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zolt;
using namespace zolt::host;
using namespace zolt::test;

namespace {

const std::string watcherProgram = std::string(ZOLT_BUILD_DIR) + "/watcher/zolt_performance_watch";
const char* const hostPath = "/usr/bin/MPC Sample";
// The primary output opened and configured (card 0 "I2S", device 0).
const char* const primaryOpen = "open hw:0,0 playback\nparams hw:0,0\n";

ProcessResult watch(const std::string& mode, const std::string& dir, int seconds = 60)
{
    return runProcess(watcherProgram, {mode, dir}, plainEnvironment(), seconds);
}

std::vector<std::string> linesStarting(const ProcessResult& r, const std::string& prefix)
{
    std::vector<std::string> v;
    for (const std::string& line : r.lines())
        if (line.rfind(prefix, 0) == 0)
            v.push_back(line);
    return v;
}

bool hasLine(const ProcessResult& r, const std::string& line)
{
    for (const std::string& l : r.lines())
        if (l == line)
            return true;
    return false;
}

std::string hostScript(const std::string& name, const std::string& text)
{
    const std::string path = "/run/host-" + name + ".txt";
    writeTextFile(path, text);
    return path;
}

// A process started in the background, killed at the end of the test.
class Background {
public:
    Background(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<std::string> argStore = args, envStore = env;
            argStore.insert(argStore.begin(), program);
            std::vector<char*> argv, envp;
            for (std::string& a : argStore)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            for (std::string& e : envStore)
                envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Background()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    pid_t pid() const { return pid_; }

    // Waits (up to 5 s) until the process runs `program`.
    bool runs(const std::string& program) const
    {
        for (int i = 0; i < 500; ++i) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).string() == program)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

// A host that only runs (no library): what /proc shows of a host.
std::unique_ptr<Background> plainHost()
{
    auto host = std::make_unique<Background>(hostPath, std::vector<std::string>{hostScript("idle", "sleep 60000\n")},
                                             plainEnvironment());
    EXPECT_TRUE(host->runs(hostPath));
    return host;
}

long long bootSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec;
}

// The heartbeat line: the boot-time clock's seconds (at least `since`) and a
// process id.
void expectHeartbeat(const std::string& dir, long long since = 0)
{
    const std::string text = readFile(dir + "/heartbeat");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex("([0-9]+) ([0-9]+)\n"))) << text;
    const long long seconds = std::stoll(m[1]);
    EXPECT_LE(seconds, bootSeconds());
    EXPECT_GT(seconds, bootSeconds() - 120);
    EXPECT_GE(seconds, since);
    EXPECT_GT(std::stoll(m[2]), 0);
    EXPECT_FALSE(fileExists(dir + "/heartbeat.part"));
}

} // namespace

TEST(WatchModes, MalformedCommandLinesExitTwoSilently)
{
    const std::string dir = sessionDirectory("201");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--report"},
        {"--report", dir, "extra"},
        {"--bogus", dir},
        {"", dir},
        {"--report", "/run/mpc-zolt-v04-"},
        {"--report", "/run/mpc-zolt-v04-12345678901"},
        {"--report", dir + "/"},
        {"--report", "/run/mpc-zolt-v04-1x"},
        {"--watch", "/tmp/mpc-zolt-v04-201"},
        {"--report", "run/mpc-zolt-v04-201"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "no arguments" : args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const ProcessResult r = runProcess(watcherProgram, args, plainEnvironment());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output, "");
    }
    // One to ten digits are a run directory.
    EXPECT_EQ(watch("--report", runDirectoryName("0123456789")).status, 0);
}

TEST(WatchModes, CheckConfigReadsPerformanceCfg)
{
    const std::string dir = sessionDirectory("202");
    struct Case {
        const char* name;
        const char* text; // null: no file
        bool pass;
    } cases[] = {
        {"minimal", "MPC-ZOLT-PERFORMANCE 11\n", true},
        {"settings", "MPC-ZOLT-PERFORMANCE 11\nchannel 3\ntempo 040\np351 16383\n", true},
        {"version 12", "MPC-ZOLT-PERFORMANCE 12\n", false},
        {"bad value", "MPC-ZOLT-PERFORMANCE 11\ntempo 12a\n", false},
        {"missing", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir + "/performance.cfg");
        if (c.text)
            writeTextFile(dir + "/performance.cfg", c.text);
        const ProcessResult r = watch("--check-config", dir);
        EXPECT_EQ(r.status, c.pass ? 0 : 3);
        EXPECT_EQ(r.output, std::string("performance_config=") + (c.pass ? "PASS" : "FAIL") + "\n");
    }
    // Never through a link, even to a good file.
    writeTextFile("/run/good.cfg", "MPC-ZOLT-PERFORMANCE 11\n");
    fs::remove(dir + "/performance.cfg");
    fs::create_symlink("/run/good.cfg", dir + "/performance.cfg");
    EXPECT_EQ(watch("--check-config", dir).output, "performance_config=FAIL\n");
}

TEST(WatchModes, WatchNeedsItsConfigurationAndAValidOutputFolder)
{
    const std::string dir = sessionDirectory("203");
    writeTextFile(dir + "/performance.cfg", "MPC-ZOLT-PERFORMANCE 12\n");
    ProcessResult r = watch("--watch", dir);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "");
    writeTextFile(dir + "/performance.cfg", "MPC-ZOLT-PERFORMANCE 11\n");

    fs::create_directories("/media/CARD/MPC-ZOLT-SESSIONS/RUN-real");
    fs::create_symlink("/media/CARD/MPC-ZOLT-SESSIONS/RUN-real", "/media/CARD/MPC-ZOLT-SESSIONS/RUN-link");
    writeTextFile("/media/CARD/MPC-ZOLT-SESSIONS/RUN-file", "x");
    fs::create_directories("/media/MY CARD/MPC-ZOLT-SESSIONS/RUN-1");
    fs::create_directories("/run/mnt/CARD/MPC-ZOLT-SESSIONS/RUN-1");
    const char* const reports[] = {
        "/media/CARD/MPC-ZOLT-SESSIONS/RUN-203/\n", // not lexically normal
        "/media/CARD/MPC-ZOLT-SESSIONS/./RUN-203\n",
        "/media/MY CARD/MPC-ZOLT-SESSIONS/RUN-1\n", // a space in the label
        "/media/CARD/MPC-ZOLT-SESSIONS/RUN-link\n",
        "/media/CARD/MPC-ZOLT-SESSIONS/RUN-file\n",
        "/media/CARD/MPC-ZOLT-SESSIONS/RUN-absent\n",
        "/run/mnt/CARD/MPC-ZOLT-SESSIONS/RUN-1\n",
        "/media/CARD/SESSIONS/RUN-203\n",
        "/media/CARD/MPC-ZOLT-SESSIONS/OUT-203\n",
        "",
    };
    for (const char* report : reports) {
        SCOPED_TRACE(report);
        writeTextFile(dir + "/report-dir", report);
        r = watch("--watch", dir);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.output, "performance_output=INVALID\n");
    }
    fs::remove(dir + "/report-dir");
    EXPECT_EQ(watch("--watch", dir).output, "performance_output=INVALID\n");
    EXPECT_FALSE(fileExists(dir + "/heartbeat")); // nothing started
}

TEST(WatchModes, ReportPrintsEveryRecord)
{
    const std::string dir = sessionDirectory("204");
    EXPECT_EQ(watch("--report", dir).output, "");
    ObserverImage host(3001, scopeHost);
    host.addPrimaryOutput(4);
    host.write(dir + "/observer-3001.bin");
    ObserverImage other(3002, scopeHost);
    other.write(dir + "/observer-3002.bin");
    ObserverImage own(3003, scopeSelfCheck, false, false);
    own.write(dir + "/observer-3003.bin");
    const ProcessResult r = watch("--report", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(linesStarting(r, "observer scope=ORIGINAL pid=3001 ").size(), 1u) << r.output;
    EXPECT_EQ(linesStarting(r, "observer scope=ORIGINAL pid=3002 ").size(), 1u);
    EXPECT_EQ(linesStarting(r, "observer scope=OWN_TEST pid=3003 ").size(), 1u);
    EXPECT_EQ(linesStarting(r, "pcm_handle scope=ORIGINAL id=1 ").size(), 1u);
    EXPECT_EQ(linesStarting(r, "handle_table ").size(), 3u);
}

TEST(WatchModes, RestoredOnlyWithOneHostThatNoLongerMapsTheLibrary)
{
    const std::string dir = sessionDirectory("205");
    EXPECT_EQ(watch("--restored", dir).output,
              "original_restored=UNVERIFIED count=0 observer_mapping=unknown_or_present\n");
    {
        const auto host = plainHost();
        const ProcessResult r = watch("--restored", dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.output, "original_restored=yes count=1 observer_mapping=absent\n");
        const auto second = plainHost();
        const ProcessResult two = watch("--restored", dir);
        EXPECT_EQ(two.status, 4);
        EXPECT_EQ(two.output, "original_restored=UNVERIFIED count=2 observer_mapping=unknown_or_present\n");
    }
    // A host that still has this run directory's library mapped.
    Background host(hostPath, {hostScript("mapped", std::string(primaryOpen) + "write hw:0,0 128\nsleep 60000\n")},
                    hostEnvironment(dir));
    ASSERT_TRUE(host.runs(hostPath));
    for (int i = 0; i < 300 && !fileExists(regionPath(dir, "observer", host.pid())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const ProcessResult r = watch("--restored", dir);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.output, "original_restored=UNVERIFIED count=1 observer_mapping=unknown_or_present\n");
}

TEST(WatchSession, FaultRecordsOfTheRunningHostEndTheSession)
{
    struct Case {
        const char* name;
        void (*fault)(ObserverImage&);
        int status;
        const char* line;
    } cases[] = {
        {"sequencer faults", [](ObserverImage& i) { i.seq().faults.store(1); }, 11,
         "native_midi=SEQ_FAULT_OR_INVALID_RESTORE"},
        {"invalid events", [](ObserverImage& i) { i.seq().invalid.store(2); }, 11,
         "native_midi=SEQ_FAULT_OR_INVALID_RESTORE"},
        {"mixer fault", [](ObserverImage& i) { i.mixer().faults.store(1); }, 9, "bass_trial=FAULT_RESTORE"},
        {"unresolved writes", [](ObserverImage& i) { i.header().metrics.unresolved.store(1); }, 6,
         "native_observation=INVALID_FORWARD_STATE"},
        {"invalid returns", [](ObserverImage& i) { i.header().metrics.invalidReturns.store(1); }, 6,
         "native_observation=INVALID_FORWARD_STATE"},
        {"unresolved before the region", [](ObserverImage& i) { i.header().priorUnresolved.store(3); }, 6,
         "native_observation=INVALID_FORWARD_STATE"},
    };
    const std::string dir = sessionDirectory("206");
    const auto host = plainHost();
    const std::uint32_t pid = static_cast<std::uint32_t>(host->pid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObserverImage image(pid, scopeHost);
        image.addPrimaryOutput(10);
        c.fault(image);
        image.write(regionPath(dir, "observer", host->pid()));
        const ProcessResult r = watch("--watch", dir);
        EXPECT_EQ(r.status, c.status) << r.output;
        const std::vector<std::string> lines = r.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
        // The record that ended it comes first.
        EXPECT_EQ(linesStarting(r, "observer scope=ORIGINAL pid=" + std::to_string(pid) + " ").size(), 1u) << r.output;
        expectHeartbeat(dir);
    }
}

TEST(WatchSession, HeartbeatFailuresEndTheSession)
{
    const std::string dir = sessionDirectory("207");
    // The ".part" name is never followed: a link there fails the write and
    // leaves its target alone.
    writeTextFile("/run/victim", "keep\n");
    fs::create_symlink("/run/victim", dir + "/heartbeat.part");
    ProcessResult r = watch("--watch", dir);
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.output, "heartbeat=WRITE_FAILED\n");
    EXPECT_EQ(readFile("/run/victim"), "keep\n");
    fs::remove(dir + "/heartbeat.part");

    fs::create_directory(dir + "/heartbeat.part");
    r = watch("--watch", dir);
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.output, "heartbeat=WRITE_FAILED\n");
    fs::remove(dir + "/heartbeat.part");

    fs::create_directories(dir + "/heartbeat/busy");
    r = watch("--watch", dir);
    EXPECT_EQ(r.status, 14);
    EXPECT_EQ(r.output, "heartbeat=RENAME_FAILED\n");
}

TEST(WatchSession, AStopSignalEndsTheSessionThroughFinish)
{
    const std::string dir = sessionDirectory("209");
    auto session = std::async(std::launch::async, [&] { return watch("--watch", dir); });
    // The watcher is found by its program, then asked to stop.
    pid_t watcher = -1;
    for (int i = 0; i < 500 && watcher < 0; ++i) {
        for (const std::string& name : directoryEntries("/proc")) {
            std::error_code error;
            if (name.find_first_not_of("0123456789") == std::string::npos
                && fs::read_symlink("/proc/" + name + "/exe", error).string() == watcherProgram
                && fileExists(dir + "/heartbeat"))
                watcher = static_cast<pid_t>(std::stol(name));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(watcher, 0);
    ::kill(watcher, SIGTERM);
    const ProcessResult r = session.get();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "performance_session=STOPPED signal=15");
}

// ---- whole sessions, several at once ------------------------------------------

namespace {

std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct SessionRun {
    ProcessResult result;
    long long ms = 0; // how long it took
};

// One session in namespaces of its own: hosts started by a script, the
// watcher beside them.
class Scenario {
public:
    explicit Scenario(const std::string& digits) : digits_(digits), dir_(sessionDirectory(digits)) { }

    const std::string& dir() const { return dir_; }
    std::string output() const { return outputFolder(digits_); }

    // A host started `delay` seconds in, running `script`; with the library
    // preloaded when `library`.
    void host(const std::string& script, double delay, bool library)
    {
        const std::string name = digits_ + "-" + std::to_string(++hosts_);
        std::string line = "( sleep " + std::to_string(delay) + "; exec env -i";
        for (const std::string& e : library ? hostEnvironment(dir_) : plainEnvironment())
            line += " " + shellQuoted(e);
        line += " " + shellQuoted(hostPath) + " " + shellQuoted(hostScript(name, script)) + " > "
            + shellQuoted("/run/host-" + name + ".log") + " 2>&1 ) &\n";
        script_ += line;
    }

    // Starts the watcher `delay` seconds in and waits for the session to end.
    std::future<SessionRun> start(double delay)
    {
        script_ += "sleep " + std::to_string(delay) + "\n" + shellQuoted(watcherProgram) + " --watch "
            + shellQuoted(dir_) + "\nexit $?\n";
        const std::string path = "/run/scenario-" + digits_ + ".sh";
        writeTextFile(path, script_);
        return std::async(std::launch::async, [path] {
            const auto begin = std::chrono::steady_clock::now();
            SessionRun run;
            run.result = runProcess("/usr/bin/unshare",
                                    {"--mount", "--pid", "--fork", "--mount-proc", "--kill-child", "bash", path},
                                    plainEnvironment(), 90);
            run.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                         .count();
            return run;
        });
    }

    // The observer files the hosts left, by pid.
    std::vector<std::uint32_t> observerPids() const
    {
        std::vector<std::uint32_t> pids;
        for (const std::string& name : directoryEntries(dir_)) {
            std::smatch m;
            if (std::regex_match(name, m, std::regex("observer-([0-9]+)\\.bin")) && m[1] != "999999")
                pids.push_back(static_cast<std::uint32_t>(std::stoul(m[1])));
        }
        return pids;
    }

    // A record an earlier host process left: faults that would end a
    // session if it counted.
    void staleFaultRecord() const
    {
        ObserverImage stale(999999, scopeHost);
        stale.addPrimaryOutput(5);
        stale.seq().faults.store(1);
        stale.write(dir_ + "/observer-999999.bin");
    }

private:
    std::string digits_;
    std::string dir_;
    std::string script_ = "set -u\n";
    int hosts_ = 0;
};

std::string playing(int blocks)
{
    return std::string(primaryOpen) + "play hw:0,0 " + std::to_string(blocks) + " 10\n";
}

// A phrase on the synth's channel through the host's sequencer input, with
// the master volume turned fully up on the control surface: the record
// controller opens a take (the host's workflow takes none on its own), one
// note is held for 150 blocks, released, then the host plays on until the
// take has ended in silence; what the device received is written to
// `received`, then the user leaves through the exit control.
std::string phrase(const std::string& received)
{
    return std::string(primaryOpen) + "seq-open S duplex\n"
                                      "raw-open hw:4,0,0 in\n"
                                      "raw-in hw:4,0,0 b0 13 7f\n"
                                      "play hw:0,0 100 5\n"
                                      "seq-in S cc 0 118 127\n"
                                      "seq-in S on 0 60 100\n"
                                      "play hw:0,0 150 2\n"
                                      "seq-in S off 0 60 0\n"
                                      "play hw:0,0 1600 1\n"
                                      "device-samples hw:0,0 "
        + received + "\nseq-in S cc 0 117 127\nplay hw:0,0 20 5\nsleep 1500\n";
}

// The test host's constant sample ("play" writes 1 << 20 everywhere).
constexpr std::int32_t playedSample = 1 << 20;

// The synth's part of each sample the device received, at the level a take
// carries it (the mixer adds 16 times the shaped synth at full master gain;
// the take's file holds 32 times it).
std::vector<float> synthPart(const std::string& receivedFile)
{
    const std::string bytes = readFile(receivedFile);
    std::vector<std::int32_t> device(bytes.size() / sizeof(std::int32_t));
    std::memcpy(device.data(), bytes.data(), device.size() * sizeof(std::int32_t));
    std::vector<float> part(device.size());
    for (std::size_t i = 0; i < device.size(); ++i)
        part[i] = static_cast<float>(2.0 * (static_cast<double>(device[i]) - playedSample) / 2147483648.0);
    return part;
}

} // namespace

TEST(WatchSession, SessionsBesideHosts)
{
    const long long begin = bootSeconds();
    // No host at all: after 15 s the watcher gives up. A record an earlier
    // host left never counts while no host runs.
    Scenario alone("301");
    alone.staleFaultRecord();
    auto aloneRun = alone.start(0);

    // Two hosts on three checks in a row.
    Scenario two("302");
    two.host("sleep 30000\n", 0, false);
    two.host("sleep 30000\n", 0, false);
    auto twoRun = two.start(0.3);

    // Two hosts on two checks, one on the third, then two again for three.
    Scenario reset("303");
    reset.host("sleep 30000\n", 0, false);
    reset.host("sleep 3000\n", 0, false);
    reset.host("sleep 30000\n", 5, false);
    auto resetRun = reset.start(0.3);

    // A live host that ends without leaving: lost after three checks.
    Scenario lost("304");
    lost.staleFaultRecord();
    lost.host(playing(300), 0, true);
    auto lostRun = lost.start(0.5);

    // A session to its end: the host plays, the user leaves.
    Scenario session("305");
    session.host(playing(650) + "leave\nsleep 1500\n", 0, true);
    auto sessionRun = session.start(0.5);

    // A phrase played through the library becomes a take file.
    Scenario take("307");
    take.host(phrase("/run/received-307.raw"), 0, true);
    auto takeRun = take.start(0.5);

    // The host restarts under a new pid while observed, then the user leaves.
    Scenario restart("306");
    restart.host(playing(300), 0, true);
    restart.host(playing(600) + "leave\nsleep 1500\n", 4, true);
    auto restartRun = restart.start(0.5);

    {
        const SessionRun run = aloneRun.get();
        const ProcessResult& r = run.result;
        SCOPED_TRACE("no host\n" + r.output);
        EXPECT_EQ(r.status, 8);
        EXPECT_GE(run.ms, 15000);
        const std::vector<std::string> lines = r.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "native_window original_count=0 ready_original_records=0 live=no");
        EXPECT_EQ(lines.back(), "native_observation=NO_STABLE_EXTENSION_WINDOW_ROLL_BACK");
        // The stale record is shown in the window, and ends nothing.
        EXPECT_EQ(linesStarting(r, "observer scope=ORIGINAL pid=999999 ").size(), 1u);
        EXPECT_TRUE(linesStarting(r, "native_midi=").empty());
        expectHeartbeat(alone.dir(), begin + 14); // renewed to the last check
    }
    {
        const SessionRun run = twoRun.get();
        const ProcessResult& r = run.result;
        SCOPED_TRACE("two hosts\n" + r.output);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.lines(),
                  (std::vector<std::string>{"native_observation=TRANSIENT_MULTIPLE_HOSTS_WAITING",
                                            "native_observation=TRANSIENT_MULTIPLE_HOSTS_WAITING",
                                            "native_observation=CONFIRMED_MULTIPLE_ORIGINAL_PROCESSES"}));
        EXPECT_GE(run.ms, 4000);
    }
    {
        const SessionRun run = resetRun.get();
        const ProcessResult& r = run.result;
        SCOPED_TRACE("two, one, two hosts\n" + r.output);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(linesStarting(r, "native_observation=TRANSIENT_MULTIPLE_HOSTS_WAITING").size(), 4u);
        EXPECT_EQ(r.lines().back(), "native_observation=CONFIRMED_MULTIPLE_ORIGINAL_PROCESSES");
        EXPECT_GE(run.ms, 10000);
    }
    {
        const SessionRun run = lostRun.get();
        const ProcessResult& r = run.result;
        SCOPED_TRACE("lost host\n" + r.output);
        EXPECT_EQ(r.status, 7);
        const std::vector<std::uint32_t> pids = lost.observerPids();
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_TRUE(hasLine(r, "native_observation=UNIQUE_I2S_HANDLE_AND_CALLS_SEEN"));
        EXPECT_TRUE(hasLine(r,
                            "native_observation=CONFIRMED_PROCESS_OR_MAPPING_LOST original_pid="
                                + std::to_string(pids[0]) + " current_pid=0 checks=3"));
        EXPECT_TRUE(linesStarting(r, "native_midi=").empty());
        // finish ran: the take that could not end is reported, the session saved.
        EXPECT_TRUE(hasLine(r, "capture=INCOMPLETE_PART_PRESERVED"));
        EXPECT_EQ(r.lines().back(), "capture_completed=0 capture_failed=yes");
        EXPECT_TRUE(fileExists(lost.output() + "/session.cfg"));
    }
    {
        const SessionRun run = sessionRun.get();
        const ProcessResult& r = run.result;
        SCOPED_TRACE("session\n" + r.output);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(linesStarting(r, "native_observation=UNIQUE_I2S_HANDLE_AND_CALLS_SEEN").size(), 1u);
        EXPECT_EQ(linesStarting(r, "clock_discovery=AVAILABLE role=PASSIVE_TIMING_TRACE").size(), 1u);
        EXPECT_FALSE(linesStarting(r, "clock_probe pid=").empty());
        EXPECT_FALSE(linesStarting(r, "mpc_sync mode=").empty());
        EXPECT_FALSE(linesStarting(r, "panel_live received=0 ").empty());
        EXPECT_FALSE(linesStarting(r, "session_snapshot=SAVED session.cfg").empty());
        EXPECT_TRUE(linesStarting(r, "capture=").empty());
        EXPECT_TRUE(linesStarting(r, "synth_capture=").empty());
        const std::vector<std::string> lines = r.lines();
        const auto exit = std::find(lines.begin(), lines.end(), "performance_session=USER_EXIT_NO_DURATION_LIMIT");
        ASSERT_NE(exit, lines.end());
        EXPECT_EQ(lines.back(), "capture_completed=0 capture_failed=no");
        EXPECT_GE(run.ms, 6000);
        expectHeartbeat(session.dir(), begin + 5);
        // The saved session reads back, and the next start resumes from it.
        PerformanceConfig saved;
        EXPECT_TRUE(readPerformanceConfig((session.output() + "/session.cfg").c_str(), saved));
        EXPECT_TRUE(readPerformanceConfig((session.dir() + "/performance.cfg").c_str(), saved));
        EXPECT_NE(readFile(session.dir() + "/performance.cfg").find("padbase 48\n"), std::string::npos);
    }
    {
        const SessionRun run = takeRun.get();
        const ProcessResult& r = run.result;
        const std::string hostLog = readFile("/run/host-307-1.log");
        std::string hostLines; // the host's lines but its writes
        for (std::size_t at = 0, end; (end = hostLog.find('\n', at)) != std::string::npos; at = end + 1)
            if (hostLog.compare(at, 6, "write ") != 0 && hostLog.compare(at, 12, "host-buffer ") != 0)
                hostLines += hostLog.substr(at, end + 1 - at);
        SCOPED_TRACE("take\n" + r.output + "\nhost:\n" + hostLines);
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> ready = linesStarting(r, "synth_take=READY take=1 frames=");
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_NE(ready[0].find(" filename=take-0001.wav"), std::string::npos);
        EXPECT_TRUE(hasLine(r, "performance_session=USER_EXIT_NO_DURATION_LIMIT"));
        EXPECT_TRUE(linesStarting(r, "capture=").empty());
        EXPECT_EQ(r.lines().back(), "capture_completed=1 capture_failed=no");

        const SoxWave wave = soxRead(take.output() + "/take-0001.wav");
        ASSERT_TRUE(wave.ok);
        EXPECT_EQ(wave.rate, 44100u);
        EXPECT_EQ(wave.channels, 2u);
        EXPECT_EQ(wave.bits, 16u);
        const std::size_t frames = wave.samples.size() / 2;
        EXPECT_EQ(ready[0].substr(0, ready[0].find(" filename")), "synth_take=READY take=1 frames=" + std::to_string(frames));

        // The take starts with the block in which the note began to sound
        // and holds, sample for sample, what the mixer added for the device.
        const std::vector<float> part = synthPart("/run/received-307.raw");
        ASSERT_GE(part.size(), 2 * frames);
        std::size_t first = 0;
        while (first < part.size() && part[first] == 0.0f)
            ++first;
        const std::size_t begin = first / 256 * 256; // blocks of 128 frames
        ASSERT_LE(begin + 2 * frames, part.size());
        const std::vector<std::int16_t> expected
            = expectedTake(std::vector<float>(part.begin() + begin, part.begin() + begin + 2 * frames), true);
        std::size_t mismatches = 0, loud = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            mismatches += std::abs(expected[i] - wave.samples[i]) > 1 ? 1 : 0;
            loud += std::abs(wave.samples[i]) > 100 ? 1 : 0;
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(loud, 10000u) << "the note is in the take";
        // It ended two seconds into the silence after the release: its last
        // 88200 frames are silent, and nothing audible came after it.
        ASSERT_GT(frames, 88200u);
        for (std::size_t i = 2 * (frames - 88200); i < 2 * frames; ++i)
            ASSERT_EQ(wave.samples[i], 0) << "sample " << i;
        for (std::size_t i = begin + 2 * frames; i < part.size(); ++i)
            ASSERT_EQ(static_cast<int>(std::trunc(part[i] * 32767.0f)), 0) << "sample " << i;
    }
    {
        const SessionRun run = restartRun.get();
        const ProcessResult& r = run.result;
        SCOPED_TRACE("restart\n" + r.output);
        EXPECT_EQ(r.status, 0);
        const std::vector<std::string> reattached
            = linesStarting(r, "native_observation=HOST_REATTACHED_WITHOUT_EXTRA_RESTART pid=");
        ASSERT_EQ(reattached.size(), 1u);
        const std::string pid = reattached[0].substr(reattached[0].find("pid=") + 4);
        const std::string hostFolder = restart.output() + "/HOST-" + pid;
        EXPECT_TRUE(hasLine(r, "host_reconnect=SEPARATE_OUTPUT path=" + hostFolder));
        EXPECT_EQ(restart.observerPids().size(), 2u);
        EXPECT_TRUE(fileExists(hostFolder + "/session.cfg"));
        EXPECT_TRUE(fileExists(restart.output() + "/session.cfg"));
        EXPECT_TRUE(hasLine(r, "performance_session=USER_EXIT_NO_DURATION_LIMIT"));
        EXPECT_EQ(r.lines().back(), "capture_completed=0 capture_failed=no");
    }
}
