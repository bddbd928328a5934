// Display commands of the test host ("/usr/bin/MPC Sample" in the process
// tests), one line of output per command with the result and errno it saw:
//
//   drm-open                     open("/dev/dri/card0") like the host
//   drm-buffers N [W H]          N dumb buffers with framebuffers, painted
//   drm-mode [w=W h=H x=X connectors=N buffer=I]
//                                finds the connector's mode and sets the CRTC
//   drm-flip [buffer=I reserved=R flags=F]
//                                flips to the next buffer (event flag, user
//                                data = the flip's number)
//   drm-events [chk]             reads flip events (blocking; chk: through
//                                the fortified __read_chk)
//   drm-dirty                    dirty-rectangle request on the host's buffer
//   drm-rmfb I, drm-destroy I    removes framebuffer I / destroys buffer I
//   drm-drop-master, drm-atomic, drm-close, drm-vblank FRAMES
//   drm-flipper FLIPS            one thread flips, another reads the events
//   drm-fork                     a forked child flips and closes the device
//   view 0|1                     the user's view request (as the panel would)
//   observer                     the library's display words
//   wait FIELD VALUE [MS]        waits until an observer word reaches VALUE
//   settle [MS]                  waits until the library has sent two more
//                                frames: the panel then shows the state of
//                                this moment
//   panel                        what the simulated panel shows and counted
//   snapshot PATH                saves the panel as a PNG
//   pixel X Y                    one pixel of the panel (hex RRGGBB)
//   screen-dump PREFIX           what the panel shows and the state it was
//                                drawn from: PREFIX.panel (320 x 240 pixels,
//                                0x00RRGGBB, row by row) and copies of the
//                                library's observer and capture regions
//                                (PREFIX.observer, PREFIX.capture)
//   view-selftest                the library's zolt_view_selftest
//   early-calls                  the early-calls library's calls, from main
//   sleep MS
#include "support/test_host_display.h"
#include "support/sim_display.h"

#include "zolt/native_observer.h"

#include <dlfcn.h>
#include <drm/drm.h>
#include <drm/drm_fourcc.h>
#include <drm/drm_mode.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

// Declared by hand so the events command can call glibc's fortified read entry directly, passing
// the block's size both as the byte count and as the object size it is checked against.
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t bytes, size_t bufferBytes);

namespace {

using zolt::host::PerformanceState;
using zolt::native_view::Stats;
using zolt::test::SimDisplay;

// One dumb buffer as this host made it: the handle and pitch and size come from CREATE_DUMB,
// memory is its shared mapping, and fb is the framebuffer id that ADDFB2 wrote back.
struct Buffer {
    std::uint32_t handle = 0;
    std::uint32_t fb = 0;
    std::uint32_t pitch = 0;
    std::uint64_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    void* memory = nullptr;
};

// State shared by every display command in this process; fd comes from drm-open and is used by
// every ioctl, and flips is the number of flip requests so far, which doubles as each flip's user
// data.
struct Host {
    int fd = -1;
    std::vector<Buffer> buffers;
    std::size_t current = 0; // the buffer the host believes is on screen
    std::uint64_t flips = 0;
    std::uint32_t crtc = 0;
    std::uint32_t connector = 0;
    drm_mode_modeinfo mode{};
};

Host host;

// Callers pass errno as an argument, so it is read before printf can change it.
void report(const std::string& what, long result, int error)
{
    std::printf("%s result=%ld errno=%d\n", what.c_str(), result, error);
}

// Every ioctl goes to host.fd; errno is preset because each report prints errno even on success,
// so a call that leaves errno alone shows the preset value.
int drm(unsigned long request, void* arg)
{
    errno = 77; // what the host had before the call must not leak through
    return ::ioctl(host.fd, request, arg);
}

// Consumes the rest of the line: each word is key=value, a bare word maps to 1, atol makes a
// non-number 0, and a repeated key keeps its last value; e.g. "buffer=2 flags" gives {buffer:2,
// flags:1}.
std::map<std::string, long> options(std::istringstream& in)
{
    std::map<std::string, long> values;
    for (std::string word; in >> word;) {
        const std::size_t eq = word.find('=');
        values[eq == std::string::npos ? word : word.substr(0, eq)] =
            eq == std::string::npos ? 1 : std::atol(word.c_str() + eq + 1);
    }
    return values;
}

// Value for key, or fallback when the key was not given.
long option(const std::map<std::string, long>& values, const char* key, long fallback)
{
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

// The host's own picture: a colour per buffer with a band that tells the
// buffers apart.
void paint(Buffer& buffer, std::size_t index)
{
    const std::uint32_t colours[] = {0x1D3B5C, 0x3C5C1D, 0x5C1D3B, 0x5C4A1D};
    auto* pixels = static_cast<unsigned char*>(buffer.memory);
    for (std::uint32_t y = 0; y < buffer.height; ++y) {
        // Rows start at multiples of the driver's pitch, not width*4, since the pitch may include
        // padding.
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * buffer.pitch);
        for (std::uint32_t x = 0; x < buffer.width; ++x) {
            // Light pixels form a 20-row stripe whose position depends on the buffer's index
            // (buffer 0 at rows 40–59, buffer 1 at 60–79) plus a 40x40 checkerboard; the rest gets
            // the buffer's own colour.
            const bool band = y / 20 == index + 2 || (x / 40 + y / 40) % 2 == 0;
            row[x] = band ? 0xD8D2C4 : colours[index % 4];
        }
    }
}

// Reads N and then W H, which default to the simulated panel's size; each buffer is created,
// mapped, painted and given a framebuffer, and is kept only if every step succeeded, so kept
// buffers have contiguous indices.
void makeBuffers(std::istringstream& in)
{
    std::size_t count = 0;
    std::uint32_t width = SimDisplay::width, height = SimDisplay::height;
    in >> count;
    in >> width >> height;
    for (std::size_t i = 0; i < count; ++i) {
        Buffer b;
        drm_mode_create_dumb create{};
        create.width = width;
        create.height = height;
        // 32 bits per pixel matches the XRGB8888 framebuffer added below.
        create.bpp = 32;
        int r = drm(DRM_IOCTL_MODE_CREATE_DUMB, &create);
        if (r == 0) {
            b = Buffer{create.handle, 0, create.pitch, create.size, width, height, nullptr};
            drm_mode_map_dumb map{};
            map.handle = create.handle;
            r = drm(DRM_IOCTL_MODE_MAP_DUMB, &map);
            if (r == 0) {
                // The offset from MAP_DUMB is only meaningful for mmap on this same device file.
                b.memory = ::mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, host.fd,
                                  static_cast<off_t>(map.offset));
                // A failed mapping turns into r=-1 so the framebuffer step is skipped and errno
                // from mmap is reported.
                r = b.memory == MAP_FAILED ? -1 : 0;
            }
        }
        if (r == 0) {
            // The index is the one this buffer will get if kept, so the band position matches its
            // later index.
            paint(b, host.buffers.size());
            drm_mode_fb_cmd2 add{};
            add.width = width;
            add.height = height;
            add.pixel_format = DRM_FORMAT_XRGB8888;
            add.handles[0] = b.handle;
            add.pitches[0] = b.pitch;
            r = drm(DRM_IOCTL_MODE_ADDFB2, &add);
            b.fb = add.fb_id;
        }
        // Failed buffers are still reported under the index they would have taken, which the next
        // attempt then reuses.
        report("drm-buffer " + std::to_string(host.buffers.size()), r, errno);
        if (r == 0)
            host.buffers.push_back(b);
    }
}

// Takes the first connector and its first mode, lets w/h override the mode's size, picks buffer as
// host.current, and sets the CRTC; connectors=N sends that count with a list naming the connector
// twice, so 2 lists it twice and 0 sends none.
void setMode(std::istringstream& in)
{
    const auto values = options(in);
    std::uint32_t crtcs[4] = {}, connectors[4] = {}, encoders[4] = {};
    drm_mode_card_res resources{};
    resources.crtc_id_ptr = reinterpret_cast<std::uintptr_t>(crtcs);
    resources.connector_id_ptr = reinterpret_cast<std::uintptr_t>(connectors);
    resources.encoder_id_ptr = reinterpret_cast<std::uintptr_t>(encoders);
    // The counts go in as the arrays' capacity of 4; the ioctl writes the real counts back.
    resources.count_crtcs = resources.count_connectors = resources.count_encoders = 4;
    int r = drm(DRM_IOCTL_MODE_GETRESOURCES, &resources);
    drm_mode_modeinfo modes[4] = {};
    drm_mode_get_connector connector{};
    if (r == 0) {
        connector.connector_id = connectors[0];
        connector.modes_ptr = reinterpret_cast<std::uintptr_t>(modes);
        connector.count_modes = 4;
        r = drm(DRM_IOCTL_MODE_GETCONNECTOR, &connector);
    }
    // On any failure before SETCRTC the host's crtc, connector and mode stay as they were.
    if (r != 0) {
        report("drm-mode", r, errno);
        return;
    }
    host.crtc = crtcs[0];
    host.connector = connectors[0];
    host.mode = modes[0];
    // The overrides change host.mode itself and are cast to 16 bits, so later commands see the
    // overridden size.
    host.mode.hdisplay = static_cast<std::uint16_t>(option(values, "w", host.mode.hdisplay));
    host.mode.vdisplay = static_cast<std::uint16_t>(option(values, "h", host.mode.vdisplay));
    // host.current is updated before SETCRTC and kept even if the set fails.
    host.current = static_cast<std::size_t>(option(values, "buffer", 0));
    std::uint32_t named[2] = {host.connector, host.connector};
    drm_mode_crtc set{};
    set.crtc_id = host.crtc;
    // An out-of-range buffer index sends framebuffer 0.
    set.fb_id = host.current < host.buffers.size() ? host.buffers[host.current].fb : 0;
    set.x = static_cast<std::uint32_t>(option(values, "x", 0));
    set.set_connectors_ptr = reinterpret_cast<std::uintptr_t>(named);
    set.count_connectors = static_cast<std::uint32_t>(option(values, "connectors", 1));
    set.mode_valid = 1;
    set.mode = host.mode;
    r = drm(DRM_IOCTL_MODE_SETCRTC, &set);
    report("drm-mode", r, errno);
}

// Each request gets user_data = ++host.flips, counted even when the flip fails; host.current moves
// to the target only on success, and errno is restored after the check so the caller reports the
// ioctl's own errno.
int flip(std::size_t buffer, std::uint32_t reserved, std::uint32_t flags)
{
    drm_mode_crtc_page_flip flip{};
    flip.crtc_id = host.crtc;
    flip.fb_id = buffer < host.buffers.size() ? host.buffers[buffer].fb : 0;
    flip.flags = flags;
    flip.reserved = reserved;
    flip.user_data = ++host.flips;
    // A copy of the request, to print a line if the ioctl wrote anything back into it.
    const drm_mode_crtc_page_flip asked = flip;
    const int r = drm(DRM_IOCTL_MODE_PAGE_FLIP, &flip);
    // Saved because memcmp and printf may overwrite errno.
    const int error = errno;
    if (std::memcmp(&asked, &flip, sizeof flip) != 0)
        std::printf("flip request modified\n");
    if (r == 0)
        host.current = buffer;
    errno = error;
    return r;
}

// Reads one block of events; returns the number of flip completions.
long readEvents(bool fortified, ssize_t& result, int& error, std::vector<std::uint64_t>* userData = nullptr)
{
    // One read of at most 1024 bytes.
    unsigned char block[1024];
    errno = 77;
    // With fortified set the read goes through __read_chk, with the block's size as its object
    // size.
    result = fortified ? __read_chk(host.fd, block, sizeof block, sizeof block) : ::read(host.fd, block, sizeof block);
    error = errno;
    long flips = 0;
    // Walks whole events: each needs at least the 8-byte header; e.g. a 64-byte read of two
    // 32-byte flip events visits offsets 0 and 32 and returns 2.
    for (ssize_t at = 0; result > 0 && at + 8 <= result;) {
        drm_event_vblank event{};
        // At most the remaining bytes are copied, so a short last event leaves the rest of the
        // struct zeroed.
        std::memcpy(&event, block + at, sizeof event < static_cast<std::size_t>(result - at) ? sizeof event
                                                                                               : static_cast<std::size_t>(result - at));
        // Other event types, such as vblank events, are stepped over without counting.
        if (event.base.type == DRM_EVENT_FLIP_COMPLETE) {
            ++flips;
            if (userData)
                userData->push_back(event.user_data);
        }
        // A zero length still advances 8 bytes so the walk always ends.
        at += event.base.length ? event.base.length : 8;
    }
    return flips;
}

// Flips `count` times on one thread while another reads every event.
void flipper(std::istringstream& in)
{
    // The flip count comes from the rest of the line; without it no flips are made and the reader
    // has nothing to wait for.
    long count = 0;
    in >> count;
    std::vector<std::uint64_t> seen; // the reader's until it is joined
    std::atomic<long> received{0};
    long failures = 0;
    // The user data this run's first flip will carry.
    const std::uint64_t first = host.flips + 1;
    // The reader runs until it has as many flip events as flips; it stops early when a read brings
    // no flip events and returned nothing or an error, and publishes the count through received so
    // the flipping thread never touches seen.
    std::thread reader([&] {
        while (static_cast<long>(seen.size()) < count) {
            ssize_t result = 0;
            int error = 0;
            // A read that returned only non-flip events keeps the loop going.
            if (readEvents(false, result, error, &seen) == 0 && result <= 0)
                break;
            received.store(static_cast<long>(seen.size()));
        }
    });
    for (long i = 0; i < count; ++i) {
        // One flip in flight at a time, as a host waits for the event.
        while (received.load() < i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Round robin: each flip targets the buffer after the one currently shown.
        if (flip((host.current + 1) % host.buffers.size(), 0, DRM_MODE_PAGE_FLIP_EVENT) != 0)
            ++failures;
        // A 7 ms pause after each flip, on top of waiting for the event.
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    // Joined before seen is read here, so the vector has one owner at a time.
    reader.join();
    // Counts events whose user data is first+i; flips numbered 5..7 arriving in order give
    // in-order=3, while one lost event shifts every later one out of place.
    long inOrder = 0;
    for (std::size_t i = 0; i < seen.size(); ++i)
        inOrder += seen[i] == first + i ? 1 : 0;
    std::printf("drm-flipper flips=%ld failures=%ld events=%zu in-order=%ld\n", count, failures, seen.size(), inOrder);
}

// ---- the library's display words (observer-N.bin) --------------------------------

unsigned char* observerRegion()
{
    // The mapping is cached after the first success; a failed open or map is not cached, so later
    // calls retry.
    static unsigned char* region = nullptr;
    if (region)
        return region;
    // The path is ZOLT_NATIVE_DIR/observer-<pid>.bin for this process, with an empty directory
    // part when the variable is unset.
    const char* dir = std::getenv("ZOLT_NATIVE_DIR");
    char path[512];
    std::snprintf(path, sizeof path, "%s/observer-%d.bin", dir ? dir : "", static_cast<int>(::getpid()));
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Shared mapping, so the library's later writes are visible here; the descriptor can be closed
    // at once because the mapping stays valid.
    void* p = ::mmap(nullptr, zolt::host::observerRegionBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    region = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    return region;
}

// Views into the observer region at the fixed offsets native_observer.h gives, or null while no
// region is mapped.
PerformanceState* performance()
{
    unsigned char* region = observerRegion();
    return region ? reinterpret_cast<PerformanceState*>(region + zolt::host::performanceStateOffset) : nullptr;
}

Stats* displayStats()
{
    unsigned char* region = observerRegion();
    return region ? reinterpret_cast<Stats*>(region + zolt::host::displayStatsOffset) : nullptr;
}

// Returns ~0 when the region is not mapped or the name is unknown; every call loads all the
// atomics afresh into the table.
std::uint64_t observerWord(const std::string& name)
{
    PerformanceState* s = performance();
    Stats* d = displayStats();
    if (!s || !d)
        return ~0ull;
    // reserved packs two words: 0x0000000300000007 reads as pending=3 and pending-draws=7.
    const std::map<std::string, std::uint64_t> words = {
        {"applied", s->viewApplied.load()},   {"ready", s->uiReady.load()},
        {"fault", s->uiFault.load()},         {"switches", s->uiSwitches.load()},
        {"draws", s->uiDraws.load()},         {"drm", s->drmCalls.load()},
        {"dirty", s->dirtyCalls.load()},      {"crtc", s->crtcCalls.load()},
        {"exit", s->exitRequested.load()},    {"stage", d->stage.load()},
        {"error", d->error.load()},           {"restores", d->restores.load()},
        {"flips", d->pageFlips.load()},       {"atomics", d->atomics.load()},
        {"drops", d->drops.load()},           {"reason", d->metadataReason.load()},
        {"ownfb", d->ownFb.load()},           {"pending", d->reserved.load() >> 32},
        {"pending-draws", d->reserved.load() & 0xFFFFFFFFu},
    };
    auto it = words.find(name);
    return it == words.end() ? ~0ull : it->second;
}

// Prints all 19 words in a fixed order; each is loaded by its own call, so they are not from one
// instant.
void printObserver()
{
    std::printf("observer");
    for (const char* name : {"applied", "ready", "fault", "switches", "draws", "drm", "dirty", "crtc", "exit", "stage",
                             "error", "restores", "flips", "atomics", "drops", "reason", "ownfb", "pending",
                             "pending-draws"})
        std::printf(" %s=%llu", name, static_cast<unsigned long long>(observerWord(name)));
    std::printf("\n");
}

// Counters wait for at least VALUE, flags for exactly VALUE.
void waitFor(std::istringstream& in)
{
    // Defaults: value 0 and a 5000 ms limit when the arguments are missing.
    std::string field;
    unsigned long long value = 0;
    long ms = 5000;
    in >> field >> value >> ms;
    // Only these three fields are counters that pass once they reach VALUE; every other field must
    // equal it.
    const bool counter = field == "draws" || field == "switches" || field == "pending-draws";
    // Polls every 5 ms and checks the value before the limit, so ms=12 looks at 0, 5, 10 and 15
    // ms; ~0 never passes, and a timeout prints the last value seen.
    for (long waited = 0;; waited += 5) {
        const std::uint64_t now = observerWord(field);
        if (now != ~0ull && (counter ? now >= value : now == value)) {
            std::printf("wait %s=%llu ok\n", field.c_str(), value);
            return;
        }
        if (waited >= ms) {
            std::printf("wait %s=%llu timeout (%llu)\n", field.c_str(), value, static_cast<unsigned long long>(now));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Two more frames sent: one whole refresh began after this moment.
void settle(std::istringstream& in)
{
    // Default limit 3000 ms when no argument is given.
    long ms = 3000;
    in >> ms;
    const std::uint64_t before = observerWord("draws");
    for (long waited = 0;; waited += 5) {
        const std::uint64_t now = observerWord("draws");
        // The first new frame may have begun before this moment; the second began after it.
        if (now != ~0ull && now >= before + 2) {
            std::printf("settle ok\n");
            return;
        }
        if (waited >= ms) {
            std::printf("settle timeout\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- the simulated panel -------------------------------------------------------

template <class Function>
Function panelFunction(const char* name)
{
    // Looks the symbol up in the process's global scope; null when nothing loaded provides it,
    // which every caller checks.
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

// Names the shown framebuffer: 0 is off, a host framebuffer is host:i, anything else is synth;
// synth-dirties are the panel's dirty requests minus those aimed at host framebuffers.
void printPanel()
{
    auto shown = panelFunction<unsigned (*)()>("zolt_sim_display_shown");
    auto counts = panelFunction<void (*)(SimDisplay::Counts*)>("zolt_sim_display_counts");
    auto dirties = panelFunction<unsigned long (*)(unsigned)>("zolt_sim_display_dirties");
    if (!shown || !counts || !dirties) {
        std::printf("panel missing\n");
        return;
    }
    SimDisplay::Counts c;
    counts(&c);
    const unsigned fb = shown();
    std::string what = fb == 0 ? "off" : "synth";
    unsigned long hostDirties = 0;
    for (std::size_t i = 0; i < host.buffers.size(); ++i) {
        if (host.buffers[i].fb == fb)
            what = "host:" + std::to_string(i);
        // Dirty requests on every host framebuffer are summed, not just the shown one.
        hostDirties += dirties(host.buffers[i].fb);
    }
    std::printf("panel shown=%s setcrtcs=%llu flips=%llu dirties=%llu synth-dirties=%llu removals=%llu "
                "destructions=%llu handles=%llu framebuffers=%llu events=%llu off=%llu\n",
                what.c_str(), static_cast<unsigned long long>(c.setCrtcs), static_cast<unsigned long long>(c.flips),
                static_cast<unsigned long long>(c.dirties), static_cast<unsigned long long>(c.dirties - hostDirties),
                static_cast<unsigned long long>(c.removals), static_cast<unsigned long long>(c.destructions),
                static_cast<unsigned long long>(c.handles), static_cast<unsigned long long>(c.framebuffers),
                static_cast<unsigned long long>(c.eventsQueued), static_cast<unsigned long long>(c.panelOff));
}

void snapshot(std::istringstream& in)
{
    std::string path;
    in >> path;
    auto save = panelFunction<bool (*)(const char*, int)>("zolt_sim_display_save");
    // Prints saved only when the save function exists and returns true.
    std::printf("snapshot %s %s\n", path.c_str(), save && save(path.c_str(), 2) ? "saved" : "failed");
}

// Copies the file `from` to `to`; false when either fails.
bool copyFile(const std::string& from, const std::string& to)
{
    // The output file is opened only when the input opened, so a missing source never creates an
    // empty copy.
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = in ? std::fopen(to.c_str(), "wb") : nullptr;
    bool copied = out != nullptr;
    char block[65536];
    // Copying stops at the first short write or at end of input.
    for (std::size_t n; copied && (n = std::fread(block, 1, sizeof block, in)) > 0;)
        copied = std::fwrite(block, 1, n, out) == n;
    // A read error also fails the copy, and so does a failed fclose of the output below.
    copied = copied && std::ferror(in) == 0;
    if (out)
        copied = std::fclose(out) == 0 && copied;
    if (in)
        std::fclose(in);
    return copied;
}

// The panel's pixels first, then the regions: on a quiet host the state
// copied is the one the shown frame was drawn from.
void screenDump(std::istringstream& in)
{
    std::string prefix;
    in >> prefix;
    auto frame = panelFunction<bool (*)(std::uint32_t*)>("zolt_sim_display_frame");
    // One 32-bit pixel per panel position, written out row by row.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(SimDisplay::width) * SimDisplay::height);
    // The .panel file is created only when the frame function exists and fills the pixels.
    std::FILE* f = frame && frame(pixels.data()) ? std::fopen((prefix + ".panel").c_str(), "wb") : nullptr;
    bool saved = f != nullptr && std::fwrite(pixels.data(), sizeof pixels[0], pixels.size(), f) == pixels.size();
    if (f)
        saved = std::fclose(f) == 0 && saved;
    const char* dir = std::getenv("ZOLT_NATIVE_DIR");
    for (const char* stem : {"observer", "capture"}) {
        const std::string region =
            std::string(dir ? dir : "") + "/" + stem + "-" + std::to_string(::getpid()) + ".bin";
        // copyFile comes first in the && so both regions are copied even after an earlier failure.
        saved = copyFile(region, prefix + "." + stem) && saved;
    }
    std::printf("screen-dump %s %s\n", prefix.c_str(), saved ? "saved" : "failed");
}

// The child flips the next buffer and closes the device, then reports: unredirected=1 when the
// panel counted exactly one more flip onto the target's framebuffer, plus how many set-CRTCs and
// destructions its own copy of the panel recorded meanwhile.
void forkChild()
{
    auto counts = panelFunction<void (*)(SimDisplay::Counts*)>("zolt_sim_display_counts");
    auto flipsTo = panelFunction<unsigned long (*)(unsigned)>("zolt_sim_display_flips");
    // Flushed before fork so buffered output is not printed twice by the child.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child's copy of the panel sees exactly what the child sends.
        SimDisplay::Counts before{}, after{};
        if (counts)
            counts(&before);
        const std::size_t target = (host.current + 1) % host.buffers.size();
        const unsigned long hostFlips = flipsTo ? flipsTo(host.buffers[target].fb) : 0;
        const int flipped = flip(target, 0, DRM_MODE_PAGE_FLIP_EVENT);
        // Preset so the close report shows whether close set errno.
        errno = 77;
        const int closed = ::close(host.fd);
        const int closeErrno = errno;
        if (counts)
            counts(&after);
        // (The child's copy of the panel drops the file's framebuffers at the
        // close by itself; only the library would destroy a dumb buffer.)
        std::printf("drm-fork child flip=%d unredirected=%d close=%d errno=%d setcrtcs=%llu destructions=%llu\n",
                    flipped, flipsTo && flipsTo(host.buffers[target].fb) == hostFlips + 1 ? 1 : 0, closed, closeErrno,
                    static_cast<unsigned long long>(after.setCrtcs - before.setCrtcs),
                    static_cast<unsigned long long>(after.destructions - before.destructions));
        // _exit runs no exit handlers and flushes nothing, hence the explicit flush.
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // -1 when the child did not exit normally.
    std::printf("drm-fork parent child-exit=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

} // namespace

// Each handled command prints its result line(s) and is flushed at once; an unknown command
// returns false with nothing printed and its arguments left in `in`.
bool runDisplayCommand(const std::string& command, std::istringstream& in)
{
    if (command == "drm-open") {
        errno = 77;
        host.fd = ::open("/dev/dri/card0", O_RDWR | O_CLOEXEC);
        report("drm-open", host.fd >= 0 ? 0 : -1, errno);
    } else if (command == "drm-buffers") {
        makeBuffers(in);
    } else if (command == "drm-mode") {
        setMode(in);
    } else if (command == "drm-flip") {
        const auto values = options(in);
        // Defaults to the buffer after host.current; with no buffers the modulus is 1 and the
        // target is 0, which flip() sends as framebuffer 0.
        const std::size_t target = static_cast<std::size_t>(
            option(values, "buffer", static_cast<long>((host.current + 1) % (host.buffers.empty() ? 1 : host.buffers.size()))));
        const int r = flip(target, static_cast<std::uint32_t>(option(values, "reserved", 0)),
                           static_cast<std::uint32_t>(option(values, "flags", DRM_MODE_PAGE_FLIP_EVENT)));
        report("drm-flip " + std::to_string(target), r, errno);
    } else if (command == "drm-events") {
        std::string how;
        in >> how;
        ssize_t result = 0;
        int error = 0;
        // "chk" selects the __read_chk path; anything else or nothing uses plain read.
        const long flips = readEvents(how == "chk", result, error);
        std::printf("drm-events result=%ld errno=%d flips=%ld\n", static_cast<long>(result), error, flips);
    } else if (command == "drm-dirty") {
        // The clip covers the whole simulated panel, whatever size the buffer has.
        drm_clip_rect clip{0, 0, static_cast<unsigned short>(SimDisplay::width),
                           static_cast<unsigned short>(SimDisplay::height)};
        drm_mode_fb_dirty_cmd dirty{};
        // Framebuffer 0 is sent when host.current names no kept buffer.
        dirty.fb_id = host.current < host.buffers.size() ? host.buffers[host.current].fb : 0;
        dirty.num_clips = 1;
        dirty.clips_ptr = reinterpret_cast<std::uintptr_t>(&clip);
        const int r = drm(DRM_IOCTL_MODE_DIRTYFB, &dirty);
        report("drm-dirty", r, errno);
    } else if (command == "drm-rmfb" || command == "drm-destroy") {
        std::size_t index = 0;
        in >> index;
        // at() throws std::out_of_range for an index past the kept buffers.
        Buffer& b = host.buffers.at(index);
        int r;
        if (command == "drm-rmfb") {
            std::uint32_t id = b.fb;
            // RMFB takes a pointer to the bare framebuffer id.
            r = drm(DRM_IOCTL_MODE_RMFB, &id);
        } else {
            drm_mode_destroy_dumb destroy{};
            destroy.handle = b.handle;
            r = drm(DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
        }
        report(command + " " + std::to_string(index), r, errno);
    } else if (command == "drm-drop-master") {
        const int r = drm(DRM_IOCTL_DROP_MASTER, nullptr);
        report(command, r, errno);
    } else if (command == "drm-atomic") {
        // An all-zero atomic request.
        drm_mode_atomic atomic{};
        const int r = drm(DRM_IOCTL_MODE_ATOMIC, &atomic);
        report(command, r, errno);
    } else if (command == "drm-vblank") {
        drm_wait_vblank wait{};
        // Relative wait: the sequence is the number of frames from now.
        wait.request.type = _DRM_VBLANK_RELATIVE;
        in >> wait.request.sequence;
        const int r = drm(DRM_IOCTL_WAIT_VBLANK, &wait);
        report(command, r, errno);
    } else if (command == "drm-close") {
        errno = 77;
        // host.fd keeps its old value after close, so later commands use the closed descriptor.
        const int r = ::close(host.fd);
        report(command, r, errno);
    } else if (command == "drm-flipper") {
        flipper(in);
    } else if (command == "drm-fork") {
        forkChild();
    } else if (command == "view") {
        int wanted = 1;
        in >> wanted;
        // Any nonzero request stores 1.
        if (PerformanceState* s = performance())
            s->viewRequested.store(wanted ? 1 : 0);
        // Prints no-region when the observer file could not be mapped, and then nothing was
        // stored.
        std::printf("view %d %s\n", wanted, performance() ? "set" : "no-region");
    } else if (command == "observer") {
        printObserver();
    } else if (command == "wait") {
        waitFor(in);
    } else if (command == "panel") {
        printPanel();
    } else if (command == "snapshot") {
        snapshot(in);
    } else if (command == "pixel") {
        unsigned x = 0, y = 0;
        in >> x >> y;
        auto pixel = panelFunction<long (*)(unsigned, unsigned)>("zolt_sim_display_pixel");
        // Only the low 24 bits are printed; 000000 when the panel function is absent.
        std::printf("pixel %u %u %06lx\n", x, y, pixel ? static_cast<unsigned long>(pixel(x, y)) & 0xFFFFFFul : 0ul);
    } else if (command == "screen-dump") {
        screenDump(in);
    } else if (command == "settle") {
        settle(in);
    } else if (command == "view-selftest") {
        auto selftest = panelFunction<int (*)()>("zolt_view_selftest");
        // 99 when no zolt_view_selftest symbol is found.
        std::printf("view-selftest %d\n", selftest ? selftest() : 99);
    } else if (command == "early-calls") {
        // The calls the early library made from its constructor, again from main.
        if (auto calls = panelFunction<void (*)(const char*)>("zolt_early_calls"))
            calls("main");
    } else if (command == "sleep") {
        long ms = 0;
        in >> ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else {
        return false;
    }
    // Flushed so each command's output is complete before the next command is read.
    std::fflush(stdout);
    return true;
}
