// Draws one frame that shows every screen primitive (the font at several
// scales, parameter rows, lines and the emblem from 16 to 32 pixels) and
// writes it to a PNG file.
//   zolt_screen_demo <output.png> [scale]
#include "screen_png.h"

#include <cstdio>
#include <cstdlib>

namespace {

using zolt::mpc::Screen;

void drawDemo(Screen& screen) {
    screen.rect(0, 0, Screen::width, Screen::height, Screen::bg);
    screen.rect(0, 0, Screen::width, 3, Screen::amber);

    screen.emblem(9, 5, 29);
    screen.text(49, 9, "TALVO-8", Screen::fg, 3);
    screen.text(50, 27, "SCREEN PRIMITIVES", Screen::muted);

    const int sizes[] = {16, 20, 24, 32};
    int x = 190;
    for (int size : sizes) {
        screen.emblem(x, 38 - size, size);
        x += size + 6;
    }

    screen.text(10, 44, "+-./0123456789:", Screen::fg, 2);
    screen.text(10, 58, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", Screen::fg, 2);
    screen.text(10, 72, "lower case reads as upper: the quick brown fox", Screen::muted);

    screen.parameter(84, "K1 CUTOFF", 12345.678f, 0.72f);
    screen.parameter(117, "K2 WAVE", 0.0f, 1.5f, "WAVETABLE SAMPLE NAME");
    screen.parameter(150, "K3 DECAY", 0.000123f, 0.05f);

    // A fan of lines in every octant.
    screen.rect(213, 84, 97, 95, 0x202529);
    const int cx = 261;
    const int cy = 131;
    for (int i = -40; i <= 40; i += 10) {
        screen.line(cx, cy, cx + i, cy - 44, Screen::amber);
        screen.line(cx, cy, cx + i, cy + 44, Screen::muted);
        screen.line(cx, cy, cx - 44, cy + i, Screen::fg);
        screen.line(cx, cy, cx + 44, cy + i, Screen::fg);
    }

    screen.text(10, 188, "SCALE 3", Screen::amber, 3);
    screen.text(100, 188, "SCALE 2", Screen::fg, 2);
    screen.text(164, 193, "SCALE 1", Screen::muted);

    screen.rect(0, 220, Screen::width, 20, 0x252B2E);
    screen.rect(0, 220, Screen::width, 1, Screen::amber);
    screen.text(6, 223, "3 X 5 FONT / PARAMETER ROWS / LINES", Screen::fg, 1, 76);
    screen.text(6, 233, "EMBLEM AT 29 / 16 / 20 / 24 / 32 PIXELS", Screen::muted, 1, 76);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <output.png> [scale 1..%d]\n", argv[0], zolt::tools::maxPngScale);
        return 2;
    }
    const int scale = argc == 3 ? std::atoi(argv[2]) : 2;
    static Screen screen;  // 300 KiB: keep it off the stack
    drawDemo(screen);
    if (!zolt::tools::writeScreenPng(screen, argv[1], scale)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("screen=%s\n", argv[1]);
    return 0;
}
