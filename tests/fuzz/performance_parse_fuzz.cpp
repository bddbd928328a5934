// parsePerformance on any byte string up to 65536 bytes: it must not crash,
// hang or read outside the input, and whatever it accepts must survive being
// written out and parsed again with the same values.
#include "zolt/performance_io.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zolt::host;

namespace {

bool sameSequence(const NativeSequenceConfig& a, const NativeSequenceConfig& b)
{
    return a.tempo == b.tempo && a.length == b.length && a.grid == b.grid && a.countIn == b.countIn &&
           a.recordMode == b.recordMode && a.metronome == b.metronome && a.syncMode == b.syncMode &&
           std::memcmp(a.steps, b.steps, sizeof a.steps) == 0 && std::memcmp(a.extra, b.extra, sizeof a.extra) == 0 &&
           std::memcmp(a.duration, b.duration, sizeof a.duration) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so any read past the end is caught.
    char* text = size ? static_cast<char*>(std::malloc(size)) : nullptr;
    if (size)
        std::memcpy(text, data, size);
    PerformanceConfig cfg;
    const bool ok = parsePerformance(text, size, cfg);
    std::free(text);
    if (!ok)
        return 0;

    const std::string again = formatPerformance(cfg);
    PerformanceConfig back;
    if (!parsePerformance(again.data(), again.size(), back))
        std::abort();
    if (!sameSequence(cfg, back) || cfg.padBase != back.padBase || cfg.channel != back.channel ||
        cfg.preset != back.preset || cfg.seconds != back.seconds || cfg.exclusive != back.exclusive ||
        cfg.capture != back.capture || back.schema != performanceFileVersion ||
        std::memcmp(cfg.parameters, back.parameters, sizeof cfg.parameters) != 0)
        std::abort();
    return 0;
}
