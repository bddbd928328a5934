// System calls for the atomic save that fail one chosen step of a file's
// life, for tests that must show a failure never leaves a torn file under
// the final name.
#pragma once

#include "zolt/atomic_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zolt::test {

enum class FileStep { None, Write, FileSync, Rename, FolderSync };

// The step that fails, with EIO; a Write fails after `writesBeforeFailure`
// successful writes, and half of the failing one reaches the file first, as
// a full card would do it.
inline std::atomic<FileStep> failingStep{FileStep::None};
inline std::atomic<int> writesBeforeFailure{0};

namespace detail {

inline bool isFolder(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

inline ssize_t failingWrite(int fd, const void* data, std::size_t bytes)
{
    if (failingStep == FileStep::Write && writesBeforeFailure.fetch_sub(1) <= 0) {
        if (::write(fd, data, bytes / 2) < 0) {
            // nothing reached the file; the failure below is what counts
        }
        errno = EIO;
        return -1;
    }
    return ::write(fd, data, bytes);
}

inline int failingSync(int fd)
{
    if (failingStep == (isFolder(fd) ? FileStep::FolderSync : FileStep::FileSync)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

inline int failingRename(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    if (failingStep == FileStep::Rename) {
        errno = EIO;
        return -1;
    }
    return realFileCalls().renameat2(fromDir, from, toDir, to, flags);
}

} // namespace detail

inline const FileCalls failingFileCalls{detail::failingWrite, detail::failingSync, detail::failingRename};

// Sets the failing step for one scope.
struct FailingStep {
    FailingStep(FileStep step, int writesBefore = 0)
    {
        writesBeforeFailure = writesBefore;
        failingStep = step;
    }
    ~FailingStep() { failingStep = FileStep::None; }
};

} // namespace zolt::test
