// The performance file: what the parser accepts and refuses, migration of
// older versions, the reader's file checks, save and re-read, and saves that
// must fail without touching the target.
#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"
#include "zolt/performance_io.h"
#include "zolt/performance_save.h"
#include "zolt/preset_sanitize.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace zolt::host;
using zolt::mpc::Parameter;

namespace {

// This is the current header, 24 bytes with its newline; the big.cfg size below subtracts those 24
// bytes.
constexpr const char* v11 = "MPC-ZOLT-PERFORMANCE 11\n";

// Passes the exact byte count, so strings built with an embedded NUL reach the parser whole.
bool parse(const std::string& text, PerformanceConfig& out)
{
    return parsePerformance(text.data(), text.size(), out);
}

// Builds the header for any version, including versions the parser must refuse.
std::string header(unsigned version) { return "MPC-ZOLT-PERFORMANCE " + std::to_string(version) + "\n"; }

unsigned pIndex(Parameter p) { return static_cast<unsigned>(p); }

// Makes a unique directory under /tmp and removes it, with everything inside, when the test ends.
// If mkdtemp fails the path stays empty, ok() is false and nothing is removed.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp rewrites the X characters in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/zolt-performance-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// Truncates and writes in binary mode, so the bytes, carriage returns included, land exactly as
// given.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Uses lstat rather than stat, so a leftover symbolic link counts as existing even when it
// dangles.
bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// One row per rule of the format; `check` looks at the parsed result of the
// accepted ones.
TEST(ParsePerformance, AcceptsAndRefusesAsTheFormatSays)
{
    using Check = std::function<void(const PerformanceConfig&)>;
    // ok says whether parsing must succeed; check runs only on accepted rows.
    struct Case {
        std::string text;
        bool ok;
        Check check;
    };
    // Keys are exact lowercase names with no leading space. A duplicate is refused even when
    // spelled with leading zeros (p7 and p07, s3 and s03). A 31-character key padded with zeros
    // still names parameter 1, while 32 characters are refused. Step keys run from s0 to s63,
    // extra-note keys from n0_1 to n63_7 (n63_7 is stored in extra[63][6]), and duration keys from
    // d0_0 to d63_7.
    const std::string longKey31 = "p" + std::string(29, '0') + "1"; // 31 characters
    const std::string longKey32 = "p" + std::string(30, '0') + "1"; // 32 characters
    // A 126-character comment. With a bare newline the line is accepted, and one more character is
    // refused. With CRLF the carriage return counts, so 125 characters plus CR pass and 126 plus
    // CR do not.
    const std::string comment126 = "#" + std::string(125, 'x');
    // The first line that is neither blank nor a comment must be the uppercase magic, then
    // whitespace (a tab too), then an unsigned decimal version from 1 to 11 with nothing after it.
    // Leading zeros are allowed and signs are not, and 4294967307 is refused rather than wrapping
    // to 11. CRLF and a missing final newline are accepted. The preset ceiling is 72 in version 3,
    // 80 in version 4 and 88 in version 5, 89 is refused in version 11, and 0 is refused.
    const Case cases[] = {
        // header
        {"", false, {}},
        {"# only a comment\n\n# another\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE 12\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE 0\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE 11 x\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE 11 \n", false, {}},
        {"MPC-ZOLT-PERFORMANCE 11x\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE +11\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE -4\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE 4294967307\n", false, {}}, // 11 + 2^32
        {"MPC-ZOLT-PERFORMANCE11\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE\n", false, {}},
        {"mpc-zolt-performance 11\n", false, {}},
        {" MPC-ZOLT-PERFORMANCE 11\n", false, {}},
        {"MPC-ZOLT-PERFORMANCE 11", true, [](auto& c) { EXPECT_EQ(c.schema, 11u); }},
        {"MPC-ZOLT-PERFORMANCE\t 011\n", true, [](auto& c) { EXPECT_EQ(c.schema, 11u); }},
        {"# saved\n\r\nMPC-ZOLT-PERFORMANCE 5\r\n", true, [](auto& c) { EXPECT_EQ(c.schema, 5u); }},
        {"tempo 120\nMPC-ZOLT-PERFORMANCE 11\n", false, {}},
        // preset range by version
        {header(4) + "preset 80\n", true, [](auto& c) { EXPECT_EQ(c.preset, 80u); }},
        {header(3) + "preset 80\n", false, {}},
        {header(3) + "preset 72\n", true, {}},
        {header(4) + "preset 81\n", false, {}},
        {header(5) + "preset 88\n", true, {}},
        {header(11) + "preset 89\n", false, {}},
        {header(11) + "preset 0\n", false, {}},
        // sync only from version 7
        {header(6) + "sync 1\n", false, {}},
        {header(7) + "sync 1\n", true, [](auto& c) {
             // sync is refused in version 6 and accepted as 1 in version 7, which also sets
             // syncConfigured. A value of 2 is refused.
             EXPECT_EQ(c.syncMode, 1u);
             EXPECT_TRUE(c.syncConfigured);
         }},
        {header(7) + "sync 2\n", false, {}},
        {v11, true, [](auto& c) { EXPECT_FALSE(c.syncConfigured); }},
        // seconds: range-tested, always 0
        {header(11) + "seconds 59\n", false, {}},
        {header(11) + "seconds 1801\n", false, {}},
        {header(11) + "seconds 1800\n", true, [](auto& c) { EXPECT_EQ(c.seconds, 0u); }},
        {header(11) + "seconds 0\n", true, {}},
        // pad base
        {header(11) + "padbase 60\n", true, [](auto& c) { EXPECT_EQ(c.padBase, 60u); }},
        {header(11) + "padbase 50\n", false, {}},
        {header(11) + "padbase 120\n", false, {}},
        {header(11) + "padbase 0\n", true, [](auto& c) { EXPECT_EQ(c.padBase, 0u); }},
        // the other settings at and past their limits
        {header(11) + "channel 16\nexclusive 0\ncapture 0\nlength 1\ngrid 14\ncountin 2\nrecmode 1\nmetro 2\n",
         true,
         [](auto& c) {
             // Channel 16 passes while 0 and 17 fail. Exclusive 2, length 0 and 65, grid 15,
             // countin 3, metro 3 and tempo 241 fail, and tempo runs from 040 to 240. The last
             // parameter key is p61 in version 3, p224 in version 10 and p351 in version 11, and
             // every parameter value stops at 16383.
             EXPECT_EQ(c.channel, 16u);
             EXPECT_EQ(c.exclusive, 0u);
             EXPECT_EQ(c.capture, 0u);
             EXPECT_EQ(c.length, 1u);
             EXPECT_EQ(c.grid, 14u);
             EXPECT_EQ(c.countIn, 2u);
             EXPECT_EQ(c.recordMode, 1u);
             EXPECT_EQ(c.metronome, 2u);
         }},
        {header(11) + "channel 0\n", false, {}},
        {header(11) + "channel 17\n", false, {}},
        {header(11) + "exclusive 2\n", false, {}},
        {header(11) + "length 65\n", false, {}},
        {header(11) + "length 0\n", false, {}},
        {header(11) + "grid 15\n", false, {}},
        {header(11) + "countin 3\n", false, {}},
        {header(11) + "metro 3\n", false, {}},
        {header(11) + "tempo 241\n", false, {}},
        // parameters per version
        {header(10) + "p351 100\n", false, {}},
        {header(11) + "p351 100\n", true, [](auto& c) { EXPECT_EQ(c.parameters[351], 100); }},
        {header(10) + "p224 5\n", true, [](auto& c) { EXPECT_EQ(c.parameters[224], 5); }},
        {header(10) + "p225 5\n", false, {}},
        {header(3) + "p61 0\n", true, {}},
        {header(3) + "p62 0\n", false, {}},
        {header(11) + "p0 16383\n", true, [](auto& c) { EXPECT_EQ(c.parameters[0], 16383); }},
        {header(11) + "p0 16384\n", false, {}},
        // keys, values and fields
        {header(11) + "tempo 120\ntempo 120\n", false, {}},
        {header(11) + "p7 1\np07 2\n", false, {}},
        {header(11) + "s3 1585712\ns03 1585712\n", false, {}},
        {header(11) + "n1_2 1585712\nn01_02 1585712\n", false, {}},
        {header(11) + "tempo 039\n", false, {}},
        {header(11) + "tempo 12a\n", false, {}},
        {header(11) + "tempo 120 5\n", false, {}},
        {header(11) + "tempo 120 \n", false, {}},
        {header(11) + "tempo\n", false, {}},
        {header(11) + "tempo \n", false, {}},
        {header(11) + " tempo 120\n", false, {}},
        {header(11) + "tempo -120\n", false, {}},
        {header(11) + "tempo +120\n", false, {}},
        {header(11) + "tempo 4294967336\n", false, {}}, // 40 + 2^32 must not wrap
        {header(11) + "p0 99999999999999999999\n", false, {}},
        {header(11) + "p4294967296 1\n", false, {}},
        {header(11) + "tempo 040\n", true, [](auto& c) { EXPECT_EQ(c.tempo, 40u); }},
        {header(11) + "tempo\t \t240\r\n", true, [](auto& c) { EXPECT_EQ(c.tempo, 240u); }},
        {header(11) + "Tempo 120\n", false, {}},
        {header(11) + "bpm 120\n", false, {}},
        {header(11) + "p 1\n", false, {}},
        {header(11) + "p-1 1\n", false, {}},
        {header(11) + "pp1 1\n", false, {}},
        {header(11) + "p1x 1\n", false, {}},
        {header(11) + longKey31 + " 7\n", true, [](auto& c) { EXPECT_EQ(c.parameters[1], 7); }},
        {header(11) + longKey32 + " 7\n", false, {}},
        // step, extra-note and duration words
        {header(11) + "s0 0\n", false, {}},
        {header(11) + "s0 3680304\n", true, [](auto& c) { EXPECT_EQ(c.steps[0], 3680304u); }}, // with bit 21
        {header(11) + "s0 4194304\n", false, {}},  // bit 22
        {header(11) + "s0 1572912\n", false, {}},  // velocity 0
        {header(11) + "s0 12848\n", false, {}},    // gate 0
        {header(11) + "s64 1585712\n", false, {}},
        {header(11) + "s 1585712\n", false, {}},
        {header(11) + "n0_0 1585712\n", false, {}},
        {header(11) + "n0_8 1585712\n", false, {}},
        {header(11) + "n63_7 1585713\n", true, [](auto& c) { EXPECT_EQ(c.extra[63][6], 1585713u); }},
        {header(11) + "n5 1585712\n", false, {}},
        {header(11) + "n_1 1585712\n", false, {}},
        {header(11) + "n5_ 1585712\n", false, {}},
        {header(11) + "n5_1_2 1585712\n", false, {}},
        {header(11) + "d0_8 10\n", false, {}},
        {header(11) + "d0_0 6145\n", false, {}},
        {header(11) + "d63_7 6144\n", true, [](auto& c) { EXPECT_EQ(c.duration[63][7], 6144u); }},
        {header(11) + "d64_0 1\n", false, {}},
        // bytes and line lengths
        {std::string(v11) + comment126 + "\n", true, {}},
        {std::string(v11) + comment126 + "x\n", false, {}},
        {std::string(v11) + std::string(comment126, 0, 125) + "\r\n", true, {}},
        {std::string(v11) + comment126 + "\r\n", false, {}}, // the carriage return counts
        {std::string(v11) + "tempo 120\n" + std::string(1, '\0'), false, {}},
        {std::string("MPC-ZOLT-PERFORMANCE 11\0\n", 25), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 160));
        PerformanceConfig out;
        out.tempo = 77; // never a starting point
        // ASSERT, so that a row with the wrong verdict stops before its check runs.
        ASSERT_EQ(parse(c.text, out), c.ok);
        // A refused file must leave out alone, so the 77 written above survives.
        if (!c.ok) {
            EXPECT_EQ(out.tempo, 77u); // untouched on failure
            continue;
        }
        // Rows without a tempo key must come out at 120, which shows that an accepted parse resets
        // out rather than keeping the 77.
        if (c.text.find("tempo") == std::string::npos) {
            EXPECT_EQ(out.tempo, 120u);
        }
        if (c.check)
            c.check(out);
    }
}

TEST(ParsePerformance, SizeLimitsAndUnsetValues)
{
    PerformanceConfig out;
    // Null data with a nonzero size is refused, and so is a valid header passed with size 0.
    EXPECT_FALSE(parsePerformance(nullptr, 10, out));
    EXPECT_FALSE(parsePerformance(v11, 0, out));

    // The 24-byte header plus 648 lines of 101 bytes makes 65472 bytes. A 63-byte '#' run and a
    // newline then bring the total to exactly 65536, and every line stays under the length limit.
    std::string full = v11;
    while (full.size() + 101 <= 65536)
        full += "#" + std::string(99, 'c') + "\n";
    full += std::string(65536 - full.size() - 1, '#') + "\n";
    ASSERT_EQ(full.size(), 65536u);
    EXPECT_TRUE(parse(full, out));
    // One extra newline makes 65537 bytes, which is refused even though the added line is blank.
    full += "\n";
    EXPECT_FALSE(parse(full, out));

    // Only the header: every value at its default.
    ASSERT_TRUE(parse(v11, out));
    const PerformanceConfig fresh;
    // The defaults are preset, channel, exclusive, capture and metronome 1, padBase 48, the
    // default word in every step and extra note, and 0 in durations. Every parameter is -1, which
    // marks it unset.
    EXPECT_EQ(out.preset, 1u);
    EXPECT_EQ(out.channel, 1u);
    EXPECT_EQ(out.padBase, 48u);
    EXPECT_EQ(out.exclusive, 1u);
    EXPECT_EQ(out.capture, 1u);
    EXPECT_EQ(out.metronome, 1u);
    EXPECT_EQ(out.steps[17], sequenceDefaultWord);
    EXPECT_EQ(out.extra[63][6], sequenceDefaultWord);
    EXPECT_EQ(out.duration[5][5], 0u);
    for (unsigned i = 0; i < configParameterSlots; ++i)
        ASSERT_EQ(out.parameters[i], -1) << i;
}

// Choice parameters saved by older versions are rescaled so that the chosen index survives a
// longer list: the value becomes index × 16383 / (choices − 1), rounded. For example, M1Source
// 16383 in version 1 is index 4 of 5 choices, and 4 × 16383 / 9 rounds to 7281. WtBank 2048 among
// 9 choices is index 1, and 16383 / 40 rounds to 410.
TEST(ParsePerformance, OlderVersionsKeepTheirChoiceIndexOnLongerLists)
{
    struct Case {
        unsigned version;
        Parameter parameter;
        int stored;
        int expected;
    } cases[] = {
        {1, Parameter::M1Source, 16383, 7281},     // 5 -> 7 -> 9 -> 10 choices, index 4 kept
        {1, Parameter::M4Source, 8191, 3641},      // index 2
        {6, Parameter::M2Source, 16383, 10922},    // 7 -> 9 -> 10, index 6
        {9, Parameter::M3Source, 16383, 14563},    // 9 -> 10, index 8
        {10, Parameter::M1Source, 16383, 16383},   // already 10
        {1, Parameter::Wave1, 16383, 10922},       // 3 -> 4
        {1, Parameter::Wave2, 8191, 5461},
        {2, Parameter::Wave1, 16383, 16383},       // from version 2 waves had 4 choices
        {1, Parameter::M1Target, 16383, 1585},     // 4 -> 6 -> 8 -> 32, index 3
        {8, Parameter::M2Target, 16383, 2642},     // 6 -> 8 -> 32, index 5
        {10, Parameter::M4Target, 16383, 3699},    // 8 -> 32, index 7
        {4, Parameter::OscASource, 16383, 12287},  // 4 -> 5
        {5, Parameter::OscCSource, 16383, 16383},
        {5, Parameter::WtBank, 2048, 410},         // 9 -> 41, index 1
        {3, Parameter::WtBank, 16383, 3277},
        {6, Parameter::OscBBank, 16383, 16383},
        {10, Parameter::OscAAlgorithm, 16383, 7021}, // 4 -> 8
        {11, Parameter::OscCAlgorithm, 16383, 16383},
        {11, Parameter::M1Source, 1234, 1234},     // version 11 taken as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " p" + std::to_string(pIndex(c.parameter)));
        PerformanceConfig out;
        ASSERT_TRUE(parse(header(c.version) + "p" + std::to_string(pIndex(c.parameter)) + " " +
                              std::to_string(c.stored) + "\n",
                          out));
        EXPECT_EQ(out.parameters[pIndex(c.parameter)], c.expected);
        // schema keeps the file's own version even after the values are migrated.
        EXPECT_EQ(out.schema, c.version);
        EXPECT_EQ(out.parameters[pIndex(Parameter::Cutoff)], -1); // unset values stay unset
    }
}

// readPerformanceConfig accepts only a regular file of 1 to 65536 bytes whose text parses, and
// leaves out unchanged on every refusal shown here.
TEST(ReadPerformanceConfig, WantsARegularFileOfOneTo65536Bytes)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    PerformanceConfig out;
    writeFile(dir.file("good.cfg"), header(11) + "tempo 99\n");
    ASSERT_TRUE(readPerformanceConfig(dir.file("good.cfg").c_str(), out));
    EXPECT_EQ(out.tempo, 99u);

    // Exactly 65536 bytes is still read whole.
    std::string full = header(11) + "tempo 98\n";
    full += std::string(65536 - full.size() - 1, '#') + "\n";
    for (std::size_t at = 100; at + 1 < full.size(); at += 100)
        full[at] = '\n'; // keep every comment line short
    writeFile(dir.file("full.cfg"), full);
    ASSERT_EQ(full.size(), 65536u);
    ASSERT_TRUE(readPerformanceConfig(dir.file("full.cfg").c_str(), out));
    EXPECT_EQ(out.tempo, 98u);

    // A link to a file that reads fine on its own is still refused.
    ASSERT_EQ(::symlink(dir.file("good.cfg").c_str(), dir.file("link.cfg").c_str()), 0);
    writeFile(dir.file("empty.cfg"), "");
    // The 24-byte header, 65512 '#' characters and a newline make 65537 bytes, one over the limit.
    writeFile(dir.file("big.cfg"), header(11) + std::string(65537 - 24 - 1, '#') + "\n");
    ASSERT_EQ(::mkdir(dir.file("folder.cfg").c_str(), 0700), 0);
    // tempo 9 is below 40, so this is a regular file of allowed size that fails only in parsing.
    writeFile(dir.file("bad.cfg"), header(11) + "tempo 9\n");
    // A FIFO is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(dir.file("fifo.cfg").c_str(), 0600), 0);
    for (const char* name : {"link.cfg", "empty.cfg", "big.cfg", "folder.cfg", "bad.cfg", "missing.cfg", "fifo.cfg"}) {
        // Reset before each name, so that each failed read can be seen to leave out untouched.
        out.tempo = 55;
        EXPECT_FALSE(readPerformanceConfig(dir.file(name).c_str(), out)) << name;
        EXPECT_EQ(out.tempo, 55u) << name;
    }
    EXPECT_FALSE(readPerformanceConfig(nullptr, out));
}

namespace {

// Live shared state for saves: a published sound and a sequencer state.
struct LiveState {
    std::unique_ptr<PerformanceState> state = std::make_unique<PerformanceState>();
    std::unique_ptr<NativeSequenceState> sequence = std::make_unique<NativeSequenceState>();

    // Each parameter is (base + 47·i) mod 16384, which keeps every value within 0 to 16383 and
    // makes neighbours differ. With base 11, p0 is 11 and p1 is 58.
    void publish(std::uint64_t preset, std::uint16_t base = 0)
    {
        std::uint16_t params[publishedParameterCount];
        for (unsigned i = 0; i < publishedParameterCount; ++i)
            params[i] = static_cast<std::uint16_t>((base + i * 47) % 16384);
        publishSound(*state, preset, params);
    }

    // The writes sit between beginRevision and endRevision on version, so a saver reading the
    // state sees one finished revision.
    void publishSequence()
    {
        NativeSequenceState& s = *sequence;
        beginRevision(s.version);
        s.tempo.store(97);
        s.length.store(48);
        s.grid.store(9);
        s.countIn.store(2);
        s.recordMode.store(1);
        s.metronome.store(0);
        s.syncMode.store(1);
        for (unsigned i = 0; i < sequenceStepCount; ++i) {
            // Every third step (i = 0, 3, 6 and so on) also carries bit 21, which the parser
            // accepts.
            s.steps[i].store(sequenceDefaultWord + i + ((i % 3 == 0) ? (1u << 21) : 0));
            for (unsigned k = 0; k < sequenceExtraNotes; ++k)
                s.extra[i][k].store(sequenceDefaultWord + 2 * i + k);
            for (unsigned k = 0; k < sequenceLanes; ++k)
                s.duration[i][k].store((i * 97 + k * 13) % 6145);
        }
        endRevision(s.version);
    }
};

} // namespace

TEST(SavePerformance, WritesAVersion11FileThatReadsBackToTheSameValues)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    LiveState live;
    live.publish(57, 11);
    live.publishSequence();
    live.state->padBase.store(36);

    PerformanceConfig cfg;
    cfg.channel = 9;
    cfg.exclusive = 0;
    cfg.capture = 0;
    const std::string path = dir.file("session.cfg");
    // The save writes through path + ".part", and after success that name must be gone.
    ASSERT_TRUE(savePerformance(path.c_str(), *live.state, cfg, live.sequence.get()));
    EXPECT_FALSE(exists(path + ".part"));

    const std::string text = readFile(path);
    // The file opens with the header, then padbase, channel, preset and seconds 0, in exactly this
    // order.
    EXPECT_EQ(text.rfind("MPC-ZOLT-PERFORMANCE 11\npadbase 36\nchannel 9\npreset 57\nseconds 0\n", 0), 0u);
    EXPECT_NE(text.find("\np351 "), std::string::npos);
    // extra[5][0] is sequenceDefaultWord + 2·5 + 0, and it is written under n5_1 because the note
    // index in the file is one-based.
    EXPECT_NE(text.find("\nn5_1 " + std::to_string(sequenceDefaultWord + 10) + "\n"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    PerformanceConfig back;
    ASSERT_TRUE(readPerformanceConfig(path.c_str(), back));
    EXPECT_EQ(back.schema, 11u);
    EXPECT_EQ(back.padBase, 36u);
    EXPECT_EQ(back.channel, 9u);
    EXPECT_EQ(back.preset, 57u);
    EXPECT_EQ(back.exclusive, 0u);
    EXPECT_EQ(back.capture, 0u);
    EXPECT_EQ(back.tempo, 97u);
    EXPECT_EQ(back.length, 48u);
    EXPECT_EQ(back.grid, 9u);
    EXPECT_EQ(back.countIn, 2u);
    EXPECT_EQ(back.recordMode, 1u);
    EXPECT_EQ(back.metronome, 0u);
    EXPECT_EQ(back.syncMode, 1u);
    EXPECT_TRUE(back.syncConfigured);
    for (unsigned i = 0; i < publishedParameterCount; ++i)
        ASSERT_EQ(back.parameters[i], static_cast<int>((11 + i * 47) % 16384)) << i;
    for (unsigned i = 0; i < sequenceStepCount; ++i) {
        ASSERT_EQ(back.steps[i], live.sequence->steps[i].load()) << i;
        for (unsigned k = 0; k < sequenceExtraNotes; ++k)
            ASSERT_EQ(back.extra[i][k], live.sequence->extra[i][k].load());
        for (unsigned k = 0; k < sequenceLanes; ++k)
            ASSERT_EQ(back.duration[i][k], live.sequence->duration[i][k].load());
    }

    // Without a sequencer state the configuration's own pattern is written,
    // and a second save replaces the first.
    cfg.tempo = 200;
    cfg.steps[3] = sequenceDefaultWord | (1u << 21);
    ASSERT_TRUE(savePerformance(path.c_str(), *live.state, cfg, nullptr));
    ASSERT_TRUE(readPerformanceConfig(path.c_str(), back));
    EXPECT_EQ(back.tempo, 200u);
    EXPECT_EQ(back.steps[3], sequenceDefaultWord | (1u << 21));
    EXPECT_EQ(back.steps[4], sequenceDefaultWord);
}

TEST(SavePerformance, AFailedSaveLeavesTheTargetAsItWas)
{
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("performance.cfg");
    const std::string before = header(11) + "preset 3\n";

    struct Case {
        const char* what;
        std::function<void(LiveState&, PerformanceConfig&)> arrange;
        bool partMayRemain;
    } cases[] = {
        {"preset 0 in the shared state", [](LiveState& l, PerformanceConfig&) { l.publish(0); }, false},
        {"preset 89 in the shared state", [](LiveState& l, PerformanceConfig&) { l.publish(89); }, false},
        {"a parameter above 16383",
         [](LiveState& l, PerformanceConfig&) { l.state->parameters[200].store(16384); }, false},
        {"a publication in progress", [](LiveState& l, PerformanceConfig&) { l.state->sequence.fetch_add(1); },
         false},
        {"the sequencer mid-publication", [](LiveState& l, PerformanceConfig&) { l.sequence->version.store(3); },
         false},
        {"a pad base the file cannot hold", [](LiveState& l, PerformanceConfig&) { l.state->padBase.store(50); },
         false},
        {"a tempo the file cannot hold", [](LiveState& l, PerformanceConfig&) { l.sequence->tempo.store(1ull << 40); },
         false},
        {"a step word the file cannot hold", [](LiveState& l, PerformanceConfig&) { l.sequence->steps[9].store(0); },
         false},
        {"a channel the file cannot hold", [](LiveState&, PerformanceConfig& c) { c.channel = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row restores the old target and builds fresh state with preset 12, a value that
        // saves on its own, so only the arranged change can cause the refusal.
        writeFile(path, before);
        LiveState live;
        live.publish(12);
        PerformanceConfig cfg;
        c.arrange(live, cfg);
        EXPECT_FALSE(savePerformance(path.c_str(), *live.state, cfg, live.sequence.get()));
        EXPECT_EQ(readFile(path), before);
        EXPECT_FALSE(exists(path + ".part"));
    }

    // Whatever an earlier run left at the temporary name (a symbolic link, a
    // FIFO) is removed as a name: never followed, never waited on.
    LiveState live;
    live.publish(12);
    const std::string victim = dir.file("victim.txt");
    writeFile(victim, "keep me");
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".part").c_str()), 0);
    writeFile(path, before);
    EXPECT_TRUE(savePerformance(path.c_str(), *live.state, PerformanceConfig{}, nullptr));
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_NE(readFile(path), before);
    EXPECT_FALSE(exists(path + ".part"));

    // A FIFO at the temporary name does not stop the save, which completes and removes it.
    writeFile(path, before);
    ASSERT_EQ(::mkfifo((path + ".part").c_str(), 0600), 0);
    EXPECT_TRUE(savePerformance(path.c_str(), *live.state, PerformanceConfig{}, nullptr));
    EXPECT_NE(readFile(path), before);
    EXPECT_FALSE(exists(path + ".part"));

    // The rename cannot replace a directory: the target stays, the written
    // temporary file may remain.
    const std::string folder = dir.file("folder.cfg");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    writeFile(folder + "/inside", "x");
    EXPECT_FALSE(savePerformance(folder.c_str(), *live.state, PerformanceConfig{}, nullptr));
    EXPECT_EQ(readFile(folder + "/inside"), "x");

    // A directory that does not exist.
    EXPECT_FALSE(savePerformance(dir.file("no/such/dir.cfg").c_str(), *live.state, PerformanceConfig{}, nullptr));
    EXPECT_FALSE(savePerformance(nullptr, *live.state, PerformanceConfig{}, nullptr));

    // And the same state saves fine once nothing is in the way.
    EXPECT_TRUE(savePerformance(path.c_str(), *live.state, PerformanceConfig{}, nullptr));
    PerformanceConfig back;
    ASSERT_TRUE(readPerformanceConfig(path.c_str(), back));
    EXPECT_EQ(back.preset, 12u);
}

TEST(PerformancePatch, AppliesOverridesToTheFactorySoundOfTheFileVersion)
{
    PerformanceConfig cfg;
    // Preset numbers in the file are one-based: preset 5 is factory entry 4, compared after
    // sanitize on both sides.
    cfg.preset = 5;
    EXPECT_TRUE(zolt::samePresetBytes(performancePatch(cfg), zolt::sanitize(zolt::mpc::factoryPreset(4))));

    // Version 3 and older name sounds of the legacy bank.
    cfg.schema = 3;
    EXPECT_TRUE(zolt::samePresetBytes(performancePatch(cfg), zolt::sanitize(zolt::mpc::legacyFactoryPreset(4))));

    cfg.schema = 11;
    // Stored 0 and 16383 map to normalized 0.0 and 1.0, and parameters left at -1 keep the factory
    // values.
    cfg.parameters[pIndex(Parameter::Cutoff)] = 0;
    cfg.parameters[pIndex(Parameter::Resonance)] = 16383;
    zolt::Preset expected = zolt::mpc::factoryPreset(4);
    zolt::mpc::setParameterNormalized(expected, Parameter::Cutoff, 0.0f);
    zolt::mpc::setParameterNormalized(expected, Parameter::Resonance, 1.0f);
    EXPECT_TRUE(zolt::samePresetBytes(performancePatch(cfg), zolt::sanitize(expected)));

    // HybridEnabled decides the hybrid flag by its upper half.
    cfg.parameters[pIndex(Parameter::HybridEnabled)] = 8191;
    // 8191 is the last value below the upper half of 0 to 16383 and leaves hybrid off; 8192 is the
    // first value in the upper half.
    EXPECT_FALSE(performancePatch(cfg).hybrid);
    cfg.parameters[pIndex(Parameter::HybridEnabled)] = 8192;
    EXPECT_TRUE(performancePatch(cfg).hybrid);
}
