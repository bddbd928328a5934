// The preset library's file format: the name rules, every readable version,
// malformed files, the bounded read, and saves that must never leave a torn
// or foreign file under the final name (failures injected at each step, and a
// writer killed at random points).
#include "zolt/library_io.h"

#include "support/failing_file_calls.h"
#include "support/temp_folder.h"
#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"
#include "zolt/preset_sanitize.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <random>
#include <string>

using namespace zolt;
using namespace zolt::host;
using zolt::test::exists;
using zolt::test::FailingStep;
using zolt::test::failingFileCalls;
using zolt::test::FileStep;
using zolt::test::readFile;
using zolt::test::TempFolder;
using zolt::test::writeFile;

namespace {

std::array<std::uint32_t, mpc::parameterCount> knobWords(const Preset& p)
{
    std::array<std::uint32_t, mpc::parameterCount> words{};
    for (unsigned i = 0; i < mpc::parameterCount; ++i)
        words[i] = static_cast<std::uint32_t>(
            std::lround(mpc::parameterNormalized(p, static_cast<mpc::Parameter>(i)) * 16383.0));
    return words;
}

// A hybrid sound with a granular second oscillator and a sampled noise.
Preset granularSound()
{
    // This starts from factory sound 80, switches the second oscillator to the granular source and
    // sets a nonzero noise color and level. That gives the save test a non-default oscillator
    // source and noise settings to carry through.
    Preset p = mpc::factoryPreset(80);
    p.cutoff = 1234.0f;
    p.osc[1].source = OscSource::Granular;
    p.osc[1].level = 0.6f;
    p.noiseColor = 3;
    p.noiseLevel = 0.2f;
    return p;
}

// Collects every output of parseLibraryPreset. The preset starts from makePreset(), so it is
// defined even when parsing fails.
struct Parsed {
    bool ok = false;
    Preset preset = makePreset();
    std::string name, wave, waves[3], noise;
};

Parsed parse(const std::string& text)
{
    Parsed r;
    // Passing &r.noise asks the parser for the noise name as well; ok is simply
    // parseLibraryPreset's return value.
    r.ok = parseLibraryPreset(text.data(), text.size(), r.preset, r.name, r.wave, r.waves, &r.noise);
    return r;
}

// A file of library version v whose first `count` parameters are set.
std::string versionFile(unsigned v, unsigned count, bool withNoiseLine = true)
{
    // Every version starts with the header, NAME and WAVE lines. OSC_WAVES appears from version 3
    // and NOISE_WAVE from version 8, in the order the parser demands ("lines out of order" must
    // fail).
    std::string t = "TALVO-8 LIBRARY " + std::to_string(v) + "\nNAME\tOld " + std::to_string(v) + "\nWAVE\tPADS\n";
    if (v >= 3)
        t += "OSC_WAVES\tPADS\tGRAIN A\tFACTORY\n";
    // withNoiseLine = false builds a version 8 or 9 file without NOISE_WAVE, which the malformed
    // cases expect to be refused.
    if (v >= 8 && withNoiseLine)
        t += "NOISE_WAVE\tRAIN\n";
    for (unsigned i = 0; i < count; ++i)
        t += "p" + std::to_string(i) + " " + std::to_string((i * 977) % 16384) + "\n";
    return t;
}

// The number of parameters each version must carry, indexed by version number; entry 0 is unused.
// Version 9 needs 352 lines, p0 to p351.
constexpr unsigned requiredCount[10] = {0, 62, 111, 111, 123, 123, 128, 215, 225, 352};

} // namespace

TEST(LibraryNames, SafeNamesOnAnyCard)
{
    // 249 bytes is accepted, and longest + "a" (250 bytes) is in the refused list, so 249 is the
    // exact upper bound.
    const std::string longest(249, 'a');
    // Accepted names include two-, three- and four-byte UTF-8 and an inner "..": dots are refused
    // only as the whole name or at the end.
    const char* accepted[] = {"Piano", "a", "Bass 2", "a..b", "Fl\xC3\xBBte", "\xE9\x9F\xB3", "\xF0\x9F\x8E\xB9",
                              "User-New sound"};
    for (const char* name : accepted)
        EXPECT_TRUE(safeLibraryName(name)) << name;
    EXPECT_TRUE(safeLibraryName(longest));

    // The std::string built with explicit length 3 keeps its embedded NUL, so the refusal of a NUL
    // byte inside a name is really tested. The tail covers malformed UTF-8: lone continuation,
    // truncated sequence and a five-byte lead.
    const std::string refused[] = {
        "", ".", "..", "Piano.", "Piano ", "a:b", "a/b", "a\\b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b",
        "a\tb", "a\nb", std::string("a\0b", 3), "a\x7F", longest + "a",
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong, three bytes
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\x80", "a\xC3", "\xF8\x88\x80\x80\x80",
    };
    for (const std::string& name : refused)
        EXPECT_FALSE(safeLibraryName(name)) << name;
}

TEST(LibraryFile, SavedSoundReadsBackWithItsNamesAndValues)
{
    TempFolder d;
    const Preset sound = granularSound();
    const std::string waves[3] = {"FACTORY", "GRAIN A", "PADS"};
    const std::string noise = "RAIN";
    // replace is false, which works only because Cloud.talvo does not exist yet in the fresh
    // folder.
    ASSERT_TRUE(saveLibraryPreset(d.at("Cloud.talvo").c_str(), sound, "Cloud", "PADS", waves, false, &noise));

    const std::string text = readFile(d.at("Cloud.talvo"));
    // rfind(..., 0) can only match at position 0, so this is a prefix check. It covers the exact
    // version-9 header, the line order, and the oscillator names written in the order given rather
    // than sorted.
    EXPECT_EQ(text.rfind("TALVO-8 LIBRARY 9\nNAME\tCloud\nWAVE\tPADS\nOSC_WAVES\tFACTORY\tGRAIN A\tPADS\n"
                         "NOISE_WAVE\tRAIN\np0 ",
                         0),
              0u)
        << text.substr(0, 120);
    struct stat st {};
    ASSERT_EQ(::stat(d.at("Cloud.talvo").c_str(), &st), 0);
    // Saved files carry owner read and write permission only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Preset loaded = makePreset();
    std::string name, wave, loadedWaves[3], loadedNoise;
    ASSERT_TRUE(loadLibraryPreset(d.at("Cloud.talvo").c_str(), loaded, name, wave, loadedWaves, &loadedNoise));
    EXPECT_EQ(name, "Cloud");
    EXPECT_EQ(wave, "PADS");
    EXPECT_EQ(loadedWaves[1], "GRAIN A");
    EXPECT_EQ(loadedWaves[2], "PADS");
    EXPECT_EQ(loadedNoise, "RAIN");
    // The comparison uses knob words, not floats, because values pass through the 0..16383 text
    // encoding on save.
    EXPECT_EQ(knobWords(loaded), knobWords(sound));
    EXPECT_TRUE(loaded.hybrid);
    EXPECT_EQ(loaded.osc[1].source, OscSource::Granular);
    // Saving what was read writes the same file again.
    EXPECT_EQ(formatLibraryPreset(loaded, name, wave, loadedWaves, &loadedNoise), text);
}

TEST(LibraryFile, EveryVersionReadsAndNeedsAllItsParameters)
{
    // For each version: exactly requiredCount lines must parse, one fewer must fail, and below
    // version 9 an extra p351 line must fail.
    for (unsigned v = 1; v <= 9; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        const Parsed whole = parse(versionFile(v, requiredCount[v]));
        ASSERT_TRUE(whole.ok);
        EXPECT_EQ(whole.name, "Old " + std::to_string(v));
        EXPECT_EQ(whole.wave, "PADS");
        // Before version 3 every oscillator name falls back to the WAVE name. Before version 8 the
        // noise name reads as "FACTORY".
        EXPECT_EQ(whole.waves[1], v >= 3 ? "GRAIN A" : "PADS");
        EXPECT_EQ(whole.noise, v >= 8 ? "RAIN" : "FACTORY");
        // The last required parameter missing fails the file.
        EXPECT_FALSE(parse(versionFile(v, requiredCount[v] - 1)).ok);
        // A parameter beyond the version's set is not part of its syntax.
        if (v < 9) {
            // p351 exists only in version 9's set, so any earlier version treats it as a syntax
            // error.
            EXPECT_FALSE(parse(versionFile(v, requiredCount[v]) + "p351 1\n").ok);
        }
    }
    // A version-1 body is applied to the first sound of the legacy bank:
    // what it does not store comes from there, not from the current bank.
    const Parsed legacy = parse(versionFile(1, 62));
    ASSERT_TRUE(legacy.ok);
    // The expected fill-in values are legacy bank sound 0, passed through sanitize and compared as
    // knob words.
    const auto base = knobWords(sanitize(mpc::legacyFactoryPreset(0)));
    const auto got = knobWords(legacy.preset);
    // If the legacy and current first sounds were equal, the loop below could not tell which bank
    // supplied the missing values.
    ASSERT_NE(knobWords(mpc::factoryPreset(0)), base);
    // Version 1 stores p0..p61 only, so every later parameter must come from the legacy base.
    for (unsigned i = 62; i < mpc::parameterCount; ++i)
        EXPECT_EQ(got[i], base[i]) << "parameter " << i;
}

TEST(LibraryFile, MalformedFilesFail)
{
    const std::string good = versionFile(9, 352);
    ASSERT_TRUE(parse(good).ok);
    // Builds a variant by replacing the first occurrence of `from` in the good file. Each `from`
    // used below must occur in it, or find returns npos.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // Each case breaks one thing in an otherwise valid version-9 file. Together they show the
    // parser is strict about line endings, spacing, versions 1..9, line order, exact name counts,
    // ranges, duplicates and completeness.
    const Case cases[] = {
        {"carriage return after the header", replaced("LIBRARY 9\n", "LIBRARY 9\r\n")},
        {"version 0", replaced("LIBRARY 9", "LIBRARY 0")},
        {"version 10", replaced("LIBRARY 9", "LIBRARY 10")},
        {"header with a space more", replaced("LIBRARY 9", "LIBRARY  9")},
        {"version 8 without NOISE_WAVE", versionFile(8, 225, false)},
        {"version 9 without NOISE_WAVE", versionFile(9, 352, false)},
        {"name refused", replaced("NAME\tOld 9", "NAME\tOld:9")},
        {"empty name", replaced("NAME\tOld 9", "NAME\t")},
        {"NAME key with a blank", replaced("NAME\tOld 9", "NAME Old 9")},
        {"bank name of 24 characters", replaced("WAVE\tPADS", "WAVE\t" + std::string(24, 'W'))},
        {"two oscillator names", replaced("OSC_WAVES\tPADS\tGRAIN A\tFACTORY", "OSC_WAVES\tPADS\tGRAIN A")},
        {"four oscillator names", replaced("OSC_WAVES\tPADS\tGRAIN A\tFACTORY", "OSC_WAVES\tA\tB\tC\tD")},
        {"lines out of order", replaced("WAVE\tPADS\nOSC_WAVES", "OSC_WAVES")},
        {"parameter out of range", replaced("p1 977\n", "p1 16384\n")},
        {"parameter twice", good + "p0 1\n"},
        {"line without a value", good + "p0\n"},
        {"text after the header only", "TALVO-8 LIBRARY 9\nNAME\tx\n"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parse(c.text).ok) << c.what;
}

TEST(LibraryFile, ReadIsBoundedAndOnlyOfRegularFiles)
{
    TempFolder d;
    struct Case {
        const char* what;
        std::size_t bytes;
        bool reads;
    };
    // The read is bounded by size alone (contents are never parsed here): 20 and 8192 bytes are
    // accepted as the inclusive ends, while 19 and 8193 are refused.
    const Case sizes[] = {{"19 bytes", 19, false}, {"20 bytes", 20, true}, {"8192 bytes", 8192, true},
                          {"8193 bytes", 8193, false}};
    for (const Case& c : sizes) {
        writeFile(d.at("f.talvo"), std::string(c.bytes, 'x'));
        std::string text;
        EXPECT_EQ(libraryFileRead(d.at("f.talvo").c_str(), text), c.reads) << c.what;
        if (c.reads) {
            EXPECT_EQ(text.size(), c.bytes);
        }
    }
    // A valid file behind a link, a FIFO and a folder are not read.
    writeFile(d.at("real.talvo"), versionFile(9, 352));
    ASSERT_EQ(::symlink(d.at("real.talvo").c_str(), d.at("link.talvo").c_str()), 0);
    ASSERT_EQ(::mkfifo(d.at("fifo.talvo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(d.at("dir.talvo").c_str(), 0700), 0);
    // Non-regular files are refused even when a link points at a valid file, and a FIFO is refused
    // rather than blocked on.
    for (const char* name : {"link.talvo", "fifo.talvo", "dir.talvo"}) {
        std::string text;
        EXPECT_FALSE(libraryFileRead(d.at(name).c_str(), text)) << name;
    }
    Preset p = makePreset();
    std::string name, wave;
    // Null oscillator and noise name outputs are allowed. Loading through the link fails the same
    // way the raw read does.
    EXPECT_TRUE(loadLibraryPreset(d.at("real.talvo").c_str(), p, name, wave, nullptr, nullptr));
    EXPECT_FALSE(loadLibraryPreset(d.at("link.talvo").c_str(), p, name, wave, nullptr, nullptr));
}

TEST(LibraryFile, SavesNeverOverwriteByAccidentOrThroughLinks)
{
    TempFolder d;
    const Preset sound = mpc::factoryPreset(3);
    writeFile(d.at("other"), "somebody else's file\n");
    writeFile(d.at("Taken.talvo"), "old\n");

    // A new name never replaces an existing file.
    errno = 0;
    // errno is cleared just above so that EEXIST must come from this call. Without replace, an
    // existing file is kept byte for byte and no ".part" file is left behind.
    EXPECT_FALSE(saveLibraryPreset(d.at("Taken.talvo").c_str(), sound, "Taken", "FACTORY", nullptr, false, nullptr));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(d.at("Taken.talvo")), "old\n");
    EXPECT_FALSE(exists(d.at("Taken.talvo.part")));
    // Replacing is asked for explicitly.
    EXPECT_TRUE(saveLibraryPreset(d.at("Taken.talvo").c_str(), sound, "Taken", "FACTORY", nullptr, true, nullptr));
    // With replace, the file then holds exactly what formatLibraryPreset produces for the same
    // arguments.
    EXPECT_EQ(readFile(d.at("Taken.talvo")), formatLibraryPreset(sound, "Taken", "FACTORY", nullptr, nullptr));

    // A link under the final name is refused, replace or not.
    ASSERT_EQ(::symlink(d.at("other").c_str(), d.at("Link.talvo").c_str()), 0);
    // A symlink at the final name is refused in both modes, so the file it points at is never
    // written.
    for (bool replace : {false, true})
        EXPECT_FALSE(saveLibraryPreset(d.at("Link.talvo").c_str(), sound, "Link", "FACTORY", nullptr, replace, nullptr));
    EXPECT_EQ(readFile(d.at("other")), "somebody else's file\n");
    // A link under the ".part" name is removed as a name, never written through.
    ASSERT_EQ(::symlink(d.at("other").c_str(), d.at("Part.talvo.part").c_str()), 0);
    // A symlink left under the ".part" name is removed and replaced by a fresh file. The save
    // succeeds while the link's target keeps its content.
    EXPECT_TRUE(saveLibraryPreset(d.at("Part.talvo").c_str(), sound, "Part", "FACTORY", nullptr, false, nullptr));
    EXPECT_EQ(readFile(d.at("other")), "somebody else's file\n");

    // Unacceptable names write nothing at all.
    const std::string badWaves[3] = {"A", "B\tC", "D"};
    // A trailing-dot name, a 24-character bank name and an oscillator name containing a tab are
    // each refused before any file, final or ".part", is created.
    EXPECT_FALSE(saveLibraryPreset(d.at("x.talvo").c_str(), sound, "x.", "FACTORY", nullptr, false, nullptr));
    EXPECT_FALSE(saveLibraryPreset(d.at("x.talvo").c_str(), sound, "x", std::string(24, 'W'), nullptr, false, nullptr));
    EXPECT_FALSE(saveLibraryPreset(d.at("x.talvo").c_str(), sound, "x", "FACTORY", badWaves, false, nullptr));
    EXPECT_FALSE(exists(d.at("x.talvo")));
    EXPECT_FALSE(exists(d.at("x.talvo.part")));
}

TEST(LibraryFile, FailureAtAnyStepLeavesTheOldOrTheNewFileWhole)
{
    // Two different factory sounds make the old and new texts differ, so it is visible which one
    // survived.
    const Preset before = mpc::factoryPreset(10);
    const Preset after = mpc::factoryPreset(20);
    const std::string oldText = formatLibraryPreset(before, "Lead", "FACTORY", nullptr, nullptr);
    const std::string newText = formatLibraryPreset(after, "Lead", "FACTORY", nullptr, nullptr);
    struct Case {
        const char* what;
        FileStep step;
        const std::string* left;
    };
    // Failures before the rename leave the old text. A failure of the folder sync after the rename
    // leaves the new text, yet the save still reports failure. In every case the ".part" file must
    // be gone.
    const Case cases[] = {
        {"write", FileStep::Write, &oldText},
        {"file sync", FileStep::FileSync, &oldText},
        {"rename", FileStep::Rename, &oldText},
        {"folder sync", FileStep::FolderSync, &newText}, // renamed, but not yet durable: reported as failed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder d;
        writeFile(d.at("Lead.talvo"), oldText);
        // Held for this iteration only, so the save below runs with the chosen step failing
        // through failingFileCalls.
        const FailingStep failing(c.step);
        EXPECT_FALSE(saveLibraryPreset(d.at("Lead.talvo").c_str(), after, "Lead", "FACTORY", nullptr, true, nullptr,
                                       failingFileCalls));
        EXPECT_EQ(readFile(d.at("Lead.talvo")), *c.left);
        EXPECT_FALSE(exists(d.at("Lead.talvo.part")));
    }
}

TEST(LibraryFile, WriterKilledAtRandomPointsNeverLeavesATornFile)
{
    TempFolder d;
    const Preset sounds[2] = {mpc::factoryPreset(30), mpc::factoryPreset(75)};
    const std::string texts[2] = {formatLibraryPreset(sounds[0], "Keys", "FACTORY", nullptr, nullptr),
                                  formatLibraryPreset(sounds[1], "Keys", "FACTORY", nullptr, nullptr)};
    const std::string target = d.at("Keys.talvo");
    // A complete first save means the target holds a whole text before the first kill.
    ASSERT_TRUE(saveLibraryPreset(target.c_str(), sounds[0], "Keys", "FACTORY", nullptr, true, nullptr));

    // The fixed seed makes the kill delays the same on every run.
    std::mt19937 random(14);
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    for (int round = 0; round < 40; ++round) {
        // Each round forks a writer that saves the two sounds alternately. The parent kills it
        // with SIGKILL after 0..20 ms, which gives it no chance to clean up; the target must still
        // hold one whole text.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two sounds in turn until killed.
            for (unsigned i = 1;; ++i)
                saveLibraryPreset(target.c_str(), sounds[i % 2], "Keys", "FACTORY", nullptr, true, nullptr);
        }
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        // waitpid reaps the child before the file is read, so no writer is still running during
        // the check.
        int status = 0;
        ::waitpid(child, &status, 0);

        const std::string now = readFile(target);
        // Only the size is printed on failure, to keep a torn file's bytes out of the message.
        ASSERT_TRUE(now == texts[0] || now == texts[1]) << "round " << round << ": " << now.size() << " bytes";
        Preset loaded = makePreset();
        std::string name, wave;
        ASSERT_TRUE(loadLibraryPreset(target.c_str(), loaded, name, wave, nullptr, nullptr));
    }
}
