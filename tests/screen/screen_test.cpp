// Drawing primitives of the synth's screen: font, rectangles, lines,
// parameter rows and the emblem, checked pixel by pixel.
#include "zolt/branding.h"
#include "zolt/screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using zolt::mpc::Color;
using zolt::mpc::Screen;

// The colour the primitive tests draw in. A blank frame holds 0 everywhere, so any pixel equal to
// ink was written by the call under test.
constexpr Color ink = 0x00FF00;

// The font as it is meant to look: 15 bits per glyph, rows from the top.
struct GlyphCase {
    char code;
    // Fifteen '0' or '1' characters, three per row over five rows, in the same order readText
    // builds when reading a cell.
    const char* bits;
};

// Serves twice: the glyph test draws each entry and checks its bits, and readText uses the table
// to turn drawn cells back into characters.
constexpr GlyphCase fontTable[] = {
    {'+', "000010111010000"}, {'-', "000000111000000"}, {'.', "000000000000010"}, {'/', "001001010100100"},
    {':', "000010000010000"}, {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "110001010100111"},
    {'3', "110001010001110"}, {'4', "101101111001001"}, {'5', "111100110001110"}, {'6', "011100111101111"},
    {'7', "111001010010010"}, {'8', "111101111101111"}, {'9', "111101111001110"}, {'A', "010101111101101"},
    {'B', "110101110101110"}, {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"},
    {'F', "111100110100100"}, {'G', "011100101101011"}, {'H', "101101111101101"}, {'I', "111010010010111"},
    {'J', "001001001101010"}, {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"},
    {'N', "101111111111101"}, {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101111011"},
    {'R', "110101110101101"}, {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"},
    {'V', "101101101101010"}, {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"},
    {'Z', "111001010100111"},
};

// One frame of 320 × 240 colours on the heap, fresh for each test.
std::unique_ptr<Screen> blankScreen() {
    return std::make_unique<Screen>();  // zero-initialised frame
}

// Reads the frame row by row at index y × width + x. There is no bounds check, so callers keep x
// in 0..319 and y in 0..239.
Color at(const Screen& screen, int x, int y) {
    return screen.pixels()[static_cast<std::size_t>(y) * Screen::width + static_cast<std::size_t>(x)];
}

// A region of the frame as text: '#' for `mark`, '.' for untouched (0) and
// '?' for any other colour.
std::vector<std::string> picture(const Screen& screen, int x, int y, int w, int h, Color mark = ink) {
    std::vector<std::string> rows;
    for (int r = y; r < y + h; ++r) {
        std::string row;
        for (int c = x; c < x + w; ++c) {
            const Color pixel = at(screen, c, r);
            row += pixel == mark ? '#' : pixel == 0 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Exact sets let a test catch both a missing pixel and a stray one anywhere on the frame.
std::set<std::pair<int, int>> pixelsOf(const Screen& screen, Color color) {
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < Screen::height; ++y) {
        for (int x = 0; x < Screen::width; ++x) {
            if (at(screen, x, y) == color) {
                found.insert({x, y});
            }
        }
    }
    return found;
}

// Counts every pixel of one colour over the whole frame.
std::size_t countOf(const Screen& screen, Color color) {
    std::size_t count = 0;
    for (Color pixel : screen.pixels()) {
        count += pixel == color;
    }
    return count;
}

// Reads back `cells` characters drawn at scale 1 in `color` starting at
// (x, y), by matching each cell against the font table; a blank cell reads
// as ' ' and an unknown pattern as '?'.
std::string readText(const Screen& screen, int x, int y, Color color, unsigned cells) {
    std::string text;
    for (unsigned i = 0; i < cells; ++i) {
        std::string bits;
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Cells lie 4 pixels apart, three glyph columns and one gap, matching the advance
                // that the text tests check.
                bits += at(screen, x + 4 * static_cast<int>(i) + c, y + r) == color ? '1' : '0';
            }
        }
        // An all-clear cell reads as a space and an unmatched one as '?'; a matching table entry
        // below replaces either.
        char found = bits == "000000000000000" ? ' ' : '?';
        for (const auto& glyph : fontTable) {
            if (bits == glyph.bits) {
                found = glyph.code;
            }
        }
        text += found;
    }
    return text;
}

TEST(ScreenFont, EveryGlyphDrawsItsBitsAndNothingElse) {
    for (const auto& glyph : fontTable) {
        SCOPED_TRACE(std::string(1, glyph.code));
        auto screen = blankScreen();
        const char s[2] = {glyph.code, '\0'};
        // Drawn at scale 1 at (10, 20), so every bit lands on its own pixel.
        screen->text(10, 20, s, ink);
        std::size_t inked = 0;
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                const bool expected = glyph.bits[r * 3 + c] == '1';
                EXPECT_EQ(at(*screen, 10 + c, 20 + r) == ink, expected) << "row " << r << " column " << c;
                inked += expected;
            }
        }
        // An ink count equal to the glyph's set bits means nothing was drawn outside its 3 × 5
        // cell.
        EXPECT_EQ(countOf(*screen, ink), inked);
        // Ink and untouched pixels together fill the frame, so no other colour was written.
        EXPECT_EQ(countOf(*screen, ink) + countOf(*screen, 0), screen->pixels().size());
    }
}

TEST(ScreenFont, CodesWithoutGlyphDrawNothing) {
    // Punctuation, space, underscore, bytes above 0x7F and a tab, each drawn at scale 3 so that
    // any stray mark would be large.
    const char blanks[] = {',', ';', '<', '=', '>', '?', '@', '_', ' ', '~', '*', '[', '`', '{', '\x7f', '\x80', '\xff', '\t'};
    for (char code : blanks) {
        // Cast through unsigned char so that a byte like 0xFF traces as 255, whatever the
        // signedness of char.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(code)));
        auto screen = blankScreen();
        const char s[2] = {code, '\0'};
        screen->text(0, 0, s, ink, 3);
        EXPECT_EQ(countOf(*screen, ink), 0u);
    }
}

TEST(ScreenFont, LowerCaseDrawsAsUpperCase) {
    for (char lower = 'a'; lower <= 'z'; ++lower) {
        SCOPED_TRACE(std::string(1, lower));
        auto drawnLower = blankScreen();
        auto drawnUpper = blankScreen();
        const char l[2] = {lower, '\0'};
        const char u[2] = {static_cast<char>(lower - 'a' + 'A'), '\0'};
        drawnLower->text(5, 5, l, ink, 2);
        // Both are drawn at scale 2 at the same spot. Identical frames show the lower case maps to
        // the upper-case glyph; the upper case must draw something for that to mean anything.
        drawnUpper->text(5, 5, u, ink, 2);
        EXPECT_GT(countOf(*drawnUpper, ink), 0u);
        EXPECT_EQ(drawnLower->pixels(), drawnUpper->pixels());
    }
    auto abc = blankScreen();
    abc->text(1, 1, "abc", ink);
    EXPECT_EQ(readText(*abc, 1, 1, ink, 3), "ABC");
}

TEST(ScreenText, UnderscoreLeavesItsCellEmptyAndKeepsTheAdvance) {
    auto screen = blankScreen();
    // At (1, 1) the cells start at x = 1, 5 and 9. The underscore's cell stays empty, but B still
    // starts one full advance later.
    screen->text(1, 1, "a_b", ink);
    const std::vector<std::string> expected = {
        ".............",
        "..#......##..",
        ".#.#.....#.#.",
        ".###.....##..",
        ".#.#.....#.#.",
        ".#.#.....##..",
        ".............",
    };
    EXPECT_EQ(picture(*screen, 0, 0, 13, 7), expected);
    // Ten pixels each for A and B.
    EXPECT_EQ(countOf(*screen, ink), 20u);
}

TEST(ScreenText, ScaleTwoFillsSquaresAndAdvancesEightPixels) {
    auto screen = blankScreen();
    // Each font bit becomes a 2 × 2 square, so a glyph covers 6 × 10 pixels.
    screen->text(0, 0, "a_b", ink, 2);
    // "B" starts 8 x 2 = 16 pixels right of "A".
    const std::vector<std::string> expected = {
        "..##............####..",
        "..##............####..",
        "##..##..........##..##",
        "##..##..........##..##",
        "######..........####..",
        "######..........####..",
        "##..##..........##..##",
        "##..##..........##..##",
        "##..##..........####..",
        "##..##..........####..",
        "......................",
    };
    EXPECT_EQ(picture(*screen, 0, 0, 22, 11), expected);
}

TEST(ScreenText, DrawsAtMostLimitCharactersAndStopsAtNul) {
    struct Case {
        const char* text;
        std::size_t length;  // bytes available, including embedded NULs
        unsigned limit;
        const char* shown;
    };
    const Case cases[] = {
        {"ABCDEF", 6, 3, "ABC   "},
        {"ABCDEF", 6, 6, "ABCDEF"},
        {"ABCDEF", 6, 0, "      "},
        {"AB\0CD", 5, 5, "AB   "},  // nothing after the NUL is drawn
        {"AB", 2, 40, "AB    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.length) + " limit " + std::to_string(c.limit));
        auto screen = blankScreen();
        const std::string buffer(c.text, c.length);
        // The limit counts characters drawn, and a NUL ends the text earlier. In "AB\0CD", nothing
        // past B appears even with limit 5.
        screen->text(2, 2, buffer.c_str(), ink, 1, c.limit);
        EXPECT_EQ(readText(*screen, 2, 2, ink, static_cast<unsigned>(std::string(c.shown).size())), c.shown);
    }
}

TEST(ScreenText, ClipsAtEveryEdgeAndIgnoresBadArguments) {
    auto screen = blankScreen();
    // From (−2, −1), only glyph column 2 reaches the frame, in frame rows 0..3, which hold glyph
    // rows 1..4.
    screen->text(-2, -1, "A", ink);                 // left and top edges
    // At (318, 237), glyph columns 0..1 and rows 0..2 remain. With the top-left pixels that makes
    // 8 in all.
    screen->text(Screen::width - 2, 237, "A", ink);  // right and bottom edges
    EXPECT_EQ(picture(*screen, 0, 0, 3, 5), (std::vector<std::string>{"#..", "#..", "#..", "#..", "..."}));
    EXPECT_EQ(picture(*screen, 318, 237, 2, 3), (std::vector<std::string>{".#", "#.", "##"}));
    EXPECT_EQ(countOf(*screen, ink), 8u);

    auto untouched = blankScreen();
    // A null text, a scale of 0 or below, positions near INT_MAX at scale 1000, and INT_MIN with
    // an unbounded limit must all draw nothing.
    untouched->text(0, 0, nullptr, ink);
    untouched->text(0, 0, "A", ink, 0);
    untouched->text(0, 0, "A", ink, -2);
    untouched->text(INT_MAX - 1, INT_MAX - 1, "ABC", ink, 1000);
    untouched->text(INT_MIN, 0, "ABC", ink, 1, UINT_MAX);
    EXPECT_EQ(countOf(*untouched, ink), 0u);
}

TEST(ScreenRect, FillsOnlyTheVisiblePart) {
    struct Case {
        int x, y, w, h;
        int left, top, right, bottom;  // expected filled box, right/bottom exclusive
    };
    // Each expected box is the rectangle cut to 0..320 × 0..240. {0, 0, INT_MAX, INT_MAX} fills
    // the frame, while INT_MIN + INT_MAX = −1 ends before column 0.
    const Case cases[] = {
        {-5, -5, 10, 10, 0, 0, 5, 5},
        {315, 235, 10, 10, 315, 235, 320, 240},
        {10, 20, 3, 2, 10, 20, 13, 22},
        {-100, -100, 1000, 1000, 0, 0, 320, 240},
        {0, 0, INT_MAX, INT_MAX, 0, 0, 320, 240},
        {INT_MIN, 5, INT_MAX, 1, 0, 0, 0, 0},  // ends at -1
        {4, 4, 0, 5, 0, 0, 0, 0},
        {4, 4, 5, -3, 0, 0, 0, 0},
        {320, 0, 5, 5, 0, 0, 0, 0},
        {0, 240, 5, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rect(" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ")");
        auto screen = blankScreen();
        // pixelsOf compares the exact set, so a box one pixel too wide or too short fails.
        screen->rect(c.x, c.y, c.w, c.h, ink);
        std::set<std::pair<int, int>> expected;
        for (int y = c.top; y < c.bottom; ++y) {
            for (int x = c.left; x < c.right; ++x) {
                expected.insert({x, y});
            }
        }
        EXPECT_EQ(pixelsOf(*screen, ink), expected);
    }
}

TEST(ScreenLine, PlotsBresenhamPixelsWithBothEnds) {
    using Pixels = std::set<std::pair<int, int>>;
    struct Case {
        int x0, y0, x1, y1;
        Pixels expected;
    };
    // Reversed ends give the same pixel set here. Points off the frame are dropped, while the
    // visible part keeps its path.
    const Case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},  // 2 err = -dy steps x too
        {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
        {5, 5, 5, 5, {{5, 5}}},
        {2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}, {2, 3}}},
        {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
        {-2, -1, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // starts off the frame
        {318, 238, 322, 242, {{318, 238}, {319, 239}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line(" << c.x0 << ", " << c.y0 << ", " << c.x1 << ", " << c.y1 << ")");
        auto screen = blankScreen();
        screen->line(c.x0, c.y0, c.x1, c.y1, ink);
        EXPECT_EQ(pixelsOf(*screen, ink), c.expected);
    }
}

TEST(ScreenLine, EveryDirectionEndsOnItsEndPointWithOnePixelPerMajorStep) {
    auto screen = blankScreen();
    for (int x1 = 0; x1 <= 16; ++x1) {
        for (int y1 = 0; y1 <= 16; ++y1) {
            SCOPED_TRACE(testing::Message() << "to (" << x1 << ", " << y1 << ")");
            // Clears the whole frame to 0 before each end point, reusing one screen.
            screen->rect(0, 0, Screen::width, Screen::height, 0);
            screen->line(8, 8, x1, y1, ink);
            // A line draws one pixel per step along its longer axis, plus the start. For example,
            // a line to (16, 11) has max(8, 3) + 1 = 9 pixels.
            const std::size_t major = static_cast<std::size_t>(std::max(std::abs(x1 - 8), std::abs(y1 - 8)));
            EXPECT_EQ(countOf(*screen, ink), major + 1);
            EXPECT_EQ(at(*screen, 8, 8), ink);
            EXPECT_EQ(at(*screen, x1, y1), ink);
        }
    }
    screen->rect(0, 0, Screen::width, Screen::height, 0);
    screen->line(-1000000, 7, 1000000, 7, ink);  // far-off ends clip to one full row
    EXPECT_EQ(countOf(*screen, ink), static_cast<std::size_t>(Screen::width));
}

constexpr int rowY = 100;

TEST(ScreenParameter, DrawsPanelAccentLabelValueAndTrack) {
    auto screen = blankScreen();
    // Value 0, ratio 0.5 and the formatted text "SAW", which takes the value column in place of
    // the number.
    screen->parameter(rowY, "K1 CUTOFF", 0.0f, 0.5f, "SAW");
    // Panel columns 10..205 over 29 rows, the first three columns amber.
    for (int y = rowY - 1; y <= rowY + 29; ++y) {
        const bool inRow = y >= rowY && y < rowY + 29;
        EXPECT_EQ(at(*screen, 9, y), 0u);
        EXPECT_EQ(at(*screen, 206, y), 0u);
        EXPECT_EQ(at(*screen, 10, y), inRow ? Screen::amber : 0u) << y;
        EXPECT_EQ(at(*screen, 12, y), inRow ? Screen::amber : 0u) << y;
        EXPECT_EQ(at(*screen, 13, y), inRow ? Screen::panelColor : 0u) << y;
        EXPECT_EQ(at(*screen, 205, y), inRow ? Screen::panelColor : 0u) << y;
    }
    // The label starts at x 20, five rows into the panel, in the foreground colour; the value
    // starts at x 139 in amber.
    EXPECT_EQ(readText(*screen, 20, rowY + 5, Screen::fg, 10), "K1 CUTOFF ");
    EXPECT_EQ(readText(*screen, 139, rowY + 5, Screen::amber, 4), "SAW ");
    // Track rows 19..21: 88 amber columns from 20, the rest track colour.
    for (int y = rowY + 18; y <= rowY + 22; ++y) {
        // Ratio 0.5 of the 176-column track (x 20..195) fills 88 columns, x 20..107, in amber.
        const bool track = y >= rowY + 19 && y <= rowY + 21;
        EXPECT_EQ(at(*screen, 19, y), Screen::panelColor);
        EXPECT_EQ(at(*screen, 20, y), track ? Screen::amber : Screen::panelColor) << y;
        EXPECT_EQ(at(*screen, 107, y), track ? Screen::amber : Screen::panelColor) << y;
        EXPECT_EQ(at(*screen, 108, y), track ? Screen::trackColor : Screen::panelColor) << y;
        EXPECT_EQ(at(*screen, 195, y), track ? Screen::trackColor : Screen::panelColor) << y;
        EXPECT_EQ(at(*screen, 196, y), Screen::panelColor);
    }
}

TEST(ScreenParameter, TrackFillFollowsTheClampedRatio) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The fill is the clamped ratio times 176, truncated: 0.999 gives 175.8 → 175 and 0.01 gives
    // 1.76 → 1. NaN fills nothing and infinity fills everything.
    const struct {
        float ratio;
        int filled;
    } cases[] = {
        {1.5f, 176}, {1.0f, 176}, {-1.0f, 0}, {0.0f, 0}, {0.5f, 88}, {0.999f, 175}, {0.01f, 1},
        {nan, 0},    {infinity, 176}, {-infinity, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio);
        auto screen = blankScreen();
        screen->parameter(rowY, "X", 0.0f, c.ratio, "");
        int amberRun = 0;
        int trackRun = 0;
        // Reads track row 20 across all 176 columns; the amber must form one run before any track
        // colour.
        for (int x = 20; x < 196; ++x) {
            const Color pixel = at(*screen, x, rowY + 20);
            if (pixel == Screen::amber) {
                EXPECT_EQ(trackRun, 0) << "amber after track colour at " << x;
                ++amberRun;
            } else {
                EXPECT_EQ(pixel, Screen::trackColor) << x;
                ++trackRun;
            }
        }
        EXPECT_EQ(amberRun, c.filled);
        EXPECT_EQ(amberRun + trackRun, 176);
    }
}

TEST(ScreenParameter, ValueTextIsFormattedAndCutToSixteenCells) {
    // Without formatted text, the value prints with three significant digits, in exponent form
    // from 1000 up, and NaN and infinity print as words. Given text up to 16 characters shows
    // whole. Longer text keeps 15 and ends in "~", which has no glyph and reads blank. An empty
    // string shows nothing, unlike a null pointer.
    const struct {
        float value;
        const char* formatted;
        const char* shown;  // 17 cells read back; ' ' is an empty cell
    } cases[] = {
        {12345.678f, nullptr, "1.23E+04         "},
        {0.000123f, nullptr, "0.000123         "},
        {0.0f, nullptr, "0                "},
        {-2.5f, nullptr, "-2.5             "},
        {1000.0f, nullptr, "1E+03            "},
        {std::numeric_limits<float>::quiet_NaN(), nullptr, "NAN              "},
        {-std::numeric_limits<float>::infinity(), nullptr, "-INF             "},
        {5.0f, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNO  "},  // 20 characters: 15 and "~"
        {5.0f, "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNO  "},     // 17 characters
        {5.0f, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP "},      // exactly 16 stays whole
        {5.0f, "", "                 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " / " << (c.formatted ? c.formatted : "(none)"));
        auto screen = blankScreen();
        screen->parameter(rowY, "", c.value, 0.0f, c.formatted);
        // Seventeen cells are read, so a 17th character would be caught.
        EXPECT_EQ(readText(*screen, 139, rowY + 5, Screen::amber, 17), c.shown);
    }
}

TEST(ScreenParameter, LabelIsLimitedToFortyCharacters) {
    auto screen = blankScreen();
    // Of 43 characters, only the first 40 appear, running on under the value column.
    const std::string label = std::string(40, 'L') + "XYZ";
    screen->parameter(rowY, label.c_str(), 0.0f, 0.0f, "");
    // The label runs under the value column; its 41st cell stays empty.
    EXPECT_EQ(readText(*screen, 20, rowY + 5, Screen::fg, 41), std::string(40, 'L') + " ");
}

TEST(ScreenParameter, RowsAtTheFrameEdgeClip) {
    auto top = blankScreen();
    // At y = −28, only panel row 28 lands on frame row 0: 196 columns (x 10..205), 3 of them amber
    // and the rest panel colour.
    top->parameter(-28, "K1", 1.0f, 1.0f);  // only the last row is visible
    EXPECT_EQ(countOf(*top, Screen::amber) + countOf(*top, Screen::panelColor), 196u);
    EXPECT_EQ(at(*top, 10, 0), Screen::amber);
    EXPECT_EQ(at(*top, 13, 0), Screen::panelColor);
    EXPECT_EQ(at(*top, 13, 1), 0u);

    auto bottom = blankScreen();
    // From y = 225 the frame ends at panel row 14, above track rows 19..21.
    bottom->parameter(225, "K1", 1.0f, 1.0f);  // track rows 244.. are off the frame
    EXPECT_EQ(countOf(*bottom, Screen::trackColor), 0u);
    EXPECT_EQ(at(*bottom, 205, 239), Screen::panelColor);

    auto outside = blankScreen();
    // Rows wholly above or below the frame, including INT_MIN and INT_MAX, draw nothing.
    outside->parameter(-29, "K1", 1.0f, 1.0f);
    outside->parameter(240, "K1", 1.0f, 1.0f);
    outside->parameter(INT_MIN, "K1", 1.0f, 1.0f);
    outside->parameter(INT_MAX, "K1", 1.0f, 1.0f);
    EXPECT_EQ(countOf(*outside, 0), outside->pixels().size());
}

// An emblem's square as text: 'o' light, '#' amber, '.' untouched.
std::vector<std::string> emblemPicture(const Screen& screen, int x, int y, int size) {
    std::vector<std::string> rows;
    for (int r = 0; r < size; ++r) {
        std::string row;
        for (int c = 0; c < size; ++c) {
            const Color pixel = at(screen, x + c, y + r);
            row += pixel == Screen::flameLight ? 'o' : pixel == Screen::amber ? '#' : pixel == 0 ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ScreenEmblem, SixteenPixelFlame) {
    auto screen = blankScreen();
    // At size 16, each pixel spans two design units.
    screen->emblem(40, 30, 16);
    // Two tongues in the light colour, an amber body with the inner flame
    // hollowed out.
    const std::vector<std::string> expected = {
        ".........o......",
        ".........oo.....",
        "........ooo.....",
        "........oooo....",
        "...oo..oooooo...",
        "...oo..oooooo...",
        "...oooooooooo...",
        "..############..",
        "..######.#####..",
        "..#####..#####..",
        "..#####...####..",
        "..#####...####..",
        "...####..####...",
        "...##########...",
        ".....######.....",
        "................",
    };
    EXPECT_EQ(emblemPicture(*screen, 40, 30, 16), expected);
    // Only the two emblem colours and 0 appear.
    EXPECT_EQ(countOf(*screen, Screen::flameLight) + countOf(*screen, Screen::amber) + countOf(*screen, 0),
              screen->pixels().size());
}

TEST(ScreenEmblem, EveryPixelFollowsTheEvenOddRuleAtItsCentre) {
    // The emblem finds each row's edge crossings once; every pixel must
    // still be exactly what the point-in-polygon rule says of its centre.
    for (int size : {1, 7, 16, 23, 25, 29, 32, 65, 97}) {
        SCOPED_TRACE(size);
        auto screen = blankScreen();
        screen->emblem(3, 2, size);
        for (int r = 0; r < size && 2 + r < Screen::height; ++r) {
            // Maps each pixel's centre into the 32-unit design square: at size 16, pixel 0 maps to
            // 1.0 and pixel 15 to 31.0.
            const float py = (static_cast<float>(r) + 0.5f) * 32.0f / static_cast<float>(size);
            for (int c = 0; c < size && 3 + c < Screen::width; ++c) {
                const float px = (static_cast<float>(c) + 0.5f) * 32.0f / static_cast<float>(size);
                // The light colour is used above design row 15, and amber from there down.
                const Color expected = zolt::brand::emblemInk(px, py) ? (py < 15.0f ? Screen::flameLight : Screen::amber) : 0;
                ASSERT_EQ(at(*screen, 3 + c, 2 + r), expected) << c << ", " << r;
            }
        }
    }
}

TEST(ScreenEmblem, LightAboveDesignRowFifteenAmberBelow) {
    auto screen = blankScreen();
    // At size 32 the centre of row r is r + 0.5, so rows 0..14 are light and rows 15 and below are
    // amber.
    screen->emblem(0, 0, 32);  // one pixel per design unit
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            const Color pixel = at(*screen, c, r);
            if (pixel != 0) {
                EXPECT_EQ(pixel, r < 15 ? Screen::flameLight : Screen::amber) << c << ", " << r;
            }
        }
    }
    // These lower bounds fail an emblem drawn blank or in a single colour.
    EXPECT_GT(countOf(*screen, Screen::flameLight), 50u);
    EXPECT_GT(countOf(*screen, Screen::amber), 200u);
}

TEST(ScreenEmblem, StaysInItsSquareAndClipsLikeTheWholeMark) {
    // Sizes of zero or below draw nothing.
    for (int size : {0, -4, INT_MIN}) {
        auto screen = blankScreen();
        screen->emblem(50, 50, size);
        EXPECT_EQ(countOf(*screen, 0), screen->pixels().size()) << size;
    }
    for (int size = 1; size <= 48; ++size) {
        auto screen = blankScreen();
        screen->emblem(100, 100, size);
        for (const auto& [x, y] : pixelsOf(*screen, Screen::amber)) {
            EXPECT_TRUE(x >= 100 && x < 100 + size && y >= 100 && y < 100 + size) << size;
        }
        // From 8 pixels up, the amber body must show at least one pixel.
        if (size >= 8) {
            EXPECT_GT(countOf(*screen, Screen::amber), 0u) << size;
        }
    }
    // Drawn partly off each corner, the visible pixels are those of the
    // whole emblem shifted.
    auto whole = blankScreen();
    whole->emblem(100, 100, 29);
    // Each placement is partly off the frame. Every visible pixel must equal the one at the same
    // offset in the emblem at (100, 100), so clipping never shifts the shape.
    const std::pair<int, int> corners[] = {{-7, -9}, {305, -3}, {-20, 225}, {300, 220}};
    for (const auto& [x, y] : corners) {
        SCOPED_TRACE(testing::Message() << "at " << x << ", " << y);
        auto clipped = blankScreen();
        clipped->emblem(x, y, 29);
        for (int r = 0; r < 29; ++r) {
            for (int c = 0; c < 29; ++c) {
                if (x + c >= 0 && x + c < Screen::width && y + r >= 0 && y + r < Screen::height) {
                    ASSERT_EQ(at(*clipped, x + c, y + r), at(*whole, 100 + c, 100 + r)) << c << ", " << r;
                }
            }
        }
    }
    auto huge = blankScreen();
    // Squares that never reach the frame draw nothing, whatever their size.
    huge->emblem(INT_MIN, INT_MIN, INT_MAX);
    huge->emblem(INT_MAX, INT_MAX, INT_MAX);
    // Starting at INT_MIN, a size of 1000 still ends far left of column 0.
    huge->emblem(INT_MIN, 0, 1000);
    EXPECT_EQ(countOf(*huge, 0), huge->pixels().size());
}

TEST(Brand, InsideUsesTheEvenOddRuleWithHalfOpenEdges) {
    using zolt::brand::inside;
    using zolt::brand::Point;
    // For the square 0..4, points on the left and top edges count as inside, while those on the
    // right and bottom edges do not.
    constexpr std::array<Point, 4> square{{{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
    // A U shape: the notch between the arms is outside.
    constexpr std::array<Point, 8> cup{{{0, 0}, {1, 0}, {1, 3}, {3, 3}, {3, 0}, {4, 0}, {4, 4}, {0, 4}}};
    // A five-pointed star drawn in one stroke: its centre is crossed twice.
    constexpr std::array<Point, 5> star{{{5, 0}, {8, 10}, {0, 3.5f}, {10, 3.5f}, {2, 10}}};
    const struct {
        const char* name;
        bool got;
        bool expected;
    } cases[] = {
        {"square centre", inside(square, 2, 2), true},
        {"square left edge", inside(square, 0, 2), true},
        {"square right edge", inside(square, 4, 2), false},
        {"square top edge", inside(square, 2, 0), true},
        {"square bottom edge", inside(square, 2, 4), false},
        {"square outside", inside(square, 5, 2), false},
        {"square above", inside(square, 2, -0.5f), false},
        {"cup arm", inside(cup, 0.5f, 1), true},
        {"cup notch", inside(cup, 2, 1), false},
        {"cup base", inside(cup, 2, 3.5f), true},
        {"star centre", inside(star, 5, 5), false},
        {"star point", inside(star, 5, 1.5f), true},
        {"star outside", inside(star, 0.5f, 9), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
    // inside can be evaluated in a constant expression, so static_assert checks it at compile
    // time.
    static_assert(inside(square, 1, 1) && !inside(square, -1, 1));
}

TEST(Brand, PolygonsLieInTheDesignSquare) {
    auto check = [](const auto& polygon) {
        for (const auto& p : polygon) {
            // Every vertex of the three polygons lies within 0..designSize on both axes.
            EXPECT_TRUE(p.x >= 0 && p.x <= zolt::brand::designSize && p.y >= 0 && p.y <= zolt::brand::designSize)
                << p.x << ", " << p.y;
        }
    };
    check(zolt::brand::flame);
    check(zolt::brand::upper);
    check(zolt::brand::lower);
    // The cut-outs lie inside the outline, so each of them removes ink.
    for (const auto& p : zolt::brand::upper) {
        EXPECT_TRUE(zolt::brand::inside(zolt::brand::flame, p.x, p.y)) << p.x << ", " << p.y;
    }
    for (const auto& p : zolt::brand::lower) {
        EXPECT_TRUE(zolt::brand::inside(zolt::brand::flame, p.x, p.y)) << p.x << ", " << p.y;
    }
}

}  // namespace
