// The built library file itself: it may need only the C, maths, threads and
// dynamic-linking libraries, exports only the functions it interposes and
// its zolt_ entry points, finds its neighbours in its own directory and is
// bound immediately.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs the command through popen and collects all of its standard output; a nonzero exit status
// fails the test but the text is still returned, and if popen fails the result is empty.
std::string output(const std::string& command)
{
    std::string text;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            text.append(buffer, n);
        EXPECT_EQ(::pclose(p), 0) << command;
    }
    return text;
}

// The library path is supplied as a build macro.
const std::string library = ZOLT_OBSERVER_LIBRARY;

} // namespace

TEST(ObserverElf, NeedsOnlyTheSystemLibrariesAndBindsNow)
{
    // The runpath must be exactly $ORIGIN and immediate binding must be requested both as BIND_NOW
    // and as the NOW flag; sanitized builds skip only the needed-library check.
    const std::string dynamic = output("readelf -d '" + library + "'");
    ASSERT_FALSE(dynamic.empty());
    EXPECT_NE(dynamic.find("(RUNPATH)            Library runpath: [$ORIGIN]"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("Flags: NOW"), std::string::npos) << dynamic;
    if (ZOLT_SANITIZED)
        GTEST_SKIP() << "a sanitizer build's library also needs the loader for the C++ unwinder's thread-local "
                        "state (instrumented code has landing pads); the release build is the one shipped";
    const std::set<std::string> allowed = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2"};
    // Captures the library name inside the brackets of each NEEDED line.
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    int count = 0;
    for (std::sregex_iterator i(dynamic.begin(), dynamic.end(), needed), end; i != end; ++i, ++count)
        EXPECT_TRUE(allowed.count((*i)[1].str())) << "needs " << (*i)[1].str();
    // At least one match is required, so output in an unexpected format cannot pass by matching
    // nothing.
    EXPECT_GT(count, 0);
}

TEST(ObserverElf, ExportsOnlyInterposedFunctionsAndEntryPoints)
{
    // Each line of nm output is read as address, type and name.
    const std::string symbols = output("nm -D --defined-only '" + library + "'");
    // Allowed: names in the three ALSA families or the zolt_ prefix, plus the four interposed
    // system calls.
    const std::regex own(R"(^(snd_pcm_|snd_seq_|snd_rawmidi_|zolt_)[a-z0-9_]+$|^(ioctl|read|__read_chk|close)$)");
    std::istringstream in(symbols);
    std::set<std::string> exported;
    for (std::string address, type, name; in >> address >> type >> name;) {
        EXPECT_TRUE(std::regex_match(name, own)) << "exports " << name;
        exported.insert(name);
    }
    // Every interposed function and entry point must actually be exported, not just allowed.
    for (const char* name :
         {"snd_pcm_open", "snd_pcm_hw_params", "snd_pcm_close", "snd_pcm_writei", "snd_seq_open", "snd_seq_close",
          "snd_seq_event_input", "snd_seq_event_output", "snd_seq_event_output_buffer", "snd_seq_event_output_direct",
          "snd_rawmidi_open", "snd_rawmidi_close", "snd_rawmidi_read", "snd_rawmidi_tread", "snd_rawmidi_params",
          "snd_rawmidi_write", "zolt_pcm_observer_snapshot", "zolt_pcm_handle_snapshot", "zolt_bass_selftest",
          "zolt_features_selftest", "zolt_seq_selftest", "zolt_clock_selftest", "ioctl", "read", "__read_chk", "close", "zolt_view_selftest"})
        EXPECT_TRUE(exported.count(name)) << name;
}
