// A capture region (PerformanceCapture) in a shared anonymous mapping, as the
// library makes it in capture-N.bin, for tests that play the library's part
// by filling its queues and fields directly.
#pragma once

#include "zolt/performance.h"

#include <sys/mman.h>

#include <new>

namespace zolt::test {

class CaptureRegion {
public:
    CaptureRegion()
    {
        memory_ = ::mmap(nullptr, sizeof(host::PerformanceCapture), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                         -1, 0);
        if (memory_ == MAP_FAILED) {
            memory_ = nullptr;
            return;
        }
        capture_ = new (memory_) host::PerformanceCapture();
        capture_->pid.store(4242);
        capture_->ready.store(1);
    }
    ~CaptureRegion()
    {
        if (capture_ != nullptr)
            capture_->~PerformanceCapture();
        if (memory_ != nullptr)
            ::munmap(memory_, sizeof(host::PerformanceCapture));
    }
    CaptureRegion(const CaptureRegion&) = delete;
    CaptureRegion& operator=(const CaptureRegion&) = delete;

    bool ok() const { return capture_ != nullptr; }
    host::PerformanceCapture& capture() { return *capture_; }
    host::PerformanceLibrary& library() { return capture_->library; }

private:
    void* memory_ = nullptr;
    host::PerformanceCapture* capture_ = nullptr;
};

} // namespace zolt::test
