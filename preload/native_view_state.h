// The display takeover's inner workings, shared by its parts (the state
// machine, the following of the host's calls, the worker, the self-check)
// and by the tests that drive them over a driver of their own.
#pragma once

#include "native_view_flips.h"

#include "zolt/granular_bank.h"
#include "zolt/mpc_view.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/screen.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_bank.h"

#include <drm/drm.h>
#include <drm/drm_mode.h>
#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zolt::native_view {

// The calls the view makes on the display device: the C library's in the
// process, a fake driver in the self-check, a simulated device in tests.
// Each fails with -1 (nullptr for `map`) and errno, like the C library.
struct Driver {
    int (*ioctl)(int fd, unsigned long request, void* arg) = nullptr;
    ssize_t (*read)(int fd, void* buffer, std::size_t bytes) = nullptr;
    int (*close)(int fd) = nullptr;
    // Maps `bytes` of the dumb buffer at `offset` of the device, shared and
    // read-write.
    void* (*map)(int fd, std::size_t bytes, std::uint64_t offset) = nullptr;
    int (*unmap)(void* memory, std::size_t bytes) = nullptr;
};

// The display format: 320 x 240, 32 bits per pixel, XRGB8888, linear.
inline constexpr std::uint32_t frameWidth = 320;
inline constexpr std::uint32_t frameHeight = 240;
inline constexpr std::uint32_t frameRowBytes = frameWidth * 4;
inline constexpr std::uint32_t xrgb8888 = 0x34325258; // "XR24"
inline constexpr std::uint32_t maxPitch = 16384;
inline constexpr std::uint64_t maxDumbBytes = 8u << 20;
inline constexpr char driverName[] = "st7796s";

// Why the view failed (PerformanceState::uiFault).
enum Fault : std::uint64_t {
    NoViewRecord = 1,
    NoWorker = 2,
    PrepareFailed = 3,
    DrawFailed = 4,
    CrtcMoved = 5,
    SwitchFailed = 6,
    HostDirtyFailed = 8,
    GiveBackFailed = 9,
    HostAtomic = 70,
    HostDroppedMaster = 71,
    HostFlipUnfollowable = 72,
    HostEventsMalformed = 73,
    CannotGiveBack = 90,
};

// Metadata verdicts of the host's framebuffer (Stats::metadataReason).
enum MetadataReason : std::uint64_t {
    MetadataUsable = 0,
    NotFrameSize = 1,
    NotXrgb8888 = 2,
    PitchOutOfRange = 3,
    OtherFlags = 4,
    NotLinear = 5,
    HandlesOpen = 6,
};

// One per process (plus private ones in the self-check and the tests).
struct View {
    host::PerformanceState* state = nullptr; // never null
    Stats* stats = nullptr;
    host::PerformanceCapture* capture = nullptr;
    const Wavetable* wavetable = nullptr;
    const WavetableBank* bankLibrary = nullptr;
    const GranularBank* granularBank = nullptr;
    mpc::Screen screen;
    // The snapshot of the shared regions the frame is drawn from (a few KiB,
    // kept here rather than on the worker's stack; written before each use).
    mpc::ScreenFrame frame;
    int fd = -1;               // the followed host descriptor
    bool blocked = false;      // the view never comes back in this process
    bool bound = false;        // the CRTC shows the synth's framebuffer
    bool untrackedFlip = false;
    std::uint32_t dirty = 0;   // host presentations since its mode set, up to 2
    std::uint32_t fb = 0;
    std::uint32_t handle = 0;
    std::uint32_t pitch = 0;
    std::uint32_t connector = 0;
    host::FlipEvents flips;
    std::size_t bytes = 0;
    void* memory = nullptr;
    drm_mode_crtc host{};      // the host's CRTC configuration
    // The host changed the display configuration while flips were pending:
    // its own call took the CRTC back, and the buffers go once they drain.
    bool stale = false;
    const Driver* driver = nullptr;
};

// The process-wide state around one view: the view pointer (published once
// complete), the followed descriptor, the one mutex and the driver.
struct Takeover {
    constexpr explicit Takeover(Driver calls = {}) : driver(calls) {}

    std::atomic<View*> view{nullptr};
    std::atomic<int> tracked{-1};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    Driver driver;
    // The worker's period and its end (only tests end a worker).
    long periodNs = 100'000'000;
    std::atomic<bool> stopping{false};
};

// Holds the takeover's mutex for a scope. (A plain POSIX mutex: the library
// carries no exception machinery.)
class ViewLock {
public:
    explicit ViewLock(Takeover& takeover) : mutex_(&takeover.mutex) { ::pthread_mutex_lock(mutex_); }
    ~ViewLock() { ::pthread_mutex_unlock(mutex_); }
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

// ---- the state machine (all under the takeover's mutex) ----------------------

// Fills a fresh view: nothing followed, bound or blocked.
void resetView(View& view, host::PerformanceState* state, Stats* stats, host::PerformanceCapture* capture,
               const WavetableBank* bank, const GranularBank* granular, const Driver* driver);

bool prepare(View& view);
bool select(View& view, std::uint32_t fb);
bool current(View& view, std::uint32_t fb);
bool restore(View& view);
void release(View& view);
void fail(View& view, std::uint64_t reason);
void refresh(View& view);

enum class Drawn { Sent, Skipped, Failed };
Drawn draw(View& view);
// Renders the synth's screen for this frame into view.screen from the shared
// state. False when the published sound could not be read consistently:
// nothing is sent and the display keeps the previous frame.
bool renderFrame(View& view);

// ---- following the host ------------------------------------------------------

int forward(Takeover& takeover, int fd, unsigned long request, void* arg);
ssize_t readForward(Takeover& takeover, int fd, void* buffer, std::size_t bytes);
// The bookkeeping after a read of `result` bytes into `buffer` (also for
// __read_chk).
void followRead(Takeover& takeover, int fd, const void* buffer, ssize_t result);
int closeForward(Takeover& takeover, int fd);

// ---- the worker --------------------------------------------------------------

// Forever (until `stopping`): sleep one period, then refresh under the mutex
// while a descriptor is followed.
void workerLoop(Takeover& takeover);

// Stores into a statistics word when the view has a block.
inline void setStat(View& view, host::u64a Stats::*field, std::uint64_t value)
{
    if (view.stats)
        (view.stats->*field).store(value);
}

inline void addStat(View& view, host::u64a Stats::*field, std::uint64_t value = 1)
{
    if (view.stats)
        (view.stats->*field).fetch_add(value);
}

} // namespace zolt::native_view
