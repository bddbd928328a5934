/*
 * Maps one region file into memory, shared, but only after opening it without following a link and
 * confirming with fstat that it is a regular file of exactly the requested size. The status tells
 * the three outcomes apart: Missing when the open failed, Unusable when the checks or mmap failed,
 * Mapped on success. The descriptor is closed right after mmap, since the mapping stays valid
 * without it. Moves hand the mapping over and leave the source unmapped and Missing. reset is
 * shared by move-assignment and the destructor.
 */
#include "region_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace zolt::linux_platform {

MappedRegion::MappedRegion(const std::string& path, std::size_t bytes, bool writable)
{
    // The open and the type check are separate steps here: a file that is
    // absent (or a link) is Missing, one of another kind or size Unusable.
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // status_ keeps its default, Missing.
    if (fd < 0)
        return;
    // From here on, any way out without a mapping leaves the object Unusable.
    status_ = Status::Unusable;
    struct stat st { };
    // A size that differs by even one byte leaves the file unmapped.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes) {
        void* p = ::mmap(nullptr, bytes, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            data_ = p;
            bytes_ = bytes;
            status_ = Status::Mapped;
        }
    }
    ::close(fd);
}

// The source ends with no mapping, so its destructor has nothing to unmap.
MappedRegion::MappedRegion(MappedRegion&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      status_(std::exchange(other.status_, Status::Missing))
{ }

MappedRegion& MappedRegion::operator=(MappedRegion&& other) noexcept
{
    if (this != &other) {
        // This object's own mapping is released before it takes over the other's.
        reset();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        status_ = std::exchange(other.status_, Status::Missing);
    }
    return *this;
}

MappedRegion::~MappedRegion()
{
    reset();
}

void MappedRegion::reset()
{
    // A default-constructed or failed object has data_ null and skips munmap.
    if (data_)
        ::munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
    status_ = Status::Missing;
}

// For example, ("/run/x", "capture", 42) gives "/run/x/capture-42.bin".
std::string regionFilePath(const std::string& runDirectory, const char* stem, unsigned pid)
{
    return runDirectory + "/" + stem + "-" + std::to_string(pid) + ".bin";
}

} // namespace zolt::linux_platform
