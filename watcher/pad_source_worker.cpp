/*
 * Lists the card's projects for the panel as one entry per project and track, publishes what the
 * selected pad and layer hold, and serves pad-source requests by appending the layer's sample to
 * the mapped wave and grain banks and recording it in the card's cache. Each pump() rescans when
 * the panel's scan generation moves, then serves a pad press left pending, then republishes the
 * selection if any selector changed. load() is reached either through the static request()
 * trampoline or from pump(). It acts only on a request stamped with the current scan generation,
 * and it answers on the library's response queue. All exchange with the panel and synth goes
 * through the atomics of the shared PerformanceLibrary; restorePadSourceCache works apart from any
 * worker, on banks still being prepared.
 */
#include "pad_source_worker.h"

#include "card_folders.h"
#include "status_name.h"

#include "zolt/pad_source_bank.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace zolt::linux_platform {

namespace fs = std::filesystem;
using namespace zolt::host;

namespace {

// Layout inside LibraryMessage::name for a kind 3 request: bytes 0 to 3 hold the scan generation,
// bytes 4 to 7 the preview serial and byte 8 the preview flag, which is why the header speaks of
// the first nine bytes.
constexpr std::size_t generationAt = 0;
constexpr std::size_t serialAt = 4;
constexpr std::size_t previewAt = 8;
// load() accepts oscillators 0 to 3 and sets Failed for anything above.
constexpr std::uint32_t lastOscillator = 3; // 3 is the noise source
constexpr std::size_t sourceNameBytes = sizeof(PerformanceLibrary::sourceName);
// Only the first eight factory pads have names; a loaded factory pad past these is shown as
// "EMPTY".
constexpr unsigned factoryNamedPads = 8;
constexpr const char* factorySampleNames[factoryNamedPads] = {
    "WARM SAW", "HOLLOW PULSE", "VOWEL SWEEP", "METAL BELLS", "TAPE GRAINS", "AIR TEXTURE", "PLUCKED KEYS", "MOTION CLOUD",
};

// A name for the panel's font: bytes above 127 become '?'.
void publishName(std::atomic<std::uint8_t>* field, std::size_t size, const std::string& text)
{
    // At most size - 1 bytes are kept, so a 20-character name in a 16-byte field keeps its first
    // 15.
    std::string shown = text.substr(0, size - 1);
    std::replace_if(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) > 127; }, '?');
    storeText(field, size, shown.c_str());
}

void setStatus(PerformanceLibrary& state, SourceStatus status)
{
    state.sourceStatus.store(static_cast<std::uint32_t>(status));
}

// Matches on pad and layer only; after scan() every entry holds the pads of a single track, so the
// first match is the only one.
const PadSource* findLayer(const ProjectSources& project, std::uint32_t pad, std::uint32_t layer)
{
    for (const PadSource& p : project.pads)
        if (p.pad == pad && p.layer == layer)
            return &p;
    return nullptr;
}

// The pad is printed as bank letter plus two-digit number and the layer one-based, so layer 0
// prints as 1.
void printRestore(std::FILE* report, bool ready, const CachedPadSource& e, std::uint32_t bank)
{
    std::fprintf(report, "pad_source_restore=%s pad=%c%02u layer=%u bank=%u\n", ready ? "READY" : "SKIPPED",
                 padBankLetter(e.pad), padInBank(e.pad), e.layer + 1, bank);
}

} // namespace

// Inverse of padSourceRequest for every field; kind, slot, pad, layer and oscillator travel in the
// message's own fields.
LibraryMessage padSourceMessage(const PadSourceRequest& request)
{
    LibraryMessage m;
    m.kind = static_cast<std::uint32_t>(LibraryKind::PadSource);
    m.slot = request.project;
    m.pad = request.pad;
    m.layer = request.layer;
    m.oscillator = request.oscillator;
    std::memcpy(m.name + generationAt, &request.generation, sizeof request.generation);
    std::memcpy(m.name + serialAt, &request.serial, sizeof request.serial);
    m.name[previewAt] = request.preview ? 1 : 0;
    return m;
}

PadSourceRequest padSourceRequest(const LibraryMessage& message)
{
    PadSourceRequest r;
    r.project = message.slot;
    r.pad = message.pad;
    r.layer = message.layer;
    r.oscillator = message.oscillator;
    std::memcpy(&r.generation, message.name + generationAt, sizeof r.generation);
    std::memcpy(&r.serial, message.name + serialAt, sizeof r.serial);
    // Only a byte of exactly 1 reads as a preview; any other value means a bank request.
    r.preview = message.name[previewAt] == 1;
    return r;
}

fs::path padSourceCachePath(const fs::path& card)
{
    return fs::path(cardFolder(card.string(), cardPresetsFolder)) / padSourceCacheName;
}

// Unlike findLayer, a cache entry must match track, pad and layer, because a project file may hold
// several tracks.
void restorePadSourceCache(const fs::path& card, WavetableBank& waves, GranularBank& grains, std::FILE* report)
{
    // Each project file is read once, however many of its layers are cached.
    std::map<std::string, std::optional<ProjectSources>> read;
    for (const CachedPadSource& entry : readPadSourceCache(padSourceCachePath(card))) {
        auto found = read.find(entry.project);
        // A project that fails to read is stored as an empty optional, so its later entries are
        // skipped without reading the file again.
        if (found == read.end()) {
            ProjectSources project;
            std::string error;
            std::optional<ProjectSources> result;
            if (readProjectSources(card / entry.project, project, error))
                result = std::move(project);
            found = read.emplace(entry.project, std::move(result)).first;
        }
        // Bank 0 stands for not appended: appendPadSource returns 0 on failure, and the entry is
        // reported as SKIPPED.
        std::uint32_t bank = 0;
        if (found->second) {
            const ProjectSources& project = *found->second;
            for (const PadSource& p : project.pads) {
                if (p.track != entry.track || p.pad != entry.pad || p.layer != entry.layer)
                    continue;
                std::string error;
                bank = appendPadSource(project, p, waves, grains, error);
                break;
            }
        }
        printRestore(report, bank != 0, entry, bank);
    }
    std::fflush(report);
}

// Both banks are adopted only when both regions map; otherwise waves_ and grains_ stay null,
// banksMapped() is false and every load() ends in Failed. The cache is read either way.
PadSourceWorker::PadSourceWorker(const std::string& ram, const fs::path& card, PerformanceLibrary& library,
                                 std::FILE* report)
    : card_(card), cacheFile_(padSourceCachePath(card)), state_(library), report_(report)
{
    MappedRegion waves((fs::path(ram) / "waves.bin").string(), WavetableBank::fileBytes, true);
    MappedRegion grains((fs::path(ram) / "grains.bin").string(), GranularBank::fileBytes, true);
    if (waves.mapped() && grains.mapped()) {
        wavesFile_ = std::move(waves);
        grainsFile_ = std::move(grains);
        // These pointers point into the mappings held by wavesFile_ and grainsFile_ and stay valid
        // only while those members keep them.
        waves_ = wavesFile_.at<WavetableBank>(0);
        grains_ = grainsFile_.at<GranularBank>(0);
    }
    cache_ = readPadSourceCache(cacheFile_);
}

void PadSourceWorker::request(void* context, const LibraryMessage& message)
{
    static_cast<PadSourceWorker*>(context)->load(message);
}

void PadSourceWorker::pump()
{
    // The panel bumps sourceScan to ask for a rescan; a generation equal to scan_ means the list
    // is current.
    const std::uint32_t generation = state_.sourceScan.load();
    if (generation != scan_)
        scan(generation);
    // A pad pressed while the scan ran is served now, as its press would
    // have been.
    if (scan_ == state_.sourceScan.load() && !projects_.empty() && state_.sourcePendingPad.load() != 0) {
        // exchange claims the press so it is served once; it is checked again because it may have
        // been taken since the load above.
        const std::uint32_t pending = state_.sourcePendingPad.exchange(0);
        if (pending != 0) {
            PadSourceRequest r;
            r.project = state_.sourceProject.load();
            r.pad = pending - 1;
            r.layer = state_.sourceLayer.load();
            r.oscillator = state_.oscEditor.load();
            // Stamped with the current generation and preview serial, so load()'s staleness checks
            // accept it.
            r.generation = scan_;
            r.serial = state_.sourcePreviewSerial.load();
            r.preview = true;
            load(padSourceMessage(r));
        }
    }
    publishSelection();
}

// Each project is split into one entry per distinct track, in order of first appearance, up to
// padSourceEntries in all. A project ".../demo.prj" with tracks "Bass" and "Lead" becomes
// "demo/Bass" and "demo/Lead"; a single-track project shows just "demo".
void PadSourceWorker::scan(std::uint32_t generation)
{
    setStatus(state_, SourceStatus::Scanning);
    // The count drops to 0 while projects_ is rebuilt, so the panel lists nothing half-built.
    state_.projectCount.store(0);
    projects_.clear();
    for (ProjectSources& project : scanProjectSources(card_)) {
        std::vector<std::uint32_t> tracks;
        for (const PadSource& p : project.pads)
            if (std::find(tracks.begin(), tracks.end(), p.track) == tracks.end())
                tracks.push_back(p.track);
        for (std::uint32_t track : tracks) {
            // Once the list is full the inner loop breaks at once for every remaining project and
            // track, so the rest are dropped.
            if (projects_.size() == padSourceEntries)
                break;
            ProjectSources entry;
            entry.path = project.path;
            entry.padBank = project.padBank;
            entry.firmware = project.firmware;
            std::string trackName;
            for (const PadSource& p : project.pads) {
                if (p.track == track) {
                    trackName = p.trackName;
                    entry.pads.push_back(p);
                }
            }
            std::string shown = project.path.stem().string();
            if (tracks.size() > 1)
                shown += "/" + trackName;
            // The name slot's index is the entry's index in projects_, which is the number the
            // panel sends back as sourceProject.
            publishName(state_.projectNames[projects_.size()], bankNameBytes, shown);
            projects_.push_back(std::move(entry));
        }
    }
    // Slots past the new count are blanked so names from a longer earlier scan do not linger.
    for (std::size_t i = projects_.size(); i < padSourceEntries; ++i)
        storeText(state_.projectNames[i], bankNameBytes, "");
    // scan_ is set only after the list is rebuilt; until then pump() holds back pending presses
    // and load() turns requests away.
    scan_ = generation;
    // The selection goes back to the first entry, and the pad bank follows that entry.
    state_.sourceProject.store(0);
    state_.sourcePadBank.store(projects_.empty() ? 0 : projects_.front().padBank);
    state_.projectCount.store(static_cast<std::uint32_t>(projects_.size()));
    setStatus(state_, projects_.empty() ? SourceStatus::NoProjects : SourceStatus::Idle);
    // The entries changed under the selection: publish it again.
    previewProject_ = unpublished;
}

// Returns early while project, pad, layer, oscillator and mode all equal what was last published;
// the 999 sentinel forces the first publication and the one after each scan.
void PadSourceWorker::publishSelection()
{
    const std::uint32_t project = state_.sourceProject.load();
    const std::uint32_t pad = state_.sourcePad.load();
    const std::uint32_t layer = state_.sourceLayer.load();
    const std::uint32_t oscillator = state_.oscEditor.load();
    const std::uint32_t mode = state_.sourceMode.load();
    if (project == previewProject_ && pad == previewPad_ && layer == previewLayer_ &&
        oscillator == previewOscillator_ && mode == previewMode_)
        return;
    const ProjectSources* entry = project < projects_.size() ? &projects_[project] : nullptr;
    // The pad bank is rewritten only when the project changed, so other selection changes leave a
    // bank the panel chose as it is.
    if (project != previewProject_)
        state_.sourcePadBank.store(entry ? entry->padBank : 0);
    // A result status such as Cached or Failed is replaced by Idle or NoProjects on the next
    // selection change; Scanning and Loading are left alone.
    const std::uint32_t status = state_.sourceStatus.load();
    if (status != static_cast<std::uint32_t>(SourceStatus::Scanning) &&
        status != static_cast<std::uint32_t>(SourceStatus::Loading))
        setStatus(state_, projects_.empty() ? SourceStatus::NoProjects : SourceStatus::Idle);
    // Every flag is cleared first, then set for each pad of the selected entry with a source on
    // the selected layer; pad numbers from libraryPadCount up are ignored.
    for (auto& available : state_.sourceAvailable)
        available.store(0);
    if (entry)
        for (const PadSource& p : entry->pads)
            if (p.layer == layer && p.pad < libraryPadCount)
                state_.sourceAvailable[p.pad].store(1);

    std::string name;
    if (mode != 0) {
        // In factory mode pads wrap onto the factory banks; a bank word of 0 means that factory
        // pad holds nothing.
        const std::uint32_t factoryPad = pad % libraryFactoryBankCount;
        if (state_.factoryBanks[factoryPad].load() == 0)
            name = "EMPTY FACTORY PAD";
        else if (factoryPad >= factoryNamedPads)
            name = "EMPTY";
        else
            name = factorySampleNames[factoryPad];
    } else {
        const PadSource* source = entry ? findLayer(*entry, pad, layer) : nullptr;
        // Only the sample's file name is shown, without its directories.
        name = source ? fs::path(source->sampleFile).filename().string() : "EMPTY PAD / LAYER";
    }
    publishName(state_.sourceName, sourceNameBytes, name);

    previewProject_ = project;
    previewPad_ = pad;
    previewLayer_ = layer;
    previewOscillator_ = oscillator;
    previewMode_ = mode;
}

// The cache stores the project path relative to the card, and is refused when it leaves the card
// or is longer than padSourceProjectMaxBytes. A duplicate adds nothing but the file is still saved
// and that result returned; a full cache returns false without saving.
bool PadSourceWorker::remember(const ProjectSources& project, const PadSource& pad)
{
    const fs::path relative = project.path.lexically_relative(card_);
    if (!safeRelative(relative) || relative.native().size() > padSourceProjectMaxBytes)
        return false;
    const CachedPadSource entry{relative.string(), pad.track, pad.pad, pad.layer};
    if (std::find(cache_.begin(), cache_.end(), entry) != cache_.end())
        return savePadSourceCache(cacheFile_, cache_);
    if (cache_.size() >= padSourceCacheMaxEntries)
        return false;
    cache_.push_back(entry);
    if (savePadSourceCache(cacheFile_, cache_))
        return true;
    // The list in memory stays what the file holds, so an entry that cannot
    // be written never blocks the saves of later ones.
    cache_.pop_back();
    return false;
}

// The request's generation must equal both the worker's scan_ and the panel's current sourceScan.
// With generation 4, scan_ 4 and sourceScan 5 the status becomes Scanning and pump() rescans; with
// generation 3 against 4 and 4 it becomes Idle.
void PadSourceWorker::load(const LibraryMessage& message)
{
    const PadSourceRequest request = padSourceRequest(message);
    const std::uint32_t current = state_.sourceScan.load();
    if (request.generation != scan_ || request.generation != current) {
        setStatus(state_, current != scan_ ? SourceStatus::Scanning : SourceStatus::Idle);
        return;
    }
    // A newer pad press is under way: its own request answers it.
    if (request.preview && request.serial != state_.sourcePreviewSerial.load())
        return;
    // Loading is published before the checks so the panel sees the request taken even when it
    // fails at once.
    setStatus(state_, SourceStatus::Loading);
    if (!banksMapped() || request.project >= projects_.size() || request.oscillator > lastOscillator) {
        setStatus(state_, SourceStatus::Failed);
        return;
    }
    const ProjectSources& project = projects_[request.project];
    const PadSource* pad = findLayer(project, request.pad, request.layer);
    if (pad == nullptr) {
        setStatus(state_, SourceStatus::NoSuchLayer);
        return;
    }

    std::string error;
    // Returns the new bank's index, or 0 with a reason in `error`.
    const std::uint32_t bank = appendPadSource(project, *pad, *waves_, *grains_, error);
    if (bank == 0) {
        std::fprintf(report_, "pad_source_load=FAILED reason=%s\n", statusName(error).c_str());
        std::fflush(report_);
        // Only these two reasons become BanksFull; every other failure is Failed.
        const bool full = error == "BANKS_FULL" || error == "PCM_POOL_FULL";
        setStatus(state_, full ? SourceStatus::BanksFull : SourceStatus::Failed);
        return;
    }
    // The copy leaves the last byte zero, so the name stays terminated even when the bank's name
    // fills its field.
    char name[WavetableBank::nameBytes] = {};
    std::memcpy(name, waves_->names[bank], sizeof name - 1);
    storeText(state_.waveNames[bank], bankNameBytes, name);
    state_.waveCount.store(loadBankCount(waves_->count));

    // The cache is written only after the bank is live; a failed save does not undo the load, it
    // only turns Cached into Uncached.
    const bool saved = remember(project, *pad);

    LibraryMessage response;
    // The answer carries the bank in slot and the preview serial in pad, so the synth can tell
    // which press it belongs to.
    response.kind = static_cast<std::uint32_t>(request.preview ? LibraryKind::PadReady : LibraryKind::GiveBank);
    response.slot = bank;
    response.pad = request.serial;
    response.oscillator = request.oscillator;
    // A full queue loses the answer although the bank was appended; QueueFull reports that.
    if (!state_.responses.push(response))
        setStatus(state_, SourceStatus::QueueFull);
    else
        setStatus(state_, saved ? SourceStatus::Cached : SourceStatus::Uncached);
    std::fprintf(report_, "pad_source_load=READY project=%s pad=%c%02u layer=%u bank=%u cache=%s\n",
                 statusName(project.path.filename().string()).c_str(), padBankLetter(pad->pad), padInBank(pad->pad),
                 pad->layer + 1, bank, saved ? "SAVED" : "UNSAVED");
    std::fflush(report_);
}

} // namespace zolt::linux_platform
