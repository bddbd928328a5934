// Reaching files on the memory card. The card is outside input: a name on it
// may be a symbolic link, a FIFO or a device node, so every folder on the way
// to a file is entered without following a link, and only a regular file is
// ever kept open (never waiting on a FIFO).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace zolt {

// True when no prefix of `path` (built component by component from its
// start) is a symbolic link. Components that do not exist are allowed; a
// path holding a zero byte names no file and is refused.
bool noSymlinks(const std::filesystem::path& path);

// True only for a non-empty relative path without a root, none of whose
// components is empty, "." or ".." (or holds a zero byte).
bool safeRelative(const std::filesystem::path& path);

// Opens `path` read-only when every folder on the way is a real folder (no
// link) and the file itself is a regular file, not a link; O_NONBLOCK,
// O_NOFOLLOW and O_CLOEXEC throughout. Its status goes to `info` when given.
// Returns the descriptor or -1.
int openCardFile(const std::filesystem::path& path, struct stat* info = nullptr);

// The same for a folder (opened for listing).
int openCardFolder(const std::filesystem::path& path);

// Reads exactly `bytes` bytes at `offset` (retrying short reads and EINTR).
// False on an error or when the file ends first.
bool readExactly(int fd, void* data, std::size_t bytes, std::uint64_t offset);

// Owns one descriptor and closes it when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    // Hands the descriptor over (this one no longer closes it).
    int release();

private:
    int fd_;
};

} // namespace zolt
