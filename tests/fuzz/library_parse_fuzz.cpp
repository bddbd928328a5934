// parseLibraryPreset on any byte string (a preset file from the card is
// outside input): it must not crash, hang or read outside the input, and a
// sound it accepts must be writable again and read back with the same names,
// the file text then staying the same from one save to the next.
#include "zolt/library_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zolt;
using namespace zolt::host;

namespace {

struct Sound {
    Preset preset = makePreset();
    std::string name, wave, waves[libraryOscillatorNames], noise;
};

bool parse(const char* text, std::size_t size, Sound& s)
{
    return parseLibraryPreset(text, size, s.preset, s.name, s.wave, s.waves, &s.noise);
}

std::string format(const Sound& s) { return formatLibraryPreset(s.preset, s.name, s.wave, s.waves, &s.noise); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so any read past the end is caught.
    char* text = size ? static_cast<char*>(std::malloc(size)) : nullptr;
    if (size)
        std::memcpy(text, data, size);
    Sound first;
    const bool ok = parse(text, size, first);
    std::free(text);
    if (!ok)
        return 0;

    const std::string written = format(first);
    Sound second;
    if (written.empty() || !parse(written.data(), written.size(), second))
        std::abort();
    if (second.name != first.name || second.wave != first.wave || second.noise != first.noise)
        std::abort();
    for (unsigned k = 0; k < libraryOscillatorNames; ++k)
        if (second.waves[k] != first.waves[k])
            std::abort();
    if (format(second) != written)
        std::abort();
    return 0;
}
