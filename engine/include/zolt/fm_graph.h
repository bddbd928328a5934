// The FM algorithms as graphs of operators: which operator modulates which
// and which are heard. The engine compiles its operator routines from them
// and the screen draws them; a constant function of two numbers.
#pragma once

#include "zolt/preset.h"

#include <array>
#include <cstdint>

namespace zolt {

// Bit k of input[j]: operator k+1 modulates operator j+1. Bit j of carriers:
// operator j+1 is heard. The feedback sits on the highest operator in use.
struct FmGraph {
    std::array<std::uint32_t, fmOperatorCount> input{};
    std::uint32_t carriers = 0;
};

// algorithm 0..7 (larger plays 7), count 4 or 6 (anything but 6 means 4).
constexpr FmGraph fmGraph(unsigned algorithm, unsigned count)
{
    constexpr auto bit = [](unsigned op) { return std::uint32_t{1} << (op - 1); };
    const bool six = count == 6;
    FmGraph g{};
    switch (algorithm > 7 ? 7 : algorithm) {
    case 0: // STACK
        g.input[0] = bit(2);
        g.input[1] = bit(3);
        g.input[2] = bit(4);
        if (six) {
            g.input[3] = bit(5);
            g.input[4] = bit(6);
        }
        g.carriers = bit(1);
        break;
    case 1: // PAIRS
        g.input[0] = bit(2);
        g.input[2] = bit(4);
        g.carriers = bit(1) | bit(3);
        if (six) {
            g.input[4] = bit(6);
            g.carriers |= bit(5);
        }
        break;
    case 2: // FAN
        g.input[0] = bit(2) | bit(3) | bit(4);
        if (six)
            g.input[0] |= bit(5) | bit(6);
        g.carriers = bit(1);
        break;
    case 3: // ADDITIVE
        g.carriers = six ? 0x3Fu : 0x0Fu;
        break;
    case 4: // TWIN STACK
        g.input[0] = bit(2);
        g.input[1] = bit(3);
        if (six) {
            g.input[3] = bit(5);
            g.input[4] = bit(6);
        }
        g.carriers = bit(1) | bit(4);
        break;
    case 5: // BRANCH
        g.input[0] = bit(2) | bit(3);
        g.input[1] = bit(4);
        if (six) {
            g.input[2] = bit(5);
            g.input[4] = bit(6);
        }
        g.carriers = bit(1);
        break;
    case 6: // CASCADE
        g.input[0] = bit(2);
        g.input[1] = bit(3) | bit(4);
        if (six) {
            g.input[2] = bit(5);
            g.input[3] = bit(6);
        }
        g.carriers = bit(1);
        break;
    default: // 7 SPLIT BELL
        g.input[0] = bit(2);
        g.input[2] = bit(4);
        if (six) {
            g.input[1] = bit(5);
            g.input[3] = bit(6);
        }
        g.carriers = bit(1) | bit(3);
        break;
    }
    return g;
}

} // namespace zolt
