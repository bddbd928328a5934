// The takeover's built-in self-check: the state machine and the following of
// host calls, run on private views over a fake driver. The fake driver
// answers only descriptor 7000: driver "st7796s" (or "other"), dumb buffers,
// the host's framebuffer 10 on CRTC 50 (320 x 240 XRGB8888, pitch 1280,
// flags and modifier as a scenario sets them), format-query handle 60, dumb
// handle 30 (pitch 1280, 307,200 bytes at offset 4096) and the synth's
// framebuffer 20; it can be told to fail the switch to 20, the read-back
// after it, the switch back, or dirty-rectangle requests. The process's own
// view and its host are never touched.
#include "native_view.h"
#include "native_view_process.h"
#include "native_view_selftest.h"
#include "native_view_state.h"

#include <drm/drm_fourcc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <new>

namespace zolt::native_view {

namespace {

// Every fake call answers only this descriptor; any other gets EBADF.
constexpr int fakeFd = 7000;
constexpr std::uint32_t fakeCrtc = 50;
constexpr std::uint32_t hostFb = 10;
// The framebuffer the host flips to while the synth is shown; fakeGetFb2 describes it exactly as
// it does 10.
constexpr std::uint32_t hostFlipFb = 11;
constexpr std::uint32_t ownFb = 20;
constexpr std::uint32_t ownHandle = 30;
constexpr std::uint32_t queryHandle = 60;
constexpr std::uint32_t fakeConnector = 70;
// 1280 = 320 pixels * 4 bytes per row, and 307,200 = 1280 * 240 rows, so the dumb buffer holds
// exactly one frame; fakeMap accepts only this size at offset 4096.
constexpr std::uint32_t fakePitch = 1280;
constexpr std::uint64_t fakeBytes = 307200;
constexpr std::uint64_t fakeOffset = 4096;
// An arbitrary user_data tag; the flip-complete event hands it back so the flip can be matched.
constexpr std::uint64_t flipData = 123456;

// The fake driver's whole state: the scenario sets the name, flags, modifier and fail switches,
// and the fake keeps what exists and counts creations, removals, destructions, dirty requests and
// flips for the checks.
struct Fake {
    bool otherName = false;
    std::uint32_t fbFlags = 0;
    std::uint64_t modifier = 0;
    bool failSwitchToOwn = false;
    bool failReadBack = false;
    bool failSwitchBack = false;
    bool failDirty = false;
    // Set by a switch to framebuffer 20 when failReadBack is on, and consumed by the next GETCRTC,
    // which then fails once with EIO.
    bool readBackArmed = false;
    // Which framebuffer the fake CRTC shows: the host's 10 at first, changed by SETCRTC and by
    // page flips.
    std::uint32_t crtcFb = hostFb;
    bool ownFbExists = false;
    bool dumbExists = false;
    int creates = 0;
    int removals = 0;
    int destructions = 0;
    int dirties = 0;
    int flips = 0;
    std::uint32_t lastFlipFb = 0;
    // Bytes the next fake read returns before it clears them; 64 bytes hold one 32-byte
    // drm_event_vblank.
    unsigned char events[64] = {};
    std::size_t eventBytes = 0;
};

// A single instance shared by every bench; each Bench resets it, which is why self-checks run one
// at a time.
Fake fake;
pthread_mutex_t running = PTHREAD_MUTEX_INITIALIZER; // one self-check at a time

drm_mode_modeinfo fakeMode()
{
    drm_mode_modeinfo mode{};
    mode.clock = 6400;
    mode.hdisplay = 320;
    mode.hsync_start = 330;
    mode.hsync_end = 340;
    mode.htotal = 350;
    mode.vdisplay = 240;
    mode.vsync_start = 244;
    mode.vsync_end = 246;
    mode.vtotal = 250;
    mode.vrefresh = 60;
    mode.type = DRM_MODE_TYPE_DRIVER | DRM_MODE_TYPE_PREFERRED;
    // Eight bytes copy "320x240" together with its terminating NUL.
    std::memcpy(mode.name, "320x240", 8);
    return mode;
}

// The C library's failure convention that Driver requires: errno set, -1 returned.
int refuse(int error)
{
    errno = error;
    return -1;
}

// Follows the version ioctl's two-call pattern: at most name_len bytes are copied when a buffer is
// given, and the full length is always reported, so "st7796s" gives name_len 7 whether or not a
// buffer was passed.
int fakeVersion(drm_version& version)
{
    const char* name = fake.otherName ? "other" : driverName;
    const std::size_t length = std::strlen(name);
    if (version.name)
        std::memcpy(version.name, name, length < version.name_len ? length : version.name_len);
    version.name_len = length;
    return 0;
}

int fakeGetCrtc(drm_mode_crtc& crtc)
{
    if (crtc.crtc_id != fakeCrtc)
        return refuse(EINVAL);
    // Fails exactly one read-back after an armed switch, then disarms so later reads succeed.
    if (fake.readBackArmed) {
        fake.readBackArmed = false;
        return refuse(EIO);
    }
    crtc.fb_id = fake.crtcFb;
    crtc.x = 0;
    crtc.y = 0;
    crtc.mode_valid = 1;
    crtc.mode = fakeMode();
    return 0;
}

int fakeSetCrtc(const drm_mode_crtc& set)
{
    // Accepts only a set on CRTC 50 with exactly one connector, 70, read through the request's
    // user pointer.
    if (set.crtc_id != fakeCrtc || set.count_connectors != 1 || set.set_connectors_ptr == 0 ||
        *reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(set.set_connectors_ptr)) != fakeConnector)
        return refuse(EINVAL);
    // The failure switch depends on direction: a switch to 20 uses failSwitchToOwn, any other
    // framebuffer (the switch back) uses failSwitchBack.
    if (set.fb_id == ownFb ? fake.failSwitchToOwn : fake.failSwitchBack)
        return refuse(EIO);
    if (set.fb_id == ownFb && !fake.ownFbExists)
        return refuse(ENOENT);
    fake.crtcFb = set.fb_id;
    // The read-back failure is armed only after a switch to 20 that itself succeeded.
    fake.readBackArmed = set.fb_id == ownFb && fake.failReadBack;
    return 0;
}

// Only the host's framebuffers 10 and 11 exist here; flags and modifier come from the scenario so
// every metadata verdict can be reached, and handle 60 is the only one GEM_CLOSE accepts.
int fakeGetFb2(drm_mode_fb_cmd2& fb)
{
    if (fb.fb_id != hostFb && fb.fb_id != hostFlipFb)
        return refuse(ENOENT);
    fb.width = 320;
    fb.height = 240;
    fb.pixel_format = xrgb8888;
    fb.flags = fake.fbFlags;
    fb.handles[0] = queryHandle;
    fb.pitches[0] = fakePitch;
    fb.modifier[0] = fake.modifier;
    return 0;
}

int fakeIoctl(int fd, unsigned long request, void* arg)
{
    if (fd != fakeFd)
        return refuse(EBADF);
    switch (request) {
    case DRM_IOCTL_VERSION:
        return fakeVersion(*static_cast<drm_version*>(arg));
    case DRM_IOCTL_GET_CAP: {
        auto& cap = *static_cast<drm_get_cap*>(arg);
        // Only the dumb-buffer capability is reported as present; every other capability reads 0.
        cap.value = cap.capability == DRM_CAP_DUMB_BUFFER ? 1 : 0;
        return 0;
    }
    case DRM_IOCTL_GEM_CLOSE:
        return static_cast<drm_gem_close*>(arg)->handle == queryHandle ? 0 : refuse(EINVAL);
    case DRM_IOCTL_MODE_GETCRTC:
        return fakeGetCrtc(*static_cast<drm_mode_crtc*>(arg));
    case DRM_IOCTL_MODE_SETCRTC:
        return fakeSetCrtc(*static_cast<drm_mode_crtc*>(arg));
    case DRM_IOCTL_MODE_GETFB2:
        return fakeGetFb2(*static_cast<drm_mode_fb_cmd2*>(arg));
    case DRM_IOCTL_MODE_CREATE_DUMB: {
        auto& create = *static_cast<drm_mode_create_dumb*>(arg);
        ++fake.creates;
        fake.dumbExists = true;
        create.handle = ownHandle;
        create.pitch = fakePitch;
        create.size = fakeBytes;
        return 0;
    }
    case DRM_IOCTL_MODE_MAP_DUMB: {
        auto& map = *static_cast<drm_mode_map_dumb*>(arg);
        if (map.handle != ownHandle || !fake.dumbExists)
            return refuse(EINVAL);
        map.offset = fakeOffset;
        return 0;
    }
    case DRM_IOCTL_MODE_ADDFB2: {
        auto& add = *static_cast<drm_mode_fb_cmd2*>(arg);
        if (add.handles[0] != ownHandle || !fake.dumbExists)
            return refuse(EINVAL);
        add.fb_id = ownFb;
        fake.ownFbExists = true;
        return 0;
    }
    case DRM_IOCTL_MODE_RMFB: {
        const std::uint32_t id = *static_cast<std::uint32_t*>(arg);
        // Removing whichever framebuffer the CRTC shows is refused with EBUSY, so a release that
        // removes before switching back fails here.
        if (id == fake.crtcFb)
            return refuse(EBUSY);
        if (id != ownFb || !fake.ownFbExists)
            return refuse(ENOENT);
        fake.ownFbExists = false;
        ++fake.removals;
        return 0;
    }
    case DRM_IOCTL_MODE_DESTROY_DUMB:
        if (static_cast<drm_mode_destroy_dumb*>(arg)->handle != ownHandle || !fake.dumbExists)
            return refuse(EINVAL);
        fake.dumbExists = false;
        ++fake.destructions;
        return 0;
    case DRM_IOCTL_MODE_DIRTYFB:
        if (fake.failDirty)
            return refuse(EIO);
        ++fake.dirties;
        return 0;
    case DRM_IOCTL_MODE_PAGE_FLIP: {
        const auto& flip = *static_cast<drm_mode_crtc_page_flip*>(arg);
        // Only flips on CRTC 50 that ask for a completion event are taken; each moves the CRTC,
        // records its framebuffer and counts.
        if (flip.crtc_id != fakeCrtc || (flip.flags & DRM_MODE_PAGE_FLIP_EVENT) == 0)
            return refuse(EINVAL);
        fake.crtcFb = flip.fb_id;
        fake.lastFlipFb = flip.fb_id;
        ++fake.flips;
        return 0;
    }
    default:
        // followedHost relies on this refusal of the atomic commit.
        return refuse(EINVAL); // the atomic commit included
    }
}

ssize_t fakeRead(int fd, void* buffer, std::size_t bytes)
{
    if (fd != fakeFd)
        return refuse(EBADF);
    // Returns at most `bytes` of the queued events and drops the rest; with nothing queued the
    // read returns 0.
    const std::size_t n = fake.eventBytes < bytes ? fake.eventBytes : bytes;
    std::memcpy(buffer, fake.events, n);
    fake.eventBytes = 0;
    return static_cast<ssize_t>(n);
}

int fakeClose(int fd)
{
    return fd == fakeFd ? 0 : refuse(EBADF);
}

void* fakeMap(int fd, std::size_t bytes, std::uint64_t offset)
{
    if (fd != fakeFd || bytes != fakeBytes || offset != fakeOffset) {
        errno = EINVAL;
        return nullptr;
    }
    // Real anonymous memory of the same size, so the frames drawn during a scenario land in a
    // mapping Bench can unmap; a mismatch or failed mapping gives nullptr, per the Driver
    // convention.
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

int fakeUnmap(void* memory, std::size_t bytes)
{
    return ::munmap(memory, bytes);
}

constexpr Driver fakeDriver{&fakeIoctl, &fakeRead, &fakeClose, &fakeMap, &fakeUnmap};

// The configuration the host is taken to have set: CRTC 50 showing framebuffer 10 with one
// connector and a valid mode.
drm_mode_crtc hostCrtc()
{
    drm_mode_crtc crtc{};
    crtc.crtc_id = fakeCrtc;
    crtc.fb_id = hostFb;
    crtc.count_connectors = 1;
    crtc.mode_valid = 1;
    crtc.mode = fakeMode();
    return crtc;
}

// Counts failed expectations and passes each one, under the current scenario's name, to the report
// callback when there is one.
class Checks {
public:
    explicit Checks(SelftestReport report) : report_(report) {}
    void expect(bool ok, const char* what)
    {
        if (ok)
            return;
        ++failures_;
        if (report_)
            report_(scenario_, what);
    }
    void scenario(const char* name) { scenario_ = name; }
    int failures() const { return failures_; }

private:
    SelftestReport report_;
    const char* scenario_ = "";
    int failures_ = 0;
};

// One scenario's private world: the shared words, the statistics, a view
// following descriptor 7000 whose host has presented twice, and a takeover
// over the fake driver.
struct Bench {
    host::PerformanceState state;
    Stats stats;
    Takeover takeover;
    View* view = nullptr;

    Bench()
    {
        // Each bench starts from a fresh fake: the host showing 10 and nothing allocated. If the
        // view's mapping fails, `view` stays null, which run and hostFramebufferMetadata check.
        fake = Fake{};
        takeover.driver = fakeDriver;
        void* memory = ::mmap(nullptr, sizeof(View), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        view = new (memory) View();
        resetView(*view, &state, &stats, nullptr, nullptr, nullptr, &takeover.driver);
        view->fd = fakeFd;
        view->host = hostCrtc();
        view->connector = fakeConnector;
        // Two is the most the view counts: the host has presented twice since its mode set.
        view->dirty = 2;
    }
    ~Bench()
    {
        if (!view)
            return;
        // Some scenarios end without calling release, so a still-mapped dumb buffer is unmapped
        // here before the view itself is destroyed and unmapped.
        if (view->memory)
            ::munmap(view->memory, view->bytes);
        view->~View();
        ::munmap(view, sizeof(View));
    }
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
};

bool nothingAllocated(const View& view)
{
    // Checks both sides: the view holds no ids or mapping, and the fake holds no framebuffer or
    // dumb buffer.
    return view.fb == 0 && view.handle == 0 && view.memory == nullptr && !fake.ownFbExists && !fake.dumbExists;
}

bool shown(const Bench& bench)
{
    // Shown only when the view, the shared state and the fake CRTC agree on framebuffer 20.
    return bench.view->bound && bench.state.viewApplied.load() == 1 && fake.crtcFb == ownFb;
}

// After a scenario whose preparation succeeded: release leaves nothing
// shown, no ids, one framebuffer removal, one buffer destruction, and the
// host's framebuffer on the CRTC.
void releasesCleanly(Bench& bench, Checks& checks)
{
    release(*bench.view);
    checks.expect(!bench.view->bound && bench.state.viewApplied.load() == 0, "release leaves nothing shown");
    checks.expect(nothingAllocated(*bench.view), "release leaves no ids");
    checks.expect(fake.removals == 1 && fake.destructions == 1, "one removal and one destruction");
    checks.expect(fake.crtcFb == hostFb, "the host's framebuffer is back");
}

void wrongDriverName(Checks& checks, Bench& bench)
{
    checks.scenario("wrong driver name");
    // With the name "other", the first refresh must fail before any dumb buffer is created
    // (creates stays 0).
    fake.otherName = true;
    refresh(*bench.view);
    checks.expect(bench.state.uiFault.load() == PrepareFailed && bench.view->blocked, "preparation fails");
    checks.expect(nothingAllocated(*bench.view) && fake.creates == 0, "no framebuffer or buffer is left");
    checks.expect(fake.crtcFb == hostFb && bench.state.viewApplied.load() == 0, "nothing is shown");
    checks.expect(bench.stats.stage.load() == 2, "stopped at the name check");
}

void failedSwitch(Checks& checks, Bench& bench)
{
    checks.scenario("failed switch");
    // The switch to 20 is refused with EIO; the prepared buffers still exist, and releasesCleanly
    // checks that release frees them.
    fake.failSwitchToOwn = true;
    refresh(*bench.view);
    checks.expect(bench.state.uiFault.load() == SwitchFailed && bench.view->blocked, "fault 6");
    checks.expect(!bench.view->bound && fake.crtcFb == hostFb, "the host keeps its framebuffer");
    checks.expect(bench.state.exitRequested.load() == 0, "no exit request");
    releasesCleanly(bench, checks);
}

void failedReadBack(Checks& checks, Bench& bench)
{
    checks.scenario("failed read-back");
    // The switch itself succeeds, but the next GETCRTC fails; the view is expected to put
    // framebuffer 10 back and report SwitchFailed.
    fake.failReadBack = true;
    refresh(*bench.view);
    checks.expect(bench.state.uiFault.load() == SwitchFailed, "fault 6");
    checks.expect(!bench.view->bound && fake.crtcFb == hostFb, "the host's framebuffer is put back");
    checks.expect(bench.state.exitRequested.load() == 0, "no exit request");
    releasesCleanly(bench, checks);
}

void failedDrawing(Checks& checks, Bench& bench)
{
    checks.scenario("failed drawing");
    refresh(*bench.view);
    checks.expect(shown(bench), "the synth is shown");
    // Only the second refresh's dirty request fails; the view must give the display back and keep
    // the driver's EIO in the statistics.
    fake.failDirty = true;
    refresh(*bench.view);
    checks.expect(bench.state.uiFault.load() == DrawFailed && bench.view->blocked, "fault 4");
    checks.expect(fake.crtcFb == hostFb && !bench.view->bound, "the host's framebuffer is shown again");
    checks.expect(bench.state.exitRequested.load() == 0, "no exit request");
    checks.expect(bench.stats.error.load() == EIO, "the driver's error is kept");
    // Cleared so that the cleanup checks see a working driver again.
    fake.failDirty = false;
    releasesCleanly(bench, checks);
}

void failedGiveBack(Checks& checks, Bench& bench)
{
    checks.scenario("failed give-back");
    refresh(*bench.view);
    checks.expect(shown(bench), "the synth is shown");
    fake.failSwitchBack = true;
    // Clearing viewRequested asks for give-back; when that switch fails, the synth's buffers must
    // stay because the CRTC still shows them, and an exit is requested.
    bench.state.viewRequested.store(0);
    refresh(*bench.view);
    checks.expect(bench.state.uiFault.load() == CannotGiveBack, "fault 90");
    checks.expect(bench.state.exitRequested.load() == 1, "exit requested");
    checks.expect(fake.crtcFb == ownFb && bench.view->fb == ownFb, "the synth's buffers stay while shown");
    // Cleared so that release can switch back and remove the buffers.
    fake.failSwitchBack = false;
    releasesCleanly(bench, checks);
}

void switchGiveBackSwitch(Checks& checks, Bench& bench)
{
    checks.scenario("switch, give-back, second switch");
    refresh(*bench.view);
    // uiSwitches counts each direction: 1 after the switch, 2 after give-back, 3 after the return.
    checks.expect(shown(bench) && bench.state.uiSwitches.load() == 1, "switched");
    checks.expect(bench.state.uiDraws.load() == 1 && fake.dirties == 1, "one frame sent");
    checks.expect(bench.state.uiReady.load() == 1 && bench.stats.ownFb.load() == ownFb, "ready");
    checks.expect(bench.stats.metadataReason.load() == MetadataUsable && bench.stats.handlesClosed.load() == 1,
                  "host framebuffer accepted, handles closed");
    refresh(*bench.view);
    checks.expect(bench.state.uiDraws.load() == 2 && bench.state.uiSwitches.load() == 1, "redrawn in place");
    bench.state.viewRequested.store(0);
    refresh(*bench.view);
    checks.expect(fake.crtcFb == hostFb && bench.state.viewApplied.load() == 0, "given back");
    checks.expect(bench.state.uiSwitches.load() == 2 && bench.stats.restores.load() == 1, "counted");
    checks.expect(bench.view->fb == ownFb && fake.removals == 0, "buffers kept for a quick return");
    bench.state.viewRequested.store(1);
    refresh(*bench.view);
    checks.expect(shown(bench) && bench.state.uiSwitches.load() == 3, "switched again");
    // A single creation across the whole cycle shows the buffers kept at give-back were reused.
    checks.expect(fake.creates == 1, "without preparing again");
    checks.expect(bench.state.uiFault.load() == 0 && bench.state.exitRequested.load() == 0, "no fault");
    releasesCleanly(bench, checks);
}

void hostFramebufferMetadata(Checks& checks)
{
    // Each case gets a fresh bench: with the modifiers flag, only a linear modifier is accepted; a
    // non-linear modifier gives NotLinear and the interlaced flag OtherFlags, and both rejections
    // must fail preparation with EPROTO and allocate nothing.
    struct Case {
        const char* name;
        std::uint32_t flags;
        std::uint64_t modifier;
        std::uint64_t reason;
    } cases[] = {
        {"modifiers flag, linear", DRM_MODE_FB_MODIFIERS, DRM_FORMAT_MOD_LINEAR, MetadataUsable},
        {"modifiers flag, tiled", DRM_MODE_FB_MODIFIERS, 1, NotLinear},
        {"interlaced", DRM_MODE_FB_INTERLACED, 0, OtherFlags},
    };
    for (const Case& c : cases) {
        checks.scenario(c.name);
        Bench bench;
        if (!bench.view) {
            checks.expect(false, "memory for the view");
            continue;
        }
        fake.fbFlags = c.flags;
        fake.modifier = c.modifier;
        refresh(*bench.view);
        checks.expect(bench.stats.metadataReason.load() == c.reason, "metadata verdict");
        checks.expect(bench.stats.modifier0.load() == c.modifier && bench.stats.flags.load() == c.flags,
                      "flags and modifier recorded");
        if (c.reason == MetadataUsable) {
            checks.expect(shown(bench), "accepted");
            releasesCleanly(bench, checks);
        } else {
            checks.expect(bench.state.uiFault.load() == PrepareFailed && nothingAllocated(*bench.view),
                          "preparation fails");
            checks.expect(bench.stats.error.load() == EPROTO, "EPROTO");
        }
    }
}

drm_mode_crtc_page_flip hostFlip(std::uint32_t fb, std::uint64_t userData)
{
    drm_mode_crtc_page_flip flip{};
    flip.crtc_id = fakeCrtc;
    flip.fb_id = fb;
    flip.flags = DRM_MODE_PAGE_FLIP_EVENT;
    flip.user_data = userData;
    return flip;
}

void queueFlipComplete(std::uint64_t userData)
{
    drm_event_vblank event{};
    event.base.type = DRM_EVENT_FLIP_COMPLETE;
    event.base.length = sizeof event;
    event.user_data = userData;
    event.crtc_id = fakeCrtc;
    std::memcpy(fake.events, &event, sizeof event);
    fake.eventBytes = sizeof event;
}

void followedHost(Checks& checks, Bench& bench)
{
    checks.scenario("following the host");
    View& view = *bench.view;
    // Publishing the bench's view and descriptor in the bench's own takeover lets forward and
    // readForward act on it instead of on the process's view.
    bench.takeover.view.store(&view);
    bench.takeover.tracked.store(fakeFd);
    refresh(view);
    checks.expect(shown(bench), "the synth is shown");

    drm_mode_crtc_page_flip flip = hostFlip(hostFlipFb, flipData);
    const drm_mode_crtc_page_flip asked = flip;
    // The host's flip to 11 while the synth is shown must reach the driver on 20, leave the
    // caller's struct as it was, record 11 as the host's framebuffer and leave one flip pending.
    checks.expect(forward(bench.takeover, fakeFd, DRM_IOCTL_MODE_PAGE_FLIP, &flip) == 0, "the flip succeeds");
    checks.expect(fake.lastFlipFb == ownFb, "the flip reaches the driver on the synth's framebuffer");
    checks.expect(std::memcmp(&flip, &asked, sizeof flip) == 0, "the caller's request is unchanged");
    checks.expect(view.host.fb_id == hostFlipFb && view.flips.pending() == 1, "host framebuffer 11, one pending");

    // A give-back is refused with EAGAIN while a flip is pending.
    checks.expect(!restore(view) && errno == EAGAIN, "no give-back while the flip is pending");
    const std::uint64_t switches = bench.state.uiSwitches.load();
    const std::uint64_t draws = bench.state.uiDraws.load();
    for (int i = 0; i < 20; ++i)
        refresh(view);
    checks.expect(bench.state.uiDraws.load() == draws + 20, "twenty frames drawn");
    // As read here, the reserved word holds frames drawn in its low 32 bits and flips pending at
    // the last refresh in its high 32 bits.
    checks.expect((bench.stats.reserved.load() & 0xFFFFFFFFu) == 20, "counted as drawn while flips pend");
    checks.expect(bench.stats.reserved.load() >> 32 == 1, "one flip pending at the last refresh");
    checks.expect(bench.state.uiSwitches.load() == switches && fake.crtcFb == ownFb, "no second switch");

    bench.state.viewRequested.store(0);
    refresh(view);
    // The give-back request is deferred, without a fault, until the pending flip completes.
    checks.expect(shown(bench) && bench.state.uiFault.load() == 0, "kept while the flip is pending");

    queueFlipComplete(flipData);
    unsigned char events[64] = {};
    // The host's read of the completion event empties the pending list; the next refresh then
    // gives back the host's latest framebuffer, 11, not 10.
    const ssize_t got = readForward(bench.takeover, fakeFd, events, sizeof events);
    drm_event_vblank expected{};
    std::memcpy(&expected, events, sizeof expected);
    checks.expect(got == 32 && expected.user_data == flipData, "the host reads its event");
    checks.expect(view.flips.pending() == 0, "the event empties the list");
    refresh(view);
    checks.expect(fake.crtcFb == hostFlipFb && bench.state.viewApplied.load() == 0, "framebuffer 11 shown");

    drm_mode_atomic atomic{};
    errno = 0;
    // The forwarded atomic commit reaches the fake, which rejects it; the host gets -1 with EINVAL
    // and the commit is counted.
    const int rejected = forward(bench.takeover, fakeFd, DRM_IOCTL_MODE_ATOMIC, &atomic);
    checks.expect(rejected == -1 && errno == EINVAL, "the driver's rejection reaches the host");
    checks.expect(!view.blocked && bench.state.uiFault.load() == 0 && bench.state.exitRequested.load() == 0,
                  "a rejected atomic commit changes nothing");
    checks.expect(bench.stats.atomics.load() == 1, "the commit is counted");

    bench.state.viewRequested.store(1);
    // Two dirty requests on 11 are the two host presentations after which the view prepares and
    // switches again.
    for (int i = 0; i < 2; ++i) {
        drm_clip_rect clip{0, 0, 320, 240};
        drm_mode_fb_dirty_cmd dirty{};
        dirty.fb_id = hostFlipFb;
        dirty.num_clips = 1;
        dirty.clips_ptr = reinterpret_cast<std::uintptr_t>(&clip);
        forward(bench.takeover, fakeFd, DRM_IOCTL_MODE_DIRTYFB, &dirty);
    }
    refresh(view);
    checks.expect(shown(bench), "prepared and switched again after two host presentations");

    drm_mode_crtc_page_flip odd = hostFlip(hostFlipFb, flipData + 1);
    // A nonzero reserved field makes a flip the view cannot follow: it passes to the driver
    // unchanged, the view is blocked, an exit is requested and the synth's buffers are kept.
    odd.reserved = 1;
    checks.expect(forward(bench.takeover, fakeFd, DRM_IOCTL_MODE_PAGE_FLIP, &odd) == 0, "the odd flip succeeds");
    checks.expect(fake.lastFlipFb == hostFlipFb, "it passes through unchanged");
    checks.expect(view.untrackedFlip && view.blocked, "marked untracked, view blocked");
    checks.expect(bench.state.exitRequested.load() == 1 && bench.state.uiFault.load() == CannotGiveBack,
                  "the display cannot be given back: exit requested");
    checks.expect(view.fb == ownFb && fake.ownFbExists && fake.dumbExists, "the buffers are kept");
    // Unpublished before the bench unmaps the view, so the takeover holds no pointer to freed
    // memory.
    bench.takeover.view.store(nullptr);
}

void run(Checks& checks, void (*scenario)(Checks&, Bench&))
{
    // Each scenario gets a fresh bench; a failed view mapping counts as one failure and skips the
    // scenario.
    Bench bench;
    if (bench.view)
        scenario(checks, bench);
    else
        checks.expect(false, "memory for the view");
}

} // namespace

int runSelftest(SelftestReport report)
{
    // 98 is returned, and nothing runs, in a process whose own view exists.
    if (processHasView())
        return 98;
    ::pthread_mutex_lock(&running);
    Checks checks(report);
    for (auto scenario : {wrongDriverName, failedSwitch, failedReadBack, failedDrawing, failedGiveBack,
                          switchGiveBackSwitch})
        run(checks, scenario);
    hostFramebufferMetadata(checks);
    run(checks, followedHost);
    ::pthread_mutex_unlock(&running);
    // Otherwise the result is the number of failed expectations, 0 when all held.
    return checks.failures();
}

int selftest()
{
    // The variant with no report callback: only the failure count comes back.
    return runSelftest(nullptr);
}

} // namespace zolt::native_view
