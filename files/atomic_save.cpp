/*
 * Saves bytes under a name without ever exposing a half-written file: the data goes to a sibling
 * "<name>.part", is flushed with fsync and closed, is renamed onto the name, and the folder is
 * then synced. PartFile keeps a private duplicate of the folder descriptor, the part file's
 * descriptor and both names. Its calls run in the order create, write, publish, with discard or
 * abandon as the other ways out. The destructor runs discard. Write, fsync and renameat2 go
 * through a FileCalls table, so they can be replaced. The saveFile overloads run the whole
 * sequence, and the path overload splits the path with openPathFolder first.
 */
#include "zolt/atomic_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zolt {

namespace {

// A name passes plainName only if it still fits once ".part" is added: 250 bytes plus 5 is 255 and
// passes, while 251 bytes fails.
constexpr std::size_t nameMax = 255;     // bytes of one name in a folder
constexpr char partSuffix[] = ".part";

int realRename(int fromDir, const char* from, int toDir, const char* to, unsigned flags)
{
    return ::renameat2(fromDir, from, toDir, to, flags);
}

const FileCalls realCalls{::write, ::fsync, realRename};

// A plain name: not empty, no '/', not "." or "..", short enough for ".part".
bool plainName(const char* name)
{
    if (!name)
        return false;
    const std::size_t length = std::strlen(name);
    return length > 0 && length + sizeof partSuffix - 1 <= nameMax && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Syncs a folder through `calls` (AT_FDCWD stands for ".").
bool syncFolder(int folder, const FileCalls& calls)
{
    if (folder != AT_FDCWD)
        return calls.fsync(folder) == 0;
    // fsync cannot take AT_FDCWD, so the current folder is opened to get a real descriptor.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = calls.fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

const FileCalls& realFileCalls() { return realCalls; }

PartFile::~PartFile()
{
    discard();
    if (folder_ >= 0)
        ::close(folder_);
}

bool PartFile::create(int folder, const char* name, mode_t mode)
{
    // Each PartFile is created only once: folder_ stays open after publish, so a second create
    // fails with EINVAL.
    if (fd_ >= 0 || folder_ >= 0 || !plainName(name)) {
        errno = EINVAL;
        return false;
    }
    if (folder == AT_FDCWD) {
        folder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        // The duplicate stays valid after the caller closes its own descriptor, and the destructor
        // closes only this copy.
        folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    }
    if (folder_ < 0)
        return false;
    std::snprintf(name_, sizeof name_, "%s", name);
    std::snprintf(part_, sizeof part_, "%s%s", name, partSuffix);

    // Whatever holds the ".part" name goes as a name only: the file a hard or
    // symbolic link points to is never opened or truncated.
    if (::unlinkat(folder_, part_, 0) != 0 && errno != ENOENT)
        return false;
    // O_EXCL makes the open fail, rather than reuse the entry, if something has taken the ".part"
    // name again since the unlink.
    fd_ = ::openat(folder_, part_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ < 0)
        return false;
    // The mode exactly as asked, whatever the process's umask.
    if (::fchmod(fd_, mode) != 0) {
        discard();
        return false;
    }
    return true;
}

bool PartFile::write(const void* data, std::size_t bytes)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        // Short writes resume from done, and EINTR is retried. A write of zero bytes is reported
        // as EIO so the loop cannot spin forever.
        const ssize_t n = calls_->write(fd_, p + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PartFile::publish(Publish how, bool keepOnFailure)
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // The data is flushed before the rename, so the final name never points at unflushed content.
    bool ok = calls_->fsync(fd_) == 0;
    const int saved = errno;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok) {
        // With NoReplace the rename fails when the name already exists.
        const unsigned flags = how == Publish::NoReplace ? RENAME_NOREPLACE : 0;
        ok = calls_->renameat2(folder_, part_, folder_, name_, flags) == 0;
        if (ok) {
            part_[0] = '\0'; // published: nothing left to discard
            // After a successful rename the result is the folder sync's, so false can come back
            // even though the name already holds the new data.
            return syncFolder(folder_, *calls_);
        }
    } else {
        errno = saved;
    }
    // With keepOnFailure the ".part" file stays on disk. Otherwise it is unlinked, and errno is
    // kept across the unlink.
    if (!keepOnFailure) {
        const int error = errno;
        ::unlinkat(folder_, part_, 0);
        errno = error;
    }
    part_[0] = '\0';
    return false;
}

void PartFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (part_[0] != '\0' && folder_ >= 0) {
        ::unlinkat(folder_, part_, 0);
        part_[0] = '\0';
    }
}

void PartFile::abandon()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Unlike discard, this closes the file but leaves the ".part" file on disk, and the destructor
    // will not remove it.
    part_[0] = '\0';
}

bool saveFile(int folder, const char* name, const void* data, std::size_t bytes, Publish how, const FileCalls& calls,
              mode_t mode)
{
    PartFile file(calls);
    // The && chain stops at the first failure, and the destructor then discards the part file.
    return file.create(folder, name, mode) && file.write(data, bytes) && file.publish(how);
}

int openPathFolder(const char* path, const char** name, int extraFlags)
{
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        *name = path;
        // AT_FDCWD is negative, so the caller must not close it.
        return AT_FDCWD;
    }
    *name = slash + 1;
    // "/x" resolves in the root folder. "a/" yields an empty name, which create rejects.
    const std::string folderPath = slash == path ? std::string("/") : std::string(path, slash);
    return ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
}

bool saveFile(const char* path, const void* data, std::size_t bytes, Publish how, const FileCalls& calls,
              mode_t mode)
{
    const char* name = nullptr;
    const int folder = openPathFolder(path, &name);
    if (folder == -1)
        return false;
    const bool ok = saveFile(folder, name, data, bytes, how, calls, mode);
    // errno is captured before close, so the caller sees the save's error.
    const int error = errno;
    if (folder >= 0)
        ::close(folder);
    errno = error;
    return ok;
}

} // namespace zolt
