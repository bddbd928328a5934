// The test host's MIDI commands (sequencer input and output, raw MIDI) and
// its look into the library's regions; see test_host.cpp.
#include "support/fake_alsa.h"
#include "support/test_host.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace zolt::test {

namespace {

// Handles by the name given in seq-open; operator[] on a name never opened inserts a null handle,
// and later commands pass that handle on to the library as is.
std::map<std::string, snd_seq_t*> sequencers;
// Raw MIDI handles by device name, one map per direction; raw-open fills them, raw-in, raw-tin and
// raw-mode use the input side, and raw-out uses the output side.
std::map<std::string, snd_rawmidi_t*> rawInputs, rawOutputs;

// Default destination port for input events sent to the host's own client.
constexpr unsigned char ownPort = 0;

// key=value options after the fixed arguments.
std::map<std::string, long> options(std::istringstream& in)
{
    std::map<std::string, long> o;
    // Reads every remaining whitespace-separated token; a token without '=' is ignored, and a
    // repeated key keeps its last value.
    for (std::string kv; in >> kv;) {
        const std::size_t eq = kv.find('=');
        // strtol with base 0 accepts decimal, 0x hex or leading-0 octal, so flags=0x10 gives 16; a
        // value that is not a number gives 0.
        if (eq != std::string::npos)
            o[kv.substr(0, eq)] = std::strtol(kv.c_str() + eq + 1, nullptr, 0);
    }
    return o;
}

// Looks up key and returns fallback when the options do not name it.
long option(const std::map<std::string, long>& o, const char* key, long fallback)
{
    const auto it = o.find(key);
    return it == o.end() ? fallback : it->second;
}

// An input event from the external source to the host's own client:
// KIND CH A [B] with KIND on, off (A note, B velocity), cc (A controller,
// B value), pc, bend, pressure (A value); options src, srcport, dst,
// dstport, flags.
snd_seq_event_t inputEvent(std::istringstream& in, std::map<std::string, long>& o)
{
    std::string kind;
    long channel = 0, a = 0, b = 0;
    in >> kind >> channel >> a;
    // Only on, off and cc take a second data value; for pc, bend and pressure the next token is
    // already the first key=value option.
    if (kind == "on" || kind == "off" || kind == "cc")
        in >> b;
    // The options are also handed back through o, so seq-in can read its result option from the
    // same parse.
    o = options(in);
    snd_seq_event_t ev;
    // Zeroing first leaves every field not set below at 0, including the timestamp and the queue.
    std::memset(&ev, 0, sizeof ev);
    ev.flags = static_cast<unsigned char>(option(o, "flags", 0));
    // With no options, the event goes from port 0 of the fake external client to ownPort of the
    // fake own client.
    ev.source.client = static_cast<unsigned char>(option(o, "src", fakeExternalClient));
    ev.source.port = static_cast<unsigned char>(option(o, "srcport", 0));
    ev.dest.client = static_cast<unsigned char>(option(o, "dst", fakeOwnClient));
    ev.dest.port = static_cast<unsigned char>(option(o, "dstport", ownPort));
    if (kind == "on" || kind == "off") {
        ev.type = kind == "on" ? SND_SEQ_EVENT_NOTEON : SND_SEQ_EVENT_NOTEOFF;
        ev.data.note.channel = static_cast<unsigned char>(channel);
        ev.data.note.note = static_cast<unsigned char>(a);
        ev.data.note.velocity = static_cast<unsigned char>(b);
        return ev;
    }
    // Controller, program, bend and pressure events all keep their channel in the control part of
    // the event data.
    ev.data.control.channel = static_cast<unsigned char>(channel);
    if (kind == "cc") {
        ev.type = SND_SEQ_EVENT_CONTROLLER;
        ev.data.control.param = static_cast<unsigned>(a);
        ev.data.control.value = static_cast<int>(b);
    } else {
        // Any other kind, including an unknown word, falls through to channel pressure.
        ev.type = kind == "pc" ? SND_SEQ_EVENT_PGMCHANGE
                  : kind == "bend" ? SND_SEQ_EVENT_PITCHBEND
                                   : SND_SEQ_EVENT_CHANPRESS;
        // A takes the signed value directly, so "bend 0 -8192" stores -8192.
        ev.data.control.value = static_cast<int>(a);
    }
    return ev;
}

// Makes one input call on the named sequencer and prints its result and errno, plus the event
// type, or -1 when the call failed or returned no event.
void readSequencer(const std::string& name)
{
    snd_seq_event_t* ev = nullptr;
    // errno is preset before the call so the printed errno shows whether the call changed it.
    errno = 77;
    const int r = snd_seq_event_input(sequencers[name], &ev);
    // errno is captured before printf, which may itself change errno.
    const int error = errno;
    std::printf("seq-in %s result=%d errno=%d type=%d\n", name.c_str(), r, error, r >= 0 && ev ? ev->type : -1);
}

// The clock messages of the host's own MIDI output: clock, start, stop,
// continue, position N; options queue (default direct), srcport (default
// 2), dst and dstport (default: to the subscribers).
snd_seq_event_t clockEvent(std::istringstream& in)
{
    std::string kind;
    in >> kind;
    long position = 0;
    // Only position reads a number; every other kind carries the value 0.
    if (kind == "position")
        in >> position;
    const std::map<std::string, long> o = options(in);
    snd_seq_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    // An unknown word gives a clock event.
    ev.type = kind == "start"      ? SND_SEQ_EVENT_START
              : kind == "stop"     ? SND_SEQ_EVENT_STOP
              : kind == "continue" ? SND_SEQ_EVENT_CONTINUE
              : kind == "position" ? SND_SEQ_EVENT_SONGPOS
                                   : SND_SEQ_EVENT_CLOCK;
    ev.queue = static_cast<unsigned char>(option(o, "queue", SND_SEQ_QUEUE_DIRECT));
    ev.source.client = fakeOwnClient;
    ev.source.port = static_cast<unsigned char>(option(o, "srcport", 2));
    // With no dst or dstport given, the event is addressed to the subscribers of the source port.
    ev.dest.client = static_cast<unsigned char>(option(o, "dst", SND_SEQ_ADDRESS_SUBSCRIBERS));
    ev.dest.port = static_cast<unsigned char>(option(o, "dstport", SND_SEQ_ADDRESS_UNKNOWN));
    ev.data.control.value = static_cast<int>(position);
    return ev;
}

// Reads every remaining token as hex; a token with no hex digits gives 0, and larger values keep
// only their low byte, so "1ff" gives 0xff.
std::vector<unsigned char> hexBytes(std::istringstream& in)
{
    std::vector<unsigned char> bytes;
    for (std::string h; in >> h;)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(h.c_str(), nullptr, 16)));
    return bytes;
}

// Queues the given bytes on the fake device, then makes one read of at most 256 bytes with the
// timestamped call (raw-tin) or the plain call, and prints each byte read as two hex digits.
void readRaw(const std::string& command, const std::string& dev, const std::vector<unsigned char>& bytes)
{
    zolt_fake_raw_queue(dev.c_str(), bytes.data(), bytes.size());
    unsigned char buffer[256] = {};
    errno = 77;
    timespec stamp{};
    const ssize_t r = command == "raw-tin" ? snd_rawmidi_tread(rawInputs[dev], &stamp, buffer, sizeof buffer)
                                           : snd_rawmidi_read(rawInputs[dev], buffer, sizeof buffer);
    const int error = errno;
    std::printf("%s %s result=%zd errno=%d bytes=", command.c_str(), dev.c_str(), r, error);
    // A negative result prints an empty byte list.
    for (ssize_t i = 0; i < r; ++i)
        std::printf("%s%02x", i ? " " : "", buffer[i]);
    std::printf("\n");
}

// A word of one of the library's region files of this process.
void peek(const std::string& region, long offset)
{
    // The path is ZOLT_NATIVE_DIR/REGION-PID.bin with this process's id, so region "voices" in
    // process 1234 reads "voices-1234.bin"; if the variable is unset, the path starts at "/".
    const char* dir = std::getenv("ZOLT_NATIVE_DIR");
    const std::string path = std::string(dir ? dir : "") + "/" + region + "-" + std::to_string(::getpid()) + ".bin";
    std::uint64_t value = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened, or fewer than 8 bytes at offset, prints "missing"; the word is
    // read in the machine's byte order.
    const bool read = fd >= 0 && ::pread(fd, &value, sizeof value, offset) == static_cast<ssize_t>(sizeof value);
    if (fd >= 0)
        ::close(fd);
    if (read)
        std::printf("peek %s %ld=%llu\n", region.c_str(), offset, static_cast<unsigned long long>(value));
    else
        std::printf("peek %s %ld missing\n", region.c_str(), offset);
}

// Two input threads read EVENTS queued notes (on and off in turn) from the
// sequencer while this thread keeps writing 128-frame blocks on DEV, and
// eight blocks more once they are done.
void race(const std::string& name, const std::string& dev, long events)
{
    snd_seq_t* seq = sequencers[name];
    snd_pcm_t* pcm = hostPcm(dev);
    // Every event is queued before the threads start. Even i gives note-ons and odd i gives
    // note-offs, and each on/off pair steps the note through 48 values from 36, so i=0 and i=1
    // give 36 and i=96 wraps back to 36.
    for (long i = 0; i < events; ++i) {
        snd_seq_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = i % 2 == 0 ? SND_SEQ_EVENT_NOTEON : SND_SEQ_EVENT_NOTEOFF;
        ev.source.client = fakeExternalClient;
        ev.dest.client = fakeOwnClient;
        ev.data.note.note = static_cast<unsigned char>(36 + (i / 2) % 48);
        ev.data.note.velocity = 100;
        zolt_fake_seq_queue(&ev, 0);
    }
    // hidden counts events read back with type NONE, and other counts every other type; the two
    // readers share both counters.
    std::atomic<long> hidden{0}, other{0};
    std::atomic<int> finished{0};
    std::atomic<long> blocks{0};
    auto reader = [&] {
        // Reads start once the audio thread writes, and keep pace with a
        // keyboard player, so both sides run at once throughout.
        while (blocks.load() == 0)
            std::this_thread::yield();
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            const int r = snd_seq_event_input(seq, &ev);
            // -EAGAIN ends a reader; any other failure is skipped and the reader tries again.
            if (r == -EAGAIN)
                break;
            if (r >= 0 && ev)
                (ev->type == SND_SEQ_EVENT_NONE ? hidden : other).fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        // The writer loop watches this count until both readers have stopped.
        finished.fetch_add(1);
    };
    std::thread a(reader), b(reader);
    // A zeroed buffer of 256 samples, written as 128 frames per call.
    std::vector<std::int32_t> buffer(2 * 128, 0);
    // blocks counts every write, including the eight made after both readers finish; the loop has
    // no other exit, so it ends only when both readers reach -EAGAIN.
    for (int tail = 0; tail < 8; blocks.fetch_add(1)) {
        snd_pcm_writei(pcm, buffer.data(), 128);
        if (finished.load() == 2)
            ++tail;
    }
    a.join();
    b.join();
    std::printf("race %s hidden=%ld other=%ld blocks=%ld\n", name.c_str(), hidden.load(), other.load(), blocks.load());
}

} // namespace

// Runs one MIDI command; returns false only when the command word is unknown, in which case
// nothing more is read from in. Otherwise it returns true whether or not the library call
// succeeded.
bool runMidiCommand(std::istringstream& in, const std::string& command)
{
    std::string name;
    if (command == "seq-open") {
        std::string streams;
        in >> name >> streams;
        // Any word other than input or output opens a duplex sequencer.
        const int mode = streams == "input"    ? SND_SEQ_OPEN_INPUT
                         : streams == "output" ? SND_SEQ_OPEN_OUTPUT
                                               : SND_SEQ_OPEN_DUPLEX;
        errno = 77;
        const int r = snd_seq_open(&sequencers[name], "default", mode, 0);
        hostReport("seq-open " + name, r, errno);
    } else if (command == "seq-in") {
        in >> name;
        std::map<std::string, long> o;
        const snd_seq_event_t ev = inputEvent(in, o);
        // The result option (default 0) goes to the fake together with the event, and the event is
        // then read back at once.
        zolt_fake_seq_queue(&ev, static_cast<int>(option(o, "result", 0)));
        readSequencer(name);
    } else if (command == "seq-read") {
        in >> name;
        readSequencer(name);
    } else if (command == "seq-close") {
        in >> name;
        errno = 77;
        const int r = snd_seq_close(sequencers[name]);
        hostReport("seq-close " + name, r, errno);
    } else if (command == "seq-out") {
        std::string call;
        in >> name >> call;
        snd_seq_event_t ev = clockEvent(in);
        errno = 77;
        // A call word other than direct or buffer uses snd_seq_event_output.
        const int r = call == "direct"   ? snd_seq_event_output_direct(sequencers[name], &ev)
                      : call == "buffer" ? snd_seq_event_output_buffer(sequencers[name], &ev)
                                         : snd_seq_event_output(sequencers[name], &ev);
        hostReport("seq-out " + name + " " + call, r, errno);
    } else if (command == "raw-open") {
        std::string sides;
        in >> name >> sides;
        errno = 77;
        // "out" passes no input handle and "in" passes no output handle; any other word opens both
        // directions, and name also serves as the device name.
        const int r = snd_rawmidi_open(sides == "out" ? nullptr : &rawInputs[name],
                                       sides == "in" ? nullptr : &rawOutputs[name], name.c_str(), 0);
        hostReport("raw-open " + name, r, errno);
    } else if (command == "raw-in" || command == "raw-tin") {
        in >> name;
        readRaw(command, name, hexBytes(in));
    } else if (command == "raw-mode") {
        std::string mode;
        in >> name >> mode;
        FakeRawParams params;
        // Only "standard" selects read mode 0; any other word selects 1.
        params.readMode = mode == "standard" ? 0 : 1;
        errno = 77;
        // The fake's own params struct is passed in place of the library type.
        const int r = snd_rawmidi_params(rawInputs[name], reinterpret_cast<snd_rawmidi_params_t*>(&params));
        hostReport("raw-mode " + name, r, errno);
    } else if (command == "raw-out") {
        in >> name;
        const std::vector<unsigned char> bytes = hexBytes(in);
        errno = 77;
        const ssize_t r = snd_rawmidi_write(rawOutputs[name], bytes.data(), bytes.size());
        hostReport("raw-out " + name, r, errno);
    } else if (command == "raw-close") {
        std::string side;
        in >> name >> side;
        errno = 77;
        // Any side word other than out closes the input handle.
        const int r = snd_rawmidi_close(side == "out" ? rawOutputs[name] : rawInputs[name]);
        hostReport("raw-close " + name, r, errno);
    } else if (command == "peek") {
        long offset = 0;
        in >> name >> offset;
        peek(name, offset);
    } else if (command == "race") {
        std::string dev;
        long events = 0;
        in >> name >> dev >> events;
        race(name, dev, events);
    } else {
        return false;
    }
    return true;
}

} // namespace zolt::test
