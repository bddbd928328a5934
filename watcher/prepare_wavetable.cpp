#include "prepare_wavetable.h"

#include "zolt/atomic_save.h"
#include "zolt/card_files.h"
#include "zolt/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "folder_access.h"
#include "pad_source_worker.h"
#include "run_paths.h"
#include "status_name.h"
#include "zolt/granular_bank.h"
#include "zolt/wave_import.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_bank.h"

namespace zolt::linux_platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxNameLength = WavetableBank::nameBytes - 1;
constexpr char wavExtension[] = ".wav";

struct Candidate {
    int directory;       // borrowed descriptor of the folder
    std::string name;
    bool fromWavetables; // autorun/wavetables is not bound by maxOutsideFiles
};

bool nameCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool listedName(const std::string& name) {
    const std::size_t ext = sizeof wavExtension - 1;
    if (name.empty() || name.size() > maxNameLength || name.size() < ext)
        return false;
    if (name.compare(name.size() - ext, ext, wavExtension) != 0)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return nameCharacter(static_cast<unsigned char>(c)); });
}

// The .wav files directly in autorun/wavetables (from the first 64 entries),
// sorted.
std::vector<std::string> listWavetables(int folder) {
    std::vector<std::string> names;
    folderNames(folder, maxListedEntries, names);
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !listedName(n); }),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a whole regular file of an acceptable size, never following a link
// and never blocking on a FIFO or a device.
bool readCardFile(int directory, const std::string& name, std::vector<std::uint8_t>& bytes) {
    struct stat st {};
    Descriptor file(openRegularFile(directory, name.c_str(), O_RDONLY, 0, &st));
    if (!file.open())
        return false;
    if (st.st_size < static_cast<off_t>(waveFileMinBytes) || st.st_size > static_cast<off_t>(waveFileMaxBytes))
        return false;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    return readExactly(file.fd, bytes.data(), bytes.size(), 0);
}

std::uint32_t poolEnd(const GranularBank& grains) {
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; i < grains.count; ++i)
        end = std::max<std::uint64_t>(end, std::uint64_t{grains.offsets[i]} + grains.frames[i]);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, GranularBank::poolCapacity));
}

class Preparation {
public:
    Preparation() : waves_(std::make_unique<WavetableBank>()), grains_(std::make_unique<GranularBank>()) {
        startBanks(*waves_, *grains_);
    }

    void take(const Candidate& c) {
        if (waves_->count >= WavetableBank::slots)
            return;
        if (!c.fromWavetables && outsideTaken_ >= maxOutsideFiles)
            return;
        const std::string printed = statusName(c.name);
        // A fixed name that is not on the card is no file at all: it is
        // skipped without a word, even when its name is taken.
        struct stat st {};
        if (::fstatat(c.directory, c.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            return;
        for (std::uint32_t k = 1; k < waves_->count; ++k) {
            if (c.name == waves_->names[k]) {
                std::printf("wavetable_import=SKIPPED_DUPLICATE_NAME\n");
                return;
            }
        }
        std::vector<std::uint8_t> bytes;
        if (!readCardFile(c.directory, c.name, bytes))
            return;
        std::vector<float> mono;
        std::uint32_t rate = 0;
        std::string error;
        if (!decodeWave(bytes, mono, rate, error)) {
            std::printf("sample_import=SKIPPED name=%s reason=%s\n", printed.c_str(), statusName(error).c_str());
            return;
        }
        bytes = {};

        // The sample goes after everything stored so far and never past the
        // pool: cut to the space left, or the whole file is dropped when
        // fewer than 2 frames are left (a shorter slot would make the reader
        // refuse all of grains.bin).
        const std::uint32_t offset = poolEnd(*grains_);
        const std::uint32_t room = GranularBank::poolCapacity - offset;
        if (room < GranularBank::minFrames) {
            std::printf("sample_import=SKIPPED name=%s reason=SAMPLE_POOL_FULL\n", printed.c_str());
            return;
        }
        const std::uint64_t length = mono.size();
        const std::uint32_t frames = static_cast<std::uint32_t>(
            std::min<std::uint64_t>({length, GranularBank::capacity, room}));
        if (frames < length)
            std::printf("granular_import=TRUNCATED name=%s frames=%u\n", printed.c_str(), frames);

        const std::uint32_t k = waves_->count;
        for (std::uint32_t i = 0; i < frames; ++i)
            grains_->samples[offset + i] = std::clamp(mono[i], -1.0f, 1.0f);
        grains_->offsets[k] = offset;
        grains_->frames[k] = frames;
        grains_->rates[k] = rate;

        Wavetable& table = waves_->tables[k - 1];
        if (!wavetableFromAudio(mono, rate, table, error)) {
            std::printf("wavetable_import=SKIPPED name=%s reason=%s\n", printed.c_str(), statusName(error).c_str());
            std::memcpy(&table, builtinWavetable(), sizeof(Wavetable));
        }

        const std::size_t kept = std::min(c.name.size(), maxNameLength);
        std::memcpy(waves_->names[k], c.name.data(), kept);
        waves_->names[k][kept] = '\0';
        std::printf("wavetable_bank=%u name=%s\n", k, statusName(waves_->names[k]).c_str());
        waves_->count = k + 1;
        grains_->count = waves_->count;
        if (!c.fromWavetables)
            ++outsideTaken_;
    }

    const WavetableBank& waves() const { return *waves_; }
    const GranularBank& grains() const { return *grains_; }
    WavetableBank& waves() { return *waves_; }
    GranularBank& grains() { return *grains_; }

    void finish() { grains_->count = waves_->count; }

private:
    std::unique_ptr<WavetableBank> waves_;
    std::unique_ptr<GranularBank> grains_;
    unsigned outsideTaken_ = 0;
};

int prepare(const fs::path& runDirectory) {
    const std::string out = outputDirectory(runDirectory.string());
    if (out.empty())
        return 2;
    const std::string label = fs::path(out).parent_path().parent_path().filename().string();
    Descriptor media(::open(mediaRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!media.open())
        return 2;
    Descriptor card(openDirectoryNoFollow(media.fd, label.c_str()));
    if (!card.open())
        return 2;

    Descriptor run(openDirectoryNoFollow(AT_FDCWD, runDirectory.c_str()));
    if (!run.open()) {
        std::printf("wavetable_import=PREPARATION_FAILED\n");
        return 2;
    }
    // Banks are made once per run directory; the library may already have
    // mapped the ones there.
    for (const char* bank : {"grains.bin", "waves.bin"}) {
        if (nameTaken(run.fd, bank)) {
            std::printf("wavetable_import=BANK_EXISTS name=%s\n", bank);
            return 2;
        }
    }

    Preparation banks;

    // Every folder from the card root down is opened without following a
    // link; a folder that is missing or is a link offers no files.
    Descriptor autorun(openDirectoryNoFollow(card.fd, "autorun"));
    std::vector<Candidate> candidates;
    if (autorun.open()) {
        candidates.push_back({autorun.fd, "wavetable.wav", false});
        Descriptor wavetables(openDirectoryNoFollow(autorun.fd, "wavetables"));
        Descriptor factory(openDirectoryNoFollow(autorun.fd, "factory-waves"));
        if (wavetables.open()) {
            for (std::string& name : listWavetables(wavetables.fd))
                candidates.push_back({wavetables.fd, std::move(name), true});
        }
        if (factory.open()) {
            for (unsigned i = 1; i <= 8; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "TALVO-%02u.wav", i);
                candidates.push_back({factory.fd, name, false});
            }
        }
        for (const Candidate& c : candidates)
            banks.take(c);
    }
    // The pad sources assigned in earlier sessions take the next slots.
    restorePadSourceCache(fs::path(mediaRoot) / label, banks.waves(), banks.grains());
    banks.finish();

    // Never write banks the library would refuse.
    const auto* wavesImage = reinterpret_cast<const unsigned char*>(&banks.waves());
    const auto* grainsImage = reinterpret_cast<const unsigned char*>(&banks.grains());
    if (!acceptWavetableBank(wavesImage, sizeof(WavetableBank)) ||
        !acceptGranularBank(grainsImage, sizeof(GranularBank), banks.waves().count)) {
        std::printf("wavetable_import=PREPARATION_FAILED\n");
        return 2;
    }

    // Each bank is published under its final name only when complete and
    // never over an existing file, so a crash leaves no short bank behind.
    if (!saveFile(run.fd, "grains.bin", &banks.grains(), sizeof(GranularBank), Publish::NoReplace))
        return 2;
    std::printf("granular_import=READY total_banks=%u max_frames=%u\n", banks.grains().count, GranularBank::capacity);
    if (!saveFile(run.fd, "waves.bin", &banks.waves(), sizeof(WavetableBank), Publish::NoReplace))
        return 2;
    std::printf("wavetable_import=READY total_banks=%u\n", banks.waves().count);
    return 0;
}

} // namespace

int prepareWavetable(const fs::path& runDirectory) {
    int result = 2;
    try {
        result = prepare(runDirectory);
    } catch (...) {
        std::printf("wavetable_import=PREPARATION_FAILED\n");
        result = 2;
    }
    std::fflush(stdout);
    return result;
}

} // namespace zolt::linux_platform
