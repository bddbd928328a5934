// A pad layer's sample region as a WAV image: finding the sample beside its
// project, walking its chunks, cutting the region, and the decoder's verdict.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/project_fixture.h"
#include "support/temp_folder.h"
#include "zolt/project_sources.h"
#include "zolt/wave_import.h"

namespace zolt {
namespace {

using namespace zolt::test;
namespace fs = std::filesystem;

// A 16-bit mono ramp that never repeats a value within 1000 frames.
std::vector<int> ramp(std::size_t frames)
{
    // Each value is (i mod 1000) times 30 minus 15000: frame 0 is -15000, frame 100 is -12000 and
    // frame 999 is 14970. A region cut at the wrong offset therefore shows up as a different first
    // value.
    std::vector<int> v;
    for (std::size_t i = 0; i < frames; ++i)
        v.push_back(static_cast<int>(i % 1000) * 30 - 15000);
    return v;
}

// A sample in the plain layout, with a RIFF header, a 16-byte format chunk and then the data
// chunk, so the audio starts at byte 44. For example, 1000 frames give 2000 data bytes.
Bytes rampWave(std::size_t frames)
{
    return riff({chunk("fmt ", fmtBody(1, 1, 44100, 16)), chunk("data", pcm16(ramp(frames)))});
}

// One project whose single layer uses `sampleFile` with the given region.
struct OneLayer {
    // The project lives at MPC-Sample/song.xpj inside this folder. Only its path is set and the
    // project file is never written, so the read has to find the sample from that path alone, in
    // the song_[ProjectData] folder beside it.
    TempFolder folder{"zolt-pad"};
    ProjectSources project;

    // start and end count sample frames. An end of 0 runs the region to the sample's end, as the
    // first region case shows.
    OneLayer(const std::string& sampleFile, std::uint64_t start = 0, std::uint64_t end = 0)
    {
        project.path = folder.path() / "MPC-Sample" / "song.xpj";
        PadSource pad;
        pad.sampleFile = sampleFile;
        pad.start = start;
        pad.end = end;
        project.pads.push_back(pad);
    }
    fs::path dataFolder() const { return folder.path() / "MPC-Sample" / "song_[ProjectData]"; }
    // The name may include a sub-folder, such as kit/a.wav, and the sample is written into that
    // sub-folder of the data folder.
    void sample(const std::string& name, const Bytes& bytes) const { writeBytes(dataFolder() / name, bytes); }
};

// The outcome of one read: ok is the return value, and error and bytes are the outputs passed to
// it.
struct Cut {
    bool ok = false;
    std::string error;
    Bytes bytes;
};

// The output is preset to the single byte 0xAB, so a read that fails after touching its output is
// caught. Every failure must also name an error.
Cut cut(const OneLayer& s)
{
    Cut c;
    c.bytes = {0xAB};
    c.ok = readPadWave(s.project, s.project.pads[0], c.bytes, c.error);
    if (!c.ok) {
        EXPECT_EQ(c.bytes, Bytes{0xAB}) << "a failed read must leave its output alone";
        EXPECT_FALSE(c.error.empty());
    }
    return c;
}

// Requires the cut image to be acceptable to the decoder itself and returns its mono values. The
// rate is not examined.
std::vector<float> decoded(const Bytes& image)
{
    std::vector<float> mono;
    std::uint32_t rate = 0;
    std::string error;
    EXPECT_TRUE(decodeWave(image, mono, rate, error)) << error;
    return mono;
}

TEST(PadWave, RegionBecomesItsOwnWave)
{
    // Holds the same values as the sample, so each expected region is a slice of this vector.
    const std::vector<int> source = ramp(1000);
    // stop is the exclusive last frame of the expected region and is used only when error is null.
    // It differs from end where end is 0, because such a region runs to frame 1000.
    struct Case {
        const char* what;
        std::uint64_t start, end;
        const char* error;  // nullptr: the frames start..stop of the sample
        std::uint64_t stop = 0;
    };
    // The shortest region accepted is 32 frames: 968 to 1000 is 32 frames and passes, while 969 to
    // the end is 31 frames and fails. The two huge values require a start or end far beyond the
    // sample to be reported as an invalid region, not as any other error.
    const Case cases[] = {
        {"end 0 runs to the sample's end", 0, 0, nullptr, 1000},
        {"inner region", 100, 600, nullptr, 600},
        {"to the last frame", 968, 1000, nullptr, 1000},
        {"start with end 0", 968, 0, nullptr, 1000},
        {"32 frames", 0, 32, nullptr, 32},
        {"31 frames", 0, 31, "PAD_REGION_TOO_SHORT"},
        {"31 frames to the end", 969, 0, "PAD_REGION_TOO_SHORT"},
        {"start equals end", 500, 500, "INVALID_PAD_REGION"},
        {"start after end", 600, 100, "INVALID_PAD_REGION"},
        {"end past the sample", 0, 1001, "INVALID_PAD_REGION"},
        {"start at the end", 1000, 0, "INVALID_PAD_REGION"},
        {"start far past the end", 1ull << 62, 0, "INVALID_PAD_REGION"},
        {"end far past the end", 0, ~0ull, "INVALID_PAD_REGION"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so no sample from an earlier case can be seen.
        OneLayer s("kick.wav", c.start, c.end);
        s.sample("kick.wav", rampWave(1000));
        const Cut r = cut(s);
        if (c.error != nullptr) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, c.error);
            continue;
        }
        ASSERT_TRUE(r.ok) << r.error;
        // The image is the plain 44-byte layout around exactly the region.
        const std::vector<int> region(source.begin() + static_cast<long>(c.start),
                                      source.begin() + static_cast<long>(c.stop));
        // For the inner region, frames 100 to 600 give 500 frames, or 1000 data bytes, starting at
        // -12000. Any extra chunk or changed header field would make the bytes differ.
        EXPECT_EQ(r.bytes, riff({chunk("fmt ", fmtBody(1, 1, 44100, 16)), chunk("data", pcm16(region))}));
        const std::vector<float> mono = decoded(r.bytes);
        ASSERT_EQ(mono.size(), region.size());
        // The decoder maps a 16-bit value v to v / 32768, so for the inner region the first value
        // is -12000 / 32768.
        EXPECT_FLOAT_EQ(mono.front(), region.front() / 32768.0f);
        EXPECT_FLOAT_EQ(mono.back(), region.back() / 32768.0f);
    }
}

TEST(PadWave, KeepsTheSampleFormatAndPadsOddChunks)
{
    // 24-bit stereo with an 18-byte format chunk, an odd chunk before the
    // data, and an 8-bit mono region of odd length.
    Bytes fmt18 = fmtBody(1, 2, 48000, 24);
    // Appends a zero extension size, which turns the 16-byte format body into 18 bytes. The
    // expected image keeps this 18-byte chunk exactly as it is.
    put16(fmt18, 0);
    // 600 interleaved values make 300 stereo frames. Their sizes go beyond 16 bits, so any
    // narrowing of the format would show in the output.
    const std::vector<int> stereo = repeatTo<int>({100000, -200000, 300000, -400000, 5000000, -6000000}, 600);
    OneLayer wide("wide.wav", 10, 110);
    wide.sample("wide.wav",
                riff({chunk("LIST", Bytes(7, 'i')), chunk("fmt ", fmt18), chunk("data", pcm24(stereo))}));
    Cut r = cut(wide);
    ASSERT_TRUE(r.ok) << r.error;
    // Frames 10 to 110 of interleaved stereo are values 20 to 220.
    const std::vector<int> region(stereo.begin() + 20, stereo.begin() + 220);
    // Only the format chunk and the data chunk are carried over; the LIST chunk is dropped.
    EXPECT_EQ(r.bytes, riff({chunk("fmt ", fmt18), chunk("data", pcm24(region))}));

    // Frames 1 to 34 of the repeating 0, 90, 200 pattern start on 90 and give 33 one-byte frames.
    OneLayer odd("odd.wav", 1, 34);
    odd.sample("odd.wav", riff({chunk("fmt ", fmtBody(1, 1, 22050, 8)), chunk("data", pcm8(repeatTo<int>({0, 90, 200}, 99)))}));
    r = cut(odd);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, riff({chunk("fmt ", fmtBody(1, 1, 22050, 8)), chunk("data", pcm8(repeatTo<int>({90, 200, 0}, 33)))}));
    // 33 data bytes are an odd count, so the data chunk carries a pad byte and the image is 44 +
    // 33 + 1 = 78 bytes.
    EXPECT_EQ(r.bytes.size() % 2, 0u);
    EXPECT_EQ(decoded(r.bytes).size(), 33u);
}

TEST(PadWave, LongRegionsAreCutTo262144Frames)
{
    // From frame 5 to the end is 299995 frames, which is more than the 262144 frames that are
    // kept.
    OneLayer s("long.wav", 5, 0);
    s.sample("long.wav", mono8(sine(440.0, 44100.0, 300000)));
    const Cut r = cut(s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(decoded(r.bytes).size(), 262144u);
    // 8-bit mono takes one byte per frame, so the image is the 44-byte header plus 262144 data
    // bytes.
    EXPECT_EQ(r.bytes.size(), 44u + 262144u);
}

// A sample far larger than the decoder's own limit: only its header and the
// region are read. The rest of the file is a hole.
TEST(PadWave, OnlyTheRegionOfALargeSampleIsRead)
{
    const std::uint32_t frames = 100'000'000;  // 200 MB of 16-bit mono
    // The header declares the full data size and a RIFF size of 36 + 200000000, but the image
    // holds no audio yet.
    Bytes head = riff({chunk("fmt ", fmtBody(1, 1, 44100, 16)), rawChunk("data", frames * 2)}, 36 + frames * 2ll);
    const std::vector<int> start = ramp(1000);
    const Bytes audio = pcm16(start);
    // Only the first 1000 frames are real audio, placed right after the 44-byte header.
    head.insert(head.end(), audio.begin(), audio.end());

    OneLayer s("big.wav", 0, 1000);
    s.sample("big.wav", head);
    // Extends the file to the length the header declares; every byte past the first 1000 frames
    // reads as zero.
    fs::resize_file(s.dataFolder() / "big.wav", 44ull + frames * 2ull);
    // The region 0 to 1000 needs only the header and the first 2000 data bytes.
    Cut r = cut(s);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(decoded(r.bytes).size(), 1000u);

    // Beyond 512 MiB the file is refused before anything else is read.
    fs::resize_file(s.dataFolder() / "big.wav", 536870913ull);
    r = cut(s);
    EXPECT_EQ(r.error, "INVALID_WAVE_FILE_SIZE");
}

TEST(PadWave, SampleFileFaults)
{
    const Bytes good = rampWave(1000);
    const Bytes fmt16 = chunk("fmt ", fmtBody(1, 1, 44100, 16));
    const Bytes data = chunk("data", pcm16(ramp(100)));
    // With fmt, n empty junk chunks and data, the file has n + 2 chunks. many(254) makes 256
    // chunks and is read, while many(255) makes 257 and is refused, so the walk allows at most 256
    // chunks.
    const auto many = [&](std::size_t chunks) {
        Bytes body;
        for (std::size_t i = 0; i < chunks; ++i) {
            const Bytes c = chunk("junk", {});
            body.insert(body.end(), c.begin(), c.end());
        }
        Bytes b = riff({fmt16, body, data});
        return b;
    };
    // plant builds the files for a case inside the layer's folder. sampleFile is the name the
    // layer gives, which may differ from the name plant wrote.
    struct Case {
        const char* what;
        std::function<void(const OneLayer&)> plant;
        std::string sampleFile;
        const char* error;  // nullptr: reads
    };
    // A name that leaves the data folder, passes through a symbolic link at the file, sub-folder
    // or data-folder level, or names a pipe or a folder is reported as SAMPLE_NOT_FOUND, even
    // where a readable sample sits at the target. In the AVI case, byte 8 is the first letter of
    // the WAVE form type.
    const Case cases[] = {
        {"plain sample", [&](const OneLayer& s) { s.sample("a.wav", good); }, "a.wav", nullptr},
        {"in a sub-folder", [&](const OneLayer& s) { s.sample("kit/a.wav", good); }, "kit/a.wav", nullptr},
        {"parent-directory path",
         [&](const OneLayer& s) { writeBytes(s.dataFolder().parent_path() / "a.wav", good); }, "../a.wav",
         "SAMPLE_NOT_FOUND"},
        {"absolute path", [&](const OneLayer& s) { s.sample("a.wav", good); }, "/tmp/a.wav", "SAMPLE_NOT_FOUND"},
        {"missing", [](const OneLayer&) {}, "a.wav", "SAMPLE_NOT_FOUND"},
        {"linked sample",
         [&](const OneLayer& s) {
             s.sample("real.wav", good);
             // The link and its target both lie inside the data folder, yet the linked name is
             // still refused.
             fs::create_symlink(s.dataFolder() / "real.wav", s.dataFolder() / "a.wav");
         },
         "a.wav", "SAMPLE_NOT_FOUND"},
        {"linked sub-folder",
         [&](const OneLayer& s) {
             s.sample("real/a.wav", good);
             fs::create_directory_symlink(s.dataFolder() / "real", s.dataFolder() / "kit");
         },
         "kit/a.wav", "SAMPLE_NOT_FOUND"},
        {"linked data folder",
         [&](const OneLayer& s) {
             writeBytes(s.folder.path() / "elsewhere" / "a.wav", good);
             fs::create_directories(s.dataFolder().parent_path());
             // The data folder is itself a link to a real folder holding a.wav. Its parent must
             // exist before the link can be created.
             fs::create_directory_symlink(s.folder.path() / "elsewhere", s.dataFolder());
         },
         "a.wav", "SAMPLE_NOT_FOUND"},
        {"FIFO",
         [&](const OneLayer& s) {
             fs::create_directories(s.dataFolder());
             // The plant checks itself: mkfifo returns 0 when the pipe was made.
             EXPECT_EQ(::mkfifo((s.dataFolder() / "a.wav").c_str(), 0600), 0);
         },
         "a.wav", "SAMPLE_NOT_FOUND"},
        {"folder", [&](const OneLayer& s) { fs::create_directories(s.dataFolder() / "a.wav"); }, "a.wav",
         "SAMPLE_NOT_FOUND"},
        {"not RIFF", [&](const OneLayer& s) { s.sample("a.wav", Bytes(100, 'x')); }, "a.wav", "RIFF_WAVE_REQUIRED"},
        {"RIFF but AVI", [&](const OneLayer& s) { Bytes b = good; b[8] = 'A'; s.sample("a.wav", b); }, "a.wav",
         "RIFF_WAVE_REQUIRED"},
        {"5 bytes", [&](const OneLayer& s) { s.sample("a.wav", Bytes(good.begin(), good.begin() + 5)); }, "a.wav",
         "INVALID_WAVE_FILE_SIZE"},
        {"43 bytes", [&](const OneLayer& s) { s.sample("a.wav", Bytes(good.begin(), good.begin() + 43)); }, "a.wav",
         "INVALID_WAVE_FILE_SIZE"},
        {"RIFF length past the file",
         [&](const OneLayer& s) { Bytes b = good; b.pop_back(); s.sample("a.wav", b); }, "a.wav",
         "INVALID_WAVE_FILE_SIZE"},
        {"chunk past the file",
         [&](const OneLayer& s) { s.sample("a.wav", riff({fmt16, rawChunk("data", 5000, pcm16(ramp(100)))}, 4 + 24 + 8)); },
         "a.wav", "TRUNCATED_CHUNK"},
        {"format chunk of 128 bytes",
         [&](const OneLayer& s) {
             Bytes f = fmtBody(1, 1, 44100, 16);
             f.resize(128);
             // 128 bytes is the largest format chunk accepted; the next case, at 130 bytes, is
             // refused.
             s.sample("a.wav", riff({chunk("fmt ", f), data}));
         },
         "a.wav", nullptr},
        {"format chunk of 130 bytes",
         [&](const OneLayer& s) {
             Bytes f = fmtBody(1, 1, 44100, 16);
             f.resize(130);
             s.sample("a.wav", riff({chunk("fmt ", f), data}));
         },
         "a.wav", "INVALID_FORMAT_CHUNK"},
        {"format chunk of 14 bytes",
         [&](const OneLayer& s) { s.sample("a.wav", riff({chunk("fmt ", Bytes(14, 1)), data})); }, "a.wav",
         "INVALID_FORMAT_CHUNK"},
        {"two format chunks", [&](const OneLayer& s) { s.sample("a.wav", riff({fmt16, fmt16, data})); }, "a.wav",
         "INVALID_FORMAT_CHUNK"},
        {"two data chunks", [&](const OneLayer& s) { s.sample("a.wav", riff({fmt16, data, data})); }, "a.wav",
         "DUPLICATE_DATA"},
        {"no data", [&](const OneLayer& s) { s.sample("a.wav", riff({fmt16, chunk("junk", Bytes(40, 1))})); }, "a.wav",
         "INVALID_WAVE_LAYOUT"},
        {"no format", [&](const OneLayer& s) { s.sample("a.wav", riff({chunk("junk", Bytes(40, 1)), data})); }, "a.wav",
         "INVALID_WAVE_LAYOUT"},
        {"255 chunks before the data", [&](const OneLayer& s) { s.sample("a.wav", many(254)); }, "a.wav", nullptr},
        {"257 chunks", [&](const OneLayer& s) { s.sample("a.wav", many(255)); }, "a.wav", "INVALID_WAVE_LAYOUT"},
        {"block align 0",
         [&](const OneLayer& s) { s.sample("a.wav", riff({chunk("fmt ", fmtBody(1, 1, 44100, 16, 0)), data})); },
         "a.wav", "INVALID_WAVE_LAYOUT"},
        {"block align 9",
         [&](const OneLayer& s) { s.sample("a.wav", riff({chunk("fmt ", fmtBody(1, 1, 44100, 16, 9)), data})); },
         "a.wav", "INVALID_WAVE_LAYOUT"},
        {"data not whole frames",
         [&](const OneLayer& s) { s.sample("a.wav", riff({chunk("fmt ", fmtBody(1, 2, 44100, 16)), chunk("data", Bytes(402, 1))})); },
         "a.wav", "INVALID_WAVE_LAYOUT"},
        {"three channels (the decoder refuses)",
         [&](const OneLayer& s) { s.sample("a.wav", riff({chunk("fmt ", fmtBody(1, 3, 44100, 16)), chunk("data", pcm16(ramp(300)))})); },
         "a.wav", "INVALID_WAVE_LAYOUT"},
        {"silent region (the decoder refuses)",
         [&](const OneLayer& s) { s.sample("a.wav", riff({fmt16, chunk("data", Bytes(200, 0))})); }, "a.wav",
         "SILENT_AUDIO"},
        {"64-bit float (the decoder refuses)",
         [&](const OneLayer& s) { s.sample("a.wav", riff({chunk("fmt ", fmtBody(3, 1, 44100, 64)), chunk("data", Bytes(800, 7))})); },
         "a.wav", "PCM_OR_FLOAT32_REQUIRED"},
        {"data after the RIFF end is not walked",
         [&](const OneLayer& s) {
             Bytes b = good;
             // A chunk header claiming 0xFFFFFFF0 bytes, placed after the RIFF end. The read
             // succeeds only if the walk stops at the RIFF size.
             const Bytes tail = rawChunk("junk", 0xFFFFFFF0u);
             b.insert(b.end(), tail.begin(), tail.end());
             s.sample("a.wav", b);
         },
         "a.wav", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The default region of 0 to 0 covers the whole sample.
        OneLayer s(c.sampleFile);
        c.plant(s);
        const Cut r = cut(s);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok) << r.error;
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        // For the not-found cases, the path lookup must agree with the read and return no path.
        if (std::string(c.error) == "SAMPLE_NOT_FOUND") {
            EXPECT_TRUE(padSamplePath(s.project, s.project.pads[0]).empty());
        }
    }
}

// The sample path as the project reader lists it: a layer whose sample lies
// outside the data folder is listed, but has no path and cannot be read.
TEST(PadWave, ParentDirectorySampleIsListedButNotRead)
{
    TempFolder card("zolt-card");
    FixtureProject p;
    // The first layer names a file one folder above the data folder; the second names a file
    // inside it.
    p.layers = {{0, 0, 0, "../secret.wav"}, {0, 1, 0, "ok.wav"}};
    const fs::path root = card.path() / "MPC-Sample";
    writeProject(root, "song", projectFile(p), {{"ok.wav", rampWave(100)}});
    // secret.wav is placed exactly where ../secret.wav resolves from the data folder, so only the
    // path rule keeps it from being read.
    writeBytes(root / "secret.wav", rampWave(100));

    const std::vector<ProjectSources> projects = scanProjectSources(card.path());
    ASSERT_EQ(projects.size(), 1u);
    const ProjectSources& project = projects[0];
    ASSERT_EQ(project.pads.size(), 2u);
    EXPECT_EQ(project.pads[0].sampleFile, "../secret.wav");
    // The layer is listed with its name as written, but its path is empty.
    EXPECT_TRUE(padSamplePath(project, project.pads[0]).empty());
    EXPECT_EQ(padSamplePath(project, project.pads[1]), root / "song_[ProjectData]" / "ok.wav");

    Bytes bytes;
    std::string error;
    EXPECT_FALSE(readPadWave(project, project.pads[0], bytes, error));
    EXPECT_EQ(error, "SAMPLE_NOT_FOUND");
    EXPECT_TRUE(readPadWave(project, project.pads[1], bytes, error)) << error;
    // A whole-sample region of a file already in the plain layout comes back byte for byte.
    EXPECT_EQ(bytes, rampWave(100));
}

} // namespace
} // namespace zolt
