// The one way the system writes a file that others read: the bytes go to
// name + ".part" in the same folder, are synced, the ".part" file is renamed
// to its final name in one step, and the folder is synced. A reader (or a
// restart after a crash or a pulled card) only ever finds the old file or the
// complete new one under the final name, never a torn one.
//
// A ".part" name left from an earlier run may be anything a hostile card or a
// crash leaves: a plain file, a hard link to another file, a symbolic link, a
// FIFO or a folder. It is removed as a name (never opened, so whatever it
// points to is left alone) and the new ".part" file is created exclusively; a
// folder in its place makes the save fail.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace zolt {

// The system calls the save goes through. Tests replace single entries to
// make one step fail; everything else uses realFileCalls().
struct FileCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t bytes);
    int (*fsync)(int fd);
    // renameat2 with flags 0 (replace) or RENAME_NOREPLACE.
    int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
};
const FileCalls& realFileCalls();

// How a finished file takes its final name.
enum class Publish {
    Replace,   // over an existing file (session, presets the user confirmed, heartbeat)
    NoReplace, // never over an existing name (takes, exports, new presets, banks)
};

// A file being written as name + ".part" inside a folder. Not copyable; the
// destructor removes an unpublished ".part" file.
class PartFile {
public:
    explicit PartFile(const FileCalls& calls = realFileCalls()) : calls_(&calls) {}
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile();

    // Creates folder/name.part (mode `mode`), clearing a stale name first.
    // `folder` is a descriptor of the folder (or AT_FDCWD); `name` a plain
    // file name. False (errno set) when the name is too long, the ".part"
    // name is a folder, or the file cannot be created.
    bool create(int folder, const char* name, mode_t mode = 0600);

    // Appends all of `bytes` (retrying short writes and EINTR).
    bool write(const void* data, std::size_t bytes);

    // The open descriptor, for writers that read back or seek (-1 when closed).
    int fd() const { return fd_; }

    // Syncs and closes the file, renames it to its final name (Replace or
    // NoReplace) and syncs the folder. On any failure the final name keeps
    // whatever it held; the ".part" file is removed unless `keepOnFailure`.
    bool publish(Publish how, bool keepOnFailure = false);

    // Closes and removes the ".part" file (nothing when already published).
    void discard();

    // Closes the file and leaves the ".part" file where it is, for a
    // recording that failed part-way and may still be recovered by hand.
    void abandon();

private:
    const FileCalls* calls_;
    int folder_ = -1;
    int fd_ = -1;
    char name_[256] = {};
    char part_[261] = {};
};

// The folder of `path` (the part before the last '/', "/" for a path directly
// below the root) opened as a directory with `extraFlags` added (O_NOFOLLOW:
// the folder itself must not be a link), and in `name` the part after the
// last '/'. A path without '/' gives AT_FDCWD. -1 (errno set) on failure;
// close the result when it is not negative.
int openPathFolder(const char* path, const char** name, int extraFlags = 0);

// A whole file in one call: folder/name becomes exactly `bytes` bytes of
// `data`, published as `how` says.
bool saveFile(int folder, const char* name, const void* data, std::size_t bytes, Publish how,
              const FileCalls& calls = realFileCalls(), mode_t mode = 0600);

// The same for a path: its folder is the part before the last '/' ("." when
// there is none).
bool saveFile(const char* path, const void* data, std::size_t bytes, Publish how,
              const FileCalls& calls = realFileCalls(), mode_t mode = 0600);

} // namespace zolt
