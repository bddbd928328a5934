// The display takeover's state machine over one view: preparing the synth's
// framebuffer, switching the host's CRTC to it and back, drawing, and the
// refresh the worker runs every 100 ms. Everything here runs under the
// takeover's mutex; the library's own requests go to the driver directly.
#include "native_view_state.h"

#include <drm/drm_fourcc.h>

#include <cerrno>
#include <cstring>

namespace zolt::native_view {

namespace {

int request(View& view, unsigned long number, void* arg)
{
    // Every driver request goes through the view's driver table with its descriptor.
    return view.driver->ioctl(view.fd, number, arg);
}

bool failWith(int error)
{
    // Returns false so a check can read `ok || failWith(code)`.
    errno = error;
    return false;
}

bool sameModeAndPlace(const View& view, const drm_mode_crtc& crtc)
{
    // Needs a valid mode, the host's recorded x/y, and a byte-for-byte identical mode.
    return crtc.mode_valid != 0 && crtc.x == view.host.x && crtc.y == view.host.y &&
           std::memcmp(&crtc.mode, &view.host.mode, sizeof crtc.mode) == 0;
}

void setState(View& view, host::u64a host::PerformanceState::*field, std::uint64_t value)
{
    (view.state->*field).store(value);
}

bool driverIsThePanel(View& view)
{
    // The driver reports its full name length, so a name of 32 bytes or more gives a name_len at
    // or above the buffer size and is rejected.
    char name[32] = {};
    drm_version version{};
    version.name = name;
    version.name_len = sizeof name;
    if (request(view, DRM_IOCTL_VERSION, &version) != 0)
        return false;
    const std::size_t length = sizeof driverName - 1;
    // A wrong name fails with EPROTO; a failed request keeps the driver's own errno.
    if (version.name_len >= sizeof name || version.name_len != length || std::memcmp(name, driverName, length) != 0)
        return failWith(EPROTO);
    return true;
}

bool dumbBuffersSupported(View& view)
{
    drm_get_cap cap{};
    cap.capability = DRM_CAP_DUMB_BUFFER;
    if (request(view, DRM_IOCTL_GET_CAP, &cap) != 0)
        return false;
    // A missing dumb-buffer capability fails with EOPNOTSUPP.
    return cap.value != 0 || failWith(EOPNOTSUPP);
}

// Closes every distinct non-zero handle the format query returned.
bool closeHandles(View& view, const drm_mode_fb_cmd2& fb)
{
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        bool seen = false;
        // Planes often share one handle; each distinct handle is closed once, and any failed close
        // makes the result false.
        for (int j = 0; j < i; ++j)
            seen = seen || fb.handles[j] == fb.handles[i];
        if (fb.handles[i] == 0 || seen)
            continue;
        drm_gem_close close{};
        close.handle = fb.handles[i];
        if (request(view, DRM_IOCTL_GEM_CLOSE, &close) != 0)
            all = false;
    }
    return all;
}

std::uint64_t classify(const drm_mode_fb_cmd2& fb)
{
    // The checks run in this order, so the reason recorded is the first one that fails.
    if (fb.width != frameWidth || fb.height != frameHeight)
        return NotFrameSize;
    if (fb.pixel_format != xrgb8888)
        return NotXrgb8888;
    if (fb.pitches[0] < frameRowBytes || fb.pitches[0] > maxPitch)
        return PitchOutOfRange;
    if ((fb.flags & ~static_cast<std::uint32_t>(DRM_MODE_FB_MODIFIERS)) != 0)
        return OtherFlags;
    if ((fb.flags & DRM_MODE_FB_MODIFIERS) != 0 && fb.modifier[0] != DRM_FORMAT_MOD_LINEAR)
        return NotLinear;
    return MetadataUsable;
}

bool hostFramebufferUsable(View& view)
{
    drm_mode_fb_cmd2 fb{};
    fb.fb_id = view.host.fb_id;
    // The format query opens handles that must be closed again; if closing fails the reason
    // becomes HandlesOpen, and only a usable result avoids EPROTO.
    if (request(view, DRM_IOCTL_MODE_GETFB2, &fb) != 0)
        return false;
    setStat(view, &Stats::format, fb.pixel_format);
    setStat(view, &Stats::width, fb.width);
    setStat(view, &Stats::height, fb.height);
    setStat(view, &Stats::pitch, fb.pitches[0]);
    setStat(view, &Stats::flags, fb.flags);
    setStat(view, &Stats::modifier0, fb.modifier[0]);
    setStat(view, &Stats::modifier1, fb.modifier[1]);
    setStat(view, &Stats::modifier2, fb.modifier[2]);
    setStat(view, &Stats::modifier3, fb.modifier[3]);
    const bool closed = closeHandles(view, fb);
    setStat(view, &Stats::handlesClosed, closed ? 1 : 0);
    const std::uint64_t reason = closed ? classify(fb) : HandlesOpen;
    setStat(view, &Stats::metadataReason, reason);
    return reason == MetadataUsable || failWith(EPROTO);
}

void destroyDumb(View& view, std::uint32_t handle)
{
    drm_mode_destroy_dumb destroy{};
    destroy.handle = handle;
    request(view, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
}

bool createDumb(View& view)
{
    drm_mode_create_dumb create{};
    create.width = frameWidth;
    create.height = frameHeight;
    create.bpp = 32;
    if (request(view, DRM_IOCTL_MODE_CREATE_DUMB, &create) != 0)
        return false;
    // The driver's pitch and size are checked against the frame's needs before being kept; a
    // rejected buffer is destroyed at once so no handle is left behind.
    if (create.pitch < frameRowBytes || create.pitch > maxPitch ||
        create.size < static_cast<std::uint64_t>(create.pitch) * frameHeight || create.size > maxDumbBytes) {
        destroyDumb(view, create.handle);
        return failWith(EPROTO);
    }
    view.handle = create.handle;
    view.pitch = create.pitch;
    view.bytes = static_cast<std::size_t>(create.size);
    return true;
}

bool mapDumb(View& view)
{
    drm_mode_map_dumb map{};
    map.handle = view.handle;
    if (request(view, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0)
        return false;
    // Maps using the offset the map request returned; a null mapping fails.
    view.memory = view.driver->map(view.fd, view.bytes, map.offset);
    return view.memory != nullptr;
}

bool addFramebuffer(View& view)
{
    // A single linear XRGB8888 plane with no modifier flag, so the buffer meets classify's rules.
    drm_mode_fb_cmd2 add{};
    add.width = frameWidth;
    add.height = frameHeight;
    add.pixel_format = xrgb8888;
    add.handles[0] = view.handle;
    add.pitches[0] = view.pitch;
    if (request(view, DRM_IOCTL_MODE_ADDFB2, &add) != 0)
        return false;
    view.fb = add.fb_id;
    return true;
}

// Frees what exists of the synth's buffers (after a give-back, or when
// preparing them failed half-way).
void freeBuffers(View& view)
{
    // Resources are released in the reverse order of creation, and errno is kept so the caller's
    // error outlives the cleanup.
    const int saved = errno;
    if (view.fb != 0) {
        std::uint32_t id = view.fb;
        request(view, DRM_IOCTL_MODE_RMFB, &id);
    }
    if (view.memory)
        view.driver->unmap(view.memory, view.bytes);
    if (view.handle != 0)
        destroyDumb(view, view.handle);
    view.fb = 0;
    view.handle = 0;
    view.pitch = 0;
    view.bytes = 0;
    view.memory = nullptr;
    view.stale = false;
    setStat(view, &Stats::ownFb, 0);
    setState(view, &host::PerformanceState::uiReady, 0);
    errno = saved;
}

// Gives the display back; when that fails for any reason but pending flips,
// the host must be told to end the performance.
void giveBack(View& view)
{
    if (!restore(view) && errno != EAGAIN) {
        setState(view, &host::PerformanceState::uiFault, CannotGiveBack);
        setState(view, &host::PerformanceState::exitRequested, 1);
    }
}

void copyFrame(View& view)
{
    const auto& pixels = view.screen.pixels();
    auto* target = static_cast<unsigned char*>(view.memory);
    // Copied row by row because the device's pitch may be wider than frameRowBytes.
    for (std::uint32_t row = 0; row < frameHeight; ++row)
        std::memcpy(target + static_cast<std::size_t>(row) * view.pitch, &pixels[row * frameWidth], frameRowBytes);
}

void countPendingFrame(View& view)
{
    if (view.stats)
        view.stats->reserved.fetch_add(1); // the low half: frames drawn while flips were pending
}

} // namespace

void resetView(View& view, host::PerformanceState* state, Stats* stats, host::PerformanceCapture* capture,
               const WavetableBank* bank, const GranularBank* granular, const Driver* driver)
{
    view.state = state;
    view.stats = stats;
    view.capture = capture;
    view.wavetable = builtinWavetable();
    view.bankLibrary = bank;
    view.granularBank = granular;
    view.screen = mpc::Screen{};
    // -1 marks a view with no descriptor.
    view.fd = -1;
    view.blocked = false;
    view.bound = false;
    view.untrackedFlip = false;
    view.dirty = 0;
    view.fb = 0;
    view.handle = 0;
    view.pitch = 0;
    view.connector = 0;
    view.flips = host::FlipEvents{};
    view.bytes = 0;
    view.memory = nullptr;
    view.host = drm_mode_crtc{};
    view.stale = false;
    view.driver = driver;
}

bool prepare(View& view)
{
    // Stages 2–7 are recorded as they are reached, so the statistics show how far preparation got.
    setStat(view, &Stats::stage, 2);
    if (!driverIsThePanel(view))
        return false;
    setStat(view, &Stats::stage, 3);
    // current confirms that the host's framebuffer is still shown in the recorded mode and place
    // before anything is allocated.
    if (!dumbBuffersSupported(view) || !current(view, view.host.fb_id))
        return false;
    setStat(view, &Stats::stage, 4);
    if (!hostFramebufferUsable(view))
        return false;
    setStat(view, &Stats::stage, 5);
    if (!createDumb(view))
        return false;
    setStat(view, &Stats::stage, 6);
    bool made = mapDumb(view);
    if (made) {
        setStat(view, &Stats::stage, 7);
        made = addFramebuffer(view);
    }
    if (!made) {
        const int error = errno;
        freeBuffers(view);
        // Errors from mapping or adding are kept across freeBuffers, with EPROTO used when errno
        // is zero.
        errno = error ? error : EPROTO;
        return false;
    }
    setStat(view, &Stats::ownFb, view.fb);
    setState(view, &host::PerformanceState::uiReady, 1);
    return true;
}

bool current(View& view, std::uint32_t fb)
{
    drm_mode_crtc crtc{};
    crtc.crtc_id = view.host.crtc_id;
    if (request(view, DRM_IOCTL_MODE_GETCRTC, &crtc) != 0)
        return false;
    // Fails with EPROTO when another framebuffer is shown or the mode or place has changed.
    return (crtc.fb_id == fb && sameModeAndPlace(view, crtc)) || failWith(EPROTO);
}

bool select(View& view, std::uint32_t fb)
{
    std::uint32_t connector = view.connector;
    drm_mode_crtc set = view.host;
    set.fb_id = fb;
    // Reuses the host's recorded mode and place on the view's single connector, then reads the
    // result back through current.
    set.set_connectors_ptr = reinterpret_cast<std::uintptr_t>(&connector);
    set.count_connectors = 1;
    set.mode_valid = 1;
    if (request(view, DRM_IOCTL_MODE_SETCRTC, &set) != 0)
        return false;
    return current(view, fb);
}

bool restore(View& view)
{
    // A flip the view did not track refuses with EBUSY and pending flips refuse with EAGAIN; an
    // unbound view has nothing to give back.
    if (view.untrackedFlip)
        return failWith(EBUSY);
    if (view.flips.pending() > 0)
        return failWith(EAGAIN);
    if (!view.bound)
        return true;
    drm_mode_crtc crtc{};
    crtc.crtc_id = view.host.crtc_id;
    if (request(view, DRM_IOCTL_MODE_GETCRTC, &crtc) != 0)
        return false;
    // The CRTC is switched back only while it still shows the view's framebuffer; if the host has
    // already moved it, the view just unbinds.
    if (crtc.fb_id == view.fb && !select(view, view.host.fb_id))
        return false;
    view.bound = false;
    setState(view, &host::PerformanceState::viewApplied, 0);
    view.state->uiSwitches.fetch_add(1);
    addStat(view, &Stats::restores);
    return true;
}

void release(View& view)
{
    // Buffers are freed only after a successful give-back. EAGAIN keeps them for a later try, and
    // any other failure asks the host to end the performance.
    if (restore(view)) {
        freeBuffers(view);
        return;
    }
    if (errno != EAGAIN) {
        setState(view, &host::PerformanceState::uiFault, CannotGiveBack);
        setState(view, &host::PerformanceState::exitRequested, 1);
    }
}

void fail(View& view, std::uint64_t reason)
{
    const int error = errno;
    // Records errno, or EPROTO when it is zero, then blocks the view so refresh won't prepare or
    // show it again.
    setStat(view, &Stats::error, error != 0 ? static_cast<std::uint64_t>(error) : EPROTO);
    view.blocked = true;
    setState(view, &host::PerformanceState::uiReady, 0);
    setState(view, &host::PerformanceState::uiFault, reason);
    giveBack(view);
}

Drawn draw(View& view)
{
    if (!renderFrame(view))
        return Drawn::Skipped;
    copyFrame(view);
    // Marks the whole frame dirty with one clip rectangle.
    drm_clip_rect clip{};
    clip.x2 = frameWidth;
    clip.y2 = frameHeight;
    drm_mode_fb_dirty_cmd dirty{};
    dirty.fb_id = view.fb;
    dirty.num_clips = 1;
    dirty.clips_ptr = reinterpret_cast<std::uintptr_t>(&clip);
    if (request(view, DRM_IOCTL_MODE_DIRTYFB, &dirty) != 0)
        return Drawn::Failed;
    view.state->uiDraws.fetch_add(1);
    return Drawn::Sent;
}

void refresh(View& view)
{
    const std::uint32_t pending = view.flips.pending();
    if (view.stats) {
        // The high half of reserved holds the current pending-flip count; the low half keeps the
        // count of frames drawn while flips were pending.
        const std::uint64_t low = view.stats->reserved.load() & 0xFFFFFFFFu;
        view.stats->reserved.store(static_cast<std::uint64_t>(pending) << 32 | low);
    }
    // Buffers marked stale are released once no flip is pending.
    if (view.stale && pending == 0)
        release(view);

    const bool wanted = view.state->viewRequested.load() != 0 && view.state->exitRequested.load() == 0 &&
                        !view.blocked;
    if (!wanted) {
        // EAGAIN is tolerated here, so the give-back is retried on the next refresh; any other
        // failure blocks the view and records GiveBackFailed.
        if (!restore(view) && errno != EAGAIN) {
            setStat(view, &Stats::error, errno != 0 ? static_cast<std::uint64_t>(errno) : EPROTO);
            view.blocked = true;
            setState(view, &host::PerformanceState::uiReady, 0);
            setState(view, &host::PerformanceState::uiFault, GiveBackFailed);
            giveBack(view);
        }
        // While the view is merely not requested its buffers stay for a quick return.
        if (view.blocked && !view.bound && view.flips.pending() == 0 && (view.fb != 0 || view.handle != 0))
            release(view);
        return;
    }
    // Nothing is drawn until dirty reaches 2.
    if (view.dirty < 2)
        return;
    if (view.fb == 0) {
        // New buffers are prepared only when no flip is pending; a failed preparation blocks the
        // view and frees what was made.
        if (pending > 0)
            return;
        if (!prepare(view)) {
            fail(view, PrepareFailed);
            release(view);
            return;
        }
    }
    if (view.bound) {
        // Already showing: the frame is redrawn, and frames sent while flips were pending are
        // counted.
        const Drawn drawn = draw(view);
        if (drawn == Drawn::Failed)
            fail(view, DrawFailed);
        else if (drawn == Drawn::Sent && pending > 0)
            countPendingFrame(view);
        return;
    }
    if (pending > 0)
        return;
    // The frame is drawn before switching, so the framebuffer has content when it first appears.
    if (draw(view) == Drawn::Failed) {
        fail(view, DrawFailed);
        return;
    }
    if (!current(view, view.host.fb_id)) {
        fail(view, CrtcMoved);
        return;
    }
    // bound is set before select, so if the switch fails, fail's give-back still tries to restore
    // the host's framebuffer instead of returning early.
    view.bound = true;
    if (!select(view, view.fb)) {
        fail(view, SwitchFailed);
        return;
    }
    setState(view, &host::PerformanceState::viewApplied, 1);
    view.state->uiSwitches.fetch_add(1);
}

} // namespace zolt::native_view
