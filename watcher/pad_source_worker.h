// The watcher's side of pad sources: it lists the recent projects on the
// card for the panel, publishes what the chosen pad and layer hold, answers
// the synth's pad-source requests by appending the layer's sample to the live
// banks (waves.bin and grains.bin of the run directory, which the host maps
// as well) and remembers every assigned source in the card's cache, which the
// next bank preparation replays (restorePadSourceCache).
#pragma once

#include "zolt/granular_bank.h"
#include "zolt/pad_source_cache.h"
#include "zolt/performance_library.h"
#include "zolt/project_sources.h"
#include "zolt/wavetable_bank.h"

#include "region_mapping.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zolt::linux_platform {

// `sourceStatus` as the worker writes it.
enum class SourceStatus : std::uint32_t {
    Idle = 0,
    Scanning = 1,
    Cached = 2,      // loaded and remembered in the cache
    Loading = 3,
    NoSuchLayer = 4,
    Failed = 5,
    BanksFull = 6,   // banks or sample pool full
    QueueFull = 7,   // loaded, but the answer was lost
    Uncached = 8,    // loaded, not remembered
    NoProjects = 9,
};

// Listed entries: one per project and track.
inline constexpr std::size_t padSourceEntries = host::libraryProjectCount;

// A kind 3 request as its fields: the scan generation, the preview serial
// and the preview wish travel in the first nine bytes of `name`.
struct PadSourceRequest {
    std::uint32_t project = 0;
    std::uint32_t pad = 0;
    std::uint32_t layer = 0;
    std::uint32_t oscillator = 0;
    std::uint32_t generation = 0;
    std::uint32_t serial = 0;
    bool preview = false;
};
host::LibraryMessage padSourceMessage(const PadSourceRequest& request);
PadSourceRequest padSourceRequest(const host::LibraryMessage& message);

// card-root/TALVO-8/presets/pad-sources.json.
std::filesystem::path padSourceCachePath(const std::filesystem::path& card);

// Replays the card's cache into banks being prepared: every entry whose
// project reads and still has that track, pad and layer is appended. Prints
// one "pad_source_restore=READY|SKIPPED" line per entry on `report`.
void restorePadSourceCache(const std::filesystem::path& card, WavetableBank& waves, GranularBank& grains,
                           std::FILE* report = stdout);

class PadSourceWorker {
public:
    // Maps ram/waves.bin and ram/grains.bin shared read-write (when they are
    // regular files of the exact size) and reads the card's cache.
    PadSourceWorker(const std::string& ram, const std::filesystem::path& card, host::PerformanceLibrary& library,
                    std::FILE* report = stdout);
    PadSourceWorker(const PadSourceWorker&) = delete;
    PadSourceWorker& operator=(const PadSourceWorker&) = delete;

    // One round: a rescan the panel asked for, a pad pressed while the worker
    // was busy, and the publication of a changed selection.
    void pump();

    // The library worker's handler for kind 3 requests (context: the worker).
    static void request(void* context, const host::LibraryMessage& message);

    // Serves one kind 3 request.
    void load(const host::LibraryMessage& message);

    bool banksMapped() const { return waves_ != nullptr && grains_ != nullptr; }
    const std::vector<ProjectSources>& projects() const { return projects_; }
    const std::vector<CachedPadSource>& cache() const { return cache_; }

private:
    void scan(std::uint32_t generation);
    void publishSelection();
    // Remembers the source in the cache file; true when the file was saved.
    bool remember(const ProjectSources& project, const PadSource& pad);

    std::filesystem::path card_;
    std::filesystem::path cacheFile_;
    host::PerformanceLibrary& state_;
    MappedRegion wavesFile_;
    MappedRegion grainsFile_;
    WavetableBank* waves_ = nullptr;
    GranularBank* grains_ = nullptr;
    std::vector<ProjectSources> projects_;
    std::vector<CachedPadSource> cache_;
    std::uint32_t scan_ = 0;
    static constexpr std::uint32_t unpublished = 999;
    std::uint32_t previewProject_ = unpublished;
    std::uint32_t previewPad_ = unpublished;
    std::uint32_t previewLayer_ = unpublished;
    std::uint32_t previewOscillator_ = unpublished;
    std::uint32_t previewMode_ = unpublished;
    std::FILE* report_;
};

} // namespace zolt::linux_platform
