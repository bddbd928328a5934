// The host's page flips that still wait for their completion event: the
// user-data words the host gave them, oldest first. While any is pending the
// display takeover never touches the CRTC (the host is waiting for a flip
// it believes it made).
#pragma once

#include <cstdint>

namespace zolt::host {

class FlipEvents {
public:
    static constexpr std::uint32_t capacity = 8;

    // Appends while fewer than `capacity` flips are pending; false when full.
    bool push(std::uint64_t value)
    {
        if (count_ >= capacity)
            return false;
        values_[count_++] = value;
        return true;
    }

    // Removes the first entry equal to `value` and closes the gap; false when
    // no entry matched.
    bool consume(std::uint64_t value)
    {
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (values_[i] != value)
                continue;
            for (std::uint32_t j = i + 1; j < count_; ++j)
                values_[j - 1] = values_[j];
            --count_;
            return true;
        }
        return false;
    }

    std::uint32_t pending() const { return count_; }

private:
    std::uint64_t values_[capacity] = {};
    std::uint32_t count_ = 0;
};

} // namespace zolt::host
