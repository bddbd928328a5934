// The watcher's side of the preset library: it lists the ".talvo" files of
// card-root/TALVO-8/presets, publishes the list and the selection into the
// capture region's library block, and answers the panel's load and store
// requests. Pad-source requests go on to the pad-source worker. All file work
// runs on the watcher's main thread, a bounded amount per pump.
#pragma once

#include "zolt/performance_library.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zolt::host {

class LibraryWorker {
public:
    struct Entry {
        std::string path; // full path of the file
        std::string name; // display name
    };
    using ExternalHandler = void (*)(void* context, const LibraryMessage& message);

    // `root` is card-root/TALVO-8/presets. Makes it (and card-root/TALVO-8)
    // where missing and lists it. A folder that is a link or cannot be made
    // sets SD ERROR and every later request is answered with it.
    LibraryWorker(std::string root, PerformanceLibrary& state);
    LibraryWorker(const LibraryWorker&) = delete;
    LibraryWorker& operator=(const LibraryWorker&) = delete;

    // Pad-source requests (kind 3) are handed to handler(context, message).
    void setExternal(void* context, ExternalHandler handler);

    // Publishes a changed selection, then handles at most two requests.
    void pump();

    // Lists the folder again; `preferred` (may be empty) is the path of the
    // entry to select afterwards. Every list change counts up `generation`.
    bool refresh(const std::string& preferred);

    // Publishes the selected entry's names unless nothing changed (`force`:
    // always).
    void publishSelection(bool force);

    // The published name of wavetable bank `bank` (at most 23 characters).
    std::string waveName(std::uint32_t bank) const;

    const std::vector<Entry>& entries() const { return files_; }

private:
    void handle(const LibraryMessage& request);
    void load(const LibraryMessage& request);
    void store(const LibraryMessage& request);
    // The first published bank index carrying `name`; 0 when none does.
    std::uint32_t bankIndex(const std::string& name) const;
    void setStatus(LibraryStatus status);

    std::string root_;
    PerformanceLibrary& state_;
    std::vector<Entry> files_;
    void* externalContext_ = nullptr;
    ExternalHandler external_ = nullptr;
    std::uint32_t shownGeneration_ = 0xFFFFFFFFu;
};

} // namespace zolt::host
