// Writes a screen frame to a PNG file so that any frame the synth draws can
// be looked at on a desktop, and reads one back (the golden images). A development tool; not part of the device.
#pragma once

#include "zolt/screen.h"

namespace zolt::tools {

inline constexpr int maxPngScale = 8;

// Writes the frame as 8-bit RGB, each screen pixel enlarged to a
// scale x scale block (1 .. maxPngScale). Returns false when the scale is out
// of range or the file cannot be written.
bool writeScreenPng(const mpc::Screen& screen, const char* path, int scale = 1);

// Reads a PNG of exactly one frame (320 x 240, scale 1) back into frame
// pixels (0x00RRGGBB). False when the file cannot be read or has another size.
bool readScreenPng(const char* path, mpc::Screen::Pixels& out);

}  // namespace zolt::tools
