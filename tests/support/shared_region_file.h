// A region file made the way the library makes it: created at its exact
// size, mapped shared read-write, its record constructed in place. The test
// then plays the library's part through the record while the code under test
// maps the same file. Test code only.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <new>
#include <string>

namespace zolt::test {

// A file of exactly `bytes` zero bytes (replacing what was there).
inline bool createSizedFile(const std::string& path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

template <class Record> class SharedRegionFile {
public:
    explicit SharedRegionFile(const std::string& path)
    {
        if (!createSizedFile(path, sizeof(Record)))
            return;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return;
        void* p = ::mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p != MAP_FAILED)
            record_ = new (p) Record();
    }
    ~SharedRegionFile()
    {
        if (record_) {
            record_->~Record();
            ::munmap(record_, sizeof(Record));
        }
    }
    SharedRegionFile(const SharedRegionFile&) = delete;
    SharedRegionFile& operator=(const SharedRegionFile&) = delete;

    Record* get() const { return record_; }
    Record* operator->() const { return record_; }

private:
    Record* record_ = nullptr;
};

} // namespace zolt::test
