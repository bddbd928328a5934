// The test host: a small program the process tests place at
// "/usr/bin/MPC Sample" so that the preloaded library believes it runs in
// the device's host. It reads a script (the file named by its argument, one
// command per line) and makes the host's ALSA calls, printing one line per
// call with the result and errno it saw:
//
//   open DEV playback|capture         snd_pcm_open (DEV e.g. hw:0,0)
//   params DEV [key=value...]         snd_pcm_hw_params with FakeParams
//                                     (format subformat access channels rate
//                                     ratedir period perioddir buffer result)
//   write DEV FRAMES [VALUE]          snd_pcm_writei of FRAMES stereo frames:
//                                     every sample VALUE, or a pattern; also
//                                     says whether the host's buffer is intact
//   close DEV
//   script DEV RESULTS...             the fake device's next write results
//   verify DEV                        compares the samples the device
//                                     accepted with the host's own (and
//                                     counts those at the 32-bit limits)
//   fork-write DEV FRAMES             a forked child writes, the parent waits
//   play DEV BLOCKS PAUSE_MS          BLOCKS writes of 128 frames, PAUSE_MS
//                                     apart: a host that keeps playing
//   groove DEV SIXTEENTHS [PAUSE_MS]  the host's own beat (host_beat.h) for
//                                     SIXTEENTHS more sixteenth notes, in
//                                     128-frame blocks PAUSE_MS apart; the
//                                     beat keeps its place across commands
//   groove-until DEV WORD VALUE MS    the beat, paced like the device, until
//                                     the library's mailbox word WORD
//                                     (project-count, source-status,
//                                     preview-active, wave-count) equals
//                                     VALUE, for at most MS; tells at which
//                                     frame of the beat it did
//   device-samples DEV PATH           the samples device DEV accepted so
//                                     far, as raw 32-bit little-endian PCM
//   host-samples DEV PATH             the same for the host's own samples
//                                     (what it wrote, before the mix)
//   sleep MS                          waits (a host that stays alive)
//   leave                             what the exit control leaves in the
//                                     library's regions (exitRequested,
//                                     active 0, capture ended), for tests
//                                     that need the user to leave
//
// MIDI (test_host_midi.cpp), each printing its result and errno:
//   seq-open S input|output|duplex    snd_seq_open
//   seq-in S KIND CH A [B] [opts]     queues an input event from the external
//                                     source and reads it; prints the type the
//                                     host sees (on/off CH NOTE VEL, cc CH N V,
//                                     pc/bend/pressure CH V; options src,
//                                     srcport, dst, dstport, flags, result)
//   seq-read S                        reads with nothing queued
//   seq-out S output|buffer|direct clock|start|stop|continue|position N [opts]
//                                     the host's own clock (options queue,
//                                     srcport, dst, dstport)
//   seq-close S
//   raw-open DEV in|out|both          snd_rawmidi_open (DEV e.g. hw:4,0,0)
//   raw-in|raw-tin DEV HEX...         queues bytes and reads them (read /
//                                     tread); prints the bytes the host got
//   raw-mode DEV standard|tstamp      snd_rawmidi_params
//   raw-out DEV HEX...                snd_rawmidi_write
//   raw-close DEV in|out
//   peek REGION OFFSET                a word of REGION-<pid>.bin in the run
//                                     directory
//   race S DEV EVENTS                 two threads read EVENTS queued notes
//                                     while this one writes blocks on DEV
//
// The display commands (drm-open, drm-mode, drm-flip, ...) are listed in
// test_host_display.cpp. Commands for longer sessions are added as the
// library grows. Test code only.
#include "support/fake_alsa.h"
#include "support/host_beat.h"
#include "support/test_host.h"
#include "support/test_host_display.h"

#include "zolt/native_observer.h"
#include "zolt/performance.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zolt::test::FakeParams;

struct Stream {
    snd_pcm_t* pcm = nullptr;
    FakeParams params;
    int writes = 0;
    std::vector<std::int32_t> accepted; // the host's samples the device took
    std::uint64_t beatFrames = 0;        // frames of the host's beat written
    long beatSixteenths = 0;             // sixteenths of the beat asked for
};

std::map<std::string, Stream> streams;

std::int32_t patternSample(int write, std::size_t j)
{
    // Covers the whole 32-bit range, extremes included.
    const std::uint32_t x = static_cast<std::uint32_t>(write) * 2654435761u + static_cast<std::uint32_t>(j) * 40503u;
    return static_cast<std::int32_t>(x);
}

} // namespace

namespace zolt::test {

void hostReport(const std::string& what, long result, int error)
{
    std::printf("%s result=%ld errno=%d\n", what.c_str(), result, error);
}

snd_pcm_t* hostPcm(const std::string& dev)
{
    const auto it = streams.find(dev);
    return it == streams.end() ? nullptr : it->second.pcm;
}

} // namespace zolt::test

namespace {

using zolt::test::hostReport;

void report(const std::string& what, long result, int error)
{
    hostReport(what, result, error);
}

void setParam(FakeParams& p, const std::string& key, long v)
{
    if (key == "format") p.format = static_cast<std::uint32_t>(v);
    else if (key == "subformat") p.subformat = static_cast<std::uint32_t>(v);
    else if (key == "access") p.access = static_cast<std::uint32_t>(v);
    else if (key == "channels") p.channels = static_cast<std::uint32_t>(v);
    else if (key == "rate") p.rate = static_cast<std::uint32_t>(v);
    else if (key == "ratedir") p.rateDirection = static_cast<int>(v);
    else if (key == "period") p.period = static_cast<std::uint64_t>(v);
    else if (key == "perioddir") p.periodDirection = static_cast<int>(v);
    else if (key == "buffer") p.buffer = static_cast<std::uint64_t>(v);
    else if (key == "result") p.result = static_cast<int>(v);
    else std::fprintf(stderr, "unknown parameter %s\n", key.c_str());
}

struct Written {
    snd_pcm_sframes_t result = 0;
    int error = 0;
    bool intact = true; // the host's buffer came back unchanged
};

// Writes `frames` frames of `buffer` (which holds two spare samples past
// them) and keeps what the device took.
Written writeQuietly(Stream& s, unsigned long frames, std::vector<std::int32_t>& buffer)
{
    const std::vector<std::int32_t> copy = buffer;
    errno = 77; // what the host had before the call must not leak through
    Written w;
    w.result = snd_pcm_writei(s.pcm, buffer.data(), frames);
    w.error = errno;
    w.intact = buffer == copy;
    ++s.writes;
    if (w.result > 0 && static_cast<unsigned long>(w.result) <= frames)
        s.accepted.insert(s.accepted.end(), copy.begin(), copy.begin() + 2 * w.result);
    return w;
}

void write(Stream& s, const std::string& dev, unsigned long frames, std::vector<std::int32_t>& buffer)
{
    const Written w = writeQuietly(s, frames, buffer);
    report("write " + dev + " " + std::to_string(frames), w.result, w.error);
    std::printf("host-buffer %s\n", w.intact ? "intact" : "modified");
}

void write(Stream& s, const std::string& dev, unsigned long frames, bool constant, std::int32_t value)
{
    std::vector<std::int32_t> buffer(2 * frames + 2);
    for (std::size_t j = 0; j < buffer.size(); ++j)
        buffer[j] = constant ? value : patternSample(s.writes, j);
    write(s, dev, frames, buffer);
}

constexpr unsigned long beatBlock = 128;

// How a run of the beat's blocks went.
struct BeatWrites {
    long blocks = 0;
    long short_ = 0;   // the device took less than the block
    long modified = 0; // the host's buffer came back changed
};

// The beat's next block; `buffer` holds 2 * beatBlock + 2 samples.
void writeBeatBlock(Stream& s, std::vector<std::int32_t>& buffer, BeatWrites& writes)
{
    for (unsigned long j = 0; j < beatBlock; ++j)
        buffer[2 * j] = buffer[2 * j + 1] = zolt::test::hostBeatSample(s.beatFrames + j);
    const Written w = writeQuietly(s, beatBlock, buffer);
    ++writes.blocks;
    writes.short_ += w.result == static_cast<snd_pcm_sframes_t>(beatBlock) ? 0 : 1;
    writes.modified += w.intact ? 0 : 1;
    s.beatFrames += beatBlock;
}

// The host's beat up to the end of its next `sixteenths` sixteenth notes
// (whole blocks: a sixteenth ends on the block that reaches it). One line
// tells how the writes went.
void groove(Stream& s, const std::string& dev, long sixteenths, long pauseMs)
{
    s.beatSixteenths += sixteenths;
    const auto end = static_cast<std::uint64_t>(std::ceil(static_cast<double>(s.beatSixteenths) *
                                                          zolt::test::hostSixteenthFrames));
    std::vector<std::int32_t> buffer(2 * beatBlock + 2);
    BeatWrites writes;
    while (s.beatFrames < end) {
        writeBeatBlock(s, buffer, writes);
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    std::printf("groove %s blocks=%ld short=%ld modified=%ld\n", dev.c_str(), writes.blocks, writes.short_,
                writes.modified);
}

// A 32-bit word of the library's mailbox (PerformanceLibrary in
// capture-<pid>.bin) by its name here; ~0 when the name is unknown or the
// region cannot be read.
std::uint64_t libraryWord(int capture, const std::string& name)
{
    using zolt::host::PerformanceLibrary;
    static const std::map<std::string, std::size_t> fields = {
        {"project-count", offsetof(PerformanceLibrary, projectCount)},
        {"source-status", offsetof(PerformanceLibrary, sourceStatus)},
        {"preview-active", offsetof(PerformanceLibrary, sourcePreviewActive)},
        {"wave-count", offsetof(PerformanceLibrary, waveCount)},
    };
    const auto it = fields.find(name);
    std::uint32_t value = 0;
    if (it == fields.end() || capture < 0)
        return ~std::uint64_t{0};
    const auto at = static_cast<off_t>(offsetof(zolt::host::PerformanceCapture, library) + it->second);
    if (::pread(capture, &value, sizeof value, at) != static_cast<ssize_t>(sizeof value))
        return ~std::uint64_t{0};
    return value;
}

// The beat at about the device's pace (the watcher answers in its own
// time) until the library word `name` equals `value`, at most `ms`. The
// beat's sixteenths then count from the next whole one.
void grooveUntil(Stream& s, const std::string& dev, const std::string& name, std::uint64_t value, long ms)
{
    const char* dir = std::getenv("ZOLT_NATIVE_DIR");
    const std::string path = std::string(dir ? dir : "") + "/capture-" + std::to_string(::getpid()) + ".bin";
    const int capture = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::int32_t> buffer(2 * beatBlock + 2);
    BeatWrites writes;
    std::uint64_t now = libraryWord(capture, name);
    while (now != value && std::chrono::steady_clock::now() < until) {
        writeBeatBlock(s, buffer, writes);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        now = libraryWord(capture, name);
    }
    if (capture >= 0)
        ::close(capture);
    s.beatSixteenths = static_cast<long>(std::ceil(static_cast<double>(s.beatFrames) / zolt::test::hostSixteenthFrames));
    std::printf("groove-until %s %s=%llu %s frames=%llu blocks=%ld short=%ld modified=%ld\n", dev.c_str(),
                name.c_str(), static_cast<unsigned long long>(value), now == value ? "ok" : "timeout",
                static_cast<unsigned long long>(s.beatFrames), writes.blocks, writes.short_, writes.modified);
}

// Saves `n` samples as raw 32-bit PCM (this machine's order, little-endian
// here) and prints one line: COMMAND DEV frames=N saved|failed.
void saveSamples(const char* command, const std::string& dev, const std::int32_t* samples, std::size_t n,
                 const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool saved = f != nullptr && std::fwrite(samples, sizeof *samples, n, f) == n;
    if (f != nullptr)
        saved = std::fclose(f) == 0 && saved;
    std::printf("%s %s frames=%zu %s\n", command, dev.c_str(), n / 2, saved ? "saved" : "failed");
}

// A word the library keeps in its region file, set the way its audio side
// sets it.
bool storeRegionWord(const char* stem, std::size_t bytes, std::size_t offset, std::uint64_t value)
{
    const char* dir = std::getenv("ZOLT_NATIVE_DIR");
    if (!dir)
        return false;
    const std::string path = std::string(dir) + "/" + stem + "-" + std::to_string(::getpid()) + ".bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return false;
    reinterpret_cast<std::atomic<std::uint64_t>*>(static_cast<unsigned char*>(p) + offset)->store(value);
    ::munmap(p, bytes);
    return true;
}

void leave()
{
    using namespace zolt::host;
    const std::size_t state = performanceStateOffset;
    const bool ok = storeRegionWord("observer", observerRegionBytes, state + offsetof(PerformanceState, active), 0) &&
                    storeRegionWord("observer", observerRegionBytes, state + offsetof(PerformanceState, exitRequested), 1);
    storeRegionWord("capture", captureRegionBytes, offsetof(PerformanceCapture, ended), 1);
    std::printf("leave %s\n", ok ? "requested" : "failed");
}

void run(std::istringstream& in, const std::string& command)
{
    if (command == "sleep") {
        long ms = 0;
        in >> ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    if (command == "leave") {
        leave();
        return;
    }
    if (runDisplayCommand(command, in))
        return;
    std::string dev;
    in >> dev;
    Stream& s = streams[dev];
    if (command == "open") {
        std::string stream;
        in >> stream;
        errno = 77;
        const int r = snd_pcm_open(&s.pcm, dev.c_str(), stream == "capture" ? SND_PCM_STREAM_CAPTURE
                                                                            : SND_PCM_STREAM_PLAYBACK, 0);
        report("open " + dev, r, errno);
    } else if (command == "params") {
        s.params = FakeParams{};
        for (std::string kv; in >> kv;) {
            const std::size_t eq = kv.find('=');
            if (eq != std::string::npos)
                setParam(s.params, kv.substr(0, eq), std::atol(kv.c_str() + eq + 1));
        }
        errno = 77;
        const int r = snd_pcm_hw_params(s.pcm, reinterpret_cast<snd_pcm_hw_params_t*>(&s.params));
        report("params " + dev, r, errno);
    } else if (command == "write") {
        unsigned long frames = 0;
        in >> frames;
        long value = 0;
        const bool constant = static_cast<bool>(in >> value);
        write(s, dev, frames, constant, static_cast<std::int32_t>(value));
    } else if (command == "play") {
        int blocks = 0;
        long pause = 0;
        in >> blocks >> pause;
        for (int b = 0; b < blocks; ++b) {
            write(s, dev, 128, true, 1 << 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    } else if (command == "groove") {
        long sixteenths = 0, pause = 0;
        in >> sixteenths >> pause;
        groove(s, dev, sixteenths, pause);
    } else if (command == "groove-until") {
        std::string name;
        unsigned long long value = 0;
        long ms = 5000;
        in >> name >> value >> ms;
        grooveUntil(s, dev, name, value, ms);
    } else if (command == "device-samples") {
        std::string path;
        in >> path;
        const std::int32_t* received = nullptr;
        const std::size_t n = zolt_fake_received(dev.c_str(), &received);
        saveSamples("device-samples", dev, received, n, path);
    } else if (command == "host-samples") {
        std::string path;
        in >> path;
        saveSamples("host-samples", dev, s.accepted.data(), s.accepted.size(), path);
    } else if (command == "close") {
        errno = 77;
        const int r = snd_pcm_close(s.pcm);
        report("close " + dev, r, errno);
    } else if (command == "script") {
        std::string rest;
        std::getline(in, rest);
        zolt_fake_script(dev.c_str(), rest.c_str());
    } else if (command == "verify") {
        const std::int32_t* received = nullptr;
        const std::size_t n = zolt_fake_received(dev.c_str(), &received);
        std::size_t differences = 0, limits = 0;
        for (std::size_t i = 0; i < n && i < s.accepted.size(); ++i) {
            differences += received[i] != s.accepted[i] ? 1 : 0;
            limits += received[i] == INT32_MAX || received[i] == INT32_MIN ? 1 : 0;
        }
        std::printf("verify %s host=%zu device=%zu differences=%zu limits=%zu\n", dev.c_str(), s.accepted.size(), n,
                    differences, limits);
    } else if (command == "fork-write") {
        unsigned long frames = 0;
        in >> frames;
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<std::int32_t> buffer(2 * frames, 5);
            const snd_pcm_sframes_t r = snd_pcm_writei(s.pcm, buffer.data(), frames);
            ::_exit(r == static_cast<snd_pcm_sframes_t>(frames) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        std::printf("fork-write %s child=%d\n", dev.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    } else {
        std::printf("unknown command %s\n", command.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    for (std::string line; std::getline(script, line);) {
        std::istringstream in(line);
        std::string command;
        if (!(in >> command) || command[0] == '#')
            continue;
        if (!zolt::test::runMidiCommand(in, command))
            run(in, command);
    }
    std::fflush(stdout);
    return 0;
}
