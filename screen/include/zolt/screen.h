// The synth's frame buffer and its drawing primitives. A Screen is one
// 320 x 240 XRGB8888 frame in ordinary memory; the display worker copies it
// into the display's buffer. Every primitive writes opaque pixels, clips
// silently to the frame, never allocates and never reads pixels back.
#pragma once

#include <array>
#include <cstdint>

namespace zolt {
struct Preset;
}

namespace zolt::mpc {

enum class Page : std::uint32_t;
struct ScreenState;
struct WorkflowScreenState;
struct SourcesScreenState;
struct LibraryScreenState;
struct NativeSequenceScreenState;

using Color = std::uint32_t;  // 0x00RRGGBB

// The built-in 3 x 5 font: 15 bits per glyph, rows from the top, each row
// left to right, the first pixel in bit 14 (1 = ink). Codes '+' .. 'Z' have
// entries; lower-case letters use the upper-case glyphs; every other code
// (and ',' and ';' .. '@') is blank.
inline constexpr int glyphColumns = 3;
inline constexpr int glyphRows = 5;
std::uint16_t glyphBits(char code);

class Screen {
public:
    static constexpr int width = 320;
    static constexpr int height = 240;
    using Pixels = std::array<std::uint32_t, width * height>;

    static constexpr Color bg = 0x121416;     // background
    static constexpr Color fg = 0xF1EADB;     // text
    static constexpr Color muted = 0x90958F;  // secondary text
    static constexpr Color amber = 0xF59B38;  // accent, values, selections
    static constexpr Color panelColor = 0x202529;
    static constexpr Color trackColor = 0x394047;
    static constexpr Color flameLight = 0xFFBD69;

    // One text cell is 3 columns of ink plus 1 of space; a full row at
    // scale 1 holds this many cells.
    static constexpr int cellAdvance = glyphColumns + 1;
    static constexpr unsigned rowCells = width / cellAdvance;

    const Pixels& pixels() const { return pixels_; }

    // Fills columns x .. x + w - 1 of rows y .. y + h - 1 (clipped).
    void rect(int x, int y, int w, int h, Color color);
    // One-pixel Bresenham line, both end points included.
    void line(int x0, int y0, int x1, int y1, Color color);
    // Draws at most `limit` characters of s (stopping at its NUL) with the
    // top-left of character i at (x + 4 i scale, y); only ink is drawn.
    void text(int x, int y, const char* s, Color color, int scale = 1, unsigned limit = rowCells);
    // One 29-pixel parameter row at row y: panel, label, value text and a
    // track filled to `ratio` (0..1). The value shows `formatted` when given,
    // else `value` printed with "%.3G".
    void parameter(int y, const char* label, float value, float ratio, const char* formatted = nullptr);
    // The product emblem scaled into the size x size square at (x, y).
    void emblem(int x, int y, int size);

    // ---- whole frames (zolt/mpc_view.h describes the states) ----
    // A sound page (the info page for `Info`), with the workflow overlay in
    // workflow mode.
    void render(const ScreenState& state);
    // The bar at the bottom of every screen: two hint lines of up to 76
    // characters.
    void navigationBar(const char* primary, const char* secondary);
    void renderSources(const SourcesScreenState& state);
    void renderLibrary(const LibraryScreenState& state);
    void renderSequence(const NativeSequenceScreenState& state);
    // status: the session save status (1 saving, 2 saved, 3 failed).
    void renderSession(unsigned status, bool dirty);
    void renderInfo();
    // Drawn over any screen in workflow mode (nothing when not enabled).
    void workflowOverlay(const WorkflowScreenState& state, const Preset& preset, Page page, unsigned fmOperator);

    // Parameter row geometry.
    static constexpr int parameterHeight = 29;
    static constexpr int trackLeft = 20;
    static constexpr int trackWidth = 176;
    static constexpr unsigned valueCells = 16;

private:
    void plot(int x, int y, Color color) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            pixels_[static_cast<unsigned>(y) * width + static_cast<unsigned>(x)] = color;
        }
    }

    Pixels pixels_{};
};

}  // namespace zolt::mpc
