/*
 * Builds and opens the card's app folders. cardFolder joins the card root, the app folder and a
 * leaf into a path. openCardFolder checks that a path has exactly that shape, opens the root, then
 * creates (when asked) and opens the app folder and the leaf one level at a time, relative to the
 * descriptor of the previous level.
 */
#include "card_folders.h"

#include "run_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zolt::linux_platform {

namespace fs = std::filesystem;

std::string cardFolder(const std::string& cardRoot, const char* leaf)
{
    return (fs::path(cardRoot) / cardAppFolder / leaf).string();
}

int openCardFolder(const std::string& folder, bool create)
{
    const fs::path leaf(folder);
    const fs::path app = leaf.parent_path();
    const fs::path root = app.parent_path();
    // The path is rejected unless its parent is named the app folder and a root remains above it;
    // a trailing slash gives an empty filename and is rejected too.
    if (folder.empty() || leaf.filename().empty() || app.filename() != cardAppFolder || root.empty())
        return -1;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const fs::path& name : {app.filename(), leaf.filename()}) {
        // Checked at the top of each pass, so this catches both a root that failed to open and a
        // component that failed to open on the previous pass.
        if (fd < 0)
            return -1;
        // An existing folder is accepted; any other mkdir error ends the walk.
        if (create && ::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            ::close(fd);
            return -1;
        }
        const int next = openDirectoryNoFollow(fd, name.c_str());
        ::close(fd);
        fd = next;
    }
    return fd;
}

} // namespace zolt::linux_platform
