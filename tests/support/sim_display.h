// A simulated display device for tests and the demonstration: a DRM device
// with one 320 x 240 panel (driver "st7796s", connector 31, encoder 35,
// CRTC 41) answering the requests a host and the display takeover make, on
// memory files: each open descriptor is a memory file, its dumb buffers
// live in that file at the offsets MAP_DUMB reports, so mapping the
// descriptor maps them as on the device. Page flips complete at once and
// queue their event; reading the descriptor returns the queued events
// (blocking until one arrives unless opened O_NONBLOCK). Removing the
// framebuffer on screen turns the panel off, as the kernel does. Test code
// only.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zolt::test {

class SimDisplay {
public:
    static constexpr std::uint32_t connectorId = 31;
    static constexpr std::uint32_t encoderId = 35;
    static constexpr std::uint32_t crtcId = 41;
    static constexpr std::uint32_t width = 320;
    static constexpr std::uint32_t height = 240;

    SimDisplay() = default;
    ~SimDisplay();
    SimDisplay(const SimDisplay&) = delete;
    SimDisplay& operator=(const SimDisplay&) = delete;

    // A new descriptor of the device (flags: O_NONBLOCK and O_CLOEXEC count).
    int open(int flags);
    bool owns(int fd) const;
    // The device's answers: 0 or a byte count, or -1 with errno.
    int ioctl(int fd, unsigned long request, void* arg);
    ssize_t read(int fd, void* buffer, std::size_t bytes);
    int close(int fd);

    void setDriverName(const std::string& name);

    // What the panel shows: the framebuffer on the CRTC (0 when off) and its
    // pixels as 0x00RRGGBB, row by row (empty when off).
    std::uint32_t shownFb() const;
    std::vector<std::uint32_t> shownPixels() const;

    struct Counts {
        std::uint64_t setCrtcs = 0;     // successful mode sets
        std::uint64_t flips = 0;        // successful page flips
        std::uint64_t dirties = 0;      // successful dirty-rectangle requests
        std::uint64_t removals = 0;     // framebuffers removed
        std::uint64_t destructions = 0; // dumb buffers destroyed
        std::uint64_t handles = 0;      // buffer handles open now
        std::uint64_t framebuffers = 0; // framebuffers existing now
        std::uint64_t eventsQueued = 0; // flip events not yet read
        std::uint64_t panelOff = 0;     // times the panel went dark
    };
    Counts counts() const;
    // Dirty-rectangle requests and flips that named framebuffer `fb`.
    std::uint64_t dirtiesOf(std::uint32_t fb) const;
    std::uint64_t flipsTo(std::uint32_t fb) const;

private:
    struct Object {
        int file = -1; // the memory file that holds it
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::uint32_t pitch = 0;
        int references = 0; // handles and framebuffers
    };
    struct Framebuffer {
        std::uint32_t object = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t pitch = 0;
        std::uint32_t format = 0;
        std::uint32_t flags = 0;
        std::uint64_t modifier = 0;
        std::uint64_t offset = 0;
        int owner = -1;
    };
    struct File {
        int flags = 0;
        std::uint64_t used = 0; // bytes of the memory file handed out
        std::map<std::uint32_t, std::uint32_t> handles; // handle -> object
        std::uint32_t nextHandle = 1;
        std::vector<unsigned char> events;
    };
    struct Crtc {
        std::uint32_t fb = 0;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        bool modeValid = false;
        unsigned char mode[68] = {}; // drm_mode_modeinfo
    };

    int request(int fd, File& file, unsigned long number, void* arg, std::unique_lock<std::mutex>& lock);
    std::uint32_t newHandle(File& file, std::uint32_t object);
    void dropObject(std::uint32_t object);
    int removeFramebuffer(std::uint32_t id);

    mutable std::mutex mutex_;
    std::condition_variable eventsReady_;
    std::map<int, File> files_;
    std::map<std::uint32_t, Object> objects_;
    std::map<std::uint32_t, Framebuffer> framebuffers_;
    std::map<std::uint32_t, std::uint64_t> dirties_;
    std::map<std::uint32_t, std::uint64_t> flips_;
    std::uint32_t nextObject_ = 1;
    std::uint32_t nextFramebuffer_ = 100;
    std::uint32_t sequence_ = 0;
    Crtc crtc_;
    Counts counts_;
    std::string driverName_ = "st7796s";
};

// Writes 0x00RRGGBB pixels as an RGB PNG, each pixel a scale x scale block.
// False without PNG support in the build or when the file cannot be written.
bool writeFramePng(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height, const char* path,
                   int scale = 2);

} // namespace zolt::test
