// The take recorder on its own: the file grows as ".part" and is renamed
// when complete, reads back with sox sample for sample (16-bit, 5 ms fades),
// the frame limit, names that are taken, and a failure at each step of the
// file's life never leaving a torn file under the final name.
#include "recorder.h"

#include "support/failing_file_calls.h"
#include "support/take_samples.h"
#include "support/temp_folder.h"
#include "support/wav_reader.h"
#include "zolt/wav_format.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <vector>

using namespace zolt;
using zolt::test::exists;
using zolt::test::expectedTake;
using zolt::test::failingFileCalls;
using zolt::test::FailingStep;
using zolt::test::FileStep;
using zolt::test::readFile;
using zolt::test::soxRead;
using zolt::test::TempFolder;
using zolt::test::tone;
using zolt::test::writeFile;

namespace {

// Feeds an interleaved stereo buffer in blocks of at most 128 frames, so 1000 frames go in as
// seven blocks of 128 and one of 104. It stops at the first block the recorder refuses and returns
// false, so a true result means every frame was accepted.
bool captureAll(Recorder& r, const std::vector<float>& s)
{
    // Two floats make one frame, so an odd trailing sample is never sent.
    const auto frames = static_cast<std::uint32_t>(s.size() / 2);
    for (std::uint32_t f = 0; f < frames; f += 128)
        if (!r.capture(s.data() + 2 * f, std::min<std::uint32_t>(128, frames - f)))
            return false;
    return true;
}

} // namespace

// Checks that the take appears only as "<name>.part" while Armed and Recording, and under its
// final name only after finish() and wait(). It also checks the exact bytes, the permissions and
// the decoded samples.
TEST(Recorder, TakeGrowsAsPartAndReadsBackSampleForSample)
{
    TempFolder d;
    const std::string path = d.at("take-0001.wav");
    auto recorder = std::make_unique<Recorder>();
    // The last argument turns the fades on. The frame limit is the largest the capture buffer
    // allows, so this 1000-frame take never reaches it.
    ASSERT_TRUE(recorder->prepare(path, CaptureBuffer::maxFrames, true));
    EXPECT_EQ(recorder->state(), Recorder::State::Armed);
    EXPECT_TRUE(exists(path + ".part"));
    EXPECT_FALSE(exists(path));
    // begin() only changes the state from Armed to Recording, and capture() is called only after
    // it.
    recorder->begin();
    EXPECT_EQ(recorder->state(), Recorder::State::Recording);

    const std::vector<float> audio = tone(1000, 0.7f);
    ASSERT_TRUE(captureAll(*recorder, audio));
    EXPECT_FALSE(exists(path)); // nothing under the final name while recording
    // finish() hands the take to the writer, and wait() blocks until the writer is done. The state
    // is checked for Ready only after both calls.
    recorder->finish();
    recorder->wait();
    ASSERT_EQ(recorder->state(), Recorder::State::Ready);
    EXPECT_EQ(recorder->error(), CaptureError::None);
    EXPECT_EQ(recorder->frames(), 1000u);
    EXPECT_FALSE(exists(path + ".part"));

    const std::string bytes = readFile(path);
    // 44 header bytes, plus 1000 frames times 2 channels times 2 bytes, gives 44 + 4000.
    ASSERT_EQ(bytes.size(), 44u + 4000u);
    // The finished header must equal the one built for exactly the recorded frame count, so the
    // placeholder written during prepare must have been replaced.
    const auto header = wavHeader(1000);
    EXPECT_EQ(bytes.compare(0, 44, std::string(header.begin(), header.end())), 0);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read and write the published take.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const auto wave = soxRead(path);
    ASSERT_TRUE(wave.ok);
    EXPECT_EQ(wave.rate, 44100u);
    EXPECT_EQ(wave.channels, 2u);
    EXPECT_EQ(wave.bits, 16u);
    // The reference is the captured audio with the same 16-bit conversion and fades applied.
    const auto expected = expectedTake(audio, true);
    ASSERT_EQ(wave.samples.size(), expected.size());
    EXPECT_EQ(wave.samples, expected);
    // Away from the fades the samples are the captured ones, whole.
    EXPECT_EQ(wave.samples[2 * 500], static_cast<std::int16_t>(std::trunc(audio[2 * 500] * 32767.0f)));
    // The fade-in starts at zero on the left sample of frame 0, and the fade-out ends at zero on
    // the right sample of frame 999.
    EXPECT_EQ(wave.samples[0], 0);
    EXPECT_EQ(wave.samples[2 * 999 + 1], 0);
}

TEST(Recorder, ShortTakesFadeCompletelyAndLoudOnesAreLimited)
{
    struct Case {
        const char* what;
        std::vector<float> audio;
        bool fade;
    };
    // Both faded takes are far shorter than a 5 ms fade, yet must still start and end at zero. The
    // unfaded case has values beyond full scale, which must be clipped.
    const Case cases[] = {
        {"ten frames", std::vector<float>(20, 0.8f), true},
        {"one frame", {0.9f, -0.9f}, true},
        {"beyond full scale, no fade", {1.5f, -2.0f, 1.0f, -1.0f, 0.25f, -0.25f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        Recorder recorder;
        ASSERT_TRUE(recorder.prepare(d.at("t.wav"), CaptureBuffer::maxFrames, c.fade));
        recorder.begin();
        ASSERT_TRUE(captureAll(recorder, c.audio));
        recorder.finish();
        recorder.wait();
        ASSERT_EQ(recorder.state(), Recorder::State::Ready);
        const auto wave = soxRead(d.at("t.wav"));
        ASSERT_TRUE(wave.ok);
        EXPECT_EQ(wave.samples, expectedTake(c.audio, c.fade));
        if (c.fade) {
            EXPECT_EQ(wave.samples.front(), 0);
            EXPECT_EQ(wave.samples.back(), 0);
        } else {
            // 1.5 gives 32767 and -2.0 gives -32767, so clipping is symmetric and never reaches
            // -32768.
            EXPECT_EQ(wave.samples[0], 32767);
            EXPECT_EQ(wave.samples[1], -32767);
        }
    }
}

// With a 300-frame limit, two full blocks bring the take to 256 frames. The third block is
// accepted but cut to the 44 frames left, and any block after that is refused.
TEST(Recorder, TheFrameLimitCutsTheLastBlockAndEndsTheTake)
{
    TempFolder d;
    Recorder recorder;
    ASSERT_TRUE(recorder.prepare(d.at("t.wav"), 300, true));
    recorder.begin();
    const std::vector<float> audio = tone(128, 0.5f);
    EXPECT_TRUE(recorder.capture(audio.data(), 128));
    EXPECT_TRUE(recorder.capture(audio.data(), 128));
    EXPECT_TRUE(recorder.capture(audio.data(), 128)); // cut to 44 frames
    EXPECT_FALSE(recorder.capture(audio.data(), 128)); // the take is full
    // finish() is never called, because reaching the limit hands the take to the writer by itself.
    recorder.wait(); // the writer completes on its own
    ASSERT_EQ(recorder.state(), Recorder::State::Ready);
    EXPECT_EQ(recorder.frames(), 300u);
    const auto wave = soxRead(d.at("t.wav"));
    ASSERT_TRUE(wave.ok);
    // 300 frames times 2 channels gives 600 samples.
    EXPECT_EQ(wave.samples.size(), 600u);
}

TEST(Recorder, BadBlocksFailTheTake)
{
    const float nan = std::nanf("");
    // The NaN is the right sample of frame 0, so even a 2-frame block contains it.
    const float block[4] = {0.1f, nan, 0.1f, 0.1f};
    struct Case {
        const char* what;
        const float* samples;
        std::uint32_t frames;
    };
    // Each case is refused: a null pointer, zero frames, one frame more than the 128-frame blocks
    // captureAll sends, or a NaN sample.
    const Case cases[]
        = {{"no samples", nullptr, 4}, {"no frames", block, 0}, {"129 frames", block, 129}, {"not a number", block, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        Recorder recorder;
        ASSERT_TRUE(recorder.prepare(d.at("t.wav"), CaptureBuffer::maxFrames, true));
        recorder.begin();
        const std::vector<float> audio = tone(64, 0.5f);
        // A good block goes first, so the failure hits a take that already holds audio in its
        // ".part" file.
        ASSERT_TRUE(recorder.capture(audio.data(), 64));
        EXPECT_FALSE(recorder.capture(c.samples, c.frames));
        recorder.wait();
        EXPECT_EQ(recorder.state(), Recorder::State::Failed);
        EXPECT_EQ(recorder.error(), CaptureError::InvalidAudio);
        EXPECT_FALSE(exists(d.at("t.wav")));
        // A take failed for bad audio is never published, but its ".part" file is kept.
        EXPECT_TRUE(exists(d.at("t.wav.part"))); // the part recorded so far stays
    }
}

TEST(Recorder, NamesAlreadyTakenAreNeverOverwritten)
{
    struct Case {
        const char* what;
        void (*plant)(const TempFolder&);
        const char* path; // relative to the folder
    };
    // Each case plants something at or around the target before prepare. Prepare must then fail
    // with FileOpen and change nothing it finds.
    const Case cases[] = {
        {"final name", [](const TempFolder& d) { writeFile(d.at("t.wav"), "old take"); }, "t.wav"},
        {"part name", [](const TempFolder& d) { writeFile(d.at("t.wav.part"), "old take"); }, "t.wav"},
        {"final name a link",
         [](const TempFolder& d) { ASSERT_EQ(::symlink("/nonexistent", d.at("t.wav").c_str()), 0); }, "t.wav"},
        {"folder a link",
         [](const TempFolder& d) {
             ASSERT_EQ(::mkdir(d.at("real").c_str(), 0700), 0);
             ASSERT_EQ(::symlink(d.at("real").c_str(), d.at("link").c_str()), 0);
         },
         "link/t.wav"},
        {"no folder", [](const TempFolder&) {}, "missing/t.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        c.plant(d);
        // Both names are read before prepare, so any change to either one shows up in the
        // comparisons after it.
        const std::string finalBefore = readFile(d.at("t.wav"));
        const std::string partBefore = readFile(d.at("t.wav.part"));
        Recorder recorder;
        EXPECT_FALSE(recorder.prepare(d.at(c.path), CaptureBuffer::maxFrames, true));
        EXPECT_EQ(recorder.state(), Recorder::State::Failed);
        EXPECT_EQ(recorder.error(), CaptureError::FileOpen);
        EXPECT_EQ(readFile(d.at("t.wav")), finalBefore);
        EXPECT_EQ(readFile(d.at("t.wav.part")), partBefore);
        EXPECT_FALSE(exists(d.at("real/t.wav.part")));
    }
}

TEST(Recorder, EndingsWithoutAudioLeaveNothingAndFailuresKeepThePart)
{
    // Ending a take without audio removes the ".part" file. A take given up with an error keeps
    // it.
    struct Case {
        const char* what;
        bool capture;
        // None selects the normal finish() and wait() path instead of abort().
        CaptureError abortWith; // None: finish normally
        CaptureError verdict;
        bool partLeft;
    };
    const Case cases[] = {
        {"finished without audio", false, CaptureError::None, CaptureError::NoAudio, false},
        {"dropped (silence or cancel)", true, CaptureError::NoAudio, CaptureError::NoAudio, false},
        {"given up", true, CaptureError::Overflow, CaptureError::Overflow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        Recorder recorder;
        ASSERT_TRUE(recorder.prepare(d.at("t.wav"), CaptureBuffer::maxFrames, true));
        recorder.begin();
        if (c.capture) {
            const std::vector<float> audio = tone(100, 0.5f);
            ASSERT_TRUE(captureAll(recorder, audio));
        }
        if (c.abortWith == CaptureError::None) {
            recorder.finish();
            recorder.wait();
        } else {
            // No wait() follows abort(), so the state and files are checked as soon as abort()
            // returns.
            recorder.abort(c.abortWith);
        }
        EXPECT_EQ(recorder.state(), Recorder::State::Failed);
        EXPECT_EQ(recorder.error(), c.verdict);
        EXPECT_FALSE(exists(d.at("t.wav")));
        EXPECT_EQ(exists(d.at("t.wav.part")), c.partLeft);
    }
}

// Prepare is refused while a take is Armed or Recording. Once the take is Ready, the same recorder
// accepts a new path.
TEST(Recorder, OneTakeAtATimeAndTheRecorderIsReused)
{
    TempFolder d;
    Recorder recorder;
    ASSERT_TRUE(recorder.prepare(d.at("a.wav"), CaptureBuffer::maxFrames, false));
    EXPECT_FALSE(recorder.prepare(d.at("b.wav"), CaptureBuffer::maxFrames, false)); // armed
    recorder.begin();
    EXPECT_FALSE(recorder.prepare(d.at("b.wav"), CaptureBuffer::maxFrames, false)); // recording
    const std::vector<float> first = tone(200, 0.3f);
    ASSERT_TRUE(captureAll(recorder, first));
    recorder.finish();
    recorder.wait();
    ASSERT_EQ(recorder.state(), Recorder::State::Ready);

    ASSERT_TRUE(recorder.prepare(d.at("b.wav"), CaptureBuffer::maxFrames, false));
    recorder.begin();
    const std::vector<float> second = tone(50, 0.6f);
    ASSERT_TRUE(captureAll(recorder, second));
    recorder.finish();
    recorder.wait();
    ASSERT_EQ(recorder.state(), Recorder::State::Ready);
    // Each file holds only its own take, so nothing from the first take leaks into the second.
    EXPECT_EQ(soxRead(d.at("a.wav")).samples, expectedTake(first, false));
    EXPECT_EQ(soxRead(d.at("b.wav")).samples, expectedTake(second, false));
}

// The recorder is destroyed while Recording, without finish() or wait(). The complete faded take
// must still be published.
TEST(Recorder, DestroyingTheRecorderFinishesTheTake)
{
    TempFolder d;
    const std::vector<float> audio = tone(300, 0.4f);
    {
        Recorder recorder;
        ASSERT_TRUE(recorder.prepare(d.at("t.wav"), CaptureBuffer::maxFrames, true));
        recorder.begin();
        ASSERT_TRUE(captureAll(recorder, audio));
    }
    EXPECT_EQ(soxRead(d.at("t.wav")).samples, expectedTake(audio, true));
}

TEST(Recorder, AFailureAtAnyStepNeverLeavesATornFileUnderTheName)
{
    struct Case {
        const char* what;
        FileStep step;
        int writesBefore; // successful writes before the failing one
        bool prepares;
        CaptureError verdict;
        bool published; // the complete file is under the final name
    };
    // The writes happen in this order: the placeholder header is write 0 and happens inside
    // prepare, then the eight audio blocks are writes 1 to 8. The fade-out rewrite is write 9 and
    // the header rewrite is write 10. File sync, rename and folder sync come after the writes.
    const Case cases[] = {
        {"placeholder header", FileStep::Write, 0, false, CaptureError::FileWrite, false},
        {"first audio block", FileStep::Write, 1, true, CaptureError::FileWrite, false},
        {"a later audio block", FileStep::Write, 4, true, CaptureError::FileWrite, false},
        {"fade-out rewrite", FileStep::Write, 9, true, CaptureError::Finalize, false},
        {"header rewrite", FileStep::Write, 10, true, CaptureError::Finalize, false},
        {"file sync", FileStep::FileSync, 0, true, CaptureError::Finalize, false},
        {"rename", FileStep::Rename, 0, true, CaptureError::Publish, false},
        {"folder sync", FileStep::FolderSync, 0, true, CaptureError::Publish, true},
    };
    // 1000 frames is seven blocks of 128 and one of 104.
    const std::vector<float> audio = tone(1000, 0.5f); // 8 blocks
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        // The failure is armed for the whole case, and the recorder does its file steps through
        // failingFileCalls.
        const FailingStep failing(c.step, c.writesBefore);
        Recorder recorder(failingFileCalls);
        const bool prepared = recorder.prepare(d.at("t.wav"), CaptureBuffer::maxFrames, true);
        ASSERT_EQ(prepared, c.prepares);
        if (prepared) {
            recorder.begin();
            // The result is not checked, because the writer may already have failed and refused
            // later blocks.
            captureAll(recorder, audio); // may be refused once the writer has failed
            recorder.finish();
            recorder.wait();
        }
        EXPECT_EQ(recorder.state(), Recorder::State::Failed);
        EXPECT_EQ(recorder.error(), c.verdict);
        if (c.published) {
            EXPECT_EQ(soxRead(d.at("t.wav")).samples, expectedTake(audio, true));
        } else {
            EXPECT_FALSE(exists(d.at("t.wav")));
        }
        // What was recorded stays as ".part" unless nothing was.
        EXPECT_EQ(exists(d.at("t.wav.part")), prepared && !c.published);
    }
}
