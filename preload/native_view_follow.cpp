// Following the host's DRM traffic: the interposed ioctl, read and close over
// a takeover. Requests the view has no part in, reads and closes of other
// descriptors cost one atomic load and a comparison and never take the
// mutex; so do blocking requests such as waiting for a vertical blank, and
// the host's blocking reads of its event stream (the events are looked at
// under the mutex only after the read returned).
#include "native_view_state.h"

#include <cerrno>
#include <cstring>

namespace zolt::native_view {

namespace {

constexpr unsigned long drmType = 'd';
constexpr std::uint32_t eventHeaderBytes = 8;
constexpr std::uint32_t flipCompleteBytes = sizeof(drm_event_vblank);
static_assert(flipCompleteBytes == 32);

bool isDrmRequest(unsigned long request)
{
    return ((request >> _IOC_TYPESHIFT) & _IOC_TYPEMASK) == drmType;
}

// The requests the view follows; every other one goes straight through.
bool recognised(unsigned long request)
{
    switch (request) {
    case DRM_IOCTL_VERSION:
    case DRM_IOCTL_GET_CAP:
    case DRM_IOCTL_GEM_CLOSE:
    case DRM_IOCTL_DROP_MASTER:
    case DRM_IOCTL_MODE_GETCRTC:
    case DRM_IOCTL_MODE_SETCRTC:
    case DRM_IOCTL_MODE_RMFB:
    case DRM_IOCTL_MODE_PAGE_FLIP:
    case DRM_IOCTL_MODE_DIRTYFB:
    case DRM_IOCTL_MODE_CREATE_DUMB:
    case DRM_IOCTL_MODE_MAP_DUMB:
    case DRM_IOCTL_MODE_DESTROY_DUMB:
    case DRM_IOCTL_MODE_ADDFB2:
    case DRM_IOCTL_MODE_ATOMIC:
    case DRM_IOCTL_MODE_GETFB2:
        return true;
    default:
        return false;
    }
}

// Host requests that change or tear down the display configuration: the
// display is given back before they reach the driver.
bool givesBackFirst(unsigned long request)
{
    return request == DRM_IOCTL_DROP_MASTER || request == DRM_IOCTL_MODE_RMFB ||
           request == DRM_IOCTL_MODE_DESTROY_DUMB || request == DRM_IOCTL_MODE_ATOMIC ||
           request == DRM_IOCTL_MODE_SETCRTC;
}

// A host mode set the view can follow: a valid 320 x 240 mode on exactly one
// named connector, a framebuffer, at the origin.
bool followableModeSet(const drm_mode_crtc& set)
{
    return set.mode_valid != 0 && set.mode.hdisplay == frameWidth && set.mode.vdisplay == frameHeight &&
           set.count_connectors == 1 && set.set_connectors_ptr != 0 && set.fb_id != 0 && set.x == 0 &&
           set.y == 0;
}

bool followableFlip(const View& view, const drm_mode_crtc_page_flip& flip)
{
    return flip.crtc_id == view.host.crtc_id && flip.fb_id != 0 && flip.flags == DRM_MODE_PAGE_FLIP_EVENT &&
           flip.reserved == 0 && view.flips.pending() < host::FlipEvents::capacity;
}

// Flips go to the synth's framebuffer while it is shown and wanted.
bool redirecting(const View& view)
{
    return view.bound && !view.blocked && view.state->viewRequested.load() != 0 &&
           view.state->exitRequested.load() == 0;
}

void presented(View& view)
{
    if (view.dirty < 2)
        ++view.dirty;
}

// The view gives up for the rest of the process after a host call it cannot
// follow, and gives the display back (when flips allow).
void block(View& view, std::uint64_t error, std::uint64_t reason)
{
    setStat(view, &Stats::error, error);
    view.blocked = true;
    view.state->uiReady.store(0);
    view.state->uiFault.store(reason);
    if (!restore(view) && errno != EAGAIN) {
        view.state->uiFault.store(CannotGiveBack);
        view.state->exitRequested.store(1);
    }
}

// The host's own call put its framebuffer on the CRTC while the synth was
// shown: the display is back with the host without a give-back of ours.
void tookBack(View& view)
{
    view.bound = false;
    view.state->viewApplied.store(0);
    view.state->uiSwitches.fetch_add(1);
    addStat(view, &Stats::restores);
}

void follow(Takeover& takeover, View& view, int fd, const drm_mode_crtc& set)
{
    view.fd = fd;
    takeover.tracked.store(fd, std::memory_order_release);
    view.host = set;
    view.connector = *reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(set.set_connectors_ptr));
    view.host.set_connectors_ptr = 0;
    view.host.count_connectors = 1;
    view.dirty = 0;
    setStat(view, &Stats::stage, 1);
    setStat(view, &Stats::hostFb, set.fb_id);
    setStat(view, &Stats::connector, view.connector);
    setStat(view, &Stats::crtc, set.crtc_id);
}

void countOnFollowed(View& view, unsigned long request)
{
    setStat(view, &Stats::lastRequest, request);
    if (request == DRM_IOCTL_DROP_MASTER)
        addStat(view, &Stats::drops);
    else if (request == DRM_IOCTL_MODE_PAGE_FLIP)
        addStat(view, &Stats::pageFlips);
    else if (request == DRM_IOCTL_MODE_ATOMIC)
        addStat(view, &Stats::atomics);
}

// One recognised request under the mutex.
int followRequest(Takeover& takeover, View& view, int fd, unsigned long request, void* arg, int callerErrno)
{
    view.state->drmCalls.fetch_add(1);
    if (request == DRM_IOCTL_MODE_DIRTYFB)
        view.state->dirtyCalls.fetch_add(1);
    if (request == DRM_IOCTL_MODE_SETCRTC)
        view.state->crtcCalls.fetch_add(1);

    const auto* set = static_cast<const drm_mode_crtc*>(arg);
    const bool candidate = request == DRM_IOCTL_MODE_SETCRTC && set && followableModeSet(*set);
    const bool followed = view.fd >= 0 && fd == view.fd;

    void* callArg = arg;
    drm_mode_crtc_page_flip redirected{};
    bool flipFollowed = false;
    std::uint32_t hostFb = 0;
    if (followed) {
        countOnFollowed(view, request);
        if (request == DRM_IOCTL_MODE_PAGE_FLIP && arg) {
            const auto& flip = *static_cast<const drm_mode_crtc_page_flip*>(arg);
            flipFollowed = followableFlip(view, flip);
            if (flipFollowed) {
                hostFb = flip.fb_id;
                if (redirecting(view)) {
                    redirected = flip;
                    redirected.fb_id = view.fb;
                    callArg = &redirected;
                }
            }
        } else if (givesBackFirst(request)) {
            release(view);
            view.dirty = 0;
            view.state->uiReady.store(0);
        }
    }

    errno = callerErrno;
    const int result = takeover.driver.ioctl(fd, request, callArg);
    const int error = errno;

    if (candidate && result == 0 && !view.blocked && (view.fd < 0 || followed)) {
        if (followed && view.bound) {
            // The give-back waited for pending flips, and the host's own mode
            // set has taken the CRTC back; the buffers go once flips drain.
            tookBack(view);
            view.stale = true;
        }
        follow(takeover, view, fd, *set);
    } else if (followed && result == 0 && request == DRM_IOCTL_MODE_PAGE_FLIP && arg) {
        if (flipFollowed) {
            // Not redirected while shown (the view is being given back): the
            // host's flip puts its own framebuffer up.
            if (view.bound && callArg == arg)
                tookBack(view);
            view.flips.push(static_cast<const drm_mode_crtc_page_flip*>(arg)->user_data);
            view.host.fb_id = hostFb;
            setStat(view, &Stats::hostFb, hostFb);
            presented(view);
        } else {
            view.untrackedFlip = view.bound;
            block(view, EPROTO, HostFlipUnfollowable);
        }
    } else if (followed && result == 0 && request == DRM_IOCTL_MODE_ATOMIC) {
        block(view, EOPNOTSUPP, HostAtomic);
    } else if (followed && result == 0 && request == DRM_IOCTL_DROP_MASTER) {
        block(view, EOPNOTSUPP, HostDroppedMaster);
    } else if (followed && request == DRM_IOCTL_MODE_DIRTYFB && arg) {
        if (result != 0 && view.bound)
            block(view, error != 0 ? static_cast<std::uint64_t>(error) : EPROTO, HostDirtyFailed);
        else if (result == 0 && static_cast<const drm_mode_fb_dirty_cmd*>(arg)->fb_id == view.host.fb_id)
            presented(view);
    }
    errno = error;
    return result;
}

// Walks a block of DRM events: each at least 8 bytes and wholly inside the
// block, flip completions exactly 32 bytes, nothing left over. The pending
// flips change only when the whole block parsed.
bool consumeEvents(View& view, const unsigned char* bytes, std::size_t size)
{
    std::size_t at = 0;
    while (at < size) {
        drm_event event{};
        if (size - at < eventHeaderBytes)
            return false;
        std::memcpy(&event, bytes + at, sizeof event);
        if (event.length < eventHeaderBytes || event.length > size - at)
            return false;
        if (event.type == DRM_EVENT_FLIP_COMPLETE && event.length != flipCompleteBytes)
            return false;
        at += event.length;
    }
    for (at = 0; at < size;) {
        drm_event event{};
        std::memcpy(&event, bytes + at, sizeof event);
        if (event.type == DRM_EVENT_FLIP_COMPLETE) {
            drm_event_vblank flip{};
            std::memcpy(&flip, bytes + at, sizeof flip);
            view.flips.consume(flip.user_data);
        }
        at += event.length;
    }
    return true;
}

} // namespace

int forward(Takeover& takeover, int fd, unsigned long request, void* arg)
{
    if (!isDrmRequest(request))
        return takeover.driver.ioctl(fd, request, arg);
    View* view = takeover.view.load(std::memory_order_acquire);
    if (!view)
        return takeover.driver.ioctl(fd, request, arg);
    if (!recognised(request)) {
        view->state->drmCalls.fetch_add(1);
        return takeover.driver.ioctl(fd, request, arg);
    }
    const int callerErrno = errno;
    ViewLock lock(takeover);
    return followRequest(takeover, *view, fd, request, arg, callerErrno);
}

void followRead(Takeover& takeover, int fd, const void* buffer, ssize_t result)
{
    if (result <= 0 || fd < 0 || fd != takeover.tracked.load(std::memory_order_acquire))
        return;
    const int error = errno;
    {
        ViewLock lock(takeover);
        View* view = takeover.view.load(std::memory_order_acquire);
        if (view && view->fd == fd &&
            !consumeEvents(*view, static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(result)))
            block(*view, EPROTO, HostEventsMalformed);
    }
    errno = error;
}

ssize_t readForward(Takeover& takeover, int fd, void* buffer, std::size_t bytes)
{
    const ssize_t result = takeover.driver.read(fd, buffer, bytes);
    followRead(takeover, fd, buffer, result);
    return result;
}

int closeForward(Takeover& takeover, int fd)
{
    if (fd >= 0 && fd == takeover.tracked.load(std::memory_order_acquire)) {
        const int callerErrno = errno;
        {
            ViewLock lock(takeover);
            View* view = takeover.view.load(std::memory_order_acquire);
            if (view && view->fd == fd) {
                release(*view);
                view->fd = -1;
                view->blocked = true;
                view->state->uiReady.store(0);
                takeover.tracked.store(-1, std::memory_order_release);
            }
        }
        errno = callerErrno;
    }
    return takeover.driver.close(fd);
}

} // namespace zolt::native_view
