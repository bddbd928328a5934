// The library's recorder over a capture region: takes that open on the first
// note and close after two seconds of silence, the take limit, faults of the
// chunk queue, loop exports on the internal and the host's clock, and the
// exchange of library and pad-source requests and answers with the watcher
// (played here by the test).
#include "performance_fixture.h"

#include "zolt/capture_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zolt {
namespace {

using testing::controller;
using testing::note;
using testing::RecordingPerformance;
using host::ChunkKind;
using host::LibraryKind;
using host::LibraryMessage;
using host::PerformanceChunk;

// Two seconds at 44100 Hz.
constexpr std::uint32_t silenceEnd = 88200; // frames of silence that end a take
// 88200 / 120 = 735 blocks, so the silence that ends a take fills whole blocks and frame totals
// can be compared exactly.
constexpr std::uint32_t blockFrames = 120;  // divides silenceEnd: takes end on a block edge
// Above CaptureRecorder::silenceLevel; the first test halves it block by block until it falls
// below that level.
constexpr float audible = 0.01f;

// Sequencer commands reach the panel as event kinds offset from sequencerFirst by the command's
// value.
std::uint32_t sequencerKind(NativeSequence::Command c)
{
    return event_kind::sequencerFirst + static_cast<std::uint32_t>(c);
}

std::uint32_t kindOf(ChunkKind k) { return static_cast<std::uint32_t>(k); }

// What the watcher would take out of the chunk queue.
struct Chunks {
    std::vector<PerformanceChunk> all;
    std::vector<float> audio; // interleaved stereo of every audio chunk

    void drain(host::ChunkQueue& queue)
    {
        PerformanceChunk c;
        // Pops until the queue is empty, so each drain sees only what was queued since the
        // previous one.
        while (queue.pop(c)) {
            all.push_back(c);
            if (c.kind == kindOf(ChunkKind::Audio))
                audio.insert(audio.end(), c.audio, c.audio + 2 * c.frames);
        }
    }
    std::size_t count(ChunkKind k) const
    {
        std::size_t n = 0;
        for (const PerformanceChunk& c : all)
            n += c.kind == kindOf(k) ? 1 : 0;
        return n;
    }
    std::uint64_t frames() const { return audio.size() / 2; }
};

// Pops a chunk to test for one, so a chunk found here is consumed.
bool nothingQueued(host::PerformanceCapture& capture)
{
    PerformanceChunk c;
    return !capture.queue.pop(c);
}

// A record request is panel event kind 3 with 1 to start and 0 to stop.
void recordRequest(RecordingPerformance& p, bool on) { p.midi->panel(3, 0, on ? 1 : 0); }

// Held for 40 blocks (4800 frames), then released; the take must end exactly 88200 frames after
// the last block whose level was still above the silence level.
TEST(CaptureRecorder, OneNoteEndsItsTakeTwoSecondsAfterItsSoundHasDiedAway)
{
    // The tap hears the note while it is held and a tail that halves every
    // block after its release, until it is below the silence level.
    RecordingPerformance p;
    p.bind();
    Chunks chunks;
    auto on = note(true, 60, 110);
    p.send(on);
    for (int b = 0; b < 40; ++b) {
        p.tapBlock(blockFrames, audible);
        chunks.drain(p.capture->queue);
    }
    auto off = note(false, 60);
    p.send(off);
    float tail = audible;
    std::uint64_t soundEnd = 0; // frames recorded when the sound had died away
    // The bound of 2000 blocks (240000 frames) is far beyond the expected end and only stops the
    // loop if the take never ends.
    for (int b = 0; b < 2000 && p.capturing->recording(); ++b) {
        tail *= 0.5f;
        if (tail > CaptureRecorder::silenceLevel)
            soundEnd = p.capturing->recordedFrames() + blockFrames;
        p.tapBlock(blockFrames, tail);
        chunks.drain(p.capture->queue);
    }
    ASSERT_FALSE(p.capturing->recording()) << "the take never ended";
    ASSERT_GT(soundEnd, 40u * blockFrames);
    // Silence counting starts with the first block below the level, so the take holds the sound
    // and then exactly 88200 frames more.
    EXPECT_EQ(chunks.frames(), soundEnd + silenceEnd);

    ASSERT_GE(chunks.all.size(), 3u);
    EXPECT_EQ(chunks.all.front().kind, kindOf(ChunkKind::TakeStart));
    EXPECT_EQ(chunks.all.front().take, 1u);
    EXPECT_EQ(chunks.all.back().kind, kindOf(ChunkKind::TakeEnd));
    EXPECT_EQ(chunks.count(ChunkKind::TakeStart), 1u);
    EXPECT_EQ(chunks.audio[0], audible) << "the take holds what the tap heard";
    EXPECT_EQ(p.state.recording.load(), 0u);
    EXPECT_EQ(p.state.takes.load(), 1u);
    EXPECT_TRUE(p.midi->autoArmed()) << "the next phrase becomes a take of its own";
    // Every chunk produced was drained: none was dropped.
    EXPECT_EQ(p.capture->produced.load(), chunks.all.size());

    // The next note opens take 2.
    auto again = note(true, 62);
    // A note after the take closed opens a new take numbered 2.
    p.send(again);
    p.tapBlock(blockFrames, audible);
    Chunks next;
    next.drain(p.capture->queue);
    ASSERT_FALSE(next.all.empty());
    EXPECT_EQ(next.all.front().kind, kindOf(ChunkKind::TakeStart));
    EXPECT_EQ(next.all.front().take, 2u);
}

// Each case holds something for three times the silence length of silent audio, then releases it;
// the take must survive the hold and then end after exactly 88200 silent frames.
TEST(CaptureRecorder, SilenceCountsOnlyWithNoKeyNoPedalAndTheSequencerStopped)
{
    struct Case {
        const char* name;
        void (*hold)(RecordingPerformance&);
        void (*release)(RecordingPerformance&);
    };
    const Case cases[] = {
        {"a key",
         [](RecordingPerformance& p) {
             auto on = note(true, 64);
             p.send(on);
         },
         [](RecordingPerformance& p) {
             auto off = note(false, 64);
             p.send(off);
         }},
        {"the pedal",
         [](RecordingPerformance& p) {
             auto down = controller(64, 127);
             p.send(down);
         },
         [](RecordingPerformance& p) {
             auto up = controller(64, 0);
             p.send(up);
         }},
        {"the sequencer", [](RecordingPerformance& p) { p.midi->panel(sequencerKind(NativeSequence::Command::TogglePlay), 0, 0); },
         [](RecordingPerformance& p) { p.midi->panel(sequencerKind(NativeSequence::Command::Stop), 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPerformance p; // the pattern's steps are all off: it plays nothing
        p.bind();
        p.tapBlock(blockFrames, 0.0f);
        recordRequest(p, true);
        c.hold(p);
        Chunks chunks;
        // 264600 frames, 2205 blocks, of silence while the key, pedal or sequencer is held.
        for (std::uint32_t f = 0; f < 3 * silenceEnd; f += blockFrames) {
            p.tapBlock(blockFrames, 0.0f);
            chunks.drain(p.capture->queue);
        }
        EXPECT_TRUE(p.capturing->recording());
        // Silence is not counted at all while something is held, so release starts the count from
        // zero.
        EXPECT_EQ(p.capturing->silentFrames(), 0u);
        c.release(p);
        std::uint32_t silent = 0;
        // The loop stops at twice the silence length if the take never ends, which leaves silent
        // above 88200 and fails the check below.
        while (p.capturing->recording() && silent <= 2 * silenceEnd) {
            p.tapBlock(blockFrames, 0.0f);
            chunks.drain(p.capture->queue);
            silent += blockFrames;
        }
        EXPECT_EQ(silent, silenceEnd);
        ASSERT_FALSE(chunks.all.empty());
        EXPECT_EQ(chunks.all.back().kind, kindOf(ChunkKind::TakeEnd));
    }
}

// 64 takes are started and stopped; the 65th request is refused with captureFault 2 and queues
// nothing.
TEST(CaptureRecorder, TheSixtyFifthTakeIsRefused)
{
    RecordingPerformance p;
    p.tapBlock(blockFrames, 0.0f);
    for (std::uint32_t take = 1; take <= 64; ++take) {
        recordRequest(p, true);
        // The block after a start request opens the take and records one audio chunk; the block
        // after the stop request queues only the end, so each take drains as start, audio, end.
        p.tapBlock(blockFrames, audible);
        recordRequest(p, false);
        p.tapBlock(blockFrames, audible);
        Chunks chunks;
        chunks.drain(p.capture->queue);
        ASSERT_EQ(chunks.all.size(), 3u) << "take " << take;
        EXPECT_EQ(chunks.all[0].kind, kindOf(ChunkKind::TakeStart));
        EXPECT_EQ(chunks.all[0].take, take);
        EXPECT_EQ(chunks.all[2].kind, kindOf(ChunkKind::TakeEnd));
    }
    EXPECT_EQ(p.state.captureFault.load(), 0u);
    recordRequest(p, true);
    p.tapBlock(blockFrames, audible);
    EXPECT_EQ(p.state.captureFault.load(), 2u);
    EXPECT_EQ(p.state.recording.load(), 0u);
    EXPECT_EQ(p.state.takes.load(), 64u);
    EXPECT_TRUE(nothingQueued(*p.capture));
    // The refusal is the recorder's own fault in the shared state; the capture region's fault
    // stays 0.
    EXPECT_EQ(p.capture->fault.load(), 0u) << "the capture itself goes on working";
}

// More blocks than the queue holds and nothing drains it, so a push fails; the capture region's
// fault and captureFault both become 1 and recording stops.
TEST(CaptureRecorder, AFullChunkQueueEndsRecordingForTheProcess)
{
    RecordingPerformance p;
    p.tapBlock(blockFrames, 0.0f);
    recordRequest(p, true);
    for (unsigned b = 0; b < host::chunkQueueSize + 10; ++b)
        p.tapBlock(blockFrames, audible);
    EXPECT_EQ(p.capture->fault.load(), 1u);
    EXPECT_EQ(p.state.captureFault.load(), 1u);
    EXPECT_EQ(p.state.recording.load(), 0u);
    EXPECT_FALSE(p.capturing->recording());

    Chunks chunks;
    chunks.drain(p.capture->queue);
    // Every chunk that was produced is still in the queue: the failed push counted nothing.
    EXPECT_EQ(chunks.all.size(), p.capture->produced.load());
    EXPECT_EQ(chunks.count(ChunkKind::TakeEnd), 0u) << "the end could not be queued";

    // Room again, but nothing more is recorded: not on request, not on a note.
    p.bind();
    recordRequest(p, true);
    auto on = note(true, 60);
    p.send(on);
    for (int b = 0; b < 10; ++b)
        p.tapBlock(blockFrames, audible);
    EXPECT_EQ(p.state.recording.load(), 0u);
    EXPECT_TRUE(nothingQueued(*p.capture));
}

// Each nonzero fault value written into the capture region, as the watcher would, stops the take
// on the next block and keeps new requests from starting one.
TEST(CaptureRecorder, AnyFaultOfTheCaptureRegionStopsTheTake)
{
    for (const std::uint64_t fault : {1u, 2u, 7u}) {
        SCOPED_TRACE(fault);
        RecordingPerformance p;
        p.tapBlock(blockFrames, 0.0f);
        recordRequest(p, true);
        p.tapBlock(blockFrames, audible);
        Chunks before;
        before.drain(p.capture->queue);
        // Take start and one audio chunk.
        ASSERT_EQ(before.all.size(), 2u);
        p.capture->fault.store(fault);
        p.tapBlock(blockFrames, audible);
        recordRequest(p, false);
        p.tapBlock(blockFrames, audible);
        recordRequest(p, true);
        p.tapBlock(blockFrames, audible);
        EXPECT_FALSE(p.capturing->recording());
        EXPECT_EQ(p.state.recording.load(), 0u);
        EXPECT_TRUE(nothingQueued(*p.capture));
        EXPECT_EQ(p.capture->fault.load(), fault) << "the watcher's value is left as it is";
    }
}

// The block in which the exit request is seen adds no audio, only the end chunk, and sets ended
// after it: the drain holds exactly one block of audio and ends with TakeEnd.
TEST(CaptureRecorder, TheEndOfTheSessionQueuesTheEndChunkBeforeItSetsEnded)
{
    RecordingPerformance p;
    p.tapBlock(blockFrames, 0.0f);
    recordRequest(p, true);
    p.tapBlock(blockFrames, audible);
    EXPECT_EQ(p.capture->ended.load(), 0u);
    p.state.exitRequested.store(1);
    p.tapBlock(blockFrames, audible);
    EXPECT_EQ(p.capture->ended.load(), 1u);
    Chunks chunks;
    chunks.drain(p.capture->queue);
    ASSERT_FALSE(chunks.all.empty());
    EXPECT_EQ(chunks.all.back().kind, kindOf(ChunkKind::TakeEnd));
    EXPECT_EQ(chunks.frames(), blockFrames);
}

// ---- loop exports -------------------------------------------------------------

// One loop of 64 sixty-fourth notes at 240 BPM, or 16 sixteenths on the
// host's clock at 240 BPM: 44100 frames either way.
void internalLoop(host::PerformanceConfig& c)
{
    // At 240 BPM a beat is 11025 frames, so four beats, one whole note, are 44100 frames.
    c.tempo = 240;
    c.grid = 12;
    c.steps[0] |= 1u << 21;
}
void externalLoop(host::PerformanceConfig& c)
{
    // Host clock: 16 sixteenths, again four beats of 11025 frames at 240 BPM.
    c.syncMode = 1;
    c.length = 16;
    c.grid = 6;
    c.steps[0] |= 1u << 21;
}

// On the internal clock the export starts recording in the block after its request, with its total
// known at once; 600 blocks of 128 frames, 76800, outlast the 44100-frame loop.
TEST(CaptureRecorder, ALoopExportOnTheInternalClockRecordsExactlyOneLoop)
{
    RecordingPerformance p(internalLoop);
    p.block();
    p.midi->panel(event_kind::exportLoop, 0, 0);
    p.block();
    const host::NativeSequenceState& seq = p.capture->sequence;
    // State 2 while recording, 3 once finished.
    EXPECT_EQ(seq.wavState.load(), 2u);
    EXPECT_EQ(seq.wavTake.load(), 1u);
    EXPECT_EQ(seq.wavTotal.load(), 44100u);
    EXPECT_EQ(seq.playing.load(), 1u);
    Chunks chunks;
    for (int b = 0; b < 600; ++b) {
        p.block();
        chunks.drain(p.capture->queue);
    }
    EXPECT_EQ(seq.wavState.load(), 3u);
    EXPECT_EQ(seq.wavProgress.load(), 44100u);
    EXPECT_EQ(chunks.frames(), 44100u);
    ASSERT_GE(chunks.all.size(), 2u);
    EXPECT_EQ(chunks.all.front().kind, kindOf(ChunkKind::ExportStart));
    EXPECT_EQ(chunks.all.back().kind, kindOf(ChunkKind::TakeEnd));
    // The export opens with its own start chunk, not a take start.
    EXPECT_EQ(chunks.count(ChunkKind::TakeStart), 0u) << "the loop's own start opens no second take";
    EXPECT_FALSE(p.capturing->exporting());
}

// An export in progress is given up (state 6) when either the queue has no room or the capture
// region reports a fault, and recording and exporting both stop.
TEST(CaptureRecorder, AnExportTheCaptureCanNoLongerTakeIsGivenUp)
{
    for (const bool queueFull : {false, true}) {
        SCOPED_TRACE(queueFull ? "the chunk queue is full" : "the watcher gave up");
        RecordingPerformance p(internalLoop);
        p.bind();
        p.block();
        p.midi->panel(event_kind::exportLoop, 0, 0);
        for (int b = 0; b < 10; ++b)
            p.block();
        ASSERT_EQ(p.capture->sequence.wavState.load(), 2u);
        if (queueFull) {
            // Pushes default chunks until the queue refuses one, so the next push by the recorder
            // fails.
            PerformanceChunk filler;
            while (p.capture->queue.push(filler)) {
            }
        } else {
            p.capture->fault.store(2);
        }
        p.block();
        EXPECT_EQ(p.capture->sequence.wavState.load(), 6u);
        EXPECT_FALSE(p.capturing->exporting());
        EXPECT_FALSE(p.capturing->recording());
        EXPECT_NE(p.state.captureFault.load(), 0u);
        // Notes play again (an export holds them back while it runs).
        const std::size_t played = p.target.count(engine_midi::noteOn);
        auto on = note(true, 60);
        p.send(on);
        p.block();
        EXPECT_EQ(p.target.count(engine_midi::noteOn), played + 1);
    }
}

// The host's clock at 240 BPM, started at the first block, with an optional
// stop once `stopAfter` frames of the export are recorded.
struct HostClock {
    // 44100 × 60 / (24 × 240) = 459.375 frames per clock at 24 clocks a beat.
    static constexpr double period = 2646000.0 / (24 * 240.0);
    double next = 0.0;

    void start(RecordingPerformance& p)
    {
        MpcClockEvent start;
        start.type = clock_message::start;
        // The start is stamped with the frames the target accepted so far, the beginning of the
        // next block.
        start.frame = p.target.accepted;
        p.midi->pushClock(start);
        next = static_cast<double>(p.target.accepted);
    }
    // Queues every clock whose frame falls before the end of the next 128-frame block, truncated
    // to a whole frame, then runs the block; next keeps the fraction, so clocks do not drift.
    void block(RecordingPerformance& p)
    {
        const double end = static_cast<double>(p.target.accepted + 128);
        for (; next < end; next += period) {
            MpcClockEvent clock;
            clock.type = clock_message::clock;
            clock.frame = static_cast<std::uint64_t>(next);
            p.midi->pushClock(clock);
        }
        p.block();
    }
    void stop(RecordingPerformance& p)
    {
        MpcClockEvent stop;
        stop.type = clock_message::stop;
        stop.frame = p.target.accepted;
        p.midi->pushClock(stop);
    }
};

// On the host's clock the export waits (state 1) for the loop's start and records from there to
// the loop's end, about 44100 frames; the truncated clock frames allow 2 frames either way.
TEST(CaptureRecorder, ALoopExportOnTheHostsClockRecordsFromItsStartToItsEnd)
{
    RecordingPerformance p(externalLoop);
    HostClock clock;
    p.block();
    clock.start(p);
    p.midi->panel(event_kind::exportLoop, 0, 0);
    clock.block(p);
    const host::NativeSequenceState& seq = p.capture->sequence;
    EXPECT_EQ(seq.wavState.load(), 1u) << "prepared, waiting for the loop's start";
    Chunks chunks;
    for (int b = 0; b < 2000 && seq.wavState.load() != 3; ++b) {
        clock.block(p);
        chunks.drain(p.capture->queue);
    }
    ASSERT_EQ(seq.wavState.load(), 3u);
    // The sequence's own loop frames bound the recording exactly.
    const std::uint64_t begin = p.midi->sequence().loopBeginFrame();
    const std::uint64_t end = p.midi->sequence().loopEndFrame();
    ASSERT_NE(end, NativeSequence::unknownFrame);
    EXPECT_EQ(chunks.frames(), end - begin);
    EXPECT_NEAR(static_cast<double>(chunks.frames()), 44100.0, 2.0);
    EXPECT_EQ(seq.wavTotal.load(), chunks.frames());
    EXPECT_EQ(seq.wavTake.load(), 1u);
    EXPECT_EQ(chunks.all.front().kind, kindOf(ChunkKind::ExportStart));
    EXPECT_EQ(chunks.all.back().kind, kindOf(ChunkKind::TakeEnd));
    // The recording starts with the loop's first step, not before it.
    const std::size_t firstLoud = [&] {
        for (std::size_t i = 0; i < chunks.audio.size(); ++i)
            if (std::fabs(chunks.audio[i]) > CaptureRecorder::silenceLevel)
                return i / 2;
        return chunks.audio.size();
    }();
    EXPECT_LT(firstLoud, 64u);
}

// The host's clock stops once 20000 frames are recorded; plain blocks with no clock follow, and
// the export ends as cancelled (state 6), the sequence stopped, with no TakeEnd and fewer frames
// than a loop.
TEST(CaptureRecorder, AnExportWhoseHostClockStopsHalfWayIsCancelled)
{
    RecordingPerformance p(externalLoop);
    HostClock clock;
    p.block();
    clock.start(p);
    p.midi->panel(event_kind::exportLoop, 0, 0);
    Chunks chunks;
    // Runs until the recorder reports at least 20000 frames or 2000 blocks pass.
    for (int b = 0; b < 2000 && p.capturing->recordedFrames() < 20000; ++b) {
        clock.block(p);
        chunks.drain(p.capture->queue);
    }
    ASSERT_EQ(p.capture->sequence.wavState.load(), 2u);
    clock.stop(p);
    for (int b = 0; b < 50; ++b) {
        p.block();
        chunks.drain(p.capture->queue);
    }
    EXPECT_EQ(p.capture->sequence.wavState.load(), 6u);
    EXPECT_EQ(p.capture->sequence.playing.load(), 0u);
    EXPECT_FALSE(p.capturing->recording());
    EXPECT_FALSE(p.capturing->exporting());
    ASSERT_FALSE(chunks.all.empty());
    EXPECT_EQ(chunks.all.back().kind, kindOf(ChunkKind::ExportCancelled));
    EXPECT_EQ(chunks.all.back().take, 1u);
    EXPECT_EQ(chunks.count(ChunkKind::TakeEnd), 0u);
    EXPECT_LT(chunks.frames(), 44100u);
}

// The record button toggles: the first press arms and starts the sequencer without auto-arming,
// the second disarms only.
TEST(CaptureRecorder, TheRecordButtonArmsAndStartsTheSequencerOrDisarmsIt)
{
    RecordingPerformance p;
    p.block();
    p.midi->panel(event_kind::recordArm, 0, 0);
    p.block();
    EXPECT_TRUE(p.midi->sequence().armed());
    EXPECT_TRUE(p.midi->sequence().playing());
    EXPECT_FALSE(p.midi->autoArmed());
    p.midi->panel(event_kind::recordArm, 0, 0);
    p.block();
    EXPECT_FALSE(p.midi->sequence().armed());
    EXPECT_TRUE(p.midi->sequence().playing()) << "disarming leaves the pattern playing";
}

// ---- the library exchange -----------------------------------------------------

// A library of five sounds shown at generation 3 with slot 2 selected and the
// name edited twice (both edits finished).
struct Library : RecordingPerformance {
    // Refers into the capture region's library part, so writes here are what the recorder reads.
    host::PerformanceLibrary& lib = capture->library;

    Library()
    {
        lib.total.store(5);
        lib.slot.store(2);
        lib.generation.store(3);
        lib.displayedGeneration.store(3);
        lib.nameEdited.store(2);
        lib.waveCount.store(4);
        host::storeText(lib.name, host::libraryNameBytes, "BRIGHT PAD");
        // The constructor's block lets the recorder see these values first; the store test shows
        // that changing them afterwards, before the request's block, refuses the store.
        block();
    }
    std::vector<LibraryMessage> requests()
    {
        std::vector<LibraryMessage> out;
        auto m = std::make_unique<LibraryMessage>();
        // Drains the request queue in order; each call returns only what was sent since the last
        // one.
        while (lib.requests.pop(*m))
            out.push_back(*m);
        return out;
    }
    // Fails the test at once if the response queue has no room.
    void answer(const LibraryMessage& m) { ASSERT_TRUE(lib.responses.push(m)); }
    // Byte-for-byte comparison of the whole patch, padding included.
    bool patchIs(const Preset& p) const { return std::memcmp(&midi->patch(), &p, sizeof p) == 0; }
};

// A store panel event is queued with slot 2, then one value is changed before the block that
// handles it; any change to edit count, list generation or selection refuses the store (status 9),
// otherwise one StoreSound request goes out (status 6).
TEST(CaptureRecorder, AStoreIsSentOnlyWhileNameListAndSelectionAreAsThePanelSawThem)
{
    struct Case {
        const char* name;
        void (*change)(host::PerformanceLibrary&);
        bool sent;
    };
    const Case cases[] = {
        {"unchanged", [](host::PerformanceLibrary&) {}, true},
        {"name edited since", [](host::PerformanceLibrary& l) { l.nameEdited.store(4); }, false},
        {"name being edited", [](host::PerformanceLibrary& l) { l.nameEdited.store(3); }, false},
        {"list changed", [](host::PerformanceLibrary& l) { l.generation.store(4); }, false},
        {"other sound selected", [](host::PerformanceLibrary& l) { l.slot.store(3); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library p;
        p.midi->panel(event_kind::libraryStore, 2, 0);
        c.change(p.lib);
        p.block();
        const std::vector<LibraryMessage> sent = p.requests();
        if (!c.sent) {
            EXPECT_EQ(p.lib.status.load(), 9u);
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(p.lib.status.load(), 6u);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, static_cast<std::uint32_t>(LibraryKind::StoreSound));
        EXPECT_EQ(sent[0].slot, 2u);
        EXPECT_EQ(sent[0].generation, 3u);
        // Set to 1 because the name was edited (nameEdited 2); the load test with nameEdited 0
        // sends 0.
        EXPECT_EQ(sent[0].edited, 1u);
        EXPECT_STREQ(sent[0].name, "BRIGHT PAD");
        EXPECT_TRUE(p.patchIs(sent[0].patch));
    }
}

TEST(CaptureRecorder, LoadRequestsAreBoundedByTheListAndAFullQueueIsShown)
{
    Library p;
    p.lib.nameEdited.store(0);
    // Five sounds are listed, so slot 6 is ignored and leaves the status at 0.
    p.midi->panel(event_kind::libraryLoad, 6, 0); // beyond the list: ignored
    p.block();
    EXPECT_EQ(p.lib.status.load(), 0u);
    EXPECT_TRUE(p.requests().empty());

    p.midi->panel(event_kind::libraryLoad, 4, 0);
    p.block();
    std::vector<LibraryMessage> sent = p.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, static_cast<std::uint32_t>(LibraryKind::LoadSound));
    EXPECT_EQ(sent[0].slot, 4u);
    EXPECT_EQ(sent[0].edited, 0u);
    EXPECT_EQ(p.lib.status.load(), 6u);

    // Fills the request queue until a push fails, so the next load request has no room and shows
    // status 5.
    auto filler = std::make_unique<LibraryMessage>();
    while (p.lib.requests.push(*filler)) {
    }
    p.midi->panel(event_kind::libraryLoad, 1, 0);
    p.block();
    EXPECT_EQ(p.lib.status.load(), 5u);
}

// A LoadSound answer for list generation 2 is dropped as stale: the patch, program changes and the
// malformed count all stay as they were.
TEST(CaptureRecorder, ASoundFromTheLibraryIsTakenOnlyForTheListItWasAskedFrom)
{
    Library p;
    auto m = std::make_unique<LibraryMessage>();
    m->patch.cutoff = 1234.0f;
    m->generation = 2; // an older list
    m->kind = static_cast<std::uint32_t>(LibraryKind::LoadSound);
    std::strcpy(m->name, "OLD");
    p.answer(*m);
    p.block();
    EXPECT_NE(p.midi->patch().cutoff, 1234.0f);
    EXPECT_EQ(p.state.programChanges.load(), 0u);
    EXPECT_EQ(p.capture->ignoredResponses.load(), 0u) << "stale, not malformed";

    // Three answers: two are taken in this block, the third in the next.
    m->generation = 3;
    // A name that fills its whole field with no terminator is still taken; the active name read
    // back holds 95 letters.
    std::memset(m->name, 'A', sizeof m->name); // unterminated
    p.answer(*m);
    // The same answer, now as a pad source, is queued twice: three answers in all.
    m->kind = static_cast<std::uint32_t>(LibraryKind::PadSource);
    p.answer(*m);
    p.answer(*m);
    p.block();
    // Two answers are taken per block, so the third waits for the next block.
    EXPECT_EQ(p.state.programChanges.load(), 2u);
    p.block();
    EXPECT_EQ(p.state.programChanges.load(), 3u);
    EXPECT_EQ(p.midi->patch().cutoff, 1234.0f);
    // Status 8 after pad-source answers; the LoadSound answer below gives status 2.
    EXPECT_EQ(p.lib.status.load(), 8u);
    EXPECT_EQ(p.lib.activeUser.load(), 1u);
    char name[host::libraryNameBytes + 1];
    host::loadText(p.lib.activeName, host::libraryNameBytes, name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(95, 'A'));

    m->kind = static_cast<std::uint32_t>(LibraryKind::LoadSound);
    p.answer(*m);
    p.block();
    EXPECT_EQ(p.lib.status.load(), 2u);
}

// Two pad presses before one block send two requests with serials 1 and 2; the ready answer for
// serial 1 is ignored without counting as malformed, and only serial 2 assigns its bank entry and
// is previewed.
TEST(CaptureRecorder, OfTwoQuickPadPressesOnlyTheSecondAnswerIsPlayed)
{
    Library p;
    p.lib.projectCount.store(2);
    p.lib.sourceProject.store(1);
    p.lib.sourceLayer.store(2);
    p.lib.oscEditor.store(1);
    p.lib.sourceScan.store(7);
    p.midi->panel(event_kind::sourcePad, 5, 100);
    p.midi->panel(event_kind::sourcePad, 9, 100);
    p.block();
    const std::vector<LibraryMessage> sent = p.requests();
    ASSERT_EQ(sent.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].kind, static_cast<std::uint32_t>(LibraryKind::PadSource));
        // Each request carries the chosen project as slot, the chosen layer and the edited
        // oscillator from the library state.
        EXPECT_EQ(sent[i].slot, 1u);
        EXPECT_EQ(sent[i].pad, i == 0 ? 5u : 9u);
        EXPECT_EQ(sent[i].layer, 2u);
        EXPECT_EQ(sent[i].oscillator, 1u);
        std::uint32_t scan = 0, serial = 0;
        // The name field carries the scan value in bytes 0 to 3, the press serial in bytes 4 to 7
        // and the preview flag in byte 8.
        std::memcpy(&scan, sent[i].name, 4);
        std::memcpy(&serial, sent[i].name + 4, 4);
        EXPECT_EQ(scan, 7u);
        EXPECT_EQ(serial, i + 1);
        EXPECT_EQ(sent[i].name[8], 1);
    }
    // Status 3 while requests are out.
    EXPECT_EQ(p.lib.sourceStatus.load(), 3u);

    const Preset before = p.midi->patch();
    auto ready = std::make_unique<LibraryMessage>();
    ready->kind = static_cast<std::uint32_t>(LibraryKind::PadReady);
    ready->oscillator = 1;
    ready->pad = 1; // the first press
    ready->slot = 2;
    p.answer(*ready);
    p.block();
    EXPECT_TRUE(p.patchIs(before));
    EXPECT_EQ(p.target.previews, 0u);

    // The ready's pad field carries the serial of the press it answers; 2 is the later one.
    ready->pad = 2;
    ready->slot = 3;
    p.answer(*ready);
    p.block();
    EXPECT_EQ(p.midi->patch().osc[1].bank, 3u);
    EXPECT_TRUE(p.midi->patch().osc[1].source == OscSource::Granular ||
                p.midi->patch().osc[1].source == OscSource::Wavetable);
    EXPECT_EQ(p.target.previews, 1u);
    EXPECT_EQ(p.target.lastPreview, 3u);
    EXPECT_EQ(p.capture->ignoredResponses.load(), 0u);
}

// While sourceStatus is 1 nothing is sent and a pressed pad is remembered as pad + 1; once it is 0
// a load sends the chosen source with no preview and sets status 3, after which another load sends
// nothing.
TEST(CaptureRecorder, PadSourceRequestsWaitForTheWatcher)
{
    Library p;
    p.lib.projectCount.store(1);
    p.lib.sourceProject.store(3);
    p.lib.sourcePad.store(12);
    p.lib.sourceLayer.store(1);
    p.lib.oscEditor.store(3);

    // While the watcher is busy the chosen source is not asked for again,
    // and a pressed pad is remembered (pad + 1) instead of being sent.
    p.lib.sourceStatus.store(1);
    p.midi->panel(event_kind::sourceLoad, 0, 0);
    p.midi->panel(event_kind::sourcePad, 6, 100);
    p.block();
    EXPECT_TRUE(p.requests().empty());
    EXPECT_EQ(p.lib.sourcePendingPad.load(), 7u);
    EXPECT_EQ(p.lib.sourceStatus.load(), 1u);

    p.lib.sourceStatus.store(0);
    p.midi->panel(event_kind::sourceLoad, 0, 0);
    p.block();
    const std::vector<LibraryMessage> sent = p.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, static_cast<std::uint32_t>(LibraryKind::PadSource));
    EXPECT_EQ(sent[0].slot, 3u);
    EXPECT_EQ(sent[0].pad, 12u);
    EXPECT_EQ(sent[0].layer, 1u);
    EXPECT_EQ(sent[0].oscillator, 3u);
    EXPECT_EQ(sent[0].name[8], 0) << "no preview wanted";
    EXPECT_EQ(p.lib.sourceStatus.load(), 3u);
    p.midi->panel(event_kind::sourceLoad, 0, 0); // already sent: not again
    p.block();
    EXPECT_TRUE(p.requests().empty());

    // Stopping the preview forgets the remembered pad and outdates answers.
    p.midi->panel(event_kind::previewStop, 0, 0);
    p.block();
    EXPECT_EQ(p.lib.sourcePendingPad.load(), 0u);
    // The one request sent took serial 1; stopping the preview moves it to 2, so an answer for
    // serial 1 no longer matches.
    EXPECT_EQ(p.lib.sourcePreviewSerial.load(), 2u);
}

// Each answer carries generation 3, so it is not stale; the patch must stay unchanged, nothing
// previewed and the malformed count reach 1.
TEST(CaptureRecorder, MalformedAnswersAreIgnoredAndCounted)
{
    struct Case {
        const char* name;
        LibraryKind kind;
        std::uint32_t slot, oscillator;
    };
    const Case cases[] = {
        {"oscillator beyond the noise", LibraryKind::GiveBank, 1, 4},
        {"bank entry beyond 40", LibraryKind::GiveBank, 41, 0},
        {"bank entry the banks do not hold", LibraryKind::GiveBank, 4, 0},
        {"ready in an entry the banks do not hold", LibraryKind::PadReady, 9, 0},
        {"ready for an oscillator beyond the noise", LibraryKind::PadReady, 1, 99},
        {"unknown kind", static_cast<LibraryKind>(77), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Library p;
        const Preset before = p.midi->patch();
        auto m = std::make_unique<LibraryMessage>();
        m->kind = static_cast<std::uint32_t>(c.kind);
        m->slot = c.slot;
        m->oscillator = c.oscillator;
        m->generation = 3;
        p.answer(*m);
        p.block();
        EXPECT_TRUE(p.patchIs(before));
        EXPECT_EQ(p.target.previews, 0u);
        EXPECT_EQ(p.capture->ignoredResponses.load(), 1u);
    }
}

// Two GiveBank answers in one block: entry 2 to oscillator 3, the noise, which takes it as
// noiseBank and noiseColor, and entry 3 to oscillator 0, which is given a level.
TEST(CaptureRecorder, ABankEntryBecomesTheSourceOfAnOscillatorOrTheNoise)
{
    Library p;
    auto m = std::make_unique<LibraryMessage>();
    m->kind = static_cast<std::uint32_t>(LibraryKind::GiveBank);
    m->slot = 2;
    m->oscillator = 3;
    p.answer(*m);
    m->slot = 3;
    m->oscillator = 0;
    p.answer(*m);
    // Read before the block so the publication it performs shows as an increase.
    const std::uint32_t sequence = p.state.sequence.load();
    p.block();
    const Preset& s = p.midi->patch();
    EXPECT_EQ(s.noiseColor, 3u);
    EXPECT_EQ(s.noiseBank, 2u);
    EXPECT_GT(s.noiseLevel, 0.0f);
    EXPECT_EQ(s.osc[0].bank, 3u);
    EXPECT_GT(s.osc[0].level, 0.0f);
    EXPECT_TRUE(s.osc[0].source == OscSource::Granular || s.osc[0].source == OscSource::Wavetable);
    EXPECT_GT(p.state.sequence.load(), sequence) << "the changed sound is published";
    EXPECT_EQ(p.state.sequence.load() % 2, 0u) << "and the publication is complete";
    // Assigning a bank entry is not a program change.
    EXPECT_EQ(p.state.programChanges.load(), 0u);
    EXPECT_EQ(p.capture->ignoredResponses.load(), 0u);
}

// In factory mode (sourceMode 1) a pad picks factory entry pad mod 16 (21 → 5 → bank 3), assigns
// it to the edited oscillator and previews it in the same block, sending nothing to the watcher.
TEST(CaptureRecorder, FactoryEntriesAreAssignedAndPreviewedAtOnce)
{
    Library p;
    p.lib.oscEditor.store(2);
    p.lib.factoryBanks[5].store(3);
    p.lib.sourceMode.store(1);
    p.midi->panel(event_kind::sourcePad, 21, 100); // pad 21 -> entry 21 mod 16
    p.block();
    EXPECT_EQ(p.lib.sourceStatus.load(), 2u);
    EXPECT_EQ(p.midi->patch().osc[2].bank, 3u);
    EXPECT_EQ(p.target.lastPreview, 3u);
    EXPECT_EQ(p.lib.sourcePreviewSerial.load(), 1u);
    EXPECT_TRUE(p.requests().empty());

    // Entry 0 picks nothing: status 4, the serial moves on to 2 and the preview stops.
    p.midi->panel(event_kind::sourceEntry, 0, 0); // no entry
    p.block();
    EXPECT_EQ(p.lib.sourceStatus.load(), 4u);
    EXPECT_EQ(p.lib.sourcePreviewSerial.load(), 2u);
    EXPECT_FALSE(p.target.previewing);
}

} // namespace
} // namespace zolt
