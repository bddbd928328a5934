// Small tools for working inside an open folder: a descriptor that closes
// itself, whether a name is taken, and the names a folder holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zolt::linux_platform {

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    bool open() const { return fd >= 0; }
};

// True when folder/name exists in any form (a link counts, and is not
// followed), or when its status cannot be read for another reason than
// absence.
bool nameTaken(int folder, const char* name);

// The names in the folder (without "." and ".."), in directory order, from
// the first `maxEntries` entries read. False when the folder cannot be read
// to its end (a listing cut by `maxEntries` still succeeds).
bool folderNames(int folder, std::size_t maxEntries, std::vector<std::string>& names);

} // namespace zolt::linux_platform
