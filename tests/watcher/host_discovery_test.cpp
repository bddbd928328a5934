// Host discovery over a made-up /proc (folders with "exe" links and "maps"
// files): which entries are hosts, when a walk or a maps read counts as
// complete, and the HOST-<pid> folders of a restarted host.
#include <gtest/gtest.h>

#include "host_discovery.h"
#include "support/temp_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace zolt::linux_platform;
using namespace zolt::test;

namespace {

// Hands text to probeMapping as a stream; empty text is read from /dev/null instead, which
// likewise has zero bytes to give.
MappingProbe probeText(const std::string& text, const std::string& marker, std::size_t limit)
{
    // fmemopen takes a writable buffer, so the const text is copied first.
    std::string copy = text;
    std::FILE* stream = ::fmemopen(copy.data(), copy.size(), "r");
    if (copy.empty())
        stream = std::fopen("/dev/null", "r");
    const MappingProbe probe = probeMapping(stream, marker, limit);
    std::fclose(stream);
    return probe;
}

// The exe targets never exist, so a match can rest only on the link's text.
void addProcess(const TempFolder& proc, const std::string& name, const std::string& exe)
{
    fs::create_directory(proc.at(name));
    fs::create_symlink(exe, proc.at(name + "/exe"));
}

} // namespace

TEST(HostDiscovery, ProbeMappingReadsLinesWithinTheLimit)
{
    const std::string marker = "/run/mpc-zolt-v04-7/libzolt_native_observer.so";
    const std::string other = "7f00-7f10 r-xp 00000000 00:1a 12 /usr/lib/libc.so.6\n"; // 54 bytes
    const std::string hit = "7f20-7f30 r-xp 00000000 00:1a 13 " + marker + "\n";
    // Each limit caps the bytes probeMapping may read, and complete means every line ended inside
    // it: with two copies of other, a limit of exactly their length is complete and one byte less
    // is not, and a marker line counts only if its newline, or the end of the text, falls within
    // the limit.
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        bool mapped, complete;
    } cases[] = {
        {"marker found", other + hit + other, 1 << 20, true, true},
        {"not mapped", other + other, 1 << 20, false, true},
        {"empty maps", "", 1 << 20, false, true},
        {"last line without newline", other + hit.substr(0, hit.size() - 1), 1 << 20, true, true},
        {"another run directory", other + "x /run/mpc-zolt-v04-77/libzolt_native_observer.so\n", 1 << 20, false, true},
        {"exactly at the limit", other + other, 2 * other.size(), false, true},
        {"one byte above", other + other, 2 * other.size() - 1, false, false},
        {"marker beyond the limit", other + hit, other.size() + hit.size() - 1, false, false},
        {"marker line ends at the limit", other + hit, other.size() + hit.size(), true, true},
        {"one endless line", std::string(100000, 'x') + marker + "\n", 65536, false, false},
    };
    // The endless line is cut at 65536 bytes, so the marker after its 100000 x's is never reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MappingProbe probe = probeText(c.text, marker, c.limit);
        EXPECT_EQ(probe.mapped, c.mapped);
        EXPECT_EQ(probe.complete, c.complete);
    }
}

TEST(HostDiscovery, StocksKeepsProcessesRunningExactlyTheHost)
{
    TempFolder proc;
    // 12 and 40 share the host's exe, showing that every matching process is returned, not just
    // the first.
    addProcess(proc, "12", "/usr/bin/MPC Sample");
    addProcess(proc, "40", "/usr/bin/MPC Sample");
    // "MPC Sample2", "MPC Sampl" and the " (deleted)" form differ from the host's link text and
    // are dropped.
    addProcess(proc, "13", "/usr/bin/MPC Sample2");
    addProcess(proc, "14", "/usr/bin/MPC Sampl");
    addProcess(proc, "15", "/usr/bin/MPC Sample (deleted)");
    // Only numeric folder names count: self, an 11-digit name and 4294967296, which does not fit a
    // 32-bit id, are all skipped.
    addProcess(proc, "self", "/usr/bin/MPC Sample");
    addProcess(proc, "12345678901", "/usr/bin/MPC Sample"); // 11 digits
    addProcess(proc, "4294967296", "/usr/bin/MPC Sample"); // above any process id
    fs::create_directory(proc.at("16")); // no exe link (a kernel thread)
    bool complete = false;
    std::vector<std::uint32_t> hosts = stocks(&complete, proc.path().c_str());
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::uint32_t>{12, 40}));
    // A folder without an exe link is passed over without marking the walk incomplete.
    EXPECT_TRUE(complete);
    EXPECT_TRUE(stocks(nullptr, proc.path().c_str()).size() == 2);

    // A /proc that cannot be opened yields no hosts and clears complete.
    EXPECT_TRUE(stocks(&complete, proc.at("missing").c_str()).empty());
    EXPECT_FALSE(complete);
}

TEST(HostDiscovery, LoadedReadsTheMapsOfOneProcess)
{
    TempFolder proc;
    fs::create_directory(proc.at("12"));
    // The maps line naming the observer library inside /run/mpc-zolt-v04-7 is what loaded looks
    // for.
    writeFile(proc.at("12/maps"),
              "00400000-00452000 r-xp 00000000 08:02 173521 /usr/bin/MPC Sample\n"
              "7f20-7f30 r-xp 00000000 00:1a 13 /run/mpc-zolt-v04-7/libzolt_native_observer.so\n");
    bool readable = false;
    EXPECT_TRUE(loaded(12, "/run/mpc-zolt-v04-7", &readable, proc.path().c_str()));
    EXPECT_TRUE(readable);
    // A maps file that was read but lacks the folder still sets readable; only pid 13, with no
    // maps file, clears it.
    EXPECT_FALSE(loaded(12, "/run/mpc-zolt-v04-8", &readable, proc.path().c_str()));
    EXPECT_TRUE(readable);
    EXPECT_FALSE(loaded(13, "/run/mpc-zolt-v04-7", &readable, proc.path().c_str()));
    EXPECT_FALSE(readable);
    // readable may be null.
    EXPECT_TRUE(loaded(12, "/run/mpc-zolt-v04-7", nullptr, proc.path().c_str()));
}

TEST(HostDiscovery, RestartedHostGetsAFolderOfItsOwn)
{
    TempFolder base;
    // Process ids 0 and 1 get no folder.
    EXPECT_EQ(newHostRecordingDirectory(base.path().string(), 0), "");
    EXPECT_EQ(newHostRecordingDirectory(base.path().string(), 1), "");
    EXPECT_EQ(newHostRecordingDirectory(base.path().string(), 77), base.at("HOST-77"));
    // A second call for the same pid finds HOST-77 taken and moves on to the numbered suffixes.
    EXPECT_EQ(newHostRecordingDirectory(base.path().string(), 77), base.at("HOST-77-1"));
    // A file holding the next name is passed over like a folder.
    writeFile(base.at("HOST-77-2"), "x");
    EXPECT_EQ(newHostRecordingDirectory(base.path().string(), 77), base.at("HOST-77-3"));
    struct stat st { };
    ASSERT_EQ(::stat(base.at("HOST-77-3").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Suffixes 1 to 3 are already taken, so filling 4 to 99 leaves no free name.
    for (int n = 4; n <= 99; ++n)
        fs::create_directory(base.at("HOST-77-" + std::to_string(n)));
    EXPECT_EQ(newHostRecordingDirectory(base.path().string(), 77), ""); // all 100 names taken
    EXPECT_EQ(newHostRecordingDirectory(base.at("missing"), 78), "");
}
