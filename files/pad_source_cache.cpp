/*
 * Keeps a list of pad sources (a relative project path, track, pad and layer) as a compact JSON
 * array in one file. Reading refuses symlinked or oversized files and hands the text to the
 * parser. A malformed document, or one with too many elements, gives no entries, while single bad
 * elements are just skipped. Saving checks the list and both paths, formats the text, and replaces
 * the file through saveFile. Every public function turns an exception into an empty list or false.
 */
#include "zolt/pad_source_cache.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "zolt/atomic_save.h"
#include "zolt/card_files.h"
#include "zolt/project_sources.h"

namespace zolt {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Stands for a key that is missing or not an unsigned integer: out of range
// for every field.
constexpr std::uint64_t missingNumber = 9999;

std::uint64_t unsignedKey(const json& object, const char* key)
{
    const auto it = object.find(key);
    // Negative integers, floats, strings and absent keys all fall back to missingNumber.
    if (it == object.end() || !it->is_number_unsigned())
        return missingNumber;
    return it->get<std::uint64_t>();
}

bool keepEntry(const json& element, CachedPadSource& entry)
{
    if (!element.is_object())
        return false;
    const auto project = element.find("project");
    if (project == element.end() || !project->is_string())
        return false;
    const std::string& text = project->get_ref<const std::string&>();
    // The project path is kept only if it is within padSourceProjectMaxBytes and passes
    // safeRelative.
    if (text.size() > padSourceProjectMaxBytes || !safeRelative(fs::path(text)))
        return false;
    const std::uint64_t track = unsignedKey(element, "track");
    const std::uint64_t pad = unsignedKey(element, "pad");
    const std::uint64_t layer = unsignedKey(element, "layer");
    if (track >= projectTracks || pad >= projectPads || layer >= projectLayers)
        return false;
    // entry is written only after every check passes, so a refused element leaves it as it was.
    entry = {text, static_cast<std::uint32_t>(track), static_cast<std::uint32_t>(pad),
             static_cast<std::uint32_t>(layer)};
    return true;
}

// The compact JSON text of `entries`.
std::string formatPadSourceCache(const std::vector<CachedPadSource>& entries)
{
    json document = json::array();
    for (const CachedPadSource& e : entries)
        document.push_back({{"project", e.project}, {"track", e.track}, {"pad", e.pad}, {"layer", e.layer}});
    // A project name that is not UTF-8 makes dump throw: the save fails
    // rather than remember a name that finds no file.
    return document.dump();
}

} // namespace

std::vector<CachedPadSource> parsePadSourceCache(std::string_view text)
{
    std::vector<CachedPadSource> entries;
    try {
        // With exceptions turned off, bad JSON comes back as a discarded value instead of
        // throwing.
        const json document = json::parse(text.begin(), text.end(), nullptr, false);
        // The element limit is checked before any element is examined.
        if (document.is_discarded() || !document.is_array() || document.size() > padSourceCacheMaxEntries)
            return {};
        for (const json& element : document) {
            CachedPadSource entry;
            if (keepEntry(element, entry))
                entries.push_back(std::move(entry));
        }
    } catch (...) {
        // Out of memory, or a text the parser throws on after all: no entries.
        return {};
    }
    return entries;
}

std::vector<CachedPadSource> readPadSourceCache(const fs::path& file)
{
    try {
        if (!noSymlinks(file))
            return {};
        struct stat info {};
        FileDescriptor fd(openCardFile(file, &info));
        // The size comes from the stat taken when the file was opened; a negative size or one
        // above padSourceCacheMaxBytes gives no entries.
        if (!fd.open() || info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > padSourceCacheMaxBytes)
            return {};
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        if (!readExactly(fd.get(), text.data(), text.size(), 0))
            return {};
        return parsePadSourceCache(text);
    } catch (...) {
        return {};
    }
}

bool savePadSourceCache(const fs::path& file, const std::vector<CachedPadSource>& entries)
{
    try {
        if (entries.size() > padSourceCacheMaxEntries || !file.has_filename())
            return false;
        const fs::path folderPath = file.parent_path();
        // The folder and the file are both checked, so neither may be a symlink.
        if (!noSymlinks(folderPath) || !noSymlinks(file))
            return false;
        // Formatted before the folder is opened, so a dump exception returns false before any file
        // is touched.
        const std::string text = formatPadSourceCache(entries);
        FileDescriptor folder(openCardFolder(folderPath));
        if (!folder.open())
            return false;
        return saveFile(folder.get(), file.filename().c_str(), text.data(), text.size(), Publish::Replace);
    } catch (...) {
        return false;
    }
}

} // namespace zolt
