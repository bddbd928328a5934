// The screen's drawing primitives. Coordinates are widened to 64 bits before
// any sum so that far-off-screen arguments clip instead of overflowing.
#include "zolt/branding.h"
#include "zolt/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zolt::mpc {
namespace {

using Wide = long long;

constexpr int parameterLeft = 10;
constexpr int parameterWidth = 196;  // columns 10 .. 205
constexpr int accentWidth = 3;
constexpr int labelLeft = 20;
constexpr int valueLeft = 139;
constexpr int textTop = 5;
constexpr unsigned labelCells = 40;
constexpr int trackTop = 19;
constexpr int trackHeight = 3;

// Fills the intersection of the frame with the given rectangle.
void fill(Screen::Pixels& pixels, Wide x, Wide y, Wide w, Wide h, Color color) {
    // The sums are done in 64 bits, so x + w cannot overflow for any int arguments. A zero or
    // negative width or height leaves left >= right or top >= bottom, so nothing is drawn.
    const Wide left = std::max<Wide>(x, 0);
    const Wide right = std::min<Wide>(x + w, Screen::width);
    const Wide top = std::max<Wide>(y, 0);
    const Wide bottom = std::min<Wide>(y + h, Screen::height);
    if (left >= right || top >= bottom) {
        return;
    }
    for (Wide row = top; row < bottom; ++row) {
        std::uint32_t* start = pixels.data() + row * Screen::width;
#pragma omp simd
        for (Wide column = left; column < right; ++column) {
            start[column] = color;
        }
    }
}

}  // namespace

void Screen::rect(int x, int y, int w, int h, Color color) {
    fill(pixels_, x, y, w, h, color);
}

void Screen::line(int x0, int y0, int x1, int y1, Color color) {
    const Wide dx = std::llabs(static_cast<Wide>(x1) - x0);
    const Wide dy = std::llabs(static_cast<Wide>(y1) - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // This is the error-term Bresenham walk. Each step moves x when 2·err >= -dy and y when 2·err
    // <= dx, and moves both on a diagonal. Off-frame points are dropped by plot rather than
    // clipped, so every point from (x0, y0) to (x1, y1) is still visited.
    Wide err = dx - dy;
    int x = x0;
    int y = y0;
    for (;;) {
        plot(x, y, color);
        if (x == x1 && y == y1) {
            return;
        }
        const Wide e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void Screen::text(int x, int y, const char* s, Color color, int scale, unsigned limit) {
    if (s == nullptr || scale <= 0) {
        return;
    }
    // Each cell is 4 × scale pixels wide. At scale 2, character 3 starts 24 pixels right of x.
    const Wide advance = static_cast<Wide>(cellAdvance) * scale;
    for (unsigned i = 0; i < limit && s[i] != '\0'; ++i) {
        const Wide cellX = x + advance * i;
        if (cellX >= width) {
            return;  // every later cell lies further right
        }
        const std::uint16_t bits = glyphBits(s[i]);
        for (int r = 0; r < glyphRows && bits != 0; ++r) {
            for (int c = 0; c < glyphColumns; ++c) {
                // Bit 14 is row 0, column 0. Row 1, column 2 reads bit 14 - 5 = 9. Each ink pixel
                // becomes a filled scale × scale square.
                const int bit = glyphColumns * glyphRows - 1 - (r * glyphColumns + c);
                if ((bits >> bit) & 1u) {
                    fill(pixels_, cellX + static_cast<Wide>(scale) * c, y + static_cast<Wide>(scale) * r, scale, scale,
                         color);
                }
            }
        }
    }
}

void Screen::parameter(int y, const char* label, float value, float ratio, const char* formatted) {
    if (y <= -parameterHeight || y >= height) {
        return;  // the whole row is outside the frame
    }
    fill(pixels_, parameterLeft, y, parameterWidth, parameterHeight, panelColor);
    fill(pixels_, parameterLeft, y, accentWidth, parameterHeight, amber);
    text(labelLeft, y + textTop, label, fg, 1, labelCells);

    // One byte more than is shown tells whether the source was longer.
    char shown[32];
    std::size_t length = 0;
    if (formatted != nullptr) {
        // strnlen looks at most 17 bytes, enough to tell a 16-character value from a longer one.
        // That fits the 32-byte buffer with its NUL.
        length = strnlen(formatted, valueCells + 1);
        std::memcpy(shown, formatted, length);
        shown[length] = '\0';
    } else {
        const int written = std::snprintf(shown, sizeof shown, "%.3G", static_cast<double>(value));
        // snprintf returns the would-be length, so a "%.3G" result over 16 characters is still
        // seen as too long below. A negative return counts as no text.
        length = written > 0 ? static_cast<std::size_t>(written) : 0;
    }
    // A value over 16 characters keeps its first 15 and ends in '~'. For example,
    // "1234567890ABCDEFG" shows as "1234567890ABCDE~".
    if (length > valueCells) {
        shown[valueCells - 1] = '~';
        shown[valueCells] = '\0';
    }
    text(valueLeft, y + textTop, shown, amber, 1, labelCells);

    fill(pixels_, trackLeft, y + trackTop, trackWidth, trackHeight, trackColor);
    // NaN counts as empty: std::clamp would pass it through to the cast.
    const float filled = std::isnan(ratio) ? 0.0f : std::clamp(ratio, 0.0f, 1.0f);
    // The track fills this many of its 176 pixels; for example, ratio 0.5 gives 88.
    const int d = static_cast<int>(filled * static_cast<float>(trackWidth));
    fill(pixels_, trackLeft, y + trackTop, d, trackHeight, amber);
}

void Screen::emblem(int x, int y, int size) {
    if (size <= 0) {
        return;
    }
    // Only the part of the square that lies on the frame is sampled.
    const Wide firstColumn = std::max<Wide>(0, -static_cast<Wide>(x));
    // Only columns of the square that lie on the frame are visited. For example, x = -10 and size
    // 32 samples columns 10 through 31. A square wholly right of the frame gives endColumn <=
    // firstColumn and draws nothing.
    const Wide endColumn = std::min<Wide>(size, static_cast<Wide>(width) - x);
    const Wide firstRow = std::max<Wide>(0, -static_cast<Wide>(y));
    const Wide endRow = std::min<Wide>(size, static_cast<Wide>(height) - y);
    const float scale = static_cast<float>(size);
    for (Wide r = firstRow; r < endRow; ++r) {
        // Each pixel samples the design point at its centre. At size 64, row 0 samples y = 0.25
        // and row 63 samples y = 31.75.
        const float py = (static_cast<float>(r) + 0.5f) * brand::designSize / scale;
        const Color color = py < brand::lightAboveY ? flameLight : amber;
        // brand::emblemInk for the whole row: the edges' crossings with it
        // are found once, not once per pixel.
        const brand::RowCrossings flame(brand::flame, py);
        const brand::RowCrossings upper(brand::upper, py);
        const brand::RowCrossings lower(brand::lower, py);
        // A row the outline never crosses can have no ink, so the column loop is skipped.
        if (flame.count == 0) {
            continue;
        }
        for (Wide c = firstColumn; c < endColumn; ++c) {
            const float px = (static_cast<float>(c) + 0.5f) * brand::designSize / scale;
            if (flame.inside(px) && !upper.inside(px) && !lower.inside(px)) {
                // The bounds above keep x + c and y + r on the frame, so the index stays inside
                // the pixel array.
                pixels_[static_cast<std::size_t>((y + r) * width + (x + c))] = color;
            }
        }
    }
}

}  // namespace zolt::mpc
