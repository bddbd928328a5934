/*
 * Draws and erases a one-line progress readout on a stream. show draws only on a terminal, only
 * once the delay since construction has passed, and at most once per redrawInterval once a line is
 * visible. clear erases the line only if one was drawn. The destructor calls clear, so no line is
 * left behind.
 */
#include "progress_line.h"

#include <unistd.h>

namespace zolt::tools {

namespace {

constexpr double progressDelaySeconds = 1.0;
constexpr auto redrawInterval = std::chrono::milliseconds(100);

} // namespace

// isatty returns 1 only for a terminal, so a pipe or file gets no output.
ProgressLine::ProgressLine() : ProgressLine(stderr, ::isatty(STDERR_FILENO) == 1, progressDelaySeconds) {}

ProgressLine::ProgressLine(std::FILE* out, bool terminal, double delaySeconds)
    : out_(out), terminal_(terminal), start_(Clock::now()),
      delay_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delaySeconds)))
{
}

ProgressLine::~ProgressLine()
{
    clear();
}

void ProgressLine::show(const std::string& label, double done, double total, const char* unit)
{
    if (!terminal_)
        return;
    const auto now = Clock::now();
    // The redraw limit applies only once a line is visible, so the first draw happens as soon as
    // the delay has passed.
    if (now - start_ < delay_ || (visible_ && now - drawn_ < redrawInterval))
        return;
    drawn_ = now;
    visible_ = true;
    // A total of 0 shows 0% instead of dividing by zero.
    const double percent = total > 0 ? 100.0 * done / total : 0.0;
    // \033[K erases what a longer earlier line left to the right.
    std::fprintf(out_, "\r%s: %.0f / %.0f %s (%.0f%%)\033[K", label.c_str(), done, total, unit, percent);
    std::fflush(out_);
}

void ProgressLine::clear()
{
    if (!visible_)
        return;
    // visible_ is cleared first, so a second clear, such as the destructor's, writes nothing.
    visible_ = false;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
}

} // namespace zolt::tools
