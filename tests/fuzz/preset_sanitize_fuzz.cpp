// Any bytes taken as a preset record: sanitize must accept them (the
// sanitizers catch undefined behaviour such as loading a bool byte of 2),
// leave every word finite and come back unchanged when applied again.
#include "zolt/preset_sanitize.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    unsigned char bytes[sizeof(zolt::Preset)] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    zolt::Preset p;
    std::memcpy(&p, bytes, sizeof p);

    const zolt::Preset once = zolt::sanitize(p);
    const zolt::Preset twice = zolt::sanitize(once);
    if (!zolt::samePresetBytes(once, twice))
        std::abort();

    // Every integer field is small after repair, so every 32-bit word of the
    // record reads as a finite float.
    for (std::size_t off = 0; off < sizeof once; off += 4) {
        float f;
        std::memcpy(&f, reinterpret_cast<const unsigned char*>(&once) + off, 4);
        if (!std::isfinite(f))
            std::abort();
    }
    const zolt::Preset hybrid = zolt::hybridFromLegacy(once);
    if (!zolt::samePresetBytes(zolt::hybridFromLegacy(hybrid), hybrid))
        std::abort();
    return 0;
}
