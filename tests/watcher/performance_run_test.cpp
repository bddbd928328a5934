// PerformanceRun driven in-process inside the staged namespace, against
// region files the test makes and fills as the library would: connecting,
// the save policy and the panel's save requests, the status lines of a pump,
// the end of a connection, and the switch to a restarted host. Also the /proc
// walk's entry limit, on the namespace's tmpfs.
#include <gtest/gtest.h>

#include "host_discovery.h"
#include "performance_run.h"
#include "session_folders.h"
#include "support/captured_output.h"
#include "support/fresh_banks.h"
#include "support/pad_kit.h"
#include "support/observer_image.h"
#include "support/shared_region_file.h"
#include "support/temp_folder.h"

#include "zolt/performance.h"
#include "zolt/performance_io.h"

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace zolt;
using namespace zolt::host;
using namespace zolt::test;
using linux_platform::PerformanceRun;
using Clock = std::chrono::steady_clock;

namespace {

// One host's regions in a run directory: observer-<pid>.bin (written once,
// then shared) and an optional capture region.
struct HostRegions {
    std::unique_ptr<SharedRegionFile<std::array<unsigned char, observerRegionBytes>>> observer;
    std::unique_ptr<SharedRegionFile<PerformanceCapture>> capture;

    HostRegions(const std::string& dir, std::uint32_t pid, bool withCapture = true)
    {
        const std::string path = dir + "/observer-" + std::to_string(pid) + ".bin";
        observer = std::make_unique<SharedRegionFile<std::array<unsigned char, observerRegionBytes>>>(path);
        ObserverImage image(pid, scopeHost);
        image.addPrimaryOutput(4);
        std::memcpy(observer->get()->data(), image.data(), observerRegionBytes);
        if (withCapture) {
            capture = std::make_unique<SharedRegionFile<PerformanceCapture>>(dir + "/capture-" + std::to_string(pid)
                                                                             + ".bin");
            (*capture)->pid.store(pid);
            (*capture)->ready.store(1);
        }
    }
    PerformanceState& state() const
    {
        return *reinterpret_cast<PerformanceState*>(observer->get()->data() + performanceStateOffset);
    }
    SeqStats& seq() const { return *reinterpret_cast<SeqStats*>(observer->get()->data() + seqStatsOffset); }
    PerformanceCapture& region() const { return *capture->get(); }
};

PerformanceConfig startConfig()
{
    PerformanceConfig cfg;
    const std::string text = "MPC-ZOLT-PERFORMANCE 11\nchannel 5\ntempo 90\n";
    EXPECT_TRUE(parsePerformance(text.data(), text.size(), cfg));
    return cfg;
}

PerformanceConfig reread(const std::string& path)
{
    PerformanceConfig cfg;
    EXPECT_TRUE(readPerformanceConfig(path.c_str(), cfg)) << path;
    return cfg;
}

// The library's way of publishing its sequencer's pattern.
void publishPattern(NativeSequenceState& s, std::uint64_t tempo)
{
    beginRevision(s.version);
    s.tempo.store(tempo);
    s.length.store(16);
    s.grid.store(6);
    s.metronome.store(1);
    for (unsigned i = 0; i < sequenceStepCount; ++i) {
        s.steps[i].store(sequenceDefaultWord);
        for (unsigned k = 0; k < sequenceExtraNotes; ++k)
            s.extra[i][k].store(sequenceDefaultWord);
    }
    endRevision(s.version);
}

std::size_t countLines(const CapturedOutput& out, const std::string& line)
{
    std::size_t n = 0;
    for (const std::string& l : out.lines())
        n += l == line ? 1 : 0;
    return n;
}

} // namespace

// Connecting needs an observer file whose performance state is valid; the run holds one host at a
// time, and connecting again to that same pid still reports success.
TEST(PerformanceRun, ConnectsOnlyToAHostWithItsPerformanceState)
{
    // Each test passes its own id here and to outputFolder, so the session and output folders of
    // one test do not meet those of another.
    const std::string dir = sessionDirectory("401");
    CapturedOutput out;
    PerformanceRun run(dir, startConfig(), out.file());
    ASSERT_TRUE(run.valid());
    // Before any host is connected there is nothing to save, so even a forced save returns false.
    EXPECT_FALSE(run.save(true)); // nothing to save yet
    // No observer-5001.bin exists yet, so there is nothing to map and the connect fails.
    EXPECT_FALSE(run.connect(5001));

    {
        ObserverImage foreign(5001, scopeHost);
        // Zeroing the magic of the performance state makes this observer image one the run must
        // refuse, although its pid matches.
        foreign.performance().magic.store(0);
        foreign.write(dir + "/observer-5001.bin");
        EXPECT_FALSE(run.connect(5001));
    }
    // HostRegions writes over the refused file with a full image and adds a ready capture region
    // for the same pid.
    HostRegions host(dir, 5001);
    ASSERT_TRUE(run.connect(5001));
    EXPECT_EQ(run.pid(), 5001u);
    EXPECT_TRUE(run.connect(5001));
    EXPECT_FALSE(run.connect(5002)); // one host at a time
    EXPECT_TRUE(out.linesStarting("capture=").empty());
    EXPECT_TRUE(out.linesStarting("clock_discovery").empty()); // no clock region: silent
    // Marking the capture ended lets the destructor's finish return at once; the finish test shows
    // that without it finish waits at least 2 s.
    host.region().ended.store(1);
}

// Saves go to the output folder's session.cfg and to performance.cfg in the session directory, and
// each save publishes back, in the capture region, which versions it stored.
TEST(PerformanceRun, SavesWhenSomethingChangedAndPublishesTheSavedVersions)
{
    const std::string dir = sessionDirectory("402");
    const std::string session = outputFolder("402") + "/session.cfg";
    HostRegions host(dir, 5001);
    CapturedOutput out;
    PerformanceRun run(dir, startConfig(), out.file());
    ASSERT_TRUE(run.connect(5001));

    // Never published: the configuration's own pattern goes with the sound.
    ASSERT_TRUE(run.save(false));
    // The first save writes the start configuration as parsed, tempo 90 and channel 5, to both
    // files.
    EXPECT_EQ(countLines(out, "session_snapshot=SAVED session.cfg"), 1u);
    EXPECT_EQ(reread(session).tempo, 90u);
    EXPECT_EQ(reread(session).channel, 5u);
    EXPECT_EQ(reread(dir + "/performance.cfg").tempo, 90u);
    // A second save with nothing changed returns false and prints no SAVED line.
    EXPECT_FALSE(run.save(false)); // nothing changed

    // A store straight into the mapped performance state is enough for the run to see a change.
    host.state().padBase.store(60);
    ASSERT_TRUE(run.save(false));
    EXPECT_EQ(reread(session).padBase, 60u);

    // Sound publishing: preset 5 with only the first parameter set; after the save,
    // savedPatchVersion must equal the state's sequence counter.
    std::uint16_t parameters[publishedParameterCount] = {};
    parameters[0] = 1000;
    publishSound(host.state(), 5, parameters);
    ASSERT_TRUE(run.save(false));
    EXPECT_EQ(reread(session).preset, 5u);
    EXPECT_EQ(reread(session).parameters[0], 1000);
    EXPECT_EQ(host.region().sequence.savedPatchVersion.load(), host.state().sequence.load());

    // A pattern published by the library replaces the configuration's tempo of 90 with 99 in both
    // files; one publish leaves savedVersion at 2.
    publishPattern(host.region().sequence, 99);
    ASSERT_TRUE(run.save(false));
    EXPECT_EQ(reread(session).tempo, 99u);
    EXPECT_EQ(reread(session).length, 16u);
    EXPECT_EQ(reread(dir + "/performance.cfg").tempo, 99u);
    EXPECT_EQ(host.region().sequence.savedVersion.load(), 2u);
    EXPECT_FALSE(run.save(false));
    EXPECT_TRUE(run.save(true));
    // Five SAVED lines so far: the first save, padBase, the sound, the pattern, and the forced
    // save that wrote even though nothing had changed.
    EXPECT_EQ(countLines(out, "session_snapshot=SAVED session.cfg"), 5u);

    // A failed save says nothing and tries again next time.
    fs::remove_all(outputFolder("402"));
    host.state().padBase.store(72);
    EXPECT_FALSE(run.save(false));
    EXPECT_EQ(countLines(out, "session_snapshot=SAVED session.cfg"), 5u);
    fs::create_directories(outputFolder("402"));
    EXPECT_TRUE(run.save(false));
    EXPECT_EQ(reread(session).padBase, 72u);
    host.region().ended.store(1);
}

// One pump prints an mpc_sync line read from the capture region's sequence fields and a panel_live
// line read from the observer's seq stats and page, then answers save requests.
TEST(PerformanceRun, PumpReportsAndAnswersThePanelsSaveRequests)
{
    const std::string dir = sessionDirectory("403");
    HostRegions host(dir, 5001);
    NativeSequenceState& seq = host.region().sequence;
    seq.syncMode.store(1);
    seq.syncBpmMilli.store(120000);
    seq.syncPulses.store(96);
    seq.wavState.store(2);
    seq.wavProgress.store(4410);
    host.seq().reserved[0].store(3);
    // The word is packed as control number times 128 plus value, so 7 * 128 + 64 = 960 is printed
    // as last_cc=7 last_value=64.
    host.seq().reserved[1].store(7 * 128 + 64);
    // Slot 0 of the reserved words is printed as received=3 and slot 4 as applied=2, as the
    // expected line below shows.
    host.seq().reserved[4].store(2);
    host.state().page.store(30);
    CapturedOutput out;
    PerformanceRun run(dir, startConfig(), out.file());
    ASSERT_TRUE(run.connect(5001));
    run.pump();
    EXPECT_EQ(out.linesStarting("mpc_sync "),
              std::vector<std::string>{"mpc_sync mode=1 status=0 wait=0 bpm_milli=120000 pulses=96 lost=0 dropped=0 "
                                       "playing=0 armed=0 wav_state=2 wav_frames=4410"});
    EXPECT_EQ(out.linesStarting("panel_live "),
              std::vector<std::string>{"panel_live received=3 last_cc=7 last_value=64 context=0 queued=0 applied=2 "
                                       "page=30 visible=0 draws=0 surface_reads=0 parameter_changes=0"});
    run.pump(); // the next report is 2 s away
    // Only the first pump printed a report; the second came before the 2 s interval was up.
    EXPECT_EQ(out.linesStarting("mpc_sync ").size(), 1u);

    PerformanceLibrary& library = host.region().library;
    // The request is a counter: the pump saves, copies the counter to sessionSaveDone and sets
    // status 2 on success.
    library.sessionSaveRequest.store(1);
    run.pump();
    EXPECT_EQ(library.sessionSaveDone.load(), 1u);
    EXPECT_EQ(library.sessionSaveStatus.load(), 2u);
    EXPECT_TRUE(fileExists(outputFolder("403") + "/session.cfg"));
    run.pump(); // answered once
    // The same request counter seen by a second pump is not answered again, so there is still one
    // SAVED line.
    EXPECT_EQ(countLines(out, "session_snapshot=SAVED session.cfg"), 1u);

    // With the output folder removed, the second request is answered with done 2 and status 3,
    // since the save could not be written.
    fs::remove_all(outputFolder("403"));
    library.sessionSaveRequest.store(2);
    run.pump();
    EXPECT_EQ(library.sessionSaveDone.load(), 2u);
    EXPECT_EQ(library.sessionSaveStatus.load(), 3u);
    host.region().ended.store(1);
}

TEST(PerformanceRun, PadSourceRequestsReachTheLiveBanks)
{
    const std::string dir = sessionDirectory("408");
    // The live banks are written into the session directory before the pump tries to give a bank
    // to the library.
    FreshBanks().write(dir);
    // A pad kit project named RunKit is made on the card; the first pump lists it, and two
    // projects are expected in all.
    const fs::path project = writePadKit("/media/CARD", "RunKit");
    HostRegions host(dir, 5001);
    CapturedOutput out;
    PerformanceRun run(dir, startConfig(), out.file());
    ASSERT_TRUE(run.connect(5001));
    run.pump(); // lists the projects
    PerformanceLibrary& library = host.region().library;
    ASSERT_EQ(library.projectCount.load(), 2u);
    char shown[bankNameBytes];
    // loadText copies the stored name of the first project into a local buffer for the comparison.
    loadText(library.projectNames[0], bankNameBytes, shown, sizeof shown);
    EXPECT_STREQ(shown, "RunKit/Drums");

    // The panel's request goes through the library worker's queue.
    const linux_platform::PadSourceRequest request{0, 2, 0, 1, library.sourceScan.load(), 0, false};
    ASSERT_TRUE(library.requests.push(linux_platform::padSourceMessage(request)));
    run.pump();
    LibraryMessage response;
    // The pump answers through the responses queue with a GiveBank message for slot 1, and the
    // status line below reports the load.
    ASSERT_TRUE(library.responses.pop(response));
    EXPECT_EQ(response.kind, static_cast<std::uint32_t>(LibraryKind::GiveBank));
    EXPECT_EQ(response.slot, 1u);
    EXPECT_EQ(library.waveCount.load(), 2u);
    EXPECT_EQ(out.linesStarting("pad_source_load="),
              std::vector<std::string>{"pad_source_load=READY project=RunKit.xpj pad=A03 layer=1 bank=1 cache=SAVED"});
    host.region().ended.store(1);
    // Cleanup removes the kit's project folder and the pad-sources file written on the card, so
    // later runs start without them.
    fs::remove_all(project.parent_path());
    fs::remove(fs::path("/media/CARD/TALVO-8/presets/pad-sources.json"));
}

// Each case leaves the capture region unusable in its own way; the host must still connect, pump,
// save and finish, with no capture lines.
TEST(PerformanceRun, WithoutACaptureRegionTheSessionGoesOn)
{
    const std::string dir = sessionDirectory("404");
    struct Case {
        const char* name;
        void (*spoil)(const std::string& dir);
    } cases[] = {
        {"missing", [](const std::string&) {}},
        {"wrong size",
         [](const std::string& d) { ASSERT_TRUE(createSizedFile(d + "/capture-5001.bin", captureRegionBytes - 8)); }},
        {"other pid",
         [](const std::string& d) {
             // A ready region stamped with pid 5002 belongs to another host than the one
             // connected.
             SharedRegionFile<PerformanceCapture> capture(d + "/capture-5001.bin");
             if (PerformanceCapture* c = capture.get()) {
                 c->pid.store(5002);
                 c->ready.store(1);
             }
         }},
        {"not ready",
         [](const std::string& d) {
             // The pid matches but ready stays 0.
             SharedRegionFile<PerformanceCapture> capture(d + "/capture-5001.bin");
             if (PerformanceCapture* c = capture.get())
                 c->pid.store(5001);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no capture file, so the spoiled file of one case is not seen by
        // the next.
        fs::remove(dir + "/capture-5001.bin");
        HostRegions host(dir, 5001, false);
        c.spoil(dir);
        CapturedOutput out;
        {
            PerformanceRun run(dir, startConfig(), out.file());
            ASSERT_TRUE(run.connect(5001));
            // Connecting prints this single line and still succeeds.
            EXPECT_EQ(out.lines(), std::vector<std::string>{"capture=UNAVAILABLE_SYNTH_CAN_CONTINUE"});
            run.pump();
            EXPECT_TRUE(run.save(false));
            run.finish();
        }
        // finish still asks the host to exit even with no capture region, but prints no
        // capture_completed line.
        EXPECT_EQ(host.state().exitRequested.load(), 1u);
        EXPECT_TRUE(out.linesStarting("capture_completed=").empty());
        EXPECT_TRUE(out.linesStarting("mpc_sync").empty());
    }
}

// finish sets exitRequested, saves the session and prints the capture summary last; it waits for
// the library to end, up to 2 s.
TEST(PerformanceRun, FinishAsksTheLibraryToEndAndReportsWhatDidNotComplete)
{
    const std::string dir = sessionDirectory("405");
    {
        HostRegions host(dir, 5001);
        host.region().ended.store(1);
        CapturedOutput out;
        const auto begin = Clock::now();
        {
            PerformanceRun run(dir, startConfig(), out.file());
            ASSERT_TRUE(run.connect(5001));
        } // the destructor finishes
        // With the capture already ended the destructor's finish returns in well under a second.
        EXPECT_LT(Clock::now() - begin, std::chrono::seconds(1));
        EXPECT_EQ(host.state().exitRequested.load(), 1u);
        EXPECT_EQ(out.lines().back(), "capture_completed=0 capture_failed=no");
        EXPECT_EQ(countLines(out, "session_snapshot=SAVED session.cfg"), 1u);
        EXPECT_TRUE(out.linesStarting("synth_capture=").empty());
    }
    {
        // The library never ends the performance: after 2 s the capture is
        // given up for good.
        HostRegions host(dir, 5001);
        CapturedOutput out;
        PerformanceRun run(dir, startConfig(), out.file());
        ASSERT_TRUE(run.connect(5001));
        const auto begin = Clock::now();
        run.finish();
        // With ended never set, finish waits at least 2 s, then marks the region with fault 2 and
        // a Failed wav state and prints the failure lines.
        EXPECT_GE(Clock::now() - begin, std::chrono::seconds(2));
        EXPECT_EQ(countLines(out, "synth_capture=FAILED recorder_error=0"), 1u);
        EXPECT_EQ(countLines(out, "capture=INCOMPLETE_PART_PRESERVED"), 1u);
        EXPECT_EQ(out.lines().back(), "capture_completed=0 capture_failed=yes");
        EXPECT_EQ(host.region().fault.load(), 2u);
        EXPECT_EQ(host.region().sequence.wavState.load(), static_cast<std::uint32_t>(WavState::Failed));
        const std::size_t lines = out.lines().size();
        // A second finish prints nothing more.
        run.finish(); // once only
        EXPECT_EQ(out.lines().size(), lines);
    }
    {
        // The display is still the library's: waited for, but nothing failed.
        HostRegions host(dir, 5001);
        host.region().ended.store(1);
        // viewApplied set to 1 makes finish wait its full 2 s even though the capture has ended,
        // yet no failure is reported.
        host.state().viewApplied.store(1);
        CapturedOutput out;
        PerformanceRun run(dir, startConfig(), out.file());
        ASSERT_TRUE(run.connect(5001));
        const auto begin = Clock::now();
        run.finish();
        EXPECT_GE(Clock::now() - begin, std::chrono::seconds(2));
        EXPECT_TRUE(out.linesStarting("synth_capture=").empty());
        EXPECT_EQ(out.lines().back(), "capture_completed=0 capture_failed=no");
    }
}

// Reconnecting to a new pid finishes the old connection and gives the new host its own HOST-<pid>
// folder under the run's output folder.
TEST(PerformanceRun, ARestartedHostGetsAnOutputFolderOfItsOwn)
{
    const std::string dir = sessionDirectory("406");
    const std::string base = outputFolder("406");
    HostRegions first(dir, 5001);
    first.region().ended.store(1);
    CapturedOutput out;
    PerformanceRun run(dir, startConfig(), out.file());
    ASSERT_TRUE(run.connect(5001));
    // Reconnecting to the pid already connected changes nothing and prints nothing.
    EXPECT_TRUE(run.reconnect(5001));
    EXPECT_TRUE(out.lines().empty());

    HostRegions second(dir, 5002);
    // HOST-5002 already exists, so the new host gets the next free name, HOST-5002-1.
    fs::create_directory(base + "/HOST-5002");
    ASSERT_TRUE(run.reconnect(5002));
    EXPECT_EQ(first.state().exitRequested.load(), 1u); // the old connection was finished
    EXPECT_EQ(run.pid(), 5002u);
    EXPECT_EQ(run.output(), base + "/HOST-5002-1");
    EXPECT_EQ(countLines(out, "host_reconnect=SEPARATE_OUTPUT path=" + base + "/HOST-5002-1"), 1u);
    // The first host's session.cfg stays in the base folder, saved when its connection was
    // finished.
    EXPECT_TRUE(fileExists(base + "/session.cfg")); // the first host's, saved at its end
    // A save right after the switch writes, because the saved versions are counted again from the
    // start for the new host.
    EXPECT_TRUE(run.save(false)); // the new host's own versions start over
    EXPECT_TRUE(fileExists(base + "/HOST-5002-1/session.cfg"));

    // A host whose regions cannot be mapped ends the session.
    second.region().ended.store(1);
    EXPECT_FALSE(run.reconnect(5003));
}

TEST(HostDiscovery, AWalkCutByTheEntryLimitIsNeverComplete)
{
    // On the namespace's tmpfs: 8200 entries are made quickly there.
    const std::string proc = "/run/proc-limit";
    // The walk directory is rebuilt from scratch, so entries left by an earlier run cannot change
    // the count.
    fs::remove_all(proc);
    fs::create_directory(proc);
    // One numeric entry whose exe links to hostProgram is found on its own, and a walk with so few
    // entries is complete.
    fs::create_directory(proc + "/12");
    fs::create_symlink(linux_platform::hostProgram, proc + "/12/exe");
    bool complete = false;
    EXPECT_EQ(linux_platform::stocks(&complete, proc.c_str()).size(), 1u);
    EXPECT_TRUE(complete);
    // 8200 more directories take the walk past its entry limit, so it reports incomplete; the list
    // it returns is not checked.
    for (int i = 0; i < 8200; ++i)
        ASSERT_EQ(::mkdir((proc + "/d" + std::to_string(i)).c_str(), 0700), 0);
    linux_platform::stocks(&complete, proc.c_str());
    EXPECT_FALSE(complete);
    fs::remove_all(proc);
}

TEST(PerformanceRun, PrintedPathsCannotBreakTheStatusLine)
{
    // report-dir's first line may hold any byte but a line feed.
    const std::string dir = sessionDirectory("407");
    // The folder name holds a tab and a carriage return, both bytes that report-dir may carry.
    const std::string base = std::string(sessionsFolder) + "/RUN-a\tb\rc";
    fs::create_directories(base);
    // report-dir names the folder that the run's output goes into, as the session.cfg written
    // under it shows.
    writeTextFile(dir + "/report-dir", base + "\n");
    HostRegions first(dir, 5001);
    first.region().ended.store(1);
    HostRegions second(dir, 5002);
    second.region().ended.store(1);
    CapturedOutput out;
    PerformanceRun run(dir, startConfig(), out.file());
    ASSERT_TRUE(run.valid());
    ASSERT_TRUE(run.connect(5001));
    ASSERT_TRUE(run.reconnect(5002));
    // In the printed line the tab and carriage return come out as underscores, while the folder on
    // disk keeps its real name; with no HOST-5002 there yet, no suffix is added.
    EXPECT_EQ(
        countLines(out, "host_reconnect=SEPARATE_OUTPUT path=" + std::string(sessionsFolder) + "/RUN-a_b_c/HOST-5002"),
        1u)
        << out.text();
    EXPECT_TRUE(run.save(false));
    EXPECT_TRUE(fileExists(base + "/HOST-5002/session.cfg"));
}
