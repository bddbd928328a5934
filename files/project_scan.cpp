// Finding recent projects: a walk over card/MPC-Sample that never follows a
// link, bounded in entries looked at and project files read.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "zolt/project_sources.h"

namespace zolt {

namespace fs = std::filesystem;

namespace {

// One project file found by the walk; `written` is its modification time from fstatat and is the
// sort key.
struct Candidate {
    fs::path path;
    timespec written{};
};

struct CloseFolder {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Folder = std::unique_ptr<DIR, CloseFolder>;

// Takes ownership of `fd` in every case: a negative fd gives null, and if fdopendir fails the fd
// is closed here, so the caller never closes it.
Folder folderFrom(int fd)
{
    if (fd < 0)
        return nullptr;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr)
        ::close(fd);
    return Folder(d);
}

// Only the extension is compared. Only regular files reach this check, so a folder with a matching
// name is never taken.
bool projectName(const char* name)
{
    return fs::path(name).extension() == projectExtension;
}

// The project files under `root`, depth first, until 4096 entries were seen.
// Folders that cannot be opened (links among them) are passed over.
std::vector<Candidate> findCandidates(const fs::path& root)
{
    std::vector<Candidate> found;
    struct Open {
        Folder folder;
        fs::path path;
    };
    std::vector<Open> stack;
    // Depth first: the back of the stack is the folder being read. A pushed subfolder is read to
    // its end before its parent resumes.
    if (Folder top = folderFrom(openCardFolder(root)))
        stack.push_back({std::move(top), root});
    std::size_t entries = 0;
    // The walk stops when every folder is done or projectScanMaxEntries entries were counted; "."
    // and ".." are not counted. So a deep tree may be cut off partway, keeping what was found so
    // far.
    while (!stack.empty() && entries < projectScanMaxEntries) {
        const dirent* entry = ::readdir(stack.back().folder.get());
        if (entry == nullptr) {
            stack.pop_back();
            continue;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        ++entries;
        const int parent = ::dirfd(stack.back().folder.get());
        struct stat st {};
        // With AT_SYMLINK_NOFOLLOW a link is stated as a link, so it is neither a folder nor a
        // regular file and is skipped. O_NOFOLLOW on the open below refuses a folder that became a
        // link after this stat.
        if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (Folder sub = folderFrom(fd)) {
                fs::path path = stack.back().path / name;
                stack.push_back({std::move(sub), std::move(path)});
            }
        } else if (S_ISREG(st.st_mode) && projectName(name) && found.size() < projectScanMaxCandidates) {
            found.push_back({stack.back().path / name, st.st_mtim});
        }
    }
    return found;
}

// Later modification time comes first, compared by seconds then nanoseconds. On equal times the
// smaller path comes first, which gives the sort a deterministic strict order.
bool newerFirst(const Candidate& a, const Candidate& b)
{
    return std::tie(b.written.tv_sec, b.written.tv_nsec, a.path) < std::tie(a.written.tv_sec, a.written.tv_nsec, b.path);
}

} // namespace

std::vector<ProjectSources> scanProjectSources(const fs::path& card)
{
    std::vector<ProjectSources> projects;
    try {
        std::vector<Candidate> candidates = findCandidates(card / projectFolderName);
        std::sort(candidates.begin(), candidates.end(), newerFirst);
        for (const Candidate& c : candidates) {
            ProjectSources project;
            std::string error;
            // A file that fails to read is left out without a report. The rest stay in
            // newest-first order.
            if (readProjectSources(c.path, project, error))
                projects.push_back(std::move(project));
        }
    } catch (...) {
        // Out of memory: what was read so far is the list.
    }
    return projects;
}

} // namespace zolt
