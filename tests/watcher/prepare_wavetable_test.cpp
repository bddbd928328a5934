// The watcher's "--prepare-wave" mode end to end, on a card built by the
// test. The fixed places (/run/mpc-zolt-v04-N, /media/LABEL) are real paths,
// so the binary re-executes itself in a private mount namespace with fresh
// tmpfs mounts over /run and /media; nothing is left on the machine.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "prepare_wavetable.h"
#include "run_paths.h"
#include "status_name.h"
#include "support/pad_kit.h"
#include "support/wave_images.h"
#include "zolt/pad_source_bank.h"
#include "zolt/pad_source_cache.h"
#include "zolt/project_sources.h"
#include "zolt/granular_bank.h"
#include "zolt/wave_import.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_bank.h"

namespace fs = std::filesystem;
using namespace zolt;
using namespace zolt::test;
using zolt::linux_platform::prepareWavetable;

namespace {

const char* const watcher = ZOLT_WATCH_BINARY;
const std::string card = "/media/CARD_1";
const std::string outDir = card + "/MPC-ZOLT-SESSIONS/RUN-7";
const std::string autorun = card + "/autorun";

// Parent folders are created first and an existing file is truncated, so rewriting a candidate
// between cases replaces its whole content. A failed write is reported with the path.
void writeFile(const std::string& path, const Bytes& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void writeText(const std::string& path, const std::string& text)
{
    writeFile(path, Bytes(text.begin(), text.end()));
}

// Reads the whole file as bytes. A missing or unreadable file gives an empty vector rather than an
// error, which the equality checks that use it then report.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `status` is the exit code, or -1 when the pipe could not be made or the child did not exit
// normally. `output` holds only the child's stdout, because stderr is left pointing at the test's
// own.
struct WatcherRun {
    int status = -1;
    std::string output;
    // Splits on '\n' without keeping it, and a trailing newline adds no empty element, so "a\nb\n"
    // gives two lines.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            v.push_back(line);
        return v;
    }
};

// Runs the watcher with exactly the given arguments (no shell).
WatcherRun runWatcher(const std::vector<std::string>& args)
{
    // Both pipe ends exist before fork so the child inherits the write end as its stdout. If pipe
    // fails, the run reports status -1 and empty output.
    int pipeFds[2];
    WatcherRun r;
    if (::pipe(pipeFds) != 0)
        return r;
    const pid_t pid = ::fork();
    // In the child, stdout becomes the pipe's write end and both originals are closed. Otherwise
    // the parent's read would never see end-of-file while the child lived.
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // argv[0] is the binary path and the arguments follow verbatim, with no shell. The
        // const_cast only fits execv's signature. If exec fails, _exit(127) ends the copy of the
        // test process without running its exit handlers.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(watcher));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(watcher, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The parent drains the pipe before waitpid. Waiting first could stall once the child filled
    // the pipe buffer. The write end was closed just above, so read returns 0 once the child is
    // done.
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        r.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only a normal exit yields a status. A signal gives -1, which no test expects.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs the one mode under test with exactly two arguments.
WatcherRun prepare(const std::string& runDir)
{
    return runWatcher({"--prepare-wave", runDir});
}

class PrepareWave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both are private tmpfs mounts of this namespace.
        for (const char* root : {"/run", "/media"})
            for (const auto& e : fs::directory_iterator(root))
                fs::remove_all(e.path());
        // Each test starts from empty /run and /media, then recreates the take folder and the
        // default run directory so report-dir names a folder that exists.
        fs::create_directories(outDir);
        makeRunDir(runDir);
    }

    // The report text is written as given, so cases can pass empty, overlong or NUL-containing
    // content. The default is outDir plus a newline.
    static void makeRunDir(const std::string& dir, const std::string& report = outDir + "\n")
    {
        fs::create_directories(dir);
        writeText(dir + "/report-dir", report);
    }

    // The fixed prefix plus digits, the form validRunDirectory accepts (one to ten digits).
    const std::string runDir = "/run/mpc-zolt-v04-42";
};

// Raw bank file bytes viewed as the library's structs. w() and g() are meaningful only after
// loadBanks has filled both vectors with files of the exact expected sizes.
struct Banks {
    Bytes waves, grains;
    const WavetableBank& w() const { return *reinterpret_cast<const WavetableBank*>(waves.data()); }
    const GranularBank& g() const { return *reinterpret_cast<const GranularBank*>(grains.data()); }
};

// Reads both files, checks how they were created and that the library would
// accept them.
void loadBanks(const std::string& runDir, Banks& b)
{
    for (const char* name : {"/waves.bin", "/grains.bin"}) {
        struct stat st { };
        // lstat, not stat, so a symlink in place of a bank fails S_ISREG. The 07777 mask also
        // keeps setuid, setgid and sticky bits, so the mode must be exactly 0600.
        ASSERT_EQ(::lstat((runDir + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
    b.waves = readFile(runDir + "/waves.bin");
    b.grains = readFile(runDir + "/grains.bin");
    // Sizes are checked before the accept functions look inside. The granular bank is validated
    // against the wavetable bank's count, so both files must agree on how many slots are in use.
    ASSERT_EQ(b.waves.size(), WavetableBank::fileBytes);
    ASSERT_EQ(b.grains.size(), GranularBank::fileBytes);
    ASSERT_TRUE(acceptWavetableBank(b.waves.data(), b.waves.size()));
    ASSERT_TRUE(acceptGranularBank(b.grains.data(), b.grains.size(), wavetableBankCount(b.waves.data())));
}

// Decodes a WAV with the library into the mono floats the watcher should have stored. The rate is
// discarded.
std::vector<float> decoded(const Bytes& file)
{
    std::vector<float> mono;
    std::uint32_t rate = 0;
    std::string error;
    EXPECT_TRUE(decodeWave(file, mono, rate, error)) << error;
    return mono;
}

// n samples holding exactly one period. Harmonic h has amplitude 0.5/h and completes h cycles over
// the n samples, so harmonics=1 is a plain sine peaking at 0.5.
std::vector<float> singleCycle(std::size_t n, int harmonics)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        for (int h = 1; h <= harmonics; ++h)
            v[i] += static_cast<float>(0.5 / h * std::sin(2.0 * std::numbers::pi * h * i / n));
    return v;
}

TEST_F(PrepareWave, CandidateOrderNamesDuplicatesAndFilesNeverRead)
{
    const std::string tables = autorun + "/wavetables/";
    // Bank 1's source: 600 frames at 48000 Hz. Later it is checked as a single-cycle table that
    // keeps that rate.
    const Bytes first = mono16(singleCycle(600, 1), 48000);
    writeFile(autorun + "/wavetable.wav", first);
    writeFile(tables + "b.wav", mono16(singleCycle(3000, 5)));
    // a.wav holds 44100 frames of a repeating sine, many periods. Its table (bank 4) is later
    // checked as built from cycles.
    writeFile(tables + "a.wav", mono16(sine(220, 44100, 44100)));
    writeFile(tables + "TALVO-03.wav", mono16(singleCycle(64, 2)));
    writeFile(tables + "TALVO-07.wav", mono16(singleCycle(72, 2))); // no such factory file: no duplicate line
    writeFile(tables + "A.WAV", mono16(singleCycle(64, 2))); // extension not lower-case
    writeFile(tables + "bad name.wav", mono16(singleCycle(64, 2))); // space
    writeFile(tables + "abcdefghijklmnopqrst.wav", mono16(singleCycle(64, 2))); // 24 characters
    writeFile(tables + "abcdefghijklmnopqrs.wav", mono16(singleCycle(64, 3))); // 23 characters
    // 100 bytes of 'x' are not a RIFF file. The file is reported as a skipped sample import and
    // takes no bank.
    writeFile(tables + "corrupt.wav", Bytes(100, 'x'));
    // A constant 0.5 has no period, so the table import is skipped with NO_PERIODIC_CONTENT. The
    // file still takes bank 7 for its sample, paired with the built-in table.
    writeFile(tables + "dc.wav", mono16(std::vector<float>(100, 0.5f)));
    // The first 43 bytes of a valid file. Unlike corrupt.wav, it produces no output line at all.
    writeFile(tables + "tiny.wav", Bytes(first.begin(), first.begin() + 43));
    // 300000 frames exceed the 262144 reported as max_frames. The stored sample is cut to 262144
    // and reported TRUNCATED, while the file still takes a bank.
    const Bytes longFile = mono8(sine(220, 44100, 300000));
    writeFile(tables + "long.wav", longFile);
    // Float format (3) with values ±3.0 beyond full scale. The stored samples must come out
    // clamped to ±1.
    const Bytes loud = riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)),
                             chunk("data", float32(repeatTo<float>({3.0f, -0.5f, -3.0f, 0.5f}, 400)))});
    writeFile(tables + "loud.wav", loud);
    // A directory, a FIFO, a character device and a symlink all carry a .wav name, and none
    // appears in the output. Opening the FIFO for reading would block without a writer, so a
    // finished run also shows it was never opened.
    fs::create_directories(tables + "dir.wav");
    ASSERT_EQ(::mkfifo((tables + "fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(::mknod((tables + "zero.wav").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
    fs::create_symlink("../wavetable.wav", tables + "link.wav");
    // TALVO-03 repeats a name already taken from the wavetables folder, which gives
    // SKIPPED_DUPLICATE_NAME. TALVO-05 is new and becomes bank 10.
    writeFile(autorun + "/factory-waves/TALVO-03.wav", mono16(singleCycle(64, 2)));
    writeFile(autorun + "/factory-waves/TALVO-05.wav", mono16(singleCycle(128, 4)));

    const WatcherRun r = prepare(runDir);
    EXPECT_EQ(r.status, 0) << r.output;
    // The order is wavetable.wav, then the wavetables folder in byte order (upper-case "TALVO"
    // names before lower-case ones), then factory-waves. Bank numbers count only accepted files,
    // so skipped files leave no gap.
    const std::vector<std::string> expected = {
        "wavetable_bank=1 name=wavetable.wav",
        "wavetable_bank=2 name=TALVO-03.wav",
        "wavetable_bank=3 name=TALVO-07.wav",
        "wavetable_bank=4 name=a.wav",
        "wavetable_bank=5 name=abcdefghijklmnopqrs.wav",
        "wavetable_bank=6 name=b.wav",
        "sample_import=SKIPPED name=corrupt.wav reason=RIFF_WAVE_REQUIRED_MAX_8_MIB",
        "wavetable_import=SKIPPED name=dc.wav reason=NO_PERIODIC_CONTENT",
        "wavetable_bank=7 name=dc.wav",
        "granular_import=TRUNCATED name=long.wav frames=262144",
        "wavetable_bank=8 name=long.wav",
        "wavetable_bank=9 name=loud.wav",
        "wavetable_import=SKIPPED_DUPLICATE_NAME",
        "wavetable_bank=10 name=TALVO-05.wav",
        "granular_import=READY total_banks=11 max_frames=262144",
        "wavetable_import=READY total_banks=11",
    };
    EXPECT_EQ(r.lines(), expected);

    Banks b;
    loadBanks(runDir, b);
    const WavetableBank& w = b.w();
    const GranularBank& g = b.g();
    // Slot 0 is the built-in FACTORY entry, so 10 accepted files give a count of 11. names is
    // indexed by bank number, while tables[k] belongs to bank k+1.
    EXPECT_EQ(w.count, 11u);
    EXPECT_EQ(g.count, 11u);
    EXPECT_STREQ(w.names[0], "FACTORY");
    EXPECT_STREQ(w.names[5], "abcdefghijklmnopqrs.wav");
    EXPECT_STREQ(w.names[10], "TALVO-05.wav");
    // Samples are packed one after the other behind the built-in one.
    const std::uint32_t lengths[] = {176400, 600, 64, 72, 44100, 64, 3000, 100, 262144, 400, 128};
    const std::uint32_t rates[] = {44100, 48000, 44100, 44100, 44100, 44100, 44100, 44100, 44100, 44100, 44100};
    // Each expected offset is the sum of all earlier lengths. For example, bank 2 starts at 176400
    // + 600 = 177000.
    std::uint32_t offset = 0;
    for (unsigned k = 0; k < 11; ++k) {
        EXPECT_EQ(g.frames[k], lengths[k]) << k;
        EXPECT_EQ(g.rates[k], rates[k]) << k;
        EXPECT_EQ(g.offsets[k], offset) << k;
        offset += lengths[k];
    }
    // A stored sample is the decoded file; a loud float file is clamped.
    const std::vector<float> firstAudio = decoded(first);
    // Bank 1 equals its decoded file bit for bit. Bank 8 holds the first 262144 of long.wav's
    // 300000 decoded samples.
    EXPECT_EQ(0, std::memcmp(g.samples + g.offsets[1], firstAudio.data(), 600 * sizeof(float)));
    const std::vector<float> longAudio = decoded(longFile);
    EXPECT_EQ(0, std::memcmp(g.samples + g.offsets[8], longAudio.data(), 262144 * sizeof(float)));
    // loud.wav's first stored samples: 3.0 becomes 1.0, -3.0 becomes -1.0, and -0.5 passes
    // unchanged.
    EXPECT_EQ(g.samples[g.offsets[9]], 1.0f);
    EXPECT_EQ(g.samples[g.offsets[9] + 2], -1.0f);
    EXPECT_EQ(g.samples[g.offsets[9] + 1], -0.5f);
    // Tables: how each was made; the DC file keeps its sample with the built-in table.
    EXPECT_EQ(w.tables[0].reserved[0], wavetableOriginSingleCycle);
    EXPECT_EQ(w.tables[0].sourceRate, 48000u);
    EXPECT_EQ(w.tables[3].reserved[0], wavetableOriginCycles);
    EXPECT_EQ(0, std::memcmp(&w.tables[6], builtinWavetable(), sizeof(Wavetable)));
    // Unused slots carry a valid, silent table.
    for (unsigned k = 11; k <= 40; ++k) {
        const Wavetable& t = w.tables[k - 1];
        EXPECT_TRUE(validWavetable(t) && t.sourceFrames == 512 && t.sourceRate == 44100) << k;
        EXPECT_EQ(t.data[1000], 0.0f);
    }

    // The FIFO, the device node and the link are still there, untouched.
    struct stat st { };
    ASSERT_EQ(::lstat((tables + "fifo.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat((tables + "link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A second run finds the banks in place and does not replace them.
    const WatcherRun again = prepare(runDir);
    // The second run exits 2 because the bank files already exist, and waves.bin keeps the first
    // run's bytes.
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(readFile(runDir + "/waves.bin"), b.waves);
}

TEST_F(PrepareWave, BuiltinSampleOfSlotZero)
{
    // With nothing on the card only slot 0 exists. Its 176400 frames at 44100 must equal what
    // fillBuiltinGrainSample produces.
    ASSERT_EQ(prepare(runDir).status, 0);
    Banks b;
    loadBanks(runDir, b);
    EXPECT_EQ(b.w().count, 1u);
    const GranularBank& g = b.g();
    EXPECT_EQ(g.frames[0], 176400u);
    EXPECT_EQ(g.rates[0], 44100u);
    std::vector<float> expected(linux_platform::builtinGrainFrames);
    linux_platform::fillBuiltinGrainSample(expected.data());
    EXPECT_EQ(0, std::memcmp(g.samples, expected.data(), expected.size() * sizeof(float)));
    // Middle C carries 0.55: its correlation with a unit sine is 0.275. The
    // noise spans -1..1 scaled by 0.12 and has (almost) no mean.
    double c = 0, mean = 0, peak = 0;
    // Correlation here is the mean of sample × sin(2π·261.6256·t/44100) over all frames. A sine of
    // amplitude A gives A/2 this way.
    for (std::uint32_t t = 0; t < g.frames[0]; ++t) {
        c += g.samples[t] * std::sin(2.0 * std::numbers::pi * 261.6256 * t / 44100.0);
        mean += g.samples[t];
        peak = std::max(peak, std::fabs(double{g.samples[t]}));
    }
    EXPECT_NEAR(c / g.frames[0], 0.275, 0.002);
    EXPECT_NEAR(mean / g.frames[0], 0.0, 0.002);
    // The peak must stay below full scale yet clearly above the noise's own 0.12 span.
    EXPECT_LT(peak, 0.9);
    EXPECT_GT(peak, 0.75);
}

TEST_F(PrepareWave, CachedPadSourcesTakeTheNextSlots)
{
    writeFile(autorun + "/wavetable.wav", mono16(singleCycle(600, 1)));
    // writePadKit builds the project on the card and returns its path. The cache goes under
    // TALVO-8/presets on the same card, with the library's fixed file name.
    const fs::path project = writePadKit(card);
    const fs::path cache = fs::path(card) / "TALVO-8" / "presets" / padSourceCacheName;
    fs::create_directories(cache.parent_path());
    // In the output, the third field maps to the pad (0 → A01, 30 → B15, 1 → A02, 4 → A05) and the
    // last field to the layer (2 → layer 3). B15 is skipped with bank 0, so the ready ones take
    // banks 2 to 4 right after wavetable.wav.
    ASSERT_TRUE(savePadSourceCache(cache, {{"MPC-Sample/Kit.xpj", 0, 0, 0},
                                           {"MPC-Sample/Kit.xpj", 0, 30, 0},
                                           {"MPC-Sample/Kit.xpj", 0, 1, 0},
                                           {"MPC-Sample/Kit.xpj", 1, 4, 2}}));
    const WatcherRun r = prepare(runDir);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> expected = {
        "wavetable_bank=1 name=wavetable.wav",
        "pad_source_restore=READY pad=A01 layer=1 bank=2",
        "pad_source_restore=SKIPPED pad=B15 layer=1 bank=0",
        "pad_source_restore=READY pad=A02 layer=1 bank=3",
        "pad_source_restore=READY pad=A05 layer=3 bank=4",
        "granular_import=READY total_banks=5 max_frames=262144",
        "wavetable_import=READY total_banks=5",
    };
    EXPECT_EQ(r.lines(), expected);

    Banks b;
    loadBanks(runDir, b);
    ProjectSources kit;
    std::string error;
    ASSERT_TRUE(readProjectSources(project, kit, error)) << error;
    // A restored bank is named by its pad's source identity, which lets the next run match it
    // against the project again.
    EXPECT_EQ(b.w().names[2], padSourceIdentity(kit, kit.pads[0]));
    EXPECT_EQ(b.w().names[3], padSourceIdentity(kit, kit.pads[1]));
    EXPECT_EQ(b.g().offsets[2], b.g().offsets[3]) << "the same audio shares its pool region";
    // Bank 4, pad A05 layer 3, holds 3000 frames.
    EXPECT_EQ(b.g().frames[4], 3000u);
}

TEST_F(PrepareWave, AtMostEightFilesFromOutsideTheWavetablesFolder)
{
    writeFile(autorun + "/wavetable.wav", mono16(singleCycle(64, 1)));
    // Eight factory files exist, but wavetable.wav already counts as one of the eight allowed from
    // outside the wavetables folder. So only TALVO-01 to TALVO-07 get banks, while x.wav from the
    // wavetables folder is not counted and takes bank 2.
    for (unsigned i = 1; i <= 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/factory-waves/TALVO-%02u.wav", i);
        writeFile(autorun + name, mono16(singleCycle(64 + i, 2)));
    }
    writeFile(autorun + "/wavetables/x.wav", mono16(singleCycle(80, 3)));
    const WatcherRun r = prepare(runDir);
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> lines = r.lines();
    // 11 lines: 9 bank lines (wavetable.wav, x.wav, TALVO-01 to 07) plus the two READY lines.
    ASSERT_EQ(lines.size(), 11u) << r.output;
    EXPECT_EQ(lines[0], "wavetable_bank=1 name=wavetable.wav");
    EXPECT_EQ(lines[1], "wavetable_bank=2 name=x.wav");
    EXPECT_EQ(lines[2], "wavetable_bank=3 name=TALVO-01.wav");
    EXPECT_EQ(lines[8], "wavetable_bank=9 name=TALVO-07.wav");
    EXPECT_EQ(lines[9], "granular_import=READY total_banks=10 max_frames=262144");
}

TEST_F(PrepareWave, AtMostFortyOneSlots)
{
    // 45 files t00 to t44 sort by name. Only t00 to t39 fit banks 1 to 40, giving a count of 41
    // with slot 0. t40 to t44 produce no line at all, so there are 40 bank lines plus two READY
    // lines.
    for (unsigned i = 0; i < 45; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/wavetables/t%02u.wav", i);
        writeFile(autorun + name, mono16(singleCycle(40 + i, 1 + i % 4)));
    }
    const WatcherRun r = prepare(runDir);
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> lines = r.lines();
    ASSERT_EQ(lines.size(), 42u) << r.output;
    EXPECT_EQ(lines[39], "wavetable_bank=40 name=t39.wav");
    EXPECT_EQ(lines[40], "granular_import=READY total_banks=41 max_frames=262144");
    Banks b;
    loadBanks(runDir, b);
    EXPECT_EQ(b.w().count, 41u);
}

// 19 full-length samples leave 85744 frames of the pool behind the built-in
// sample; what follows is cut to fit, and a file meeting fewer than 2 free
// frames is dropped whole.
TEST_F(PrepareWave, SamplePoolIsNeverOverrun)
{
    // Each fNN file is exactly one full sample of 262144 frames, so none of them is truncated.
    const Bytes full = mono8(sine(110, 44100, GranularBank::capacity));
    for (unsigned i = 0; i < 19; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/wavetables/f%02u.wav", i);
        writeFile(autorun + name, full);
    }
    // poolCapacity − 176400 − 19 × 262144 = poolCapacity − 5157136, asserted to be 85744.
    const std::uint32_t left = GranularBank::poolCapacity - 176400 - 19 * GranularBank::capacity;
    ASSERT_EQ(left, 85744u);
    const std::string tables = autorun + "/wavetables/";

    struct Case {
        std::uint32_t f19Frames;
        std::vector<std::string> tail; // the lines after the 19 full ones
    };
    // Case 1: f19 has 100000 frames, more than the 85744 left, so it is cut to 85744 and fills the
    // pool, and f20 finds no room. Case 2: f19 has 85743 frames and fits whole, leaving one frame,
    // fewer than 2, so f20 is dropped whole with no TRUNCATED line.
    const Case cases[] = {
        {100000,
         {"granular_import=TRUNCATED name=f19.wav frames=85744", "wavetable_bank=20 name=f19.wav",
          "sample_import=SKIPPED name=f20.wav reason=SAMPLE_POOL_FULL",
          "granular_import=READY total_banks=21 max_frames=262144", "wavetable_import=READY total_banks=21"}},
        {left - 1,
         {"wavetable_bank=20 name=f19.wav", "sample_import=SKIPPED name=f20.wav reason=SAMPLE_POOL_FULL",
          "granular_import=READY total_banks=21 max_frames=262144", "wavetable_import=READY total_banks=21"}},
    };
    // Each case uses a fresh run directory (…-100, …-101), because a directory that already holds
    // banks makes the run exit 2.
    unsigned n = 100;
    for (const Case& c : cases) {
        // Only f19 and f20 are rewritten for each case; f00 to f18 stay in place.
        writeFile(tables + "f19.wav", mono8(sine(220, 44100, c.f19Frames)));
        writeFile(tables + "f20.wav", mono8(sine(330, 44100, 1000)));
        const std::string dir = "/run/mpc-zolt-v04-" + std::to_string(n++);
        makeRunDir(dir);
        const WatcherRun r = prepare(dir);
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<std::string> lines = r.lines();
        ASSERT_EQ(lines.size(), 19u + c.tail.size()) << r.output;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 19, lines.end()), c.tail);
        Banks b;
        loadBanks(dir, b);
        const GranularBank& g = b.g();
        // 21 slots: slot 0, f00 to f18, and f19. f20 adds none.
        EXPECT_EQ(g.count, 21u);
        // Slot 20 is f19. Its end is 5157136 plus its stored frames, which is poolCapacity in case
        // 1 and 5157136 + 85743 in case 2.
        EXPECT_EQ(std::uint64_t{g.offsets[20]} + g.frames[20],
                  std::min<std::uint64_t>(GranularBank::poolCapacity, 5157136ull + c.f19Frames));
        // The tables keep the whole sound: f19's table is a real import.
        EXPECT_EQ(b.w().tables[19].reserved[0], wavetableOriginCycles);
    }
}

TEST_F(PrepareWave, ReportDirFailingTheCardRulesWritesNothing)
{
    // These folders and links give most cases a real target, so each rejection comes from the path
    // rule itself and not from a missing folder.
    fs::create_directories("/media/MY CARD/MPC-ZOLT-SESSIONS/RUN-1");
    fs::create_directories("/media/x/CARD/MPC-ZOLT-SESSIONS/RUN-1");
    fs::create_directories(card + "/SESSIONS/RUN-1");
    fs::create_directories(card + "/MPC-ZOLT-SESSIONS/TAKE-1");
    fs::create_directory_symlink("RUN-7", card + "/MPC-ZOLT-SESSIONS/RUN-link");
    fs::create_directory_symlink("CARD_1", "/media/LINKED");
    fs::create_directories("/media/CARD_2");
    fs::create_directory_symlink(card + "/MPC-ZOLT-SESSIONS", "/media/CARD_2/MPC-ZOLT-SESSIONS");
    writeFile(autorun + "/wavetable.wav", mono16(singleCycle(64, 1)));

    struct Case {
        const char* what;
        std::string report;
    };
    // The card's wavetable.wav would otherwise yield a bank line. An empty output therefore shows
    // the run stopped before scanning, besides exiting 2 and writing no bank.
    const Case cases[] = {
        {"parent not MPC-ZOLT-SESSIONS", card + "/SESSIONS/RUN-1\n"},
        {"card root not directly under /media", "/media/x/CARD/MPC-ZOLT-SESSIONS/RUN-1\n"},
        {"card under /mnt", "/mnt/CARD_1/MPC-ZOLT-SESSIONS/RUN-7\n"},
        {"trailing slash", outDir + "/\n"},
        {"not lexically normal", card + "/MPC-ZOLT-SESSIONS/../MPC-ZOLT-SESSIONS/RUN-7\n"},
        {"double slash", "/media//CARD_1/MPC-ZOLT-SESSIONS/RUN-7\n"},
        {"relative", "media/CARD_1/MPC-ZOLT-SESSIONS/RUN-7\n"},
        {"label with a space", "/media/MY CARD/MPC-ZOLT-SESSIONS/RUN-1\n"},
        {"name not RUN-", card + "/MPC-ZOLT-SESSIONS/TAKE-1\n"},
        {"take folder missing", card + "/MPC-ZOLT-SESSIONS/RUN-9\n"},
        {"take folder is a link", card + "/MPC-ZOLT-SESSIONS/RUN-link\n"},
        {"card root is a link", "/media/LINKED/MPC-ZOLT-SESSIONS/RUN-7\n"},
        {"sessions folder is a link", "/media/CARD_2/MPC-ZOLT-SESSIONS/RUN-7\n"},
        {"empty", ""},
        {"first line beyond 4096 bytes", outDir + std::string(5000, 'x') + "\n"},
        {"NUL inside the line", outDir + std::string(1, '\0') + "x\n"},
    };
    // Numbering from 1000 gives each case its own run directory.
    unsigned n = 1000;
    for (const Case& c : cases) {
        const std::string dir = "/run/mpc-zolt-v04-" + std::to_string(n++);
        makeRunDir(dir, c.report);
        const WatcherRun r = prepare(dir);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.output, "") << c.what;
        EXPECT_FALSE(fs::exists(dir + "/waves.bin")) << c.what;
        EXPECT_FALSE(fs::exists(dir + "/grains.bin")) << c.what;
    }

    // report-dir missing, a link to a good file, a FIFO (must not block).
    const std::string missing = "/run/mpc-zolt-v04-2000";
    fs::create_directories(missing);
    EXPECT_EQ(prepare(missing).status, 2);
    const std::string linked = "/run/mpc-zolt-v04-2001";
    fs::create_directories(linked);
    // The link points at the default run's valid report-dir, yet the run is refused, so report-dir
    // reached through a link is not accepted.
    fs::create_symlink(runDir + "/report-dir", linked + "/report-dir");
    EXPECT_EQ(prepare(linked).status, 2);
    const std::string fifo = "/run/mpc-zolt-v04-2002";
    fs::create_directories(fifo);
    // A FIFO with no writer would block a plain open for reading. The test only returns if the
    // watcher avoids that.
    ASSERT_EQ(::mkfifo((fifo + "/report-dir").c_str(), 0644), 0);
    EXPECT_EQ(prepare(fifo).status, 2);
    for (const std::string& dir : {missing, linked, fifo})
        EXPECT_FALSE(fs::exists(dir + "/waves.bin") || fs::exists(dir + "/grains.bin")) << dir;

    // Only the first line counts; what follows may be anything.
    const std::string good = "/run/mpc-zolt-v04-2003";
    // 100000 further newlines and trailing junk after a valid first line do not matter.
    makeRunDir(good, outDir + "\n" + std::string(100000, '\n') + "junk");
    EXPECT_EQ(prepare(good).status, 0);
    const std::string noNewline = "/run/mpc-zolt-v04-2004";
    // A first line with no final newline is still accepted.
    makeRunDir(noNewline, outDir);
    EXPECT_EQ(prepare(noNewline).status, 0);
}

TEST_F(PrepareWave, LinkedFoldersOnTheCardOfferNoFiles)
{
    // A real folder elsewhere on the card, reached only through links.
    const std::string elsewhere = card + "/elsewhere";
    // A real folder on the same card with one candidate of each kind. Every path to it from
    // autorun goes through a symlink.
    writeFile(elsewhere + "/wavetable.wav", mono16(singleCycle(64, 1)));
    writeFile(elsewhere + "/wavetables/a.wav", mono16(singleCycle(64, 1)));
    writeFile(elsewhere + "/factory-waves/TALVO-01.wav", mono16(singleCycle(64, 1)));
    fs::create_directories(autorun);
    fs::create_directory_symlink("../elsewhere/wavetables", autorun + "/wavetables");
    fs::create_directory_symlink("../elsewhere/factory-waves", autorun + "/factory-waves");
    fs::create_symlink("../elsewhere/wavetable.wav", autorun + "/wavetable.wav");
    WatcherRun r = prepare(runDir);
    EXPECT_EQ(r.status, 0);
    // Nothing behind the links is used, so only the built-in slot remains.
    EXPECT_EQ(r.output,
              "granular_import=READY total_banks=1 max_frames=262144\nwavetable_import=READY total_banks=1\n");

    fs::remove_all(autorun);
    // Now autorun itself is the link. A fresh run directory is needed because the first already
    // holds banks.
    fs::create_directory_symlink("elsewhere", autorun);
    const std::string second = "/run/mpc-zolt-v04-43";
    makeRunDir(second);
    r = prepare(second);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "granular_import=READY total_banks=1 max_frames=262144\nwavetable_import=READY total_banks=1\n");
}

TEST_F(PrepareWave, ExistingBankFilesAreNeitherFollowedNorReplaced)
{
    // grains.bin is a link to a file elsewhere: not followed, nothing written,
    // and the line says why.
    writeText("/run/victim", "keep");
    fs::create_symlink("/run/victim", runDir + "/grains.bin");
    WatcherRun r = prepare(runDir);
    EXPECT_EQ(r.status, 2);
    // The line names the file that was found. waves.bin was not created either, so the existence
    // check for both names comes before any write.
    EXPECT_EQ(r.output, "wavetable_import=BANK_EXISTS name=grains.bin\n");
    EXPECT_EQ(readFile("/run/victim"), Bytes({'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(runDir + "/waves.bin"));

    // waves.bin exists already: neither bank is written, waves.bin is kept.
    const std::string second = "/run/mpc-zolt-v04-43";
    makeRunDir(second);
    writeText(second + "/waves.bin", "old");
    r = prepare(second);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "wavetable_import=BANK_EXISTS name=waves.bin\n");
    // The old waves.bin is kept byte for byte, and grains.bin is not written.
    EXPECT_EQ(readFile(second + "/waves.bin"), Bytes({'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(second + "/grains.bin"));
}

TEST_F(PrepareWave, AnInterruptedRunLeavesNoBankUnderItsFinalName)
{
    // A run killed while writing leaves only ".part" files; the final names
    // stay free, and the next run replaces the leftovers with whole banks.
    writeText(runDir + "/grains.bin.part", "short");
    writeText(runDir + "/waves.bin.part", "short");
    WatcherRun r = prepare(runDir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              "granular_import=READY total_banks=1 max_frames=262144\nwavetable_import=READY total_banks=1\n");
    // Whole banks now sit under the final names at the exact struct sizes, and both .part
    // leftovers are gone.
    EXPECT_EQ(fs::file_size(runDir + "/grains.bin"), sizeof(zolt::GranularBank));
    EXPECT_EQ(fs::file_size(runDir + "/waves.bin"), sizeof(zolt::WavetableBank));
    EXPECT_FALSE(fs::exists(runDir + "/grains.bin.part"));
    EXPECT_FALSE(fs::exists(runDir + "/waves.bin.part"));
}

TEST_F(PrepareWave, CommandLineRules)
{
    // Ten digits, the most the run directory rule allows; the eleven-digit case below is refused.
    const std::string ten = "/run/mpc-zolt-v04-1234567890";
    makeRunDir(ten);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // Exactly two arguments are accepted: the literal "--prepare-wave", matched case-sensitively
    // and with no "=value", then a valid run directory. Every refusal exits 2 and prints nothing
    // on stdout.
    const Case cases[] = {
        {{}, 2},
        {{"--prepare-wave"}, 2},
        {{"--prepare-wave", runDir, "extra"}, 2},
        {{"--prepare-wave", "/run/mpc-zolt-v04-"}, 2},
        {{"--prepare-wave", "/run/mpc-zolt-v04-12345678901"}, 2},
        {{"--prepare-wave", runDir + "/"}, 2},
        {{"--prepare-wave", "/run/mpc-zolt-v04-4x"}, 2},
        {{"--prepare-wave", "/run/mpc-zolt-v03-42"}, 2},
        {{"--bogus", runDir}, 2},
        {{"", runDir}, 2},
        {{"--PREPARE-WAVE", runDir}, 2},
        {{"--prepare-wave=1", runDir}, 2},
        {{"--prepare-wave", ten}, 0},
    };
    for (const Case& c : cases) {
        const WatcherRun r = runWatcher(c.args);
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(r.status, c.status) << joined;
        if (c.status != 0) {
            EXPECT_EQ(r.output, "") << joined;
        }
    }
    // Only the one accepted case wrote banks, so runDir, used by refused cases, stays without
    // waves.bin.
    EXPECT_FALSE(fs::exists(runDir + "/waves.bin"));
    EXPECT_TRUE(fs::exists(ten + "/waves.bin"));
}

TEST(WatcherProgram, IsStaticallyLinked)
{
    // ZOLT_WATCH_STATIC comes from the build. The skip message ties its false case to sanitizer
    // builds.
    if (!ZOLT_WATCH_STATIC)
        GTEST_SKIP() << "sanitizer build: the watcher is linked dynamically";
    // A static executable has no program interpreter (dynamic loader).
    const Bytes elf = readFile(watcher);
    // The 64-bit ELF header is read from the file, and its magic and class are checked before
    // e_phoff and e_phnum are trusted.
    ASSERT_GE(elf.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    ASSERT_EQ(0, std::memcmp(eh.e_ident, ELFMAG, SELFMAG));
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    unsigned loads = 0;
    // Each program header is bounds-checked against the file before it is copied. None may be
    // PT_INTERP or PT_DYNAMIC, and at least one PT_LOAD must exist so that an empty header table
    // cannot pass.
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        ASSERT_LE(eh.e_phoff + (i + 1) * sizeof ph, elf.size());
        std::memcpy(&ph, elf.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        EXPECT_NE(ph.p_type, static_cast<Elf64_Word>(PT_INTERP));
        EXPECT_NE(ph.p_type, static_cast<Elf64_Word>(PT_DYNAMIC));
        loads += ph.p_type == PT_LOAD;
    }
    EXPECT_GT(loads, 0u);
    // And `ldd` agrees when it is installed.
    if (std::FILE* p = ::popen(("ldd " + std::string(watcher) + " 2>&1").c_str(), "r")) {
        char buffer[512] = {};
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, p);
        const int status = ::pclose(p);
        // The shell exits 127 when ldd is not found, and then the check is skipped. Otherwise the
        // first 511 bytes of ldd's output must contain "not a dynamic executable".
        if (WIFEXITED(status) && WEXITSTATUS(status) != 127) {
            EXPECT_NE(std::string(buffer, n).find("not a dynamic executable"), std::string::npos) << buffer;
        }
    }
}

TEST(StatusName, BytesOutsidePrintableAsciiBecomeUnderscores)
{
    // Only bytes from '!' to '~' survive; all others, space included, become '_'. A newline in a
    // file name therefore cannot begin a second status line, so "x\nwavetable_import=READY" stays
    // one line.
    EXPECT_EQ(linux_platform::statusName("a.wav"), "a.wav");
    EXPECT_EQ(linux_platform::statusName("x\nwavetable_import=READY"), "x_wavetable_import=READY");
    // The 10 bytes a, space, b, \r, \t, 0x7f, 0x80, 0xff, !, ~ become "a_b_____!~". Passing an
    // explicit length keeps the embedded NUL in the next case.
    EXPECT_EQ(linux_platform::statusName(std::string("a b\r\t\x7f\x80\xff!~", 10)), "a_b_____!~");
    EXPECT_EQ(linux_platform::statusName(std::string("\0z", 2)), "_z");
}

TEST(RunPaths, RunDirectoryAndOutputPathRules)
{
    using namespace linux_platform;
    // validRunDirectory wants the fixed prefix plus 1 to 10 digits, leading zeros allowed, and no
    // trailing slash.
    EXPECT_TRUE(validRunDirectory("/run/mpc-zolt-v04-1"));
    EXPECT_TRUE(validRunDirectory("/run/mpc-zolt-v04-0123456789"));
    EXPECT_FALSE(validRunDirectory(nullptr));
    EXPECT_FALSE(validRunDirectory("/run/mpc-zolt-v04-"));
    EXPECT_FALSE(validRunDirectory("/run/mpc-zolt-v04-01234567890"));
    EXPECT_FALSE(validRunDirectory("/run/mpc-zolt-v04-1/"));
    EXPECT_FALSE(validRunDirectory("/run/mpc-zolt-v04--1"));
    // A label may hold letters, digits, '.', '-' and '_' but may not be "." or "..". "RUN-" with
    // nothing after it passes, while lower-case "run-" fails.
    EXPECT_TRUE(validOutputPath("/media/A.b-c_9/MPC-ZOLT-SESSIONS/RUN-"));
    EXPECT_FALSE(validOutputPath("/media/A+b/MPC-ZOLT-SESSIONS/RUN-1"));
    EXPECT_FALSE(validOutputPath("/media/./MPC-ZOLT-SESSIONS/RUN-1"));
    EXPECT_FALSE(validOutputPath("/media/../MPC-ZOLT-SESSIONS/RUN-1"));
    EXPECT_FALSE(validOutputPath("/MPC-ZOLT-SESSIONS/RUN-1"));
    EXPECT_FALSE(validOutputPath("/media/CARD/MPC-ZOLT-SESSIONS/run-1"));
}

// Returns the /proc/self/ns/mnt link text, which is the same for every process in one mount
// namespace. It is empty when the link cannot be read.
std::string mountNamespace()
{
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/mnt", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    // This variable marks the second start and carries the outer namespace's identity across the
    // exec.
    const char* outer = std::getenv("ZOLT_TEST_OUTER_MNT_NS");
    const std::string here = mountNamespace();
    if (outer == nullptr) {
        // Start again inside a private mount namespace.
        ::setenv("ZOLT_TEST_OUTER_MNT_NS", here.c_str(), 1);
        std::error_code error;
        const std::string self = fs::read_symlink("/proc/self/exe", error).string();
        if (error || self.empty()) {
            std::fprintf(stderr, "cannot find this program\n");
            return 1;
        }
        // unshare --mount makes a new mount namespace, and private propagation keeps mounts made
        // inside it from reaching the outer one. The original arguments, such as test filters, are
        // passed on.
        std::vector<char*> args
            = {const_cast<char*>("unshare"), const_cast<char*>("--mount"), const_cast<char*>("--propagation"),
               const_cast<char*>("private"), const_cast<char*>("--"),      const_cast<char*>(self.c_str())};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("unshare", args.data());
        std::perror("unshare");
        return 1;
    }
    // Never mount over the machine's own /run: the namespace must be new.
    if (here.empty() || here == outer) {
        std::fprintf(stderr, "not inside a private mount namespace\n");
        return 1;
    }
    // Fresh tmpfs mounts over /run and /media hide the machine's own contents only inside this
    // namespace, and nosuid applies to both.
    for (const char* root : {"/run", "/media"}) {
        if (::mount("tmpfs", root, "tmpfs", MS_NOSUID, "mode=0755") != 0) {
            std::perror(root);
            return 1;
        }
    }
    ::umask(022);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
