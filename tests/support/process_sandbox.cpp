/*
 * Runs the process tests inside a staged environment and gives them helpers to start programs and
 * read what they leave behind. enterSandbox must be called first: outside the stage it re-executes
 * the test binary through the stage script and does not return, and inside it stores the paths and
 * staged run directory and writes the fake card identifiers. The later helpers all read those
 * stored values. freshRunDirectory copies staged files into a run directory, hostEnvironment
 * builds the variables and preload list, and runProcess and runHost start a program and collect
 * its standard output. RegionFile and regionWord map the binary regions a host leaves behind.
 */
#include "support/process_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zolt::test {

namespace {

// Set by enterSandbox and read by every later helper; empty before that call.
SandboxPaths paths_;
std::string staged_;

constexpr char asoundFolder[] = "/run/asound-fixture";

void writeCardIdentifiers()
{
    // The index is the card number. The second entry keeps a space and a carriage return before
    // its newline.
    const char* identifiers[] = {"I2S\n", "UAC2Gadget \r\n", "HDMI\n", "MIDI\n", "Surface\n", "Keys\n"};
    for (int card = 0; card < 6; ++card) {
        const std::string folder = std::string(asoundFolder) + "/card" + std::to_string(card);
        fs::create_directories(folder);
        writeTextFile(folder + "/id", identifiers[card]);
    }
}

} // namespace

const SandboxPaths& sandboxPaths()
{
    return paths_;
}

const std::string& stagedRunDirectory()
{
    return staged_;
}

std::string enterSandbox(int argc, char** argv, const SandboxPaths& paths, const char* digits)
{
    paths_ = paths;
    // Set only on the re-executed run, so it picks which of the two passes this is.
    const char* inside = std::getenv("ZOLT_PROCESS_TEST_INSIDE");
    if (!inside) {
        // The stage script gets the build directory, digits and host. After "--" comes the command
        // it runs: env sets the marker and starts this same executable with the original
        // arguments.
        std::vector<std::string> args = {"bash",       paths.stageScript,     "--build", paths.buildDirectory,
                                         "--digits",   digits,                "--host",  paths.testHost,
                                         "--",         "env",                 "ZOLT_PROCESS_TEST_INSIDE=1"};
        // /proc/self/exe resolves to the running binary whatever argv[0] says.
        args.push_back(fs::read_symlink("/proc/self/exe").string());
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        std::vector<char*> argvOut;
        for (std::string& a : args)
            argvOut.push_back(a.data());
        argvOut.push_back(nullptr);
        ::execvp("bash", argvOut.data());
        // Reached only if bash could not be started, since a successful exec does not return.
        std::perror("bash");
        std::exit(1);
    }
    const char* run = std::getenv("ZOLT_NATIVE_DIR");
    // An unset ZOLT_NATIVE_DIR leaves the staged directory empty.
    staged_ = run ? run : "";
    writeCardIdentifiers();
    return staged_;
}

std::string runDirectoryName(const std::string& digits)
{
    // For digits "0042", gives "/run/mpc-zolt-v04-0042".
    return "/run/mpc-zolt-v04-" + digits;
}

std::string freshRunDirectory(const std::string& digits)
{
    const std::string dir = runDirectoryName(digits);
    // The staged directory itself is never removed; any other run directory for these digits
    // starts empty.
    if (dir != staged_)
        fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(staged_)) {
        const std::string name = entry.path().filename().string();
        // Skips per-process and per-run files: names containing "-1.bin" and those starting with
        // "observer-", "capture-" or "clock-".
        if (name.find("-1.bin") != std::string::npos || name.rfind("observer-", 0) == 0 ||
            name.rfind("capture-", 0) == 0 || name.rfind("clock-", 0) == 0)
            continue;
        fs::copy_file(entry.path(), dir + "/" + name, fs::copy_options::overwrite_existing);
    }
    return dir;
}

std::string preloadWith(const std::string& library)
{
    std::string list;
    // The sanitizer runtime, when configured, comes first, then the shim, then the given library.
    if (!paths_.sanitizerRuntime.empty())
        list = paths_.sanitizerRuntime + ":";
    return list + paths_.asoundShim + ":" + library;
}

std::vector<std::string> ProcessResult::lines() const
{
    std::vector<std::string> v;
    // An empty output gives no lines, and a last line without a newline is still returned.
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

std::vector<std::string> ProcessResult::linesWith(const std::string& prefix) const
{
    std::vector<std::string> v;
    for (const std::string& line : lines())
        if (line.rfind(prefix, 0) == 0)
            v.push_back(line);
    return v;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment, int seconds)
{
    ProcessResult r;
    int pipeFds[2];
    // O_CLOEXEC closes both ends at exec, while dup2 gives the child a copy on standard output
    // that survives the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        // The program path becomes argv[0].
        std::vector<std::string> argStore = args;
        argStore.insert(argStore.begin(), program);
        std::vector<char*> argv, envp;
        for (std::string& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The child gets only the given environment; nothing is inherited.
        std::vector<std::string> envStore = environment;
        for (std::string& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::alarm(static_cast<unsigned>(seconds));
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    r.pid = pid;
    char buffer[4096];
    // Reads until end of file, which comes only after every holder of the write end has closed it,
    // which is why the parent's copy is closed first.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        r.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The alarm set in the child survives execve; a program still running after `seconds` ends by
    // SIGALRM, which marks the timeout.
    r.timedOut = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    // A program ended by any signal gets status -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

ProcessResult runHost(const std::string& script, const std::vector<std::string>& environment)
{
    static int counter = 0;
    // Each call writes a new script, host-script-1, then -2 and so on, passed as the host's only
    // argument.
    const std::string path = "/run/host-script-" + std::to_string(++counter);
    writeTextFile(path, script);
    return runProcess("/usr/bin/MPC Sample", {path}, environment);
}

std::vector<std::string> plainEnvironment()
{
    // Only PATH and whichever sanitizer options this process has are carried over.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    return env;
}

std::vector<std::string> hostEnvironment(const std::string& runDirectory, const std::string& nativeDir)
{
    std::vector<std::string> env = plainEnvironment();
    env.push_back("ZOLT_NATIVE_DIR=" + nativeDir);
    // The observer library is always taken from the run directory, even when ZOLT_NATIVE_DIR
    // points elsewhere.
    env.push_back("LD_PRELOAD=" + preloadWith(runDirectory + "/libzolt_native_observer.so"));
    env.push_back(std::string("ZOLT_TEST_ASOUND_DIR=") + asoundFolder);
    return env;
}

std::vector<std::string> hostEnvironment(const std::string& runDirectory)
{
    return hostEnvironment(runDirectory, runDirectory);
}

std::vector<std::string> withPreloadAfter(std::vector<std::string> environment, const std::string& library)
{
    // Appends to every LD_PRELOAD entry; an environment without one is returned unchanged.
    for (std::string& entry : environment)
        if (entry.rfind("LD_PRELOAD=", 0) == 0)
            entry += ":" + library;
    return environment;
}

RegionFile::RegionFile(const std::string& path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // Maps only a file of exactly the expected size. A missing file, a wrong size or a failed mmap
    // leaves the object unmapped, and the mapping outlives the descriptor closed below.
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == bytes) {
        void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<const unsigned char*>(p);
            bytes_ = bytes;
        }
    }
    ::close(fd);
}

RegionFile::~RegionFile()
{
    if (data_)
        ::munmap(const_cast<unsigned char*>(data_), bytes_);
}

std::string regionPath(const std::string& runDirectory, const char* stem, pid_t pid)
{
    // ("/run/x", "observer", 42) gives "/run/x/observer-42.bin".
    return runDirectory + "/" + stem + "-" + std::to_string(pid) + ".bin";
}

std::uint64_t regionWord(const std::string& runDirectory, const char* stem, pid_t pid, std::size_t bytes,
                         std::size_t offset)
{
    RegionFile region(regionPath(runDirectory, stem, pid), bytes);
    // Gives all ones when the file cannot be mapped or the word would run past the region; with 12
    // bytes, offset 8 fails because 16 exceeds 12.
    return region.mapped() && offset + 8 <= bytes ? region.at<std::atomic<std::uint64_t>>(offset).load()
                                                   : ~std::uint64_t{0};
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> directoryEntries(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    // Sorted because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

void writeTextFile(const std::string& path, const std::string& text)
{
    // Truncates any existing file; nothing reports a failed write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace zolt::test
