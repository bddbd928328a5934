// The library's region files as the watcher maps them: observer-N.bin and
// capture-N.bin shared read-write (the watcher answers through them),
// clock-N.bin read-only. Only a regular file of exactly the region's size
// is mapped, never through a symbolic link.
#pragma once

#include <cstddef>
#include <string>

namespace zolt::linux_platform {

class MappedRegion {
public:
    enum class Status {
        Mapped,
        Missing, // the file could not be opened (absent, a link, no access)
        Unusable, // not a regular file of the exact size, or the mapping failed
    };

    MappedRegion() = default;
    // Maps `path` shared, read-write when `writable`, else read-only.
    MappedRegion(const std::string& path, std::size_t bytes, bool writable);
    MappedRegion(MappedRegion&& other) noexcept;
    MappedRegion& operator=(MappedRegion&& other) noexcept;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;
    ~MappedRegion();

    Status status() const { return status_; }
    bool mapped() const { return data_ != nullptr; }
    // The record at `offset` of the mapping (null when not mapped).
    template <class T> T* at(std::size_t offset) const
    {
        return data_ ? reinterpret_cast<T*>(static_cast<unsigned char*>(data_) + offset) : nullptr;
    }
    void reset();

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    Status status_ = Status::Missing;
};

// runDirectory/<stem>-<pid>.bin, the name of a host's region file.
std::string regionFilePath(const std::string& runDirectory, const char* stem, unsigned pid);

} // namespace zolt::linux_platform
