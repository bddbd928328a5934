/*
 * Simulates a DRM display card inside the process. open creates one memfd per simulated card file
 * and keys the file's state by that descriptor. Every ioctl, read and close goes through one
 * mutex. request models a single connector, encoder and CRTC, dumb buffers stored as ranges of the
 * file's memfd, and framebuffers that hold references on those buffers. Page flips can queue
 * vblank events that read returns, and close tears a file down the way the kernel does. Tests
 * inspect the result through shownFb, shownPixels and the counters.
 */
#include "support/sim_display.h"

#include <drm/drm.h>
#include <drm/drm_fourcc.h>
#include <drm/drm_mode.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace zolt::test {

namespace {

// The simulator's own file work goes straight to the kernel: it sits behind
// libraries that interpose read and close.
void closeFile(int fd)
{
    ::syscall(SYS_close, fd);
}

// Failures report the way a system call does: errno is set and -1 is returned.
int refuse(int error)
{
    errno = error;
    return -1;
}

// Dumb buffer sizes are rounded up to this many bytes.
constexpr std::uint64_t page = 4096;

// The one mode GETCONNECTOR reports; SETCRTC checks the client's mode against the framebuffer
// size. The name is copied with its terminator: 7 characters plus the NUL byte.
drm_mode_modeinfo panelMode()
{
    drm_mode_modeinfo mode{};
    mode.clock = 6400;
    mode.hdisplay = SimDisplay::width;
    mode.hsync_start = 330;
    mode.hsync_end = 340;
    mode.htotal = 350;
    mode.vdisplay = SimDisplay::height;
    mode.vsync_start = 244;
    mode.vsync_end = 246;
    mode.vtotal = 250;
    mode.vrefresh = 60;
    mode.type = DRM_MODE_TYPE_DRIVER | DRM_MODE_TYPE_PREFERRED;
    std::memcpy(mode.name, "320x240", 8);
    return mode;
}

// Writes into a client array passed as a 64-bit address and skips a null address. Callers check
// the client's count first, and only index 0 is ever written.
template <class T>
void copyOut(std::uint64_t pointer, std::uint32_t index, T value)
{
    if (pointer)
        reinterpret_cast<T*>(static_cast<std::uintptr_t>(pointer))[index] = value;
}

// GETCONNECTOR copies the mode into the client's array byte for byte, which relies on this struct
// size.
static_assert(sizeof(drm_mode_modeinfo) == 68);

} // namespace

// Only the memfds are closed here; the counters and maps are not updated.
SimDisplay::~SimDisplay()
{
    for (auto& [fd, file] : files_)
        closeFile(fd);
}

// Each open gets its own memfd, and that descriptor number is both what the client gets and the
// key in files_. The flags are kept so that read can honour O_NONBLOCK.
int SimDisplay::open(int flags)
{
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "sim-drm-card0", MFD_CLOEXEC));
    if (fd < 0)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    files_[fd].flags = flags;
    return fd;
}

// Lets callers tell a simulated card descriptor from any other descriptor.
bool SimDisplay::owns(int fd) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return files_.count(fd) != 0;
}

void SimDisplay::setDriverName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    driverName_ = name;
}

std::uint32_t SimDisplay::newHandle(File& file, std::uint32_t object)
{
    const std::uint32_t handle = file.nextHandle++;
    file.handles[handle] = object;
    ++objects_[object].references;
    ++counts_.handles;
    return handle;
}

// An object is erased when its last reference, from a handle or a framebuffer, goes. Its bytes
// stay in the memfd, because file.used only ever grows.
void SimDisplay::dropObject(std::uint32_t object)
{
    auto it = objects_.find(object);
    if (it != objects_.end() && --it->second.references <= 0)
        objects_.erase(it);
}

// Used by RMFB and by close. Removing the framebuffer being shown also clears the CRTC and counts
// one panel-off.
int SimDisplay::removeFramebuffer(std::uint32_t id)
{
    auto it = framebuffers_.find(id);
    if (it == framebuffers_.end())
        return refuse(ENOENT);
    if (crtc_.fb == id) {
        crtc_.fb = 0;
        crtc_.modeValid = false;
        ++counts_.panelOff;
    }
    dropObject(it->second.object);
    framebuffers_.erase(it);
    ++counts_.removals;
    --counts_.framebuffers;
    return 0;
}

int SimDisplay::ioctl(int fd, unsigned long number, void* arg)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end())
        return refuse(EBADF);
    // SET_MASTER and DROP_MASTER take no argument; every other request needs one.
    if (!arg && number != DRM_IOCTL_SET_MASTER && number != DRM_IOCTL_DROP_MASTER)
        return refuse(EFAULT);
    return request(fd, it->second, number, arg, lock);
}

// The lock is passed in so that WAIT_VBLANK can release it while it sleeps.
int SimDisplay::request(int fd, File& file, unsigned long number, void* arg, std::unique_lock<std::mutex>& lock)
{
    switch (number) {
    case DRM_IOCTL_VERSION: {
        auto& version = *static_cast<drm_version*>(arg);
        version.version_major = 1;
        // At most name_len bytes are copied, without a terminator, and the full length is reported
        // back. A first call with a null name therefore learns the length needed for the second
        // call.
        if (version.name)
            std::memcpy(version.name, driverName_.data(),
                        driverName_.size() < version.name_len ? driverName_.size() : version.name_len);
        version.name_len = driverName_.size();
        version.date_len = 0;
        version.desc_len = 0;
        return 0;
    }
    case DRM_IOCTL_GET_CAP: {
        auto& cap = *static_cast<drm_get_cap*>(arg);
        // Dumb buffers are the only capability reported as present.
        cap.value = cap.capability == DRM_CAP_DUMB_BUFFER ? 1 : 0;
        return 0;
    }
    case DRM_IOCTL_SET_CLIENT_CAP:
    case DRM_IOCTL_SET_MASTER:
    case DRM_IOCTL_DROP_MASTER:
        return 0;
    case DRM_IOCTL_GEM_CLOSE: {
        const std::uint32_t handle = static_cast<drm_gem_close*>(arg)->handle;
        auto h = file.handles.find(handle);
        if (h == file.handles.end())
            return refuse(EINVAL);
        // The object lives on while a framebuffer still references it.
        dropObject(h->second);
        file.handles.erase(h);
        --counts_.handles;
        return 0;
    }
    case DRM_IOCTL_MODE_GETRESOURCES: {
        auto& resources = *static_cast<drm_mode_card_res*>(arg);
        // Ids are written only when the caller's counts leave room for them. The true counts are
        // then returned, so a first call with zero counts learns the sizes.
        if (resources.count_crtcs >= 1)
            copyOut<std::uint32_t>(resources.crtc_id_ptr, 0, crtcId);
        if (resources.count_connectors >= 1)
            copyOut<std::uint32_t>(resources.connector_id_ptr, 0, connectorId);
        if (resources.count_encoders >= 1)
            copyOut<std::uint32_t>(resources.encoder_id_ptr, 0, encoderId);
        resources.count_fbs = 0;
        resources.count_crtcs = 1;
        resources.count_connectors = 1;
        resources.count_encoders = 1;
        resources.min_width = resources.max_width = width;
        resources.min_height = resources.max_height = height;
        return 0;
    }
    case DRM_IOCTL_MODE_GETCONNECTOR: {
        auto& connector = *static_cast<drm_mode_get_connector*>(arg);
        if (connector.connector_id != connectorId)
            return refuse(ENOENT);
        if (connector.count_modes >= 1 && connector.modes_ptr) {
            const drm_mode_modeinfo mode = panelMode();
            std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(connector.modes_ptr)), &mode, sizeof mode);
        }
        if (connector.count_encoders >= 1)
            copyOut<std::uint32_t>(connector.encoders_ptr, 0, encoderId);
        connector.count_modes = 1;
        connector.count_encoders = 1;
        connector.count_props = 0;
        connector.encoder_id = encoderId;
        connector.connector_type = DRM_MODE_CONNECTOR_SPI;
        connector.connection = 1;
        connector.mm_width = 49;
        connector.mm_height = 37;
        return 0;
    }
    case DRM_IOCTL_MODE_GETENCODER: {
        auto& encoder = *static_cast<drm_mode_get_encoder*>(arg);
        if (encoder.encoder_id != encoderId)
            return refuse(ENOENT);
        encoder.crtc_id = crtcId;
        encoder.possible_crtcs = 1;
        return 0;
    }
    case DRM_IOCTL_MODE_GETCRTC: {
        auto& crtc = *static_cast<drm_mode_crtc*>(arg);
        if (crtc.crtc_id != crtcId)
            return refuse(ENOENT);
        crtc.fb_id = crtc_.fb;
        crtc.x = crtc_.x;
        crtc.y = crtc_.y;
        crtc.gamma_size = 0;
        crtc.mode_valid = crtc_.modeValid ? 1 : 0;
        std::memcpy(&crtc.mode, crtc_.mode, sizeof crtc.mode);
        return 0;
    }
    case DRM_IOCTL_MODE_SETCRTC: {
        const auto& set = *static_cast<drm_mode_crtc*>(arg);
        if (set.crtc_id != crtcId)
            return refuse(ENOENT);
        // A framebuffer id of 0 turns the CRTC off and resets it to its empty state.
        if (set.fb_id == 0) {
            crtc_ = Crtc{};
            ++counts_.setCrtcs;
            return 0;
        }
        auto fb = framebuffers_.find(set.fb_id);
        if (fb == framebuffers_.end())
            return refuse(ENOENT);
        if (!set.mode_valid || set.count_connectors < 1 || !set.set_connectors_ptr)
            return refuse(EINVAL);
        const auto* connectors = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(set.set_connectors_ptr));
        for (std::uint32_t i = 0; i < set.count_connectors; ++i)
            if (connectors[i] != connectorId)
                return refuse(ENOENT);
        // The mode at (x, y) must fit inside the framebuffer. For example, hdisplay 320 at x 10
        // needs a width of at least 330; otherwise the call fails with ENOSPC.
        if (set.x + set.mode.hdisplay > fb->second.width || set.y + set.mode.vdisplay > fb->second.height)
            return refuse(ENOSPC);
        crtc_.fb = set.fb_id;
        crtc_.x = set.x;
        crtc_.y = set.y;
        crtc_.modeValid = true;
        std::memcpy(crtc_.mode, &set.mode, sizeof crtc_.mode);
        ++counts_.setCrtcs;
        return 0;
    }
    case DRM_IOCTL_MODE_CREATE_DUMB: {
        auto& create = *static_cast<drm_mode_create_dumb*>(arg);
        if (create.bpp != 32 || create.width == 0 || create.height == 0 || create.width > 4096 ||
            create.height > 4096)
            return refuse(EINVAL);
        // The pitch is 4 bytes per pixel rounded up to 64, and the size is rounded up to whole
        // pages. Width 100 gives 400, rounded to 448. Width 320 gives 1280, and 1280 × 240 =
        // 307200 is exactly 75 pages.
        const std::uint32_t pitch = (create.width * 4 + 63) / 64 * 64;
        const std::uint64_t size = (static_cast<std::uint64_t>(pitch) * create.height + page - 1) / page * page;
        const std::uint64_t offset = file.used;
        // The memfd is extended, and the new object starts at the file's previous end.
        if (::syscall(SYS_ftruncate, fd, static_cast<off_t>(offset + size)) != 0)
            return -1;
        file.used = offset + size;
        const std::uint32_t object = nextObject_++;
        objects_[object] = Object{fd, offset, size, pitch, 0};
        create.handle = newHandle(file, object);
        create.pitch = pitch;
        create.size = size;
        return 0;
    }
    case DRM_IOCTL_MODE_MAP_DUMB: {
        auto& map = *static_cast<drm_mode_map_dumb*>(arg);
        auto h = file.handles.find(map.handle);
        if (h == file.handles.end())
            return refuse(ENOENT);
        // The offset is the object's position in this file's memfd, so mapping the same descriptor
        // at that offset reaches the buffer's bytes.
        map.offset = objects_[h->second].offset;
        return 0;
    }
    case DRM_IOCTL_MODE_DESTROY_DUMB: {
        const std::uint32_t handle = static_cast<drm_mode_destroy_dumb*>(arg)->handle;
        auto h = file.handles.find(handle);
        if (h == file.handles.end())
            return refuse(ENOENT);
        dropObject(h->second);
        file.handles.erase(h);
        --counts_.handles;
        ++counts_.destructions;
        return 0;
    }
    case DRM_IOCTL_MODE_ADDFB:
    case DRM_IOCTL_MODE_ADDFB2: {
        Framebuffer fb;
        std::uint32_t handle = 0;
        // The legacy call accepts only 32 bpp with depth 24, which is recorded as XRGB8888. ADDFB2
        // accepts XRGB8888 or ARGB8888, with no flag other than the modifiers flag.
        if (number == DRM_IOCTL_MODE_ADDFB) {
            const auto& add = *static_cast<drm_mode_fb_cmd*>(arg);
            if (add.bpp != 32 || add.depth != 24)
                return refuse(EINVAL);
            fb.width = add.width;
            fb.height = add.height;
            fb.pitch = add.pitch;
            fb.format = DRM_FORMAT_XRGB8888;
            handle = add.handle;
        } else {
            const auto& add = *static_cast<drm_mode_fb_cmd2*>(arg);
            if ((add.pixel_format != DRM_FORMAT_XRGB8888 && add.pixel_format != DRM_FORMAT_ARGB8888) ||
                (add.flags & ~static_cast<std::uint32_t>(DRM_MODE_FB_MODIFIERS)) != 0)
                return refuse(EINVAL);
            fb.width = add.width;
            fb.height = add.height;
            fb.pitch = add.pitches[0];
            fb.format = add.pixel_format;
            fb.flags = add.flags;
            fb.modifier = add.modifier[0];
            fb.offset = add.offsets[0];
            handle = add.handles[0];
        }
        auto h = file.handles.find(handle);
        if (h == file.handles.end())
            return refuse(ENOENT);
        const Object& object = objects_[h->second];
        // A row needs at least 4 bytes per pixel, and the whole area must fit inside the buffer.
        // For 320 × 240 with pitch 1280 at offset 0, that means 307200 bytes or more.
        if (fb.width == 0 || fb.height == 0 || fb.pitch < fb.width * 4 ||
            fb.offset + static_cast<std::uint64_t>(fb.pitch) * fb.height > object.size)
            return refuse(EINVAL);
        fb.object = h->second;
        fb.owner = fd;
        // The framebuffer takes its own reference, so closing or destroying the handle leaves the
        // pixels in place until RMFB.
        ++objects_[h->second].references;
        const std::uint32_t id = nextFramebuffer_++;
        framebuffers_[id] = fb;
        ++counts_.framebuffers;
        if (number == DRM_IOCTL_MODE_ADDFB)
            static_cast<drm_mode_fb_cmd*>(arg)->fb_id = id;
        else
            static_cast<drm_mode_fb_cmd2*>(arg)->fb_id = id;
        return 0;
    }
    case DRM_IOCTL_MODE_RMFB:
        return removeFramebuffer(*static_cast<std::uint32_t*>(arg));
    case DRM_IOCTL_MODE_GETFB2: {
        auto& query = *static_cast<drm_mode_fb_cmd2*>(arg);
        auto fb = framebuffers_.find(query.fb_id);
        if (fb == framebuffers_.end())
            return refuse(ENOENT);
        query.width = fb->second.width;
        query.height = fb->second.height;
        query.pixel_format = fb->second.format;
        query.flags = fb->second.flags;
        std::memset(query.handles, 0, sizeof query.handles);
        std::memset(query.pitches, 0, sizeof query.pitches);
        std::memset(query.offsets, 0, sizeof query.offsets);
        std::memset(query.modifier, 0, sizeof query.modifier);
        // Each query creates a new handle in the querying file. It is counted like any other
        // handle and must be closed to balance counts_.handles. Only plane 0 is filled in.
        query.handles[0] = newHandle(file, fb->second.object);
        query.pitches[0] = fb->second.pitch;
        query.offsets[0] = static_cast<std::uint32_t>(fb->second.offset);
        query.modifier[0] = fb->second.modifier;
        return 0;
    }
    case DRM_IOCTL_MODE_PAGE_FLIP: {
        const auto& flip = *static_cast<drm_mode_crtc_page_flip*>(arg);
        if (flip.crtc_id != crtcId)
            return refuse(ENOENT);
        if (flip.reserved != 0 || (flip.flags & ~static_cast<std::uint32_t>(DRM_MODE_PAGE_FLIP_FLAGS)) != 0)
            return refuse(EINVAL);
        if (framebuffers_.count(flip.fb_id) == 0)
            return refuse(ENOENT);
        // A flip is accepted only once a SETCRTC has put a framebuffer on screen. The switch takes
        // effect at once.
        if (crtc_.fb == 0)
            return refuse(EINVAL);
        crtc_.fb = flip.fb_id;
        ++counts_.flips;
        ++flips_[flip.fb_id];
        // With the event flag, a completion event carrying the client's user_data and the next
        // shared sequence number is appended to this file's queue, and any read blocked on it is
        // woken.
        if (flip.flags & DRM_MODE_PAGE_FLIP_EVENT) {
            drm_event_vblank event{};
            event.base.type = DRM_EVENT_FLIP_COMPLETE;
            event.base.length = sizeof event;
            event.user_data = flip.user_data;
            event.sequence = ++sequence_;
            event.crtc_id = crtcId;
            const auto* bytes = reinterpret_cast<const unsigned char*>(&event);
            file.events.insert(file.events.end(), bytes, bytes + sizeof event);
            ++counts_.eventsQueued;
            eventsReady_.notify_all();
        }
        return 0;
    }
    case DRM_IOCTL_MODE_DIRTYFB: {
        const auto& dirty = *static_cast<drm_mode_fb_dirty_cmd*>(arg);
        if (framebuffers_.count(dirty.fb_id) == 0)
            return refuse(ENOENT);
        ++counts_.dirties;
        ++dirties_[dirty.fb_id];
        return 0;
    }
    case DRM_IOCTL_MODE_ATOMIC:
        return 0; // accepted; the simulated panel keeps what it shows
    case DRM_IOCTL_WAIT_VBLANK: {
        auto& wait = *static_cast<drm_wait_vblank*>(arg);
        const unsigned frames = wait.request.sequence;
        lock.unlock(); // the panel goes on while a client waits
        // Sleeps request.sequence frame periods of 16667 µs each without holding the mutex, so
        // other clients carry on. For example, sequence 3 waits about 50 ms, and the reply then
        // takes a single step of the shared sequence counter.
        std::this_thread::sleep_for(std::chrono::microseconds(16667) * frames);
        lock.lock();
        wait.reply.sequence = ++sequence_;
        return 0;
    }
    default:
        return refuse(EINVAL);
    }
}

ssize_t SimDisplay::read(int fd, void* buffer, std::size_t bytes)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end())
        return refuse(EBADF);
    // A non-blocking file with nothing queued gets EAGAIN; otherwise the call waits until an event
    // arrives or the file is closed.
    if (it->second.events.empty() && (it->second.flags & O_NONBLOCK))
        return refuse(EAGAIN);
    eventsReady_.wait(lock, [&] { return files_.count(fd) == 0 || !files_[fd].events.empty(); });
    // The file is looked up again because close may have removed it during the wait.
    auto found = files_.find(fd);
    if (found == files_.end())
        return refuse(EBADF);
    std::vector<unsigned char>& events = found->second.events;
    // Whole events only, as many as fit.
    std::size_t length = 0;
    // Only whole 32-byte events are copied. With two events queued and a 40-byte buffer, 32 bytes
    // are returned and one event stays queued. A buffer smaller than one event gets EINVAL and
    // keeps the queue intact.
    while (length + sizeof(drm_event_vblank) <= events.size() && length + sizeof(drm_event_vblank) <= bytes)
        length += sizeof(drm_event_vblank);
    if (length == 0)
        return refuse(EINVAL);
    std::memcpy(buffer, events.data(), length);
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(length));
    counts_.eventsQueued -= length / sizeof(drm_event_vblank);
    return static_cast<ssize_t>(length);
}

int SimDisplay::close(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end())
        return refuse(EBADF);
    // As the kernel does: the file's framebuffers go (the panel turns off
    // when one was shown), then its handles.
    std::vector<std::uint32_t> owned;
    for (const auto& [id, fb] : framebuffers_)
        if (fb.owner == fd)
            owned.push_back(id);
    for (std::uint32_t id : owned)
        removeFramebuffer(id);
    // Each handle the file still holds drops its reference, so objects shared with no other file
    // are freed.
    for (const auto& [handle, object] : it->second.handles) {
        dropObject(object);
        --counts_.handles;
    }
    counts_.eventsQueued -= it->second.events.size() / sizeof(drm_event_vblank);
    files_.erase(it);
    // Readers blocked on this descriptor wake up, find it gone and return EBADF.
    eventsReady_.notify_all();
    closeFile(fd);
    return 0;
}

std::uint32_t SimDisplay::shownFb() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return crtc_.fb;
}

std::vector<std::uint32_t> SimDisplay::shownPixels() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::uint32_t> pixels;
    auto fb = framebuffers_.find(crtc_.fb);
    if (fb == framebuffers_.end())
        return pixels;
    auto object = objects_.find(fb->second.object);
    if (object == objects_.end())
        return pixels;
    // Reads the panel-sized window at the CRTC's (x, y), one row at a time. Each row starts at
    // object offset + framebuffer offset + (row + y) × pitch + x × 4. Nothing is returned when no
    // framebuffer is shown.
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint64_t at = object->second.offset + fb->second.offset +
                                 static_cast<std::uint64_t>(row + crtc_.y) * fb->second.pitch + crtc_.x * 4u;
        ::syscall(SYS_pread64, object->second.file, &pixels[static_cast<std::size_t>(row) * width],
                  static_cast<std::size_t>(width) * 4, static_cast<off_t>(at));
    }
    // The top byte is cleared so that ARGB8888 and XRGB8888 framebuffers compare equal.
    for (std::uint32_t& p : pixels)
        p &= 0x00FFFFFFu;
    return pixels;
}

SimDisplay::Counts SimDisplay::counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the fields agree with one another at one moment.
    return counts_;
}

std::uint64_t SimDisplay::dirtiesOf(std::uint32_t fb) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dirties_.find(fb);
    // A framebuffer that was never marked dirty reports 0.
    return it == dirties_.end() ? 0 : it->second;
}

std::uint64_t SimDisplay::flipsTo(std::uint32_t fb) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = flips_.find(fb);
    // A framebuffer that was never flipped to reports 0.
    return it == flips_.end() ? 0 : it->second;
}

} // namespace zolt::test
