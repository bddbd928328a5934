// Process tests of the preloaded library: the test binary re-executes itself
// through scripts/stage-run-dir.sh, so it runs as the first process of
// private mount and PID namespaces with tmpfs over /run and /media, a staged
// run directory and the test host at "/usr/bin/MPC Sample". Helpers here
// start programs with the library preloaded and read the region files the
// way the watcher does. Nothing outlives the namespace. Test code only.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zolt::test {

// Paths the build gives the test binaries.
struct SandboxPaths {
    std::string stageScript;       // scripts/stage-run-dir.sh
    std::string buildDirectory;    // the build tree (watcher, library)
    std::string testHost;          // the test host program
    std::string asoundShim;        // the /proc/asound shim library
    std::string sanitizerRuntime;  // preloaded first in sanitizer builds ("" otherwise)
};

// In main(): outside the namespace, re-executes the binary through the
// staging script and never returns; inside, returns the staged run
// directory (ZOLT_NATIVE_DIR). `digits` names the staged directory.
std::string enterSandbox(int argc, char** argv, const SandboxPaths& paths, const char* digits);
const SandboxPaths& sandboxPaths();
// The run directory enterSandbox staged (inside the namespace).
const std::string& stagedRunDirectory();

// A fresh run directory /run/mpc-zolt-v04-<digits> with the staged one's
// files (report-dir, performance.cfg, the banks, the library); an existing
// one of that name is removed first.
std::string freshRunDirectory(const std::string& digits);
std::string runDirectoryName(const std::string& digits);

// LD_PRELOAD for a program with the library: the sanitizer runtime (if any),
// the /proc/asound shim, then the library.
std::string preloadWith(const std::string& library);

struct ProcessResult {
    pid_t pid = -1;
    int status = -1;        // exit status, or -1 after a signal or the time limit
    bool timedOut = false;
    std::string output;     // standard output
    std::vector<std::string> lines() const;
    // The lines that start with `prefix`, in order.
    std::vector<std::string> linesWith(const std::string& prefix) const;
};

// Runs `program` with `args` and exactly the environment `environment`
// ("NAME=value"), killing it after `seconds`.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, int seconds = 60);

// The test host at "/usr/bin/MPC Sample" running `script` (the text of its
// commands) with `environment`.
ProcessResult runHost(const std::string& script, const std::vector<std::string>& environment);

// The environment of a host run with the library of `runDirectory`
// preloaded, the run directory in ZOLT_NATIVE_DIR, and the card identifiers
// folder for the shim (card0 "I2S", card1 "UAC2Gadget", card2 "HDMI",
// card3 "MIDI", card4 "Surface", card5 "Keys").
std::vector<std::string> hostEnvironment(const std::string& runDirectory);
std::vector<std::string> hostEnvironment(const std::string& runDirectory, const std::string& nativeDir);
// The same without any preload: the fake ALSA library alone.
std::vector<std::string> plainEnvironment();
// `environment` with `library` preloaded after the others (a stand-in
// behind the synth's library, as the simulated display device).
std::vector<std::string> withPreloadAfter(std::vector<std::string> environment, const std::string& library);

// A region file mapped read-only (empty when missing or of another size).
class RegionFile {
public:
    RegionFile(const std::string& path, std::size_t bytes);
    ~RegionFile();
    RegionFile(const RegionFile&) = delete;
    RegionFile& operator=(const RegionFile&) = delete;
    bool mapped() const { return data_ != nullptr; }
    template <class T>
    const T& at(std::size_t offset) const { return *reinterpret_cast<const T*>(data_ + offset); }

private:
    const unsigned char* data_ = nullptr;
    std::size_t bytes_ = 0;
};

std::string regionPath(const std::string& runDirectory, const char* stem, pid_t pid);
// The 64-bit word at `offset` of the region file <stem>-<pid>.bin of
// `bytes` bytes; all ones when it is missing or of another size.
std::uint64_t regionWord(const std::string& runDirectory, const char* stem, pid_t pid, std::size_t bytes,
                         std::size_t offset);
bool fileExists(const std::string& path);
std::vector<std::string> directoryEntries(const std::string& directory);
void writeTextFile(const std::string& path, const std::string& text);

} // namespace zolt::test
