// decodeWave on any byte string: it must not crash, hang or read outside the
// input. What it accepts must be sane (rate in range, at least 32 finite
// frames), and the wavetable import of it must yield a valid table or fail
// cleanly.
#include "zolt/wave_import.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The vector holds exactly the input, so a read past its end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    std::vector<float> mono;
    std::uint32_t rate = 0;
    std::string error;
    if (!zolt::decodeWave(bytes, mono, rate, error)) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (rate < zolt::waveMinRate || rate > zolt::waveMaxRate || mono.size() < zolt::waveMinFrames)
        std::abort();
    float peak = 0.0f;
    for (float v : mono) {
        if (!(std::fabs(v) <= 16.0f))
            std::abort();
        peak = std::fmax(peak, std::fabs(v));
    }
    if (peak < 1e-6f)
        std::abort();

    // The import costs far more than the decode; a sixteenth of the accepted
    // inputs (chosen by their bytes, so runs repeat) keeps the fuzzing fast.
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    if (sum % 16 != 0)
        return 0;
    auto table = std::make_unique<zolt::Wavetable>();
    if (zolt::wavetableFromAudio(mono, rate, *table, error) && !zolt::validWavetable(*table))
        std::abort();
    return 0;
}
