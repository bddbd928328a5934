/*
 * Resolves the output directory that a run names in its report-dir file. It reads the first line
 * within a byte bound and checks it lexically against the fixed
 * /media/<label>/MPC-ZOLT-SESSIONS/RUN-* shape. It then walks the three folders below /media by
 * descriptor, opening each one without following a link. Because the lexical checks come first,
 * the file-system walk only ever sees well-formed names.
 */
#include "run_paths.h"

#include "zolt/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zolt::linux_platform {

namespace fs = std::filesystem;

namespace {

// A string shorter than the prefix compares unequal, so it fails.
bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

bool validVolumeLabel(const std::string& name) {
    if (name.empty())
        return false;
    // The bytes are read as unsigned char, so any byte above 0x7F falls outside every range and
    // fails.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool validOutputPath(const std::string& text) {
    // An embedded NUL would make the checked path differ from the opened one.
    if (text.empty() || text.find('\0') != std::string::npos)
        return false;
    const fs::path p(text);
    // Comparing with the normalized form refuses "." and ".." steps and repeated slashes. For
    // example, "/media/CARD/./MPC-ZOLT-SESSIONS/RUN-1" normalizes without "./", differs from the
    // text, and is refused.
    if (!p.is_absolute() || p.lexically_normal().native() != text)
        return false;
    if (!startsWith(p.filename().string(), outputPrefix))
        return false;
    const fs::path sessions = p.parent_path();
    if (sessions.filename() != sessionsFolder)
        return false;
    const fs::path card = sessions.parent_path();
    if (!validVolumeLabel(card.filename().string()))
        return false;
    // The great-grandparent must equal /media exactly, so the path has exactly four components
    // below the root.
    return card.parent_path() == fs::path(mediaRoot);
}

bool readReportDirLine(const std::string& runDirectory, std::string& line) {
    const std::string path = runDirectory + "/report-dir";
    const int fd = openRegularFile(AT_FDCWD, path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // One byte more than the bound shows whether the line goes on.
    char buffer[reportDirMaxBytes + 1];
    std::size_t used = 0;
    // read may return fewer bytes than asked, so the loop goes on until end of file or until 4097
    // bytes are in. A read interrupted by a signal is retried.
    while (used < sizeof buffer) {
        const ssize_t got = ::read(fd, buffer + used, sizeof buffer - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // For example, "abc\n..." gives "abc". A newline at index 4096 gives an accepted line of 4096
    // bytes. With 4097 bytes read and no newline among them, the length is 4097 and the line is
    // refused.
    const char* newline = static_cast<const char*>(std::memchr(buffer, '\n', used));
    const std::size_t length = newline ? static_cast<std::size_t>(newline - buffer) : used;
    // A file with no newline at all, of at most 4096 bytes, is taken whole as the line.
    if (length > reportDirMaxBytes)
        return false;
    line.assign(buffer, length);
    return true;
}

int openDirectoryNoFollow(int parentFd, const char* name) {
    return ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string outputDirectory(const std::string& runDirectory) {
    std::string line;
    if (!readReportDirLine(runDirectory, line) || !validOutputPath(line))
        return {};
    // /media itself is the system's; from the card root down nothing may be a link.
    const fs::path p(line);
    // These are the card label, the sessions folder and the RUN- folder, in order from /media
    // down.
    const std::string names[] = {p.parent_path().parent_path().filename().string(),
                                 p.parent_path().filename().string(), p.filename().string()};
    // Each step closes the parent after opening the child, so at most two descriptors are open at
    // once. A failed open leaves fd at -1, and the next pass returns empty.
    int fd = ::open(mediaRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        if (fd < 0)
            return {};
        const int next = openDirectoryNoFollow(fd, name.c_str());
        ::close(fd);
        fd = next;
    }
    // This catches a failed open of the last folder, the RUN- directory itself.
    if (fd < 0)
        return {};
    ::close(fd);
    // Only existence is checked: the descriptor is closed, and the caller gets the path text.
    return line;
}

} // namespace zolt::linux_platform
