// The tag every region and bank file starts with: eight ASCII characters
// kept as one 64-bit word.
#pragma once

#include <cstdint>

namespace zolt {

// Eight ASCII characters as one 64-bit word, the first character in the most
// significant byte; stored little-endian, so the file's first byte is the last
// character.
constexpr std::uint64_t magicWord(const char (&text)[9])
{
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = (word << 8) | static_cast<unsigned char>(text[i]);
    return word;
}

} // namespace zolt
