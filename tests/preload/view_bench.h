// A display takeover over the simulated display device, in-process: the
// test plays the host (its calls go through the takeover's forward, read and
// close as the interposers would send them) and runs the refreshes itself or
// on a worker thread. Test code only.
#pragma once

#include "native_view_state.h"
#include "support/sim_display.h"

#include <drm/drm_fourcc.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace zolt::test {

// The driver calls reach the bench's device (one bench at a time).
inline SimDisplay* benchDevice = nullptr;
// Bytes the next read on the device returns instead of its events.
inline std::vector<unsigned char> injectedRead;
// What the panel showed when the device's close arrived.
inline std::uint32_t shownAtClose = ~0u;

inline int benchIoctl(int fd, unsigned long request, void* arg)
{
    return benchDevice->ioctl(fd, request, arg);
}

inline ssize_t benchRead(int fd, void* buffer, std::size_t bytes)
{
    if (!injectedRead.empty()) {
        const std::size_t n = injectedRead.size() < bytes ? injectedRead.size() : bytes;
        std::memcpy(buffer, injectedRead.data(), n);
        injectedRead.clear();
        return static_cast<ssize_t>(n);
    }
    return benchDevice->read(fd, buffer, bytes);
}

inline int benchClose(int fd)
{
    shownAtClose = benchDevice->shownFb();
    return benchDevice->close(fd);
}

inline void* benchMap(int fd, std::size_t bytes, std::uint64_t offset)
{
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    return memory == MAP_FAILED ? nullptr : memory;
}

inline int benchUnmap(void* memory, std::size_t bytes)
{
    return ::munmap(memory, bytes);
}

struct ViewBench {
    SimDisplay device;
    host::PerformanceState state;
    native_view::Stats stats;
    native_view::Takeover takeover{native_view::Driver{&benchIoctl, &benchRead, &benchClose, &benchMap, &benchUnmap}};
    std::unique_ptr<native_view::View> view = std::make_unique<native_view::View>();
    int fd = -1;
    std::vector<std::uint32_t> fbs; // the host's framebuffers
    std::size_t current = 0;
    std::uint64_t flips = 0;

    // The host's descriptor does not block on reads unless asked to.
    explicit ViewBench(int openFlags = O_NONBLOCK)
    {
        benchDevice = &device;
        injectedRead.clear();
        shownAtClose = ~0u;
        native_view::resetView(*view, &state, &stats, nullptr, nullptr, nullptr, &takeover.driver);
        takeover.view.store(view.get());
        fd = device.open(openFlags);
    }
    ~ViewBench()
    {
        takeover.view.store(nullptr);
        if (view->memory)
            ::munmap(view->memory, view->bytes);
        benchDevice = nullptr;
    }

    int hostCall(unsigned long request, void* arg) { return native_view::forward(takeover, fd, request, arg); }

    // Host framebuffers of the given size and format (a flags word and
    // modifier as ADDFB2 takes them).
    void buffers(int count, std::uint32_t width = 320, std::uint32_t height = 240,
                 std::uint32_t format = DRM_FORMAT_XRGB8888, std::uint32_t flags = 0, std::uint64_t modifier = 0)
    {
        for (int i = 0; i < count; ++i) {
            drm_mode_create_dumb create{};
            create.width = width;
            create.height = height;
            create.bpp = 32;
            hostCall(DRM_IOCTL_MODE_CREATE_DUMB, &create);
            drm_mode_fb_cmd2 add{};
            add.width = width;
            add.height = height;
            add.pixel_format = format;
            add.flags = flags;
            add.handles[0] = create.handle;
            add.pitches[0] = create.pitch;
            add.modifier[0] = modifier;
            hostCall(DRM_IOCTL_MODE_ADDFB2, &add);
            fbs.push_back(add.fb_id);
        }
    }

    int modeSet(std::size_t buffer = 0, std::uint16_t modeHeight = 240, std::uint32_t connectors = 1)
    {
        drm_mode_get_connector connector{};
        drm_mode_modeinfo mode{};
        connector.connector_id = SimDisplay::connectorId;
        connector.count_modes = 1;
        connector.modes_ptr = reinterpret_cast<std::uintptr_t>(&mode);
        hostCall(DRM_IOCTL_MODE_GETCONNECTOR, &connector);
        mode.vdisplay = modeHeight;
        std::uint32_t named[2] = {SimDisplay::connectorId, SimDisplay::connectorId};
        drm_mode_crtc set{};
        set.crtc_id = SimDisplay::crtcId;
        set.fb_id = fbs.at(buffer);
        set.set_connectors_ptr = reinterpret_cast<std::uintptr_t>(named);
        set.count_connectors = connectors;
        set.mode_valid = 1;
        set.mode = mode;
        const int r = hostCall(DRM_IOCTL_MODE_SETCRTC, &set);
        if (r == 0)
            current = buffer;
        return r;
    }

    int flip(std::uint32_t flags = DRM_MODE_PAGE_FLIP_EVENT)
    {
        const std::size_t next = (current + 1) % fbs.size();
        drm_mode_crtc_page_flip flip{};
        flip.crtc_id = SimDisplay::crtcId;
        flip.fb_id = fbs[next];
        flip.flags = flags;
        flip.user_data = ++flips;
        const int r = hostCall(DRM_IOCTL_MODE_PAGE_FLIP, &flip);
        if (r == 0)
            current = next;
        return r;
    }

    ssize_t readEvents(unsigned char* buffer, std::size_t bytes)
    {
        return native_view::readForward(takeover, fd, buffer, bytes);
    }

    void readEvents()
    {
        unsigned char block[256];
        readEvents(block, sizeof block);
    }

    void refresh()
    {
        native_view::ViewLock lock(takeover);
        native_view::refresh(*view);
    }

    // Mode set on buffer 0, two presentations, one refresh: the synth is shown.
    bool show()
    {
        buffers(2);
        if (modeSet() != 0)
            return false;
        for (int i = 0; i < 2; ++i) {
            flip();
            readEvents();
        }
        refresh();
        return state.viewApplied.load() == 1 && device.shownFb() == view->fb;
    }
};

} // namespace zolt::test
