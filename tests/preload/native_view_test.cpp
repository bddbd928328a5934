// The display takeover in-process: the built-in self-check with a report of
// each failed expectation, and the takeover over the simulated display
// device with the test as the host: the host calls it cannot follow, the
// metadata it refuses, closing while shown, a mode set with a flip pending,
// and that requests it does not follow and blocking reads never wait for
// the view's mutex.
#include <gtest/gtest.h>

#include "native_view.h"
#include "native_view_selftest.h"
#include "view_bench.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace zolt;
using namespace zolt::test;
using native_view::Fault;

namespace {

// Filled by collect during one selftest run and cleared at the start of the test, so lines left
// over from an earlier run cannot show up in this run's report.
std::vector<std::string> failedExpectations;

// Reporter handed to runSelftest: each failed expectation becomes one "scenario: expectation"
// line.
void collect(const char* scenario, const char* expectation)
{
    failedExpectations.push_back(std::string(scenario) + ": " + expectation);
}

// Ends every line with a newline so the failure message shows one expectation per line; an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

// Both entry points must return 0: runSelftest with the reporter, whose collected lines are
// printed if it does not, and the plain selftest without one.
TEST(ViewSelftest, EveryScenarioPasses)
{
    failedExpectations.clear();
    EXPECT_EQ(native_view::runSelftest(collect), 0) << joined(failedExpectations);
    EXPECT_TRUE(failedExpectations.empty());
    EXPECT_EQ(native_view::selftest(), 0);
}

TEST(ViewFollowing, MalformedEventStreamBlocksTheViewAndReachesTheHostUnchanged)
{
    ViewBench bench;
    ASSERT_TRUE(bench.show());
    // A flip-complete event of 24 bytes.
    drm_event event{DRM_EVENT_FLIP_COMPLETE, 24};
    // The 24 bytes start as 0xA5 filler and the event header is copied over the front, claiming 24
    // bytes for a flip-complete event; the view must judge this stream malformed, yet the host
    // still gets all 24 bytes.
    injectedRead.assign(24, 0xA5);
    std::memcpy(injectedRead.data(), &event, sizeof event);
    // Copied before the read so the comparison proves the host receives the injected bytes
    // exactly.
    const std::vector<unsigned char> sent = injectedRead;
    unsigned char block[64] = {};
    // An arbitrary errno planted before the call must survive it, so the view's own handling may
    // not change the errno the host sees after a successful read.
    errno = 77;
    EXPECT_EQ(bench.readEvents(block, sizeof block), 24);
    EXPECT_EQ(errno, 77);
    EXPECT_EQ(std::vector<unsigned char>(block, block + 24), sent);
    EXPECT_EQ(bench.state.uiFault.load(), native_view::HostEventsMalformed);
    // Once blocked, the view leaves the host's framebuffer on screen and is never applied.
    EXPECT_TRUE(bench.view->blocked);
    EXPECT_EQ(bench.device.shownFb(), bench.fbs[bench.current]);
    EXPECT_EQ(bench.state.viewApplied.load(), 0u);
}

TEST(ViewFollowing, FlipsThatCannotBeFollowed)
{
    // (while shown, flip without the event flag, ninth pending flip)
    struct Case {
        const char* name;
        bool shown;
        // Accepted flips issued before the flip under test; 8 makes that flip the ninth one
        // pending.
        int pendingFirst;
        std::uint32_t flags;
        // Expected in uiFault: unfollowable while only the host shows, CannotGiveBack once the
        // view is on screen.
        std::uint64_t fault;
        std::uint64_t exit;
    } cases[] = {
        {"no event flag, not shown", false, 0, 0, Fault::HostFlipUnfollowable, 0},
        {"no event flag, shown", true, 0, 0, Fault::CannotGiveBack, 1},
        {"ninth pending flip", true, 8, DRM_MODE_PAGE_FLIP_EVENT, Fault::CannotGiveBack, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewBench bench;
        // Shown cases take over through show(); otherwise the host just creates two buffers and
        // sets its mode, so the view never appears.
        if (c.shown) {
            ASSERT_TRUE(bench.show());
        } else {
            bench.buffers(2);
            ASSERT_EQ(bench.modeSet(), 0);
        }
        for (int i = 0; i < c.pendingFirst; ++i)
            ASSERT_EQ(bench.flip(), 0);
        // The host's flip must succeed with its errno intact even though the view stops following
        // it.
        errno = 77;
        EXPECT_EQ(bench.flip(c.flags), 0);
        EXPECT_EQ(errno, 77);
        EXPECT_TRUE(bench.view->blocked);
        EXPECT_EQ(bench.view->untrackedFlip, c.shown);
        EXPECT_EQ(bench.state.uiFault.load(), c.fault);
        EXPECT_EQ(bench.state.exitRequested.load(), c.exit);
        // The stats keep EPROTO in every case, while the host never sees that error.
        EXPECT_EQ(bench.stats.error.load(), static_cast<std::uint64_t>(EPROTO));
        // The host's flip is on screen, and the view never comes back; the
        // host's next flips are its own.
        EXPECT_EQ(bench.device.shownFb(), bench.fbs[bench.current]);
        // Snapshot of dirty-fb calls: three more rounds of host traffic must issue none, and the
        // view must stay off the screen.
        const std::uint64_t dirties = bench.device.counts().dirties;
        for (int i = 0; i < 3; ++i) {
            bench.readEvents();
            bench.flip();
            bench.refresh();
        }
        EXPECT_EQ(bench.device.shownFb(), bench.fbs[bench.current]);
        EXPECT_EQ(bench.state.viewApplied.load(), 0u);
        EXPECT_EQ(bench.device.counts().dirties, dirties);
        // Untracked, the display was never given back by the synth: its
        // buffers stay.
        EXPECT_EQ(bench.view->fb != 0, c.shown);
    }
}

TEST(ViewPreparation, RefusedDriversAndHostFramebuffers)
{
    struct Case {
        const char* name;
        const char* driver;
        std::uint32_t format;
        std::uint32_t flags;
        std::uint64_t modifier;
        // Failing stage: 2 for a refused driver (with no metadata reason), 4 for refused
        // framebuffer metadata.
        std::uint64_t reason;
        std::uint64_t stage;
    } cases[] = {
        {"another driver", "other", DRM_FORMAT_XRGB8888, 0, 0, 0, 2},
        {"ARGB8888", "st7796s", DRM_FORMAT_ARGB8888, 0, 0, native_view::NotXrgb8888, 4},
        {"tiled", "st7796s", DRM_FORMAT_XRGB8888, DRM_MODE_FB_MODIFIERS, 1, native_view::NotLinear, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewBench bench;
        bench.device.setDriverName(c.driver);
        // Two 320x240 host buffers carrying the case's format, flags and modifier.
        bench.buffers(2, 320, 240, c.format, c.flags, c.modifier);
        ASSERT_EQ(bench.modeSet(), 0);
        // Four rounds of host traffic give the view every chance to prepare; in each case
        // preparation fails and nothing of the view is set or created.
        for (int i = 0; i < 4; ++i) {
            bench.flip();
            bench.readEvents();
            bench.refresh();
        }
        EXPECT_EQ(bench.state.uiFault.load(), Fault::PrepareFailed);
        EXPECT_EQ(bench.stats.stage.load(), c.stage);
        EXPECT_EQ(bench.stats.metadataReason.load(), c.reason);
        EXPECT_EQ(bench.state.viewApplied.load(), 0u);
        EXPECT_EQ(bench.device.counts().setCrtcs, 1u); // the host's own
        EXPECT_EQ(bench.device.counts().framebuffers, 2u);
        // Only stage 4 got as far as querying the framebuffer, so only there is a closed handle
        // counted.
        if (c.stage == 4) {
            EXPECT_EQ(bench.stats.handlesClosed.load(), 1u);
        }
        EXPECT_EQ(bench.device.counts().handles, 2u) << "the format query's handles are closed";
    }
}

TEST(ViewFollowing, ClosingWhileShownPutsTheHostBackBeforeTheRealClose)
{
    ViewBench bench;
    ASSERT_TRUE(bench.show());
    errno = 77;
    // Closing the device while the view is shown must put the host's current buffer back before
    // the real close, drop tracking to -1, block the view, clear uiReady and destroy one view
    // buffer.
    EXPECT_EQ(native_view::closeForward(bench.takeover, bench.fd), 0);
    EXPECT_EQ(errno, 77);
    EXPECT_EQ(shownAtClose, bench.fbs[bench.current]);
    EXPECT_EQ(bench.takeover.tracked.load(), -1);
    EXPECT_TRUE(bench.view->blocked);
    EXPECT_EQ(bench.state.uiReady.load(), 0u);
    EXPECT_EQ(bench.device.counts().destructions, 1u);
}

TEST(ViewFollowing, AModeSetWithAFlipPendingTakesTheCrtcBackAndTheBuffersGoLater)
{
    ViewBench bench;
    ASSERT_TRUE(bench.show());
    // The view's framebuffer id, to prove it survives the mode set while a flip is still pending.
    const std::uint32_t own = bench.view->fb;
    ASSERT_EQ(bench.flip(), 0); // redirected: pending
    // The host's mode set takes the CRTC back at once and shows its second buffer.
    EXPECT_EQ(bench.modeSet(1), 0);
    EXPECT_EQ(bench.device.shownFb(), bench.fbs[1]);
    EXPECT_EQ(bench.state.viewApplied.load(), 0u);
    EXPECT_EQ(bench.state.uiFault.load(), 0u);
    EXPECT_EQ(bench.view->fb, own) << "kept while the flip is pending";
    // Without the pending flip's event the view's buffer cannot be removed yet; reading the event
    // lets the next refresh remove and destroy it.
    bench.refresh();
    EXPECT_EQ(bench.device.counts().removals, 0u);
    bench.readEvents();
    bench.refresh();
    EXPECT_EQ(bench.device.counts().removals, 1u);
    EXPECT_EQ(bench.device.counts().destructions, 1u);
    // Two further host flips with their events read, then a refresh, let the view come back on
    // screen without an exit request.
    for (int i = 0; i < 2; ++i) {
        bench.flip();
        bench.readEvents();
    }
    bench.refresh();
    EXPECT_EQ(bench.state.viewApplied.load(), 1u);
    EXPECT_EQ(bench.device.shownFb(), bench.view->fb);
    EXPECT_EQ(bench.state.exitRequested.load(), 0u);
}

TEST(ViewFollowing, HostResultsAndErrnoPassThrough)
{
    ViewBench bench;
    ASSERT_TRUE(bench.show());
    drm_mode_fb_dirty_cmd dirty{};
    dirty.fb_id = 9999;
    errno = 77;
    // Failing host calls return -1 with the device's own ENOENT; the successful GETCRTC leaves the
    // planted errno alone and is counted in drmCalls.
    EXPECT_EQ(bench.hostCall(DRM_IOCTL_MODE_DIRTYFB, &dirty), -1);
    EXPECT_EQ(errno, ENOENT);
    std::uint32_t missing = 9999;
    errno = 77;
    EXPECT_EQ(bench.hostCall(DRM_IOCTL_MODE_RMFB, &missing), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 77;
    drm_mode_crtc crtc{};
    crtc.crtc_id = SimDisplay::crtcId;
    EXPECT_EQ(bench.hostCall(DRM_IOCTL_MODE_GETCRTC, &crtc), 0);
    EXPECT_EQ(errno, 77);
    EXPECT_EQ(bench.state.drmCalls.load() > 0, true);
}

TEST(ViewConcurrency, UnfollowedRequestsAndOtherDescriptorsNeverWaitForTheView)
{
    ViewBench bench;
    ASSERT_TRUE(bench.show());
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    std::future<bool> calls;
    {
        // The view's mutex stays held until the async task has finished or timed out, so any call
        // that took the mutex would hang.
        native_view::ViewLock held(bench.takeover);
        calls = std::async(std::launch::async, [&] {
            drm_wait_vblank wait{};
            wait.request.type = _DRM_VBLANK_RELATIVE;
            wait.request.sequence = 1;
            const std::uint64_t before = bench.state.drmCalls.load();
            bool ok = bench.hostCall(DRM_IOCTL_WAIT_VBLANK, &wait) == 0;
            ok = ok && bench.state.drmCalls.load() == before + 1; // counted without the mutex
            char byte = 0;
            native_view::Takeover& t = bench.takeover;
            // The pipe holds one byte, yet each call on its descriptor is expected to fail,
            // showing it was answered without touching the view's state.
            ok = ok && native_view::readForward(t, pipeFds[0], &byte, 1) == -1; // not the device's descriptor
            ok = ok && native_view::closeForward(t, pipeFds[0]) == -1;          // (the device answers EBADF)
            ok = ok && native_view::forward(t, pipeFds[0], FIONREAD, nullptr) == -1;
            return ok;
        });
        // Inside the locked scope: a timeout here means one of the calls waited for the view's
        // mutex.
        ASSERT_EQ(calls.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "waited for the view";
    }
    EXPECT_TRUE(calls.get());
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(ViewConcurrency, AHostBlockedReadingEventsDoesNotHoldTheView)
{
    ViewBench bench(0);
    ASSERT_TRUE(bench.show());
    std::future<ssize_t> reader = std::async(std::launch::async, [&] {
        unsigned char block[64];
        // Blocks because no flip has been issued and so no event is queued.
        return bench.readEvents(block, sizeof block); // blocks: no event yet
    });
    // The 100 ms timeout confirms the reader is really blocked before the refresh is tried.
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    const std::uint64_t draws = bench.state.uiDraws.load();
    // One more draw shows the refresh got the mutex while the reader was still waiting.
    bench.refresh(); // takes the mutex while the reader waits
    EXPECT_EQ(bench.state.uiDraws.load(), draws + 1);
    // This flip produces the event that wakes the reader, which returns 32 bytes and leaves no
    // flip pending.
    ASSERT_EQ(bench.flip(), 0);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reader.get(), 32);
    EXPECT_EQ(bench.view->flips.pending(), 0u);
}

TEST(ViewFollowing, AHostFlipWhileTheViewIsBeingGivenBackEndsTheShowing)
{
    // The user turns the view off and on again before the next refresh,
    // while the host flips: the host's flip is not redirected and puts its
    // own framebuffer up, so the synth must not believe it is still shown.
    ViewBench bench;
    ASSERT_TRUE(bench.show());
    // The request is dropped, the host flips and the request is raised again before any refresh
    // runs.
    bench.state.viewRequested.store(0);
    ASSERT_EQ(bench.flip(), 0);
    bench.state.viewRequested.store(1);
    EXPECT_EQ(bench.device.shownFb(), bench.fbs[bench.current]);
    EXPECT_EQ(bench.state.viewApplied.load(), 0u);
    // The refresh cannot put the view up while the host's flip event is still unread.
    bench.refresh(); // waits for the flip's event
    EXPECT_EQ(bench.device.shownFb(), bench.fbs[bench.current]);
    bench.readEvents();
    // Once the event is read, the view is applied again and no fault is raised.
    bench.refresh();
    EXPECT_EQ(bench.state.viewApplied.load(), 1u);
    EXPECT_EQ(bench.device.shownFb(), bench.view->fb);
    EXPECT_EQ(bench.state.uiFault.load(), 0u);
}
