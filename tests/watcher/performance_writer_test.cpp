// The chunk-stream writer against a capture region in memory: the test plays
// the library's part by pushing chunks and setting the region's fields, and
// reads the files back with sox.
#include "performance_writer.h"

#include "card_folders.h"
#include "support/capture_region.h"
#include "support/take_samples.h"
#include "support/temp_folder.h"
#include "support/wav_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zolt;
using namespace zolt::host;
using zolt::test::CaptureRegion;
using zolt::test::exists;
using zolt::test::expectedTake;
using zolt::test::readFile;
using zolt::test::soxRead;
using zolt::test::TempFolder;
using zolt::test::tone;
using zolt::test::writeFile;

namespace {

// Turns a WavState into the plain number held in the region's wavState field.
std::uint32_t state(WavState s)
{
    return static_cast<std::uint32_t>(s);
}

// A session: the output folder on a card, the export folder beside it, a
// capture region, and the writer's status lines in a file.
class Session {
public:
    // Makes MPC-ZOLT-SESSIONS and its RUN-1 folder on the card; the writer's status lines go to a
    // temporary file read back by report.
    Session()
    {
        EXPECT_TRUE(card.ok());
        EXPECT_TRUE(region.ok());
        EXPECT_EQ(::mkdir(card.at("MPC-ZOLT-SESSIONS").c_str(), 0700), 0);
        EXPECT_EQ(::mkdir(output().c_str(), 0700), 0);
        report_ = std::tmpfile();
    }
    ~Session()
    {
        // The writer holds report_, so it is destroyed before the file is closed.
        writer_.reset();
        if (report_ != nullptr)
            std::fclose(report_);
    }
    // Copying is deleted because a Session owns an open FILE and its writer.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::string output() const { return card.at("MPC-ZOLT-SESSIONS/RUN-1"); }
    std::string exports() const { return linux_platform::cardFolder(card.path(), linux_platform::cardExportsFolder); }
    PerformanceCapture& capture() { return region.capture(); }

    // Each call replaces the previous writer; the run name and report file are fixed, and the file
    // calls can be swapped for slower ones.
    PerformanceWriter& writer(const std::string& exportFolder, const FileCalls& calls = realFileCalls())
    {
        writer_ = std::make_unique<PerformanceWriter>(output(), exportFolder, "RUN-1-4242", report_, calls);
        return *writer_;
    }
    PerformanceWriter& writer() { return writer(exports()); }

    void push(ChunkKind kind, std::uint32_t take, const float* audio = nullptr, std::uint32_t frames = 0)
    {
        PerformanceChunk c;
        c.kind = static_cast<std::uint32_t>(kind);
        c.take = take;
        c.frames = frames;
        // Frames are stereo pairs, so 2 * frames floats are copied; with no audio nothing is
        // copied whatever frames says, which the broken-stream cases use to send bad frame counts.
        for (std::uint32_t i = 0; audio != nullptr && i < 2 * frames; ++i)
            c.audio[i] = audio[i];
        EXPECT_TRUE(capture().queue.push(c));
    }

    // The audio as the library sends it: at 1/32 of its level, in blocks.
    void pushAudio(std::uint32_t take, const std::vector<float>& audio)
    {
        // Dividing by 32 gives the level the library sends, as the silence case relies on.
        std::vector<float> carried(audio.size());
        for (std::size_t i = 0; i < audio.size(); ++i)
            carried[i] = audio[i] / 32.0f;
        const auto frames = static_cast<std::uint32_t>(audio.size() / 2);
        // Blocks are 128 frames, the last one holding what is left: 1000 frames go as seven blocks
        // of 128 and one of 104.
        for (std::uint32_t f = 0; f < frames; f += 128)
            push(ChunkKind::Audio, take, carried.data() + 2 * f, std::min<std::uint32_t>(128, frames - f));
    }

    void recordTake(ChunkKind start, std::uint32_t take, const std::vector<float>& audio)
    {
        push(start, take);
        pushAudio(take, audio);
        push(ChunkKind::TakeEnd, take);
    }

    // Flushes, then reads the report from its start, so it always returns every line written so
    // far.
    std::string report()
    {
        std::fflush(report_);
        std::rewind(report_);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, report_))
            text += buffer;
        return text;
    }

    std::string wavName()
    {
        char name[64];
        // The name is copied into 64 bytes, which is enough for the names seen here such as
        // SEQ-001.wav.
        loadText(capture().sequence.wavName, sizeof name, name, sizeof name);
        return name;
    }

    // A writer that gave up shows all four signs: failed(), region fault 2, a Failed wav state and
    // a FAILED line with the given error code.
    void expectGivenUp(const char* error)
    {
        EXPECT_TRUE(writer_->failed());
        EXPECT_EQ(capture().fault.load(), 2u);
        EXPECT_EQ(capture().sequence.wavState.load(), state(WavState::Failed));
        EXPECT_NE(report().find(std::string("synth_capture=FAILED recorder_error=") + error + "\n"), std::string::npos)
            << report();
    }

    TempFolder card;
    CaptureRegion region;

private:
    std::FILE* report_ = nullptr;
    // Declared after report_, so the writer would also be destroyed before the report file.
    std::unique_ptr<PerformanceWriter> writer_;
};

} // namespace

TEST(Writer, TakeIsWrittenAsPartThenRenamedAndMatchesWhatWasCaptured)
{
    Session s;
    PerformanceWriter& w = s.writer();
    const std::vector<float> audio = tone(1000, 0.6f);
    s.push(ChunkKind::TakeStart, 1);
    s.pushAudio(1, audio);
    // The start chunk alone opens take-0001.wav.part, and the audio goes into it; the final name
    // appears only at the take's end.
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_TRUE(w.takeOpen());
    EXPECT_TRUE(exists(s.output() + "/take-0001.wav.part"));
    EXPECT_FALSE(exists(s.output() + "/take-0001.wav"));

    s.push(ChunkKind::TakeEnd, 1);
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_FALSE(w.takeOpen());
    EXPECT_EQ(w.completed(), 1u);
    EXPECT_FALSE(exists(s.output() + "/take-0001.wav.part"));
    // The reported frame count is the number of stereo frames pushed, here 1000.
    EXPECT_EQ(s.report(), "synth_take=READY take=1 frames=1000 filename=take-0001.wav\n");
    const auto wave = soxRead(s.output() + "/take-0001.wav");
    ASSERT_TRUE(wave.ok);
    EXPECT_EQ(wave.rate, 44100u);
    EXPECT_EQ(wave.channels, 2u);
    EXPECT_EQ(wave.bits, 16u);
    // The file read back must match expectedTake of the audio, which was pushed at 1/32 of its
    // level.
    EXPECT_EQ(wave.samples, expectedTake(audio, true));
    EXPECT_EQ(s.capture().sequence.wavState.load(), 0u); // a take is not an export
}

TEST(Writer, ExportsAreNumberedInTheExportFolder)
{
    Session s;
    PerformanceWriter& w = s.writer();
    // Here the export folder does not exist beforehand, yet exportsReady is true.
    ASSERT_TRUE(w.exportsReady());
    const std::vector<float> loop = tone(400, 0.5f);
    s.recordTake(ChunkKind::ExportStart, 1, loop);
    EXPECT_TRUE(w.pump(s.capture()));
    // An export is given the next SEQ number in the export folder, and the capture region reports
    // its name, a Ready state and the take number.
    EXPECT_EQ(s.wavName(), "SEQ-001.wav");
    EXPECT_EQ(s.capture().sequence.wavState.load(), state(WavState::Ready));
    EXPECT_EQ(s.capture().sequence.wavTake.load(), 1u);

    s.recordTake(ChunkKind::ExportStart, 2, loop);
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_EQ(s.wavName(), "SEQ-002.wav");
    EXPECT_EQ(s.capture().sequence.wavTake.load(), 2u);
    EXPECT_EQ(soxRead(s.exports() + "/SEQ-001.wav").samples, expectedTake(loop, true));
    EXPECT_EQ(soxRead(s.exports() + "/SEQ-002.wav").samples, expectedTake(loop, true));
    // An export leaves no take file in the output folder.
    EXPECT_FALSE(exists(s.output() + "/take-0001.wav"));
    // The line names the take, as for any take.
    EXPECT_EQ(s.report(),
              "synth_take=READY take=1 frames=400 filename=take-0001.wav\n"
              "synth_take=READY take=2 frames=400 filename=take-0002.wav\n");
}

TEST(Writer, ALeftoverPartFileTakesItsNumber)
{
    Session s;
    ASSERT_EQ(::mkdir(s.card.at("TALVO-8").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(s.exports().c_str(), 0700), 0);
    // A leftover part file and an older export each keep their numbers, so the new export becomes
    // SEQ-003 and neither old file is touched.
    writeFile(s.exports() + "/SEQ-001.wav.part", "an interrupted export");
    writeFile(s.exports() + "/SEQ-002.wav", "an older export");
    PerformanceWriter& w = s.writer();
    s.recordTake(ChunkKind::ExportStart, 1, tone(300, 0.5f));
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_EQ(s.wavName(), "SEQ-003.wav");
    EXPECT_TRUE(soxRead(s.exports() + "/SEQ-003.wav").ok);
    EXPECT_EQ(readFile(s.exports() + "/SEQ-001.wav.part"), "an interrupted export");
    EXPECT_EQ(readFile(s.exports() + "/SEQ-002.wav"), "an older export");
}

TEST(Writer, SilentTakesAndCancelledExportsLeaveNoFile)
{
    Session s;
    PerformanceWriter& w = s.writer();
    // Exactly at the silence threshold once carried at 1/32.
    const std::vector<float> quiet(2 * 300, 4.7683716e-07f * 32.0f);
    s.recordTake(ChunkKind::TakeStart, 1, quiet);
    s.recordTake(ChunkKind::ExportStart, 2, quiet);
    EXPECT_TRUE(w.pump(s.capture()));
    // Each silent take gets an EMPTY_SKIPPED line and no file; the silent export also leaves the
    // wav state Failed.
    EXPECT_EQ(s.report(), "synth_take=EMPTY_SKIPPED take=1\nsynth_take=EMPTY_SKIPPED take=2\n");
    EXPECT_EQ(s.capture().sequence.wavState.load(), state(WavState::Failed));
    EXPECT_FALSE(exists(s.output() + "/take-0001.wav"));
    EXPECT_FALSE(exists(s.output() + "/take-0001.wav.part"));
    EXPECT_FALSE(exists(s.exports() + "/SEQ-001.wav.part"));

    s.push(ChunkKind::ExportStart, 3);
    s.pushAudio(3, tone(200, 0.5f));
    // The cancel closes export 3 with no file and a Cancelled state; it neither fails the writer
    // nor counts as completed.
    s.push(ChunkKind::ExportCancelled, 3);
    s.push(ChunkKind::ExportCancelled, 3); // nothing open any more: ignored
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_EQ(s.capture().sequence.wavState.load(), state(WavState::Cancelled));
    EXPECT_FALSE(exists(s.exports() + "/SEQ-001.wav"));
    EXPECT_FALSE(exists(s.exports() + "/SEQ-001.wav.part"));
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(s.capture().fault.load(), 0u);
    EXPECT_EQ(w.completed(), 0u);
}

TEST(Writer, ABrokenStreamGivesCaptureUpForTheConnection)
{
    // 0.03 is above the level the library may send, so this sample breaks the stream.
    const float loud[2] = {0.03f, 0.0f};
    const float notANumber[2] = {std::nanf(""), 0.0f};
    struct Case {
        const char* what;
        std::function<void(Session&)> stream; // after take 1 was opened with some audio
    };
    const Case cases[] = {
        {"sample above the carried limit", [&](Session& s) { s.push(ChunkKind::Audio, 1, loud, 1); }},
        {"sample not a number", [&](Session& s) { s.push(ChunkKind::Audio, 1, notANumber, 1); }},
        {"audio of 0 frames", [](Session& s) { s.push(ChunkKind::Audio, 1, nullptr, 0); }},
        {"audio of 129 frames", [](Session& s) { s.push(ChunkKind::Audio, 1, nullptr, 129); }},
        {"audio of another take", [](Session& s) { s.push(ChunkKind::Audio, 2, nullptr, 4); }},
        {"start while a take is open", [](Session& s) { s.push(ChunkKind::TakeStart, 2); }},
        {"end of another take", [](Session& s) { s.push(ChunkKind::TakeEnd, 2); }},
        {"cancel of another take", [](Session& s) { s.push(ChunkKind::ExportCancelled, 2); }},
        {"unknown kind", [](Session& s) { s.push(static_cast<ChunkKind>(9), 1); }},
        {"region fault set by the library", [](Session& s) { s.capture().fault.store(1); }},
        {"corrupt queue index",
         [](Session& s) {
             // The queue's write index is overwritten through its byte offset, and the queue then
             // reports itself faulted.
             auto* index = reinterpret_cast<std::atomic<std::uint64_t>*>(reinterpret_cast<char*>(&s.capture().queue)
                                                                         + ChunkQueue::writeIndexOffset);
             index->store(5000);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        PerformanceWriter& w = s.writer();
        // Every case starts from take 1, opened with 200 frames of audio, before the bad chunk
        // arrives.
        s.push(ChunkKind::TakeStart, 1);
        s.pushAudio(1, tone(200, 0.5f));
        EXPECT_TRUE(w.pump(s.capture()));
        ASSERT_TRUE(w.takeOpen());
        c.stream(s);
        w.pump(s.capture());
        // Each broken stream ends with error code 0 and the open take closed, its part file kept.
        s.expectGivenUp("0");
        EXPECT_FALSE(w.takeOpen());
        // The part written so far stays; nothing gets the final name.
        EXPECT_TRUE(exists(s.output() + "/take-0001.wav.part"));
        EXPECT_FALSE(exists(s.output() + "/take-0001.wav"));
        // The rest of the stream is dropped.
        if (s.capture().queue.faulted())
            continue;
        // Even with the fault cleared, the next complete take leaves no file and no READY line:
        // the writer gave up for the whole connection.
        s.capture().fault.store(0);
        s.recordTake(ChunkKind::TakeStart, 2, tone(200, 0.5f));
        w.pump(s.capture());
        EXPECT_FALSE(exists(s.output() + "/take-0002.wav.part"));
        EXPECT_FALSE(exists(s.output() + "/take-0002.wav"));
        EXPECT_EQ(s.report().find("READY"), std::string::npos);
    }
}

TEST(Writer, StartsThatCannotBeTakenFail)
{
    struct Case {
        const char* what;
        std::uint32_t take;
        bool existingFile;
        const char* error;
    };
    const Case cases[] = {
        {"take 0", 0, false, "0"},
        {"take 65", 65, false, "0"},
        {"file already there", 1, true, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        if (c.existingFile)
            writeFile(s.output() + "/take-0001.wav", "an earlier take");
        PerformanceWriter& w = s.writer();
        s.push(ChunkKind::TakeStart, c.take);
        w.pump(s.capture());
        s.expectGivenUp(c.error);
        if (c.existingFile) {
            EXPECT_EQ(readFile(s.output() + "/take-0001.wav"), "an earlier take");
        }
    }
}

// settled drains the queue and says whether the library has ended; a take still open once the
// queue is empty after the end is lost.
TEST(Writer, AnEndOnlyFailsTheTakeWhenTheQueueWasEmptyAfterTheLibraryEnded)
{
    Session s;
    PerformanceWriter& w = s.writer();
    s.push(ChunkKind::TakeStart, 1);
    s.pushAudio(1, tone(300, 0.5f));
    EXPECT_TRUE(w.pump(s.capture()));
    // Before ended is set, settled returns false and an open take is not failed.
    EXPECT_FALSE(w.settled(s.capture())); // not ended yet: the take may go on
    EXPECT_FALSE(w.failed());

    // Ended with the end chunk still queued: the take is written.
    s.push(ChunkKind::TakeEnd, 1);
    s.capture().ended.store(1, std::memory_order_release);
    // The end chunk still queued when ended is set is drained, so the take is written whole.
    EXPECT_TRUE(w.settled(s.capture()));
    EXPECT_FALSE(w.failed());
    EXPECT_TRUE(soxRead(s.output() + "/take-0001.wav").ok);

    // Ended with a take open and nothing more queued: that take is lost.
    s.push(ChunkKind::TakeStart, 2);
    s.pushAudio(2, tone(300, 0.5f));
    // Take 2 has no end chunk, so settling after the end fails the writer and leaves only its part
    // file.
    EXPECT_TRUE(w.settled(s.capture()));
    s.expectGivenUp("0");
    EXPECT_TRUE(exists(s.output() + "/take-0002.wav.part"));
}

TEST(Writer, TheLastTakeOfASessionIsNeverLostToTheEndingRace)
{
    // The library's audio thread records a take and ends the performance
    // while the watcher pumps: end chunk first, then `ended`.
    const std::vector<float> audio = tone(128 * 20, 0.5f);
    // Twenty rounds race the library thread, which queues 20 blocks and the end chunk before
    // setting ended, against a loop that settles until true.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Session s;
        PerformanceWriter& w = s.writer();
        std::thread library([&] {
            s.recordTake(ChunkKind::TakeStart, 1, audio);
            s.capture().ended.store(1, std::memory_order_release);
        });
        while (!w.settled(s.capture()))
            std::this_thread::yield();
        library.join();
        EXPECT_FALSE(w.failed());
        EXPECT_EQ(w.completed(), 1u);
        // In every round the take must be complete, never failed by a settled call that saw ended
        // before the last chunks.
        EXPECT_EQ(soxRead(s.output() + "/take-0001.wav").samples, expectedTake(audio, true));
    }
}

TEST(Writer, AnExportFolderThatCannotBeMadeFailsOnlyTheExport)
{
    Session s;
    // A plain file where the export folder's parent should be means exports cannot be ready.
    writeFile(s.card.at("TALVO-8"), "a file where the folder belongs");
    PerformanceWriter& w = s.writer();
    EXPECT_FALSE(w.exportsReady());
    s.recordTake(ChunkKind::ExportStart, 1, tone(300, 0.5f));
    s.recordTake(ChunkKind::TakeStart, 2, tone(300, 0.5f));
    // The export alone fails with its own line and a Failed state; the writer is not failed and
    // take 2 is still written.
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_EQ(s.capture().sequence.wavState.load(), state(WavState::Failed));
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(s.capture().fault.load(), 0u);
    EXPECT_EQ(s.report(),
              "synth_export=FAILED take=1\n"
              "synth_take=READY take=2 frames=300 filename=take-0002.wav\n");
    EXPECT_TRUE(soxRead(s.output() + "/take-0002.wav").ok);
    EXPECT_FALSE(exists(s.output() + "/take-0001.wav"));
}

TEST(Writer, AnExportFolderBehindALinkIsNotUsed)
{
    Session s;
    TempFolder elsewhere;
    // The export folder's parent is a symlink, so the writer refuses it and makes nothing at the
    // link's target.
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), s.card.at("TALVO-8").c_str()), 0);
    PerformanceWriter& w = s.writer();
    EXPECT_FALSE(w.exportsReady());
    s.recordTake(ChunkKind::ExportStart, 1, tone(300, 0.5f));
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_EQ(s.capture().sequence.wavState.load(), state(WavState::Failed));
    EXPECT_FALSE(exists(elsewhere.at("Exports")));
}

TEST(Writer, WithoutAnExportFolderAnExportIsATake)
{
    Session s;
    // With an empty export folder the export is written as a take in the output folder under its
    // take name, and the wav state is Ready.
    PerformanceWriter& w = s.writer("");
    const std::vector<float> loop = tone(300, 0.5f);
    s.recordTake(ChunkKind::ExportStart, 1, loop);
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_EQ(soxRead(s.output() + "/take-0001.wav").samples, expectedTake(loop, true));
    EXPECT_EQ(s.wavName(), "take-0001.wav");
    EXPECT_EQ(s.capture().sequence.wavState.load(), state(WavState::Ready));
}

namespace {

// A card slower than the main thread: every write takes 200 us.
ssize_t slowWrite(int fd, const void* data, std::size_t bytes)
{
    // Sleeps 200 us before each write, so the writer's own queue fills faster than the card can
    // empty it.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return ::write(fd, data, bytes);
}

// Only write is slowed; fsync and renameat2 stay the real calls.
const FileCalls slowCard{slowWrite, realFileCalls().fsync, realFileCalls().renameat2};

} // namespace

TEST(Writer, ABacklogLongerThanTheTakesQueueIsWrittenWhole)
{
    // After a stall of the main thread (a slow save on the card), the chunk
    // queue holds more audio than the take's writer queue (511 blocks): it
    // is handed over as the writer makes room, over several pumps.
    Session s;
    PerformanceWriter& w = s.writer(s.exports(), slowCard);
    // 1500 blocks of 128 frames are 192000 frames, more than the take's writer queue holds.
    const std::vector<float> audio = tone(128 * 1500, 0.5f);
    s.recordTake(ChunkKind::TakeStart, 1, audio);
    int pumps = 0;
    // pump returns false while chunks are still waiting to be handed over; the loop allows up to
    // 20000 pumps a millisecond apart.
    while (!w.pump(s.capture()) && pumps < 20000) {
        ++pumps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(pumps, 10); // the writer kept the main thread waiting for room
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(s.report(), "synth_take=READY take=1 frames=192000 filename=take-0001.wav\n");
    EXPECT_EQ(soxRead(s.output() + "/take-0001.wav").samples, expectedTake(audio, true));
}

TEST(Writer, APumpTakesAtMost512Chunks)
{
    Session s;
    PerformanceWriter& w = s.writer();
    // With the fault set, chunks are only discarded, which isolates the per-pump limit.
    s.capture().fault.store(1); // capture given up: chunks are only discarded
    for (int i = 0; i < 600; ++i)
        s.push(ChunkKind::Audio, 1, nullptr, 1);
    EXPECT_FALSE(w.pump(s.capture()));
    // The first pump takes 512 of the 600 chunks and returns false; the second takes the last 88
    // and empties the queue.
    EXPECT_TRUE(w.pump(s.capture()));
    EXPECT_TRUE(s.capture().queue.empty());
}
