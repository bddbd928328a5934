// A progress line on a terminal for renders that take a while: drawn only
// once the work has run longer than a delay, redrawn in place (carriage
// return) at most ten times a second, and erased at the end. Where the
// stream is not a terminal nothing is ever written.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace zolt::tools {

class ProgressLine {
public:
    // Writes to standard error when it is a terminal.
    ProgressLine();
    // Writes to `out` only when `terminal`, from `delaySeconds` on.
    ProgressLine(std::FILE* out, bool terminal, double delaySeconds);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // "label: done / total unit (percent)".
    void show(const std::string& label, double done, double total, const char* unit);
    // Erases the line if one was drawn.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* out_;
    bool terminal_;
    Clock::time_point start_;
    Clock::time_point drawn_{};
    Clock::duration delay_;
    bool visible_ = false;
};

} // namespace zolt::tools
