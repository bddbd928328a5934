// "--self-check" against the files a self-check run leaves: the record of
// the fixture script (every counter the verdict looks at) and the marker
// chunk in the capture region.
#include <gtest/gtest.h>

#include "self_check_report.h"
#include "support/captured_output.h"
#include "support/observer_image.h"
#include "support/shared_region_file.h"
#include "support/temp_folder.h"

#include "zolt/performance.h"

#include <string>

using namespace zolt;
using namespace zolt::host;
using namespace zolt::test;

namespace {

// The pid appears in both file names the report looks for and in its printed record line.
constexpr std::uint32_t pid = 4711;

// The record the fixture script leaves: I2S written 7 times and its
// configuration failed, USB written once with 24 frames, a capture stream,
// I2S reopened, configured twice and written twice; everything closed.
ObserverImage selfCheckImage()
{
    ObserverImage image(pid, scopeSelfCheck, false, false);
    HandleObserver& t = image.table();
    // The report expects exactly one open failure, as the "open failures" case shows by failing on
    // 0.
    t.openFailures.store(1);
    // Each handle is 0x3000 plus the table's issued counter at the moment slot() is called.
    const auto slot = [&](CardKind kind, int stream, int card) {
        SlotIdentity id;
        id.handle = 0x3000 + t.issued.load();
        id.stream = stream;
        id.card = card;
        id.device = 0;
        id.subdevice = 0;
        id.kind = kind;
        return id;
    };
    const HandleConfig& normal = ObserverImage::primaryConfig();
    HandleSlot& i2s = image.addSlot(slot(CardKind::OwnI2s, 0, 900), &normal, 7);
    // The null configuration records a failed configuration on the first I2S slot, and the "slot 1
    // failed config" case fails when it is cleared.
    configureSlot(t, i2s, nullptr); // the failing configuration
    HandleConfig usbConfig = normal;
    usbConfig.period = 24;
    // The USB slot gets one write of 24 frames under a 24-frame period, which the "slot 2
    // blocks24" case checks.
    image.addSlot(slot(CardKind::OwnUsb, 0, 901), &usbConfig, 1, 24);
    // Stream 1 marks this slot as capture, and the "slot 3 playback" case fails by setting it to
    // 0.
    image.addSlot(slot(CardKind::OwnI2s, 1, 900), &normal, 0);
    HandleSlot& again = image.addSlot(slot(CardKind::OwnI2s, 0, 900), &normal, 2);
    configureSlot(t, again, &normal);
    // All four slots must be closed, and the "slot 3 open" case fails by reopening one.
    for (unsigned i = 0; i < 4; ++i)
        t.handles[i].closed.store(1);
    // The process counters: 7 + 1 + 2 writes, of which the device took 415
    // frames, three errors and one result above the request.
    PcmMetrics& m = t.header.metrics;
    // 7 + 1 + 2 = 10 calls. The request count is 7 x 128 + 24 + 2 x 128 = 1176.
    m.calls.store(10);
    m.requested.store(1176);
    m.accepted.store(415);
    m.errors.store(3);
    m.invalidReturns.store(1);
    m.maxFrames.store(128);
    // Nine 128-frame blocks (7 + 2) and one 24-frame block.
    t.header.blocks128.store(9);
    t.header.blocks24.store(1);
    return image;
}

// A self-check run directory: the record, and the ended capture region
// with the marker chunk first in its queue.
struct SelfCheckRun {
    TempFolder dir;
    SharedRegionFile<PerformanceCapture> region;
    // Stays null if the region could not be mapped. In that case only the record is written, so
    // tests assert it is set before relying on it.
    PerformanceCapture* capture = nullptr;

    explicit SelfCheckRun(const ObserverImage& image = selfCheckImage())
        : region(dir.at("capture-" + std::to_string(pid) + ".bin")), capture(region.get())
    {
        image.write(dir.at("observer-" + std::to_string(pid) + ".bin"));
        if (!capture)
            return;
        // The pid, ready, ended and the marker chunk at the front of the queue are all required,
        // as the capture cases show by changing each one.
        capture->pid.store(pid);
        capture->ready.store(1);
        capture->ended.store(1);
        capture->queue.push(selfCheckMarkerChunk());
    }
    // Returns the report's exit code: 0 when it passes, and 3 in the failing and missing cases
    // these tests cover.
    int report(CapturedOutput& out) const { return linux_platform::selfCheckReport(dir.path().string(), out.file()); }
};

// Keeps only the two verdict lines. rfind(prefix, 0) == 0 is a starts-with test.
std::vector<std::string> verdicts(const CapturedOutput& out)
{
    std::vector<std::string> v;
    for (const std::string& line : out.lines())
        if (line.rfind("shared_capture_protocol=", 0) == 0 || line.rfind("native_ram_selfcheck=", 0) == 0)
            v.push_back(line);
    return v;
}

} // namespace

TEST(SelfCheckReport, TheFixtureRunPassesAndItsMarkerIsConsumed)
{
    SelfCheckRun run;
    ASSERT_NE(run.capture, nullptr);
    CapturedOutput out;
    EXPECT_EQ(run.report(out), 0) << out.text();
    EXPECT_EQ(verdicts(out), (std::vector<std::string>{"shared_capture_protocol=PASS", "native_ram_selfcheck=PASS"}));
    // The record is printed first, as the self-check's own.
    EXPECT_EQ(out.linesStarting("observer scope=OWN_TEST pid=4711 prior_calls=0 prior_unresolved=0 calls=10 "
                                "requested=1176 accepted=415 ")
                  .size(),
              1u)
        << out.text();
    // One pcm_handle line is printed for each of the four slots.
    EXPECT_EQ(out.linesStarting("pcm_handle scope=OWN_TEST ").size(), 4u);
    EXPECT_EQ(out.linesStarting("bass_trial").size(), 0u);
    // Reading the marker removes it from the queue.
    EXPECT_TRUE(run.capture->queue.empty());

    // The marker was taken: a second look finds none.
    CapturedOutput again;
    // With no marker, the protocol check fails, and the RAM self-check fails along with it.
    EXPECT_EQ(run.report(again), 3);
    EXPECT_EQ(verdicts(again), (std::vector<std::string>{"shared_capture_protocol=FAIL", "native_ram_selfcheck=FAIL"}));
}

TEST(SelfCheckReport, AnyDifferenceFromTheScriptFails)
{
    struct Case {
        const char* name;
        void (*change)(ObserverImage&);
    } cases[] = {
        {"one call more", [](ObserverImage& i) { i.header().metrics.calls.fetch_add(1); }},
        {"accepted", [](ObserverImage& i) { i.header().metrics.accepted.store(416); }},
        {"unresolved", [](ObserverImage& i) { i.header().metrics.unresolved.store(1); }},
        {"prior unresolved", [](ObserverImage& i) { i.header().priorUnresolved.store(1); }},
        {"blocks of 24", [](ObserverImage& i) { i.header().blocks24.store(2); }},
        {"issued", [](ObserverImage& i) { i.table().issued.store(5); }},
        {"open failures", [](ObserverImage& i) { i.table().openFailures.store(0); }},
        {"missing symbols", [](ObserverImage& i) { i.table().missingSymbols.store(1); }},
        {"slot 3 open", [](ObserverImage& i) { i.table().handles[2].closed.store(0); }},
        {"slot 1 calls", [](ObserverImage& i) { i.table().handles[0].metrics.calls.store(6); }},
        {"slot 1 failed config", [](ObserverImage& i) { i.table().handles[0].configFailed.store(0); }},
        {"slot 2 blocks24", [](ObserverImage& i) { i.table().handles[1].blocks24.store(0); }},
        {"slot 3 playback", [](ObserverImage& i) { i.table().handles[2].stream.store(0); }},
        {"slot 4 configs", [](ObserverImage& i) { i.table().handles[3].configs.store(1); }},
        {"slot 4 missing", [](ObserverImage& i) { i.table().handles[3].ready.store(0); }},
    };
    // Each case changes one value of an otherwise passing record. The protocol check still passes,
    // and only the RAM verdict fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObserverImage image = selfCheckImage();
        c.change(image);
        SelfCheckRun run(image);
        CapturedOutput out;
        EXPECT_EQ(run.report(out), 3);
        EXPECT_EQ(verdicts(out),
                  (std::vector<std::string>{"shared_capture_protocol=PASS", "native_ram_selfcheck=FAIL"}));
    }

    struct CaptureCase {
        const char* name;
        void (*change)(PerformanceCapture&);
    } captureCases[] = {
        {"not ended", [](PerformanceCapture& c) { c.ended.store(0); }},
        {"not ready", [](PerformanceCapture& c) { c.ready.store(0); }},
        {"other pid", [](PerformanceCapture& c) { c.pid.store(pid + 1); }},
        {"empty queue",
         [](PerformanceCapture& c) {
             PerformanceChunk x;
             c.queue.pop(x);
         }},
        {"another chunk first",
         [](PerformanceCapture& c) {
             PerformanceChunk x;
             c.queue.pop(x);
             PerformanceChunk other = selfCheckMarkerChunk();
             // A chunk that differs from the marker in a single sample does not count as the
             // marker.
             other.audio[3] = -0.0200001f;
             c.queue.push(other);
         }},
    };
    // Every change on the capture side fails both verdicts, not only the protocol one.
    for (const CaptureCase& c : captureCases) {
        SCOPED_TRACE(c.name);
        SelfCheckRun run;
        ASSERT_NE(run.capture, nullptr);
        c.change(*run.capture);
        CapturedOutput out;
        EXPECT_EQ(run.report(out), 3);
        EXPECT_EQ(verdicts(out),
                  (std::vector<std::string>{"shared_capture_protocol=FAIL", "native_ram_selfcheck=FAIL"}));
    }
}

TEST(SelfCheckReport, WithoutASelfCheckRecordOnlyMissing)
{
    TempFolder dir;
    // Only a host-scope record under another pid exists, with no self-check record or capture
    // region. The whole output is then the single MISSING line, and the exit code is 3.
    ObserverImage host(4800, scopeHost);
    host.addPrimaryOutput(2);
    host.write(dir.at("observer-4800.bin"));
    CapturedOutput out;
    EXPECT_EQ(linux_platform::selfCheckReport(dir.path().string(), out.file()), 3);
    EXPECT_EQ(out.text(), "native_ram_selfcheck=MISSING\n");
}
