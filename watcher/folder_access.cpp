/*
 * Small helpers for working relative to an open directory descriptor. They check whether a name
 * exists there without following links, and list a directory's names up to a cap without
 * disturbing the caller's descriptor.
 */
#include "folder_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zolt::linux_platform {

Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);
}

bool nameTaken(int folder, const char* name)
{
    struct stat st;
    // errno is read only when fstatat has failed; any failure other than ENOENT, such as EACCES,
    // counts as taken.
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool folderNames(int folder, std::size_t maxEntries, std::vector<std::string>& names)
{
    names.clear();
    // The listing reads through its own descriptor, so the caller's keeps its
    // position and stays open.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    // On success the DIR takes over `copy` and closedir closes it; on failure `copy` has to be
    // closed here.
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return false;
    }
    bool complete = true;
    std::size_t entries = 0;
    // Only real names count toward maxEntries, because "." and ".." are skipped before the count.
    while (entries < maxEntries) {
        // errno is cleared so that a null from readdir can be told apart as either the end of the
        // directory or a read error.
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (e == nullptr) {
            complete = errno == 0;
            break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        ++entries;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // A listing stopped by the cap never saw a null from readdir, so it reports true.
    return complete;
}

} // namespace zolt::linux_platform
