// The screen's 3 x 5 pixel font. Each literal is written row by row, one
// group of three bits per row, so the glyph can be read in the source.
#include "zolt/screen.h"

#include <array>

namespace zolt::mpc {
namespace {

constexpr unsigned char firstCode = '+';
constexpr unsigned char lastCode = 'Z';

constexpr std::array<std::uint16_t, lastCode - firstCode + 1> glyphs{
    0b000'010'111'010'000,  // +
    0,                      // ,
    0b000'000'111'000'000,  // -
    0b000'000'000'000'010,  // .
    0b001'001'010'100'100,  // /
    0b111'101'101'101'111,  // 0
    0b010'110'010'010'111,  // 1
    0b110'001'010'100'111,  // 2
    0b110'001'010'001'110,  // 3
    0b101'101'111'001'001,  // 4
    0b111'100'110'001'110,  // 5
    0b011'100'111'101'111,  // 6
    0b111'001'010'010'010,  // 7
    0b111'101'111'101'111,  // 8
    0b111'101'111'001'110,  // 9
    0b000'010'000'010'000,  // :
    0, 0, 0, 0, 0, 0,       // ; < = > ? @
    0b010'101'111'101'101,  // A
    0b110'101'110'101'110,  // B
    0b011'100'100'100'011,  // C
    0b110'101'101'101'110,  // D
    0b111'100'110'100'111,  // E
    0b111'100'110'100'100,  // F
    0b011'100'101'101'011,  // G
    0b101'101'111'101'101,  // H
    0b111'010'010'010'111,  // I
    0b001'001'001'101'010,  // J
    0b101'101'110'101'101,  // K
    0b100'100'100'100'111,  // L
    0b101'111'111'101'101,  // M
    0b101'111'111'111'101,  // N
    0b010'101'101'101'010,  // O
    0b110'101'110'100'100,  // P
    0b010'101'101'111'011,  // Q
    0b110'101'110'101'101,  // R
    0b011'100'010'001'110,  // S
    0b111'010'010'010'010,  // T
    0b101'101'101'101'111,  // U
    0b101'101'101'101'010,  // V
    0b101'101'111'111'101,  // W
    0b101'101'010'101'101,  // X
    0b101'101'010'010'010,  // Y
    0b111'001'010'100'111,  // Z
};

}  // namespace

std::uint16_t glyphBits(char code) {
    auto c = static_cast<unsigned char>(code);
    if (c >= 'a' && c <= 'z') {
        c = static_cast<unsigned char>(c - 'a' + 'A');
    }
    if (c < firstCode || c > lastCode) {
        return 0;
    }
    return glyphs[c - firstCode];
}

}  // namespace zolt::mpc
