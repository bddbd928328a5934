/*
 * Keeps the card's preset folder listed and answers panel requests against that list through the
 * shared PerformanceLibrary block. refresh rebuilds files_ sorted by display name and bumps
 * generation. publishSelection writes the selected entry's texts behind the displayed sentinel.
 * pump publishes, then passes up to two queued requests to handle, which routes them to load,
 * store or the external pad-source handler. Requests quote the generation they were made from, so
 * a relist between request and handling answers Changed instead of acting on a shifted slot.
 */
#include "library_worker.h"

#include "card_folders.h"
#include "folder_access.h"

#include "zolt/library_io.h"
#include "zolt/preset_sanitize.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

namespace zolt::host {

namespace fs = std::filesystem;
using linux_platform::Descriptor;
using linux_platform::openCardFolder;

namespace {

// This is the longest single file name accepted; store checks the name plus the five ".part" bytes
// against it.
constexpr std::size_t fileNameMaxBytes = 255;
constexpr std::size_t partSuffixBytes = 5; // ".part" of the atomic save
// The sentinel is stored in displayed while the selection texts are being rewritten.
constexpr std::uint32_t noneDisplayed = 0xFFFFFFFFu;
constexpr char newSoundName[] = "User-New sound";
constexpr char newPresetLabel[] = "NEW PRESET";
// This caps the requests handled per pump, so the file work done in one call stays bounded.
constexpr unsigned requestsPerPump = 2;

// Only ASCII A to Z are folded; every other byte, including UTF-8 sequences, passes unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return lowerAscii(c); });
    return out;
}

// The stem of a ".talvo" file (extension compared case-insensitively), or
// false for any other name.
bool libraryStem(const std::string& fileName, std::string& stem)
{
    // The extension length excludes the terminating NUL. A name no longer than the extension, such
    // as the bare extension, is rejected, so the stem is never empty.
    const std::size_t ext = sizeof libraryExtension - 1;
    if (fileName.size() <= ext || lowerAscii(std::string_view(fileName).substr(fileName.size() - ext)) != libraryExtension)
        return false;
    stem = fileName.substr(0, fileName.size() - ext);
    return true;
}

// Older files were named "slot-" and two digits; their display name is
// inside.
bool numberedSlotStem(const std::string& stem)
{
    // The match ignores case: "Slot-07" and "SLOT-42" match, but "slot-7" and "slot-007" do not.
    const std::string lower = lowerAscii(stem);
    return lower.size() == 7 && lower.compare(0, 5, "slot-") == 0 && lower[5] >= '0' && lower[5] <= '9' &&
           lower[6] >= '0' && lower[6] <= '9';
}

bool isRegularFile(int folder, const char* name)
{
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a symlink is tested itself and fails S_ISREG, so links to files are
    // not listed.
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// A request's name: at most the field's 96 bytes, up to the first NUL, the
// trailing spaces removed.
std::string requestName(const LibraryMessage& request)
{
    // strnlen stops at the field size when the sender left no NUL.
    std::string name(request.name, strnlen(request.name, sizeof request.name));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

bool readLibraryFile(int folder, const std::string& fileName, Preset& preset, std::string& name, std::string& wave,
                     std::string* waves, std::string* noise)
{
    std::string text;
    // The text is parsed only after a successful read; waves and noise may be null when only the
    // name is wanted.
    return libraryFileRead(folder, fileName.c_str(), text) &&
           parseLibraryPreset(text.data(), text.size(), preset, name, wave, waves, noise);
}

} // namespace

LibraryWorker::LibraryWorker(std::string root, PerformanceLibrary& state) : root_(std::move(root)), state_(state)
{
    // An empty root gets -1, so it takes the same failure path as a folder that cannot be opened.
    const Descriptor folder(root_.empty() ? -1 : openCardFolder(root_, true));
    if (!folder.open()) {
        root_.clear(); // every request now answers SD ERROR
        setStatus(LibraryStatus::SdError);
        return;
    }
    // The first listing has no preferred path, so it keeps whatever slot state_ already holds,
    // clamped later by publishSelection.
    refresh({});
}

void LibraryWorker::setExternal(void* context, ExternalHandler handler)
{
    externalContext_ = context;
    external_ = handler;
}

void LibraryWorker::setStatus(LibraryStatus status) { state_.status.store(static_cast<std::uint32_t>(status)); }

bool LibraryWorker::refresh(const std::string& preferred)
{
    const Descriptor folder(root_.empty() ? -1 : openCardFolder(root_, false));
    std::vector<std::string> names;
    // The folder is listed with no count limit; on failure files_ and generation keep their old
    // values.
    if (!folder.open() || !linux_platform::folderNames(folder.fd, std::numeric_limits<std::size_t>::max(), names)) {
        setStatus(LibraryStatus::SdError);
        return false;
    }
    struct Listed {
        Entry entry;
        std::string fileName;
        std::string key; // display name, ASCII lower-cased
    };
    std::vector<Listed> listed;
    for (const std::string& fileName : names) {
        std::string stem;
        // Names without the extension, directories and links are skipped.
        if (!libraryStem(fileName, stem) || !isRegularFile(folder.fd, fileName.c_str()))
            continue;
        std::string name = stem;
        // For "slot-NN" files the display name comes from the file's contents; if the read or
        // parse fails, the stem is kept.
        if (numberedSlotStem(stem)) {
            Preset preset = makePreset();
            std::string stored, wave;
            if (readLibraryFile(folder.fd, fileName, preset, stored, wave, nullptr, nullptr))
                name = stored;
        }
        std::string key = lowerAscii(name);
        listed.push_back({{root_ + "/" + fileName, std::move(name)}, fileName, std::move(key)});
    }
    // Sorting uses the lower-cased display name, so "alpha" comes before "Beta" although byte
    // order would not; equal display names fall back to file-name order.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        return a.key != b.key ? a.key < b.key : a.fileName < b.fileName;
    });

    files_.clear();
    for (Listed& l : listed)
        files_.push_back(std::move(l.entry));
    // total counts only real entries; slot == total is the extra new-preset position.
    state_.total.store(static_cast<std::uint32_t>(files_.size()));
    // A preferred path that matches no entry leaves slot unchanged.
    if (!preferred.empty())
        for (std::size_t i = 0; i < files_.size(); ++i)
            if (files_[i].path == preferred)
                state_.slot.store(static_cast<std::uint32_t>(i));
    // Bumping generation makes every request made against the old list answer Changed in handle.
    state_.generation.fetch_add(1);
    // The publish is forced so the texts are rewritten even when the slot index stayed the same.
    publishSelection(true);
    return true;
}

void LibraryWorker::publishSelection(bool force)
{
    const auto count = static_cast<std::uint32_t>(files_.size());
    // The slot is clamped to count: with 3 entries a stored slot of 7 becomes 3, the new-preset
    // position.
    const std::uint32_t slot = std::min(state_.slot.load(), count);
    // Nothing is done when the same slot of the same list is already shown.
    if (!force && state_.displayed.load() == slot && state_.generation.load() == shownGeneration_)
        return;
    // While the texts change the panel ignores them.
    state_.displayed.store(noneDisplayed);
    state_.slot.store(slot);
    const bool exists = slot < count;
    // Past the end of the list, name and selectedName get different placeholder texts.
    storeText(state_.name, libraryNameBytes, exists ? files_[slot].name.c_str() : newSoundName);
    storeText(state_.selectedName, libraryNameBytes, exists ? files_[slot].name.c_str() : newPresetLabel);
    state_.selectedExists.store(exists ? 1u : 0u);
    // Every republished selection clears the edited flag and any pending confirm.
    state_.nameEdited.store(0);
    state_.confirm.store(0);
    const std::uint32_t generation = state_.generation.load();
    shownGeneration_ = generation;
    // displayedGeneration and displayed are stored after the texts and flags, replacing the
    // sentinel stored above.
    state_.displayedGeneration.store(generation);
    state_.displayed.store(slot);
    auto working = static_cast<std::uint32_t>(LibraryStatus::Working);
    // Only a Working status becomes Ready; error and result statuses such as Saved are left as
    // they are.
    state_.status.compare_exchange_strong(working, static_cast<std::uint32_t>(LibraryStatus::Ready));
}

std::string LibraryWorker::waveName(std::uint32_t bank) const
{
    // A bank at or beyond waveCount falls back to entry 0; the min also keeps the read inside
    // waveNames when waveCount exceeds bankSlotCount.
    const std::uint32_t entry = bank < state_.waveCount.load() ? std::min(bank, bankSlotCount - 1) : 0;
    char name[bankNameBytes];
    loadText(state_.waveNames[entry], bankNameBytes, name, sizeof name);
    return name;
}

std::uint32_t LibraryWorker::bankIndex(const std::string& name) const
{
    // The scan covers every slot, not only waveCount; slots past waveCount read as entry 0, and an
    // unmatched name also yields 0.
    for (std::uint32_t i = 0; i < bankSlotCount; ++i)
        if (waveName(i) == name)
            return i;
    return 0;
}

void LibraryWorker::pump()
{
    publishSelection(false);
    for (unsigned i = 0; i < requestsPerPump; ++i) {
        LibraryMessage request;
        if (!state_.requests.pop(request))
            break;
        handle(request);
    }
}

void LibraryWorker::handle(const LibraryMessage& request)
{
    // Pad-source requests skip the slot and generation checks. Without a handler, sourceStatus
    // reports failure.
    if (request.kind == static_cast<std::uint32_t>(LibraryKind::PadSource)) {
        if (external_ != nullptr)
            external_(externalContext_, request);
        else
            state_.sourceStatus.store(sourceStatusFailed);
        return;
    }
    // slot may equal files_.size(), the new-preset position; anything past it is treated as an
    // error.
    if (root_.empty() || request.slot > files_.size()) {
        setStatus(LibraryStatus::SdError);
        return;
    }
    // A request quotes the list it was made from; an older list means the
    // slot may now name another entry.
    if (request.generation != state_.generation.load()) {
        setStatus(LibraryStatus::Changed);
        return;
    }
    // Requests of any other kind are dropped without a status.
    if (request.kind == static_cast<std::uint32_t>(LibraryKind::LoadSound))
        load(request);
    else if (request.kind == static_cast<std::uint32_t>(LibraryKind::StoreSound))
        store(request);
}

void LibraryWorker::load(const LibraryMessage& request)
{
    // The new-preset position has no file to read, so the panel is told NewPreset.
    if (request.slot == files_.size()) {
        setStatus(LibraryStatus::NewPreset);
        return;
    }
    const Entry& entry = files_[request.slot];
    const Descriptor folder(openCardFolder(root_, false));
    LibraryMessage response;
    std::string name, wave, waves[hybridOscillatorCount], noise;
    if (!folder.open() || !readLibraryFile(folder.fd, fs::path(entry.path).filename().string(), response.patch, name,
                                           wave, waves, &noise)) {
        setStatus(LibraryStatus::SdError);
        return;
    }
    // Banks are stored by name; a name no longer published falls back to the
    // built-in bank, and matters only where the sound would play it.
    Preset& preset = response.patch;
    // A bank counts as missing when it resolved to index 0 under a stored name other than
    // factoryBankName.
    const auto missing = [](const std::string& stored, std::uint32_t index) {
        return index == 0 && stored != factoryBankName;
    };
    bool lacking = false;
    preset.wtBank = bankIndex(wave);
    // Non-hybrid sounds check only the main wavetable bank. Hybrid sounds check each oscillator
    // whose source reads a bank and whose level is above zero.
    if (!preset.hybrid)
        lacking = missing(wave, preset.wtBank);
    for (unsigned k = 0; k < hybridOscillatorCount; ++k) {
        HybridOscillator& osc = preset.osc[k];
        osc.bank = bankIndex(waves[k]);
        const bool usesBank = osc.source == OscSource::Wavetable || osc.source == OscSource::Granular;
        if (preset.hybrid && usesBank && osc.level > 0.0f)
            lacking = lacking || missing(waves[k], osc.bank);
    }
    // The noise bank index is always resolved, but it is checked only for noiseColor 3 with a
    // level above zero.
    preset.noiseBank = bankIndex(noise);
    if (preset.noiseColor == 3 && preset.noiseLevel > 0.0f)
        lacking = lacking || missing(noise, preset.noiseBank);

    // A sound with a missing bank is sent back as PadSource instead of LoadSound, with the same
    // slot, generation and entry name.
    response.kind = static_cast<std::uint32_t>(lacking ? LibraryKind::PadSource : LibraryKind::LoadSound);
    response.slot = request.slot;
    response.generation = request.generation;
    std::snprintf(response.name, sizeof response.name, "%s", entry.name.c_str());
    // When the responses queue is full, the load is dropped and QueueFull is reported.
    if (!state_.responses.push(response))
        setStatus(LibraryStatus::QueueFull);
}

void LibraryWorker::store(const LibraryMessage& request)
{
    const bool existing = request.slot < files_.size();
    // An unedited existing entry keeps its display name and its file name, even a "slot-NN" file
    // whose stored name differs.
    const bool keepName = existing && request.edited == 0;
    const std::string name = keepName ? files_[request.slot].name : requestName(request);
    if (!safeLibraryName(name)) {
        setStatus(LibraryStatus::InvalidName);
        return;
    }
    const std::string ownFile = existing ? fs::path(files_[request.slot].path).filename().string() : std::string();
    // Edited or new names become name + libraryExtension. A renamed entry is saved under the new
    // file, and this code does not remove the old one.
    const std::string fileName = keepName ? ownFile : name + libraryExtension;
    // The atomic save writes fileName + ".part" first; a name that cannot
    // hold it is refused as a name rather than failing on the card.
    if (fileName.size() + partSuffixBytes > fileNameMaxBytes) {
        // For example, a 251-byte fileName needs 256 bytes with ".part" and is refused here; 250
        // bytes fits exactly.
        setStatus(LibraryStatus::InvalidName);
        return;
    }
    const Descriptor folder(openCardFolder(root_, true));
    if (!folder.open()) {
        setStatus(LibraryStatus::SdError);
        return;
    }
    // The save overwrites only when the target is the entry's own file, which includes an edited
    // name equal to the current file name.
    const bool overwrite = existing && fileName == ownFile;
    // Any other name already present in the folder is refused before writing.
    if (!overwrite && linux_platform::nameTaken(folder.fd, fileName.c_str())) {
        setStatus(LibraryStatus::NameExists);
        return;
    }
    const Preset patch = sanitize(request.patch); // the record comes from another process
    // Bank indices are saved as the published bank names, the reverse of the bankIndex lookup in
    // load.
    const std::string wave = waveName(patch.wtBank);
    const std::string waves[hybridOscillatorCount] = {waveName(patch.osc[0].bank), waveName(patch.osc[1].bank),
                                                      waveName(patch.osc[2].bank)};
    const std::string noise = waveName(patch.noiseBank);
    if (!saveLibraryPreset(folder.fd, fileName.c_str(), patch, name, wave, waves, overwrite, &noise)) {
        // EEXIST on a non-overwrite save means the name appeared after the nameTaken check, so it
        // is reported as NameExists.
        setStatus(errno == EEXIST && !overwrite ? LibraryStatus::NameExists : LibraryStatus::SdError);
        return;
    }
    // This relists the folder and selects the saved file. Saved is set after the refresh, so it is
    // the status left at the end.
    refresh(root_ + "/" + fileName);
    setStatus(LibraryStatus::Saved);
}

} // namespace zolt::host
