// The pad-source cache reader on any text: it must never throw, crash or
// hang, and every entry it keeps must be usable as it stands (a safe
// relative project path within its size, track, pad and layer in range, at
// most 32 entries). What it keeps, written back as JSON, reads back the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zolt/card_files.h"
#include "zolt/pad_source_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > zolt::padSourceCacheMaxBytes)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = zolt::parsePadSourceCache(text);
    if (entries.size() > zolt::padSourceCacheMaxEntries)
        std::abort();
    nlohmann::json again = nlohmann::json::array();
    for (const zolt::CachedPadSource& e : entries) {
        if (e.project.size() > zolt::padSourceProjectMaxBytes || !zolt::safeRelative(std::filesystem::path(e.project)))
            std::abort();
        if (e.track >= 64 || e.pad >= 32 || e.layer >= 8)
            std::abort();
        again.push_back({{"project", e.project}, {"track", e.track}, {"pad", e.pad}, {"layer", e.layer}});
    }
    // The parser accepted these strings, so they are UTF-8 and dump cannot throw.
    if (zolt::parsePadSourceCache(again.dump()) != entries)
        std::abort();
    return 0;
}
