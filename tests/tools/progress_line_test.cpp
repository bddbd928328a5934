// The render tool's progress line: drawn in place on a terminal only, after
// its delay, and erased at the end.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using zolt::tools::ProgressLine;

namespace {

struct Capture {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    ~Capture() { std::free(text); }
    std::string read()
    {
        std::fflush(file);
        return std::string(text, size);
    }
};

} // namespace

TEST(ProgressLine, DrawsInPlaceOnATerminalAndErasesItself)
{
    Capture out;
    {
        ProgressLine line(out.file, true, 0.0);
        line.show("song.mid", 12.4, 50.0, "s");
        EXPECT_EQ(out.read(), "\rsong.mid: 12 / 50 s (25%)\033[K");
        line.show("song.mid", 13.0, 50.0, "s"); // within a tenth of a second: not redrawn
        EXPECT_EQ(out.read(), "\rsong.mid: 12 / 50 s (25%)\033[K");
    }
    EXPECT_EQ(out.read(), "\rsong.mid: 12 / 50 s (25%)\033[K\r\033[K");
    std::fclose(out.file);
}

TEST(ProgressLine, SilentWhenNotATerminalOrBeforeItsDelay)
{
    Capture out;
    {
        ProgressLine pipe(out.file, false, 0.0);
        pipe.show("bank", 3, 88, "sounds");
        ProgressLine early(out.file, true, 60.0);
        early.show("bank", 3, 88, "sounds");
        early.clear();
    }
    EXPECT_EQ(out.read(), "");
    std::fclose(out.file);
}
