// A generated project on a card folder, for the pad-source tests: card /
// "MPC-Sample" / <stem>.xpj with two tracks and samples beside it. Every
// byte is made here. Test code only.
#pragma once

#include "support/project_fixture.h"
#include "support/wave_images.h"

#include <filesystem>
#include <string>

namespace zolt::test {

// Track 0 "Drums": pad 0 "tone.wav" (a 220 Hz tone), pad 1 "twin.wav" (the
// same bytes under another name), pad 2 "fifth.wav" (330 Hz), pad 17
// "tone.wav" cut to frames 100..2100, pad 3 "missing.wav" (not on the card).
// Track 1 "Bass": pad 4 layer 2 "fifth.wav".
inline FixtureProject padKit()
{
    FixtureProject p;
    p.trackNames = {"Drums", "Bass"};
    p.layers = {
        {0, 0, 0, "tone.wav"},
        {0, 1, 0, "twin.wav"},
        {0, 2, 0, "fifth.wav"},
        {0, 17, 0, "tone.wav", 100, 2100},
        {0, 3, 0, "missing.wav"},
        {1, 4, 2, "fifth.wav"},
    };
    return p;
}

inline Bytes padKitTone() { return mono16(sine(220.0, 44100.0, 4000)); }

// Writes the kit as card/MPC-Sample/<stem>.xpj; returns the project's path.
inline std::filesystem::path writePadKit(const std::filesystem::path& card, const std::string& stem = "Kit")
{
    const Bytes tone = padKitTone();
    return writeProject(card / "MPC-Sample", stem, projectFile(padKit()),
                        {{"tone.wav", tone}, {"twin.wav", tone}, {"fifth.wav", mono16(sine(330.0, 44100.0, 3000))}});
}

} // namespace zolt::test
