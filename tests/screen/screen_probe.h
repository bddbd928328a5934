// Reading a drawn frame back: pixels, runs of one colour and text (matched
// against the screen's own font), for the pixel probes of the screens' tests.
#pragma once

#include "zolt/mpc_view.h"
#include "zolt/screen.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace screen_probe {

using zolt::mpc::Color;
using zolt::mpc::Screen;

inline Color at(const Screen& screen, int x, int y)
{
    return screen.pixels()[static_cast<std::size_t>(y) * Screen::width + static_cast<std::size_t>(x)];
}

// The `cells` characters drawn in `color` at (x, y) and `scale`: each cell
// is matched against the glyphs '+' .. 'Z'; an empty cell reads ' ' and a
// cell that matches no glyph '?'.
inline std::string readText(const Screen& screen, int x, int y, Color color, std::size_t cells, int scale = 1)
{
    std::string text;
    for (std::size_t i = 0; i < cells; ++i) {
        std::uint16_t bits = 0;
        for (int r = 0; r < zolt::mpc::glyphRows; ++r) {
            for (int c = 0; c < zolt::mpc::glyphColumns; ++c) {
                const int px = x + scale * (4 * static_cast<int>(i) + c);
                const int py = y + scale * r;
                const bool ink = px < Screen::width && py < Screen::height && at(screen, px, py) == color;
                bits = static_cast<std::uint16_t>(bits << 1 | (ink ? 1 : 0));
            }
        }
        char found = bits == 0 ? ' ' : '?';
        for (char code = '+'; code <= 'Z' && found == '?'; ++code) {
            if (zolt::mpc::glyphBits(code) == bits && bits != 0)
                found = code;
        }
        text += found;
    }
    return text;
}

// True when `expected` (with '|', '=', '(' and ')' reading as blank cells)
// is drawn there, followed by a blank cell.
inline bool drawsText(const Screen& screen, int x, int y, Color color, std::string expected, int scale = 1)
{
    for (char& c : expected) {
        if (zolt::mpc::glyphBits(c) == 0)
            c = ' ';
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return readText(screen, x, y, color, expected.size() + 1, scale) == expected + " ";
}

// The columns of row y in x0 .. x1 that hold `color`.
inline std::vector<int> columnsOf(const Screen& screen, int y, int x0, int x1, Color color)
{
    std::vector<int> found;
    for (int x = x0; x <= x1; ++x) {
        if (at(screen, x, y) == color)
            found.push_back(x);
    }
    return found;
}

inline std::size_t countOf(const Screen& screen, Color color)
{
    std::size_t n = 0;
    for (Color c : screen.pixels())
        n += c == color;
    return n;
}

} // namespace screen_probe
