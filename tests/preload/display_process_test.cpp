// The display takeover as it runs: the library preloaded into the test host
// with the simulated display device behind it, in the staged namespace. The
// host's transcript (results, errno, the library's display words, what the
// simulated panel shows and counted) is what the tests look at; frames the
// panel showed are saved as PNG files in the build tree.
#include <gtest/gtest.h>

#include "support/process_sandbox.h"

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zolt::test;

namespace {

ProcessResult displayRun(const std::string& digits, const std::string& script)
{
    const std::string dir = freshRunDirectory(digits);
    return runHost(script, withPreloadAfter(hostEnvironment(dir), ZOLT_SIM_DISPLAY));
}

std::vector<std::string> linesWith(const ProcessResult& run, const std::string& prefix)
{
    return run.linesWith(prefix);
}

// The key=value words of a transcript line.
using Words = std::map<std::string, std::string>;
Words words(const std::string& line)
{
    Words w;
    std::istringstream in(line);
    for (std::string token; in >> token;) {
        const std::size_t eq = token.find('=');
        if (eq != std::string::npos)
            w[token.substr(0, eq)] = token.substr(eq + 1);
    }
    return w;
}

unsigned long long number(const Words& w, const std::string& key)
{
    auto it = w.find(key);
    return it == w.end() ? ~0ull : std::stoull(it->second);
}

// The `index`th line that starts with `prefix`, as words (empty if missing).
Words nth(const ProcessResult& run, const std::string& prefix, std::size_t index)
{
    const std::vector<std::string> found = linesWith(run, prefix);
    return index < found.size() ? words(found[index]) : Words{};
}

std::string frame(const std::string& name)
{
    fs::create_directories(ZOLT_FRAME_DIR);
    return std::string(ZOLT_FRAME_DIR) + "/" + name + ".png";
}

// The host sets its mode on buffer 0 and presents twice (buffers 1, 0):
// the synth's view then takes the display.
const std::string shown = "drm-open\ndrm-buffers 2\ndrm-mode\ndrm-flip\ndrm-events\ndrm-flip\ndrm-events\n"
                          "wait applied 1 5000\n";

constexpr char amber[] = "f59b38";

} // namespace

TEST(ViewSelftest, PassesUnderTheLibraryAndRefusesBesideARealView)
{
    // Another program with the library preloaded (passive): the self-check runs.
    const std::string dir = freshRunDirectory("70");
    fs::copy_file("/usr/bin/MPC Sample", "/run/other-host", fs::copy_options::overwrite_existing);
    writeTextFile("/run/selftest-script", "view-selftest\n");
    const ProcessResult other = runProcess("/run/other-host", {"/run/selftest-script"}, hostEnvironment(dir));
    EXPECT_EQ(linesWith(other, "view-selftest 0").size(), 1u) << other.output;

    // The host, whose view exists: refused.
    const ProcessResult host = displayRun("71", "view-selftest\n");
    EXPECT_EQ(linesWith(host, "view-selftest 98").size(), 1u) << host.output;
}

TEST(SimulatedDisplay, RefreshesDuringAPendingFlipDrawWithoutASecondSwitch)
{
    const ProcessResult run = displayRun(
        "72", shown + "panel\nobserver\nsnapshot " + frame("synth-shown") + "\npixel 5 1\n" +
                  "drm-flip\nwait pending-draws 20 8000\nobserver\npanel\nsnapshot " + frame("synth-during-flip") +
                  "\n");
    ASSERT_EQ(linesWith(run, "wait applied=1 ok").size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run, "wait pending-draws=20 ok").size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run, "pixel 5 1 " + std::string(amber)).size(), 1u) << run.output;
    const Words panelBefore = nth(run, "panel ", 0), panelAfter = nth(run, "panel ", 1);
    const Words before = nth(run, "observer ", 0), after = nth(run, "observer ", 1);
    EXPECT_EQ(panelBefore.at("shown"), "synth");
    EXPECT_EQ(panelAfter.at("shown"), "synth");
    EXPECT_EQ(number(after, "pending"), 1u);
    EXPECT_GE(number(after, "draws") - number(before, "draws"), 20u);
    EXPECT_GE(number(panelAfter, "synth-dirties") - number(panelBefore, "synth-dirties"), 20u);
    // No second switch while the flip is pending.
    EXPECT_EQ(number(after, "switches"), number(before, "switches"));
    EXPECT_EQ(number(panelAfter, "setcrtcs"), number(panelBefore, "setcrtcs"));
    EXPECT_EQ(number(after, "fault"), 0u);
    for (const char* name : {"synth-shown", "synth-during-flip"})
        EXPECT_TRUE(fs::exists(frame(name))) << name;
}

TEST(SimulatedDisplay, GivingBackWaitsForTheFlipEvent)
{
    // Through read and through the fortified __read_chk.
    for (const std::string how : {"", "chk"}) {
        SCOPED_TRACE(how);
        const ProcessResult run =
            displayRun("73", shown + "drm-flip\nview 0\nsleep 500\nobserver\npanel\ndrm-events " + how +
                                 "\nwait applied 0 3000\nobserver\npanel\nsnapshot " + frame(how.empty() ? "host-given-back" : "host-given-back-chk") +
                                 "\n");
        ASSERT_EQ(linesWith(run, "wait applied=1 ok").size(), 1u) << run.output;
        const Words waiting = nth(run, "observer ", 0), given = nth(run, "observer ", 1);
        EXPECT_EQ(number(waiting, "applied"), 1u);
        EXPECT_EQ(number(waiting, "fault"), 0u);
        EXPECT_EQ(nth(run, "panel ", 0).at("shown"), "synth");
        EXPECT_EQ(linesWith(run, "drm-events result=32 errno=77 flips=1").size(), 3u) << run.output;
        EXPECT_EQ(linesWith(run, "wait applied=0 ok").size(), 1u) << run.output;
        // The host's latest framebuffer: its third flip went to buffer 1.
        EXPECT_EQ(nth(run, "panel ", 1).at("shown"), "host:1");
        EXPECT_EQ(number(given, "restores"), 1u);
        EXPECT_EQ(number(given, "fault"), 0u);
        EXPECT_EQ(number(given, "exit"), 0u);
    }
}

TEST(SimulatedDisplay, AHostModeSetGivesTheDisplayBackFirst)
{
    const ProcessResult run =
        displayRun("74", shown + "panel\ndrm-mode buffer=1\nobserver\npanel\n"
                                 "drm-flip\ndrm-events\ndrm-flip\ndrm-events\nwait applied 1 5000\nobserver\npanel\n");
    ASSERT_EQ(linesWith(run, "drm-mode result=0 errno=77").size(), 2u) << run.output;
    const Words before = nth(run, "panel ", 0), afterSet = nth(run, "panel ", 1), back = nth(run, "panel ", 2);
    const Words set = nth(run, "observer ", 0), again = nth(run, "observer ", 1);
    EXPECT_EQ(afterSet.at("shown"), "host:1");
    // The synth's framebuffer and buffer went before the host's mode set,
    // and the panel never went dark.
    EXPECT_EQ(number(afterSet, "removals") - number(before, "removals"), 1u);
    EXPECT_EQ(number(afterSet, "destructions") - number(before, "destructions"), 1u);
    EXPECT_EQ(number(afterSet, "setcrtcs") - number(before, "setcrtcs"), 2u); // give-back, then the host's
    EXPECT_EQ(number(afterSet, "off"), 0u);
    EXPECT_EQ(number(set, "applied"), 0u);
    EXPECT_EQ(number(set, "ready"), 0u);
    EXPECT_EQ(number(set, "fault"), 0u);
    // Two presentations later the synth's view is back, with a new framebuffer.
    EXPECT_EQ(linesWith(run, "wait applied=1 ok").size(), 2u) << run.output;
    EXPECT_EQ(back.at("shown"), "synth");
    EXPECT_EQ(number(again, "fault"), 0u);
}

TEST(SimulatedDisplay, TheHostsFlipsAllCompleteWithTheirEvents)
{
    const ProcessResult run = displayRun("75", shown + "drm-flipper 60\nobserver\npanel\nview 0\ndrm-flipper 20\n"
                                                       "wait applied 0 3000\npanel\n");
    EXPECT_EQ(linesWith(run, "drm-flipper flips=60 failures=0 events=60 in-order=60").size(), 1u) << run.output;
    EXPECT_EQ(linesWith(run, "drm-flipper flips=20 failures=0 events=20 in-order=20").size(), 1u) << run.output;
    const Words during = nth(run, "observer ", 0);
    EXPECT_EQ(number(during, "applied"), 1u);
    EXPECT_EQ(number(during, "fault"), 0u);
    EXPECT_EQ(number(during, "flips"), 62u);
    EXPECT_EQ(nth(run, "panel ", 0).at("shown"), "synth");
    EXPECT_EQ(linesWith(run, "wait applied=0 ok").size(), 1u) << run.output;
    EXPECT_EQ(nth(run, "panel ", 1).at("shown").rfind("host:", 0), 0u);
    EXPECT_TRUE(linesWith(run, "flip request modified").empty());
}

TEST(SimulatedDisplay, BlockingRequestsNeverHoldTheView)
{
    // The host waits a second for vertical blanks; the worker keeps drawing.
    const ProcessResult run = displayRun("76", shown + "observer\ndrm-vblank 60\nobserver\n");
    EXPECT_EQ(linesWith(run, "drm-vblank result=0 errno=77").size(), 1u) << run.output;
    EXPECT_GE(number(nth(run, "observer ", 1), "draws") - number(nth(run, "observer ", 0), "draws"), 5u);
}

TEST(SimulatedDisplay, HostCallsThatEndOrInterruptTheView)
{
    struct Case {
        const char* name;
        std::string calls;
        unsigned long long fault;
        unsigned long long exit;
        std::string shown; // after the call
    } cases[] = {
        {"master drop", "drm-drop-master\n", 71, 0, "host:0"},
        {"atomic commit", "drm-atomic\n", 70, 0, "host:0"},
        // An asynchronous flip cannot be followed: it puts the host's buffer
        // up while the synth is shown, and the display can no longer be
        // given back with certainty.
        {"unfollowable flip", "drm-flip flags=3\n", 90, 1, "host:1"},
        {"removal of a host framebuffer", "drm-rmfb 1\n", 0, 0, "host:0"},
        {"destruction of a host buffer", "drm-destroy 1\n", 0, 0, "host:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = displayRun("77", shown + c.calls + "sleep 300\nobserver\npanel\n");
        ASSERT_EQ(linesWith(run, "wait applied=1 ok").size(), 1u) << run.output;
        const Words after = nth(run, "observer ", 0);
        EXPECT_EQ(number(after, "fault"), c.fault) << run.output;
        EXPECT_EQ(number(after, "exit"), c.exit) << run.output;
        EXPECT_EQ(number(after, "applied"), c.exit ? 1u : 0u) << run.output;
        EXPECT_EQ(nth(run, "panel ", 0).at("shown"), c.shown) << run.output;
        EXPECT_TRUE(linesWith(run, "drm-").back().find("result=0 errno=77") != std::string::npos) << run.output;
    }
}

TEST(SimulatedDisplay, ClosingTheDeviceWhileShownGivesItBackFirst)
{
    const ProcessResult run = displayRun("78", shown + "panel\ndrm-close\nobserver\npanel\n");
    EXPECT_EQ(linesWith(run, "drm-close result=0 errno=77").size(), 1u) << run.output;
    const Words before = nth(run, "panel ", 0), after = nth(run, "panel ", 1);
    const Words words = nth(run, "observer ", 0);
    EXPECT_EQ(number(words, "restores"), 1u);
    EXPECT_EQ(number(words, "ready"), 0u);
    EXPECT_EQ(number(words, "exit"), 0u);
    EXPECT_EQ(number(after, "setcrtcs") - number(before, "setcrtcs"), 1u);
    EXPECT_EQ(number(after, "handles"), 0u);
    EXPECT_EQ(number(after, "framebuffers"), 0u);
}

TEST(SimulatedDisplay, ModeSetsTheViewDoesNotFollow)
{
    struct Case {
        const char* name;
        std::string buffers;
        std::string mode;
    } cases[] = {
        {"320 x 480", "drm-buffers 2 320 480\n", "drm-mode h=480\n"},
        {"two connectors", "drm-buffers 2\n", "drm-mode connectors=2\n"},
        {"an offset", "drm-buffers 2 340 240\n", "drm-mode x=8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = displayRun(
            "79", "drm-open\n" + c.buffers + c.mode + "drm-flip\ndrm-events\ndrm-flip\ndrm-events\nsleep 400\nobserver\npanel\n");
        EXPECT_EQ(linesWith(run, "drm-mode result=0 errno=77").size(), 1u) << run.output;
        const Words after = nth(run, "observer ", 0);
        EXPECT_EQ(number(after, "applied"), 0u);
        EXPECT_EQ(number(after, "stage"), 0u);
        EXPECT_EQ(number(nth(run, "panel ", 0), "synth-dirties"), 0u);
        EXPECT_EQ(nth(run, "panel ", 0).at("shown"), "host:0");
    }
}

TEST(SimulatedDisplay, AForkedChildOnlyForwards)
{
    const ProcessResult run = displayRun("80", shown + "drm-fork\nsleep 300\nobserver\npanel\n");
    EXPECT_EQ(linesWith(run, "drm-fork child flip=0 unredirected=1 close=0 errno=77 setcrtcs=0 destructions=0").size(), 1u)
        << run.output;
    EXPECT_EQ(linesWith(run, "drm-fork parent child-exit=0").size(), 1u) << run.output;
    EXPECT_EQ(number(nth(run, "observer ", 0), "applied"), 1u);
    EXPECT_EQ(nth(run, "panel ", 0).at("shown"), "synth");
}

TEST(Passthrough, OtherDescriptorsFromTheFirstInstruction)
{
    // The early library's constructor runs before the synth's library has
    // started; its calls, and the same calls from main, must give exactly
    // what they give without the synth's library.
    const std::string dir = freshRunDirectory("81");
    const std::string script = "early-calls\n";
    const ProcessResult with = runHost(script, withPreloadAfter(hostEnvironment(dir), ZOLT_EARLY_CALLS));
    std::vector<std::string> plain = plainEnvironment();
    plain.push_back(std::string("LD_PRELOAD=") + ZOLT_EARLY_CALLS);
    const ProcessResult without = runHost(script, plain);
    EXPECT_EQ(linesWith(with, "constructor library-started=no").size(), 1u) << with.output;
    EXPECT_TRUE(fileExists(regionPath(dir, "observer", with.pid))) << "the library was active";
    auto calls = [](const ProcessResult& r) {
        std::vector<std::string> v;
        for (const std::string& line : r.lines())
            if (line.find("result=") != std::string::npos || line.find(" fionread ") != std::string::npos ||
                line.find(" read-data ") != std::string::npos)
                v.push_back(line);
        return v;
    };
    EXPECT_EQ(calls(with).size(), 26u) << with.output;
    EXPECT_EQ(calls(with), calls(without));
}
