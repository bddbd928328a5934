// Engine objects of the library live in private anonymous mappings made at
// start-up and are never freed: they last as long as the host process. Each
// has a stated mapping size; the mapping is never smaller than the object,
// so an object that grows past its stated size is never built past the end
// of its mapping.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>

namespace zolt::host {

inline constexpr std::size_t mappingPageBytes = 4096;

// max(stated, sizeof(T)) rounded up to whole pages.
template <class T>
constexpr std::size_t engineMappingBytes(std::size_t statedBytes)
{
    const std::size_t bytes = statedBytes > sizeof(T) ? statedBytes : sizeof(T);
    return (bytes + mappingPageBytes - 1) / mappingPageBytes * mappingPageBytes;
}

// A zeroed anonymous mapping of engineMappingBytes<T>(statedBytes) with T
// constructed at its start, or null when the mapping fails.
template <class T, class... Args>
T* mapEngineObject(std::size_t statedBytes, Args&&... args)
{
    // A mapping starts on a page boundary; the object must need no more.
    static_assert(alignof(T) <= mappingPageBytes);
    void* memory = ::mmap(nullptr, engineMappingBytes<T>(statedBytes), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    return new (memory) T(std::forward<Args>(args)...);
}

// An engine object of a test's own (the self-tests' private worlds) in its
// own mapping, destroyed and unmapped with this owner. get() is null when
// the mapping failed.
template <class T>
class MappedObject {
public:
    template <class... Args>
    explicit MappedObject(std::size_t statedBytes, Args&&... args)
        : bytes_(engineMappingBytes<T>(statedBytes)), object_(mapEngineObject<T>(statedBytes, std::forward<Args>(args)...))
    {
    }
    ~MappedObject()
    {
        if (!object_)
            return;
        object_->~T();
        ::munmap(object_, bytes_);
    }
    MappedObject(const MappedObject&) = delete;
    MappedObject& operator=(const MappedObject&) = delete;
    T* get() const { return object_; }

private:
    std::size_t bytes_;
    T* object_;
};

} // namespace zolt::host
