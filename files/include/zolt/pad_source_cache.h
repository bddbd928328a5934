// The pad sources the user assigned, remembered on the card in
// TALVO-8/presets/pad-sources.json so that the next bank preparation
// rebuilds the same bank entries: a compact JSON array of at most 32 objects
// {"project": path of the .xpj file relative to the card root, "track",
// "pad", "layer"}. The file is outside input: reading it never throws, and
// anything unusable in it is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zolt {

inline constexpr char padSourceCacheName[] = "pad-sources.json";
inline constexpr std::size_t padSourceCacheMaxEntries = 32;
inline constexpr std::size_t padSourceCacheMaxBytes = 32768;
inline constexpr std::size_t padSourceProjectMaxBytes = 1024;

struct CachedPadSource {
    std::string project;     // relative to the card root
    std::uint32_t track = 0; // 0..63
    std::uint32_t pad = 0;   // 0..31
    std::uint32_t layer = 0; // 0..7

    bool operator==(const CachedPadSource&) const = default;
};

// The entries of a cache text. Text that is not a JSON array of at most 32
// elements gives none; an element is kept when it is an object whose
// "project" is a string of at most 1024 bytes forming a safe relative path,
// and whose "track", "pad" and "layer" are unsigned integers below 64, 32
// and 8. A key that is missing or of another type counts as out of range.
std::vector<CachedPadSource> parsePadSourceCache(std::string_view text);

// The cache file's entries: none when the path has a link in it, the file is
// not a regular file of at most 32768 bytes, or it cannot be read.
std::vector<CachedPadSource> readPadSourceCache(const std::filesystem::path& file);

// Replaces the cache file with `entries` (at most 32) through the atomic
// save as compact JSON; neither its folder nor the file's path may hold a
// link, and every project name must be UTF-8. True when the new file is in
// place.
bool savePadSourceCache(const std::filesystem::path& file, const std::vector<CachedPadSource>& entries);

} // namespace zolt
