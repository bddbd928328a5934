// The display worker redrawing every millisecond while host threads flip
// pages, read their events, toggle the view and make other display
// requests, all over the simulated device (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include "view_bench.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace zolt;
using namespace zolt::test;

TEST(ViewStress, WorkerRedrawsWhileHostThreadsFlipAndReadEvents)
{
    ViewBench bench(0); // the reader blocks until an event arrives
    ASSERT_TRUE(bench.show());
    bench.takeover.periodNs = 1'000'000;
    std::thread worker([&] { native_view::workerLoop(bench.takeover); });

    constexpr int flips = 400;
    std::atomic<int> received{0};
    std::atomic<bool> done{false};
    std::vector<std::uint64_t> seen;
    std::thread reader([&] {
        unsigned char block[512];
        while (received.load() < flips) {
            const ssize_t n = bench.readEvents(block, sizeof block);
            for (ssize_t at = 0; at + 32 <= n; at += 32) {
                drm_event_vblank event{};
                std::memcpy(&event, block + at, sizeof event);
                seen.push_back(event.user_data);
            }
            received.store(static_cast<int>(seen.size()));
        }
    });
    std::thread other([&] {
        for (int i = 0; !done.load(); ++i) {
            bench.state.viewRequested.store(i % 7 == 0 ? 0 : 1);
            drm_mode_crtc crtc{};
            crtc.crtc_id = SimDisplay::crtcId;
            bench.hostCall(DRM_IOCTL_MODE_GETCRTC, &crtc);
            drm_wait_vblank wait{};
            wait.request.type = _DRM_VBLANK_RELATIVE;
            bench.hostCall(DRM_IOCTL_WAIT_VBLANK, &wait);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int failures = 0;
    for (int i = 0; i < flips; ++i) {
        while (received.load() < i) // one flip in flight, as a host waits for its event
            std::this_thread::yield();
        failures += bench.flip() == 0 ? 0 : 1;
        if (i % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    reader.join();
    done.store(true);
    other.join();
    bench.takeover.stopping.store(true);
    worker.join();

    EXPECT_EQ(failures, 0);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(flips));
    for (int i = 0; i < flips; ++i)
        EXPECT_EQ(seen[i], static_cast<std::uint64_t>(i + 3)) << i; // show() made flips 1 and 2
    EXPECT_EQ(bench.state.uiFault.load(), 0u);
    EXPECT_EQ(bench.state.exitRequested.load(), 0u);
    EXPECT_GT(bench.state.uiDraws.load(), 10u);
    EXPECT_GT(bench.state.uiSwitches.load(), 2u); // the view went and came back
    EXPECT_EQ(bench.view->flips.pending(), 0u);
    bench.state.viewRequested.store(1);
    bench.refresh();
    EXPECT_EQ(bench.device.shownFb(), bench.view->fb)
        << "fault " << bench.state.uiFault.load() << " bound " << bench.view->bound << " dirty " << bench.view->dirty
        << " applied " << bench.state.viewApplied.load() << " host fb " << bench.view->host.fb_id;
}
