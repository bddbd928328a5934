/*
 * Builds the region file's path, creates it exclusively, sizes it and maps it shared, returning
 * the mapping or null. The descriptor is closed once mapping is attempted, since a mapping stays
 * valid after its descriptor closes.
 */
#include "region_files.h"

#include "own_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace zolt::host {

void* createRegionFile(const char* runDirectory, const char* stem, unsigned pid, std::size_t bytes)
{
    char path[256];
    const int length = std::snprintf(path, sizeof path, "%s/%s-%u.bin", runDirectory, stem, pid);
    // A negative or truncated result means the path did not fit in 256 bytes.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return nullptr;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    void* region = MAP_FAILED;
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0)
        region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // On failure the created file stays behind.
    ownClose(fd);
    return region == MAP_FAILED ? nullptr : region;
}

} // namespace zolt::host
