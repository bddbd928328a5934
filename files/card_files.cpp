#include "zolt/card_files.h"

#include "zolt/safe_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zolt {

namespace fs = std::filesystem;

namespace {

bool holdsZero(const fs::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

// Splits `path` into its components (in `names`) and enters every folder
// before the last one, from the root or the working folder, without
// following a link; O_PATH needs no read permission on folders that are only
// passed through. Returns the last folder's descriptor (the caller closes it)
// or -1.
int walkFolders(const fs::path& path, std::vector<std::string>& names)
{
    for (const fs::path& part : path.relative_path())
        names.push_back(part.string());
    int folder = path.has_root_directory() ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                           : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i + 1 < names.size() && folder >= 0; ++i) {
        const int next = ::openat(folder, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
    }
    return folder;
}

} // namespace

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool noSymlinks(const fs::path& path)
{
    if (holdsZero(path))
        return false;
    fs::path prefix;
    for (const fs::path& part : path) {
        prefix /= part;
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

bool safeRelative(const fs::path& path)
{
    if (path.empty() || path.has_root_name() || path.has_root_directory() || holdsZero(path))
        return false;
    for (const fs::path& part : path) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return true;
}

int openCardFile(const fs::path& path, struct stat* info)
{
    if (path.empty() || holdsZero(path))
        return -1;
    std::vector<std::string> names;
    FileDescriptor folder(walkFolders(path, names));
    if (!folder.open() || names.empty() || names.back().empty())
        return -1;
    return openRegularFile(folder.get(), names.back().c_str(), O_RDONLY, 0, info);
}

int openCardFolder(const fs::path& path)
{
    if (path.empty() || holdsZero(path))
        return -1;
    std::vector<std::string> names;
    FileDescriptor folder(walkFolders(path, names));
    if (!folder.open())
        return -1;
    // "/" itself, or a path whose last component is empty ("a/b/").
    const char* last = names.empty() || names.back().empty() ? "." : names.back().c_str();
    return ::openat(folder.get(), last, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool readExactly(int fd, void* data, std::size_t bytes, std::uint64_t offset)
{
    auto* out = static_cast<unsigned char*>(data);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(fd, out + got, bytes - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace zolt
