// The clock-probe reporter over a clock region the test writes as the
// library would: discovery, the lane limit, the names, and the ring of
// recent events that only the last 32 of survive.
#include <gtest/gtest.h>

#include "clock_probe_reporter.h"
#include "support/captured_output.h"
#include "support/shared_region_file.h"
#include "support/temp_folder.h"

#include <unistd.h>

#include <cstring>
#include <string>

using namespace zolt;
using namespace zolt::host;
using namespace zolt::test;
using linux_platform::ClockProbeReporter;

namespace {

// The process id the reporter is pointed at; the truncate case spells out clock-321.bin by hand,
// so that name has to follow this value.
constexpr std::uint32_t pid = 321;

// clock-<pid>.bin made and shared with the test, as the library makes it.
struct ClockFile {
    // Declared before region so the folder exists when region's constructor creates the file
    // inside it, and is removed only after the mapping is gone.
    TempFolder dir;
    SharedRegionFile<ClockProbeState> region;
    // Null when the file could not be mapped; each test asserts it before writing.
    ClockProbeState* state = nullptr;

    // Marks the region as belonging to filePid and as ready, the two fields the discovery cases
    // then spoil one at a time.
    explicit ClockFile(std::uint32_t filePid = pid)
        : region(dir.at("clock-" + std::to_string(filePid) + ".bin")), state(region.get())
    {
        if (state) {
            state->pid.store(filePid);
            state->ready.store(1);
        }
    }
    // The run folder the reporter searches for clock-<pid>.bin.
    std::string run() const { return dir.path().string(); }
};

// Lays the name out as raw bytes over the lane's four 64-bit words, in memory order, so the
// reporter sees exactly these bytes; length must stay within 32.
void setName(ClockProbeLane& lane, const char* bytes, std::size_t length)
{
    // Zero-filled, so a name shorter than 32 bytes ends in a zero byte while a 32-byte one has
    // none.
    unsigned char raw[32] = {};
    std::memcpy(raw, bytes, length);
    for (unsigned w = 0; w < 4; ++w) {
        std::uint64_t word = 0;
        std::memcpy(&word, raw + 8 * w, 8);
        lane.name[w].store(word);
    }
}

// The probe's way of recording an event.
void addEvent(ClockProbeLane& lane, std::uint64_t type)
{
    const std::uint64_t n = lane.historyCount.load();
    ClockProbeEvent& e = lane.history[n % clockHistoryCount];
    // Serial is cleared first, the fields are filled, and only then does serial take n + 1 and
    // historyCount advance, so a reader that meets serial 0 treats the slot as mid-write; for n =
    // 8 this gives ns 9000, audio frame 1024, detail 1 and serial 9.
    e.serial.store(0);
    e.ns.store(1000 * (n + 1));
    e.audioFrame.store(128 * n);
    e.type.store(type);
    e.detail.store(n % 7);
    e.schedule.store(2);
    e.serial.store(n + 1);
    lane.historyCount.store(n + 1);
}

} // namespace

TEST(ClockProbeReporter, DiscoveryLineOnlyForAFileThatOpens)
{
    {
        TempFolder empty;
        CapturedOutput out;
        ClockProbeReporter reporter(empty.path().string(), pid, out.file());
        reporter.pump(true);
        EXPECT_FALSE(reporter.available());
        EXPECT_EQ(out.text(), ""); // a missing region stays silent
    }
    struct Case {
        const char* name;
        std::size_t bytes;
        std::uint32_t filePid;
        // Optional change to the mapped state before the reporter opens it; a byte count other
        // than clockRegionBytes resizes the file instead.
        void (*spoil)(ClockProbeState&);
    } cases[] = {
        {"short file", clockRegionBytes - 1, pid, nullptr},
        {"long file", clockRegionBytes + 8, pid, nullptr},
        {"not ready", clockRegionBytes, pid, [](ClockProbeState& s) { s.ready.store(0); }},
        {"other pid", clockRegionBytes, pid, [](ClockProbeState& s) { s.pid.store(pid + 1); }},
        {"magic", clockRegionBytes, pid, [](ClockProbeState& s) { s.magic.store(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockFile file;
        ASSERT_NE(file.state, nullptr);
        if (c.spoil)
            c.spoil(*file.state);
        if (c.bytes != clockRegionBytes) {
            // truncate shortens the file, or extends it with zero bytes for the long case, so the
            // size check alone has to reject both.
            ASSERT_EQ(::truncate(file.dir.at("clock-321.bin").c_str(), static_cast<off_t>(c.bytes)), 0);
        }
        CapturedOutput out;
        ClockProbeReporter reporter(file.run(), c.filePid, out.file());
        reporter.pump(true);
        EXPECT_FALSE(reporter.available());
        // Every rejected file, whatever the reason, yields this same single line.
        EXPECT_EQ(out.text(), "clock_discovery=UNAVAILABLE role=PASSIVE_TIMING_TRACE clock_file_is_own_ram=yes\n");
    }
}

TEST(ClockProbeReporter, ReportsLanesNamesAndTheLastThirtyTwoEvents)
{
    ClockFile file;
    ASSERT_NE(file.state, nullptr);
    ClockProbeState& s = *file.state;
    // Reported in decimal as symbols=511.
    s.symbols.store(0x1FF);
    s.issued.store(30); // more than the 24 lanes
    s.dropped.store(6);
    ClockProbeLane& lane = s.lanes[0];
    lane.ready.store(1);
    lane.api.store(static_cast<std::uint64_t>(ClockProbeApi::ClockSeqDirect));
    lane.client.store(20);
    lane.clocks.store(40);
    // Thirteen bytes whose space, 0xff and 0x01 each come out as an underscore: MPC_Sample__x.
    setName(lane, "MPC Sample\xff\x01x", 13);
    for (int n = 0; n < 40; ++n)
        addEvent(lane, 0xF8);
    s.lanes[2].ready.store(1);
    setName(s.lanes[2], "0123456789abcdef0123456789abcdefXX", 32); // 32 bytes, no zero

    CapturedOutput out;
    ClockProbeReporter reporter(file.run(), pid, out.file());
    ASSERT_TRUE(reporter.available());
    reporter.pump(false); // the first report is due at once
    EXPECT_EQ(out.linesStarting("clock_discovery=AVAILABLE ").size(), 1u);
    const auto probe = out.linesStarting("clock_probe ");
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe[0], "clock_probe pid=321 symbols=511 lanes=24 dropped=6 contention=0 untracked=0");
    const auto lanes = out.linesStarting("clock_lane ");
    ASSERT_EQ(lanes.size(), 2u); // only the ready ones
    EXPECT_EQ(lanes[0].rfind("clock_lane id=0 api=2 card=256 client=20 port=256 name=MPC_Sample__x closed=0 ", 0), 0u)
        << lanes[0];
    EXPECT_NE(lanes[0].find(" clocks=40 "), std::string::npos);
    EXPECT_NE(lanes[1].find(" name=0123456789abcdef0123456789abcdef closed="), std::string::npos) << lanes[1];
    const auto samples = out.linesStarting("clock_sample ");
    ASSERT_EQ(samples.size(), 32u);
    // Ordinal 9 is n = 8: ns 1000 × 9, audio frame 128 × 8, detail 8 % 7.
    EXPECT_EQ(samples.front(), "clock_sample lane=0 ordinal=9 type=248 ns=9000 audio_frame=1024 detail=1 schedule=2");
    EXPECT_NE(samples.back().find(" ordinal=40 "), std::string::npos);

    // Not due again yet; forced, only what is new since the last report.
    reporter.pump(false);
    EXPECT_EQ(out.linesStarting("clock_probe ").size(), 1u);
    addEvent(lane, 0xFA);
    addEvent(lane, 0xF8);
    // An entry the probe is rewriting while the reporter reads is skipped.
    ClockProbeEvent& busy = lane.history[41 % clockHistoryCount];
    addEvent(lane, 0xF8);
    busy.serial.store(0);
    reporter.pump(true);
    EXPECT_EQ(out.linesStarting("clock_probe ").size(), 2u);
    const auto after = out.linesStarting("clock_sample ");
    ASSERT_EQ(after.size(), 32u + 2u);
    EXPECT_NE(after[32].find(" ordinal=41 type=250 "), std::string::npos) << after[32];
    EXPECT_NE(after[33].find(" ordinal=43 "), std::string::npos) << after[33];
}
