/*
 * Finds host processes under a proc root and checks what they have mapped. stocks reads the root's
 * entries up to a fixed cap, keeps the numeric names and checks each one's exe link against the
 * host's path. loaded opens a pid's maps file and hands it to probeMapping, which scans lines
 * within a byte limit for the observer library's path. Every function reports whether its answer
 * is complete. newHostRecordingDirectory claims the first free HOST-<pid> folder name by trying
 * mkdir on each candidate in turn.
 */
#include "host_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zolt::linux_platform {

namespace {

constexpr unsigned maxPidDigits = 10;
constexpr unsigned maxHostSuffix = 99;

// 1 to 10 decimal digits that fit a process id.
bool processEntry(const char* name, std::uint32_t& pid)
{
    // A name of 11 or more characters is rejected before any digit is read, so the value cannot
    // overflow 64 bits.
    const std::size_t length = std::strlen(name);
    if (length == 0 || length > maxPidDigits)
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(name[i] - '0');
    }
    // For example, "4294967296" passes the length and digit checks but is rejected here.
    if (value > UINT32_MAX)
        return false;
    pid = static_cast<std::uint32_t>(value);
    return true;
}

// The executable link reads exactly the host's path.
bool runsHost(const std::string& exeLink)
{
    // readlink does not add a terminating zero. With a buffer one byte longer than the path, a
    // longer target fills more bytes and fails the length test, for example the path with "
    // (deleted)" appended.
    char target[sizeof hostProgram + 1];
    const ssize_t n = ::readlink(exeLink.c_str(), target, sizeof target);
    return n == static_cast<ssize_t>(sizeof hostProgram - 1) && std::memcmp(target, hostProgram, n) == 0;
}

} // namespace

std::vector<std::uint32_t> stocks(bool* complete, const char* procRoot)
{
    std::vector<std::uint32_t> hosts;
    bool reachedEnd = false;
    // When the root cannot be opened, the result is an empty list with `complete` false.
    if (DIR* dir = ::opendir(procRoot)) {
        std::size_t entries = 0;
        for (;;) {
            // The cap is checked before reading, so a directory with exactly 8191 entries stops
            // here without seeing its end and counts as incomplete.
            if (entries == procEntryLimit)
                break;
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                reachedEnd = errno == 0;
                break;
            }
            // Every entry counts toward the cap, including "." and names that are not process ids.
            ++entries;
            std::uint32_t pid = 0;
            if (processEntry(entry->d_name, pid) && runsHost(std::string(procRoot) + "/" + entry->d_name + "/exe"))
                hosts.push_back(pid);
        }
        ::closedir(dir);
    }
    if (complete)
        *complete = reachedEnd;
    return hosts;
}

MappingProbe probeMapping(std::FILE* stream, std::string_view marker, std::size_t limit)
{
    std::string line;
    std::size_t total = 0; // bytes of the finished lines, each with its newline
    // finishLine returns true once the answer is settled: either the byte total went over the
    // limit or this line holds the marker.
    const auto finishLine = [&](MappingProbe& result) {
        total += line.size() + 1;
        if (total > limit) {
            result = {false, false};
            return true;
        }
        if (line.find(marker) != std::string::npos) {
            result = {true, true};
            return true;
        }
        line.clear();
        return false;
    };
    MappingProbe result;
    char buffer[4096];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, stream);
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                if (finishLine(result))
                    return result;
                continue;
            }
            // A line that no longer fits what the limit leaves (counted
            // with its newline) can only end above it.
            if (total + line.size() + 2 > limit)
                return {false, false};
            line.push_back(buffer[i]);
        }
        // A short read means the end of the stream or an error; the check below tells the two
        // apart.
        if (n < sizeof buffer)
            break;
    }
    if (std::ferror(stream) || !std::feof(stream))
        return {false, false};
    // A last line with no newline is still checked for the marker.
    if (!line.empty() && finishLine(result))
        return result;
    // Reaching here means the whole stream was read and the marker was not found, which is a
    // certain "not mapped".
    return {false, true};
}

bool loaded(std::uint32_t pid, const std::string& runDirectory, bool* readable, const char* procRoot)
{
    const std::string maps = std::string(procRoot) + "/" + std::to_string(pid) + "/maps";
    // fdopen takes over fd only on success, which is why fd is closed by hand when no stream
    // results.
    const int fd = ::open(maps.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::FILE* stream = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!stream) {
        if (fd >= 0)
            ::close(fd);
        if (readable)
            *readable = false;
        return false;
    }
    // The marker is the full path of the run directory's copy of the library, so a library of the
    // same name mapped from elsewhere does not match.
    const MappingProbe probe = probeMapping(stream, runDirectory + "/" + observedLibraryName, mapsByteLimit);
    std::fclose(stream);
    if (readable)
        *readable = probe.complete;
    return probe.mapped;
}

std::string newHostRecordingDirectory(const std::string& base, std::uint32_t pid)
{
    // Process ids 0 and 1 get no folder.
    if (pid == 0 || pid == 1)
        return {};
    const std::string stem = base + "/HOST-" + std::to_string(pid);
    for (unsigned suffix = 0; suffix <= maxHostSuffix; ++suffix) {
        // For example, with HOST-1234 taken, the next name tried is HOST-1234-1.
        const std::string path = suffix == 0 ? stem : stem + "-" + std::to_string(suffix);
        // mkdir both tests and claims the name in one call, so the folder returned is always newly
        // created.
        if (::mkdir(path.c_str(), 0755) == 0)
            return path;
        // Any error other than the name being taken ends the search with an empty result.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace zolt::linux_platform
