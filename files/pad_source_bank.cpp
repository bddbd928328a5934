/*
 * Gives each pad layer's sample region a bank-wide name and stores it in two parallel banks, a
 * wavetable bank and a granular bank, whose slots share one index. readPadWave supplies the
 * region's WAV image. sourceIdentity hashes the project path tail, track, sample file, region and
 * image into a name. appendPadSource either returns the slot already holding that name or decodes,
 * checks and stores the audio. Slot 0 is never searched or written here, so a return of 0 always
 * means failure, and wavetable slot i lives at tables[i - 1].
 */
#include "zolt/pad_source_bank.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "zolt/wave_import.h"

namespace zolt {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t fingerprintStart = 0x14650fb0739d0383ull;
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;
constexpr std::uint8_t fieldEnd = 0xFF;

// A 64-bit xor-then-multiply hash over bytes in the order they are added, so the same fields in
// another order give another value.
class Fingerprint {
public:
    void add(const void* data, std::size_t bytes)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < bytes; ++i) {
            state_ ^= p[i];
            state_ *= fnvPrime;
        }
    }
    // One field followed by its end mark.
    void field(const std::string& text)
    {
        add(text.data(), text.size());
        // The mark keeps field boundaries in the hash: fields "ab","c" and "a","bc" give different
        // values.
        add(&fieldEnd, 1);
    }
    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = fingerprintStart;
};

// The project's path from its "MPC-Sample" component on, joined with '/';
// empty without one. The same project has the same text on any mount point.
std::string projectFromFolder(const fs::path& path)
{
    std::string text;
    bool inside = false;
    // Example: with projectFolderName F, the path /mnt/x/F/Projects/song.xpj gives
    // "F/Projects/song.xpj". Components before the first F are dropped, and any later F is kept as
    // text.
    for (const fs::path& part : path) {
        if (!inside && part == projectFolderName)
            inside = true;
        if (!inside)
            continue;
        if (!text.empty())
            text += '/';
        text += part.string();
    }
    return text;
}

// The end of the sample pool: the largest offset + frames of the slots in use.
std::uint64_t poolUsed(const GranularBank& grains, std::uint32_t count)
{
    std::uint64_t used = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        used = std::max<std::uint64_t>(used, std::uint64_t{grains.offsets[i]} + grains.frames[i]);
    return used;
}

// Records the code and returns 0, an index appendPadSource never returns on success.
std::uint32_t fail(std::string& error, const char* code)
{
    error = code;
    return 0;
}

} // namespace

std::string sourceIdentity(const ProjectSources& project, const PadSource& pad,
                           const std::vector<std::uint8_t>& wavBytes)
{
    Fingerprint f;
    f.field(projectFromFolder(project.path));
    f.field(pad.trackName);
    f.field(std::to_string(pad.track));
    f.field(pad.sampleFile);
    f.field(std::to_string(pad.start));
    f.field(std::to_string(pad.end));
    f.add(wavBytes.data(), wavBytes.size());
    // Name is bank letter, two-digit pad number in its bank, 'L', one-based layer (layer 0 gives
    // "L1"), '-', then 16 hex digits. snprintf cuts anything past nameBytes - 1 chars and always
    // zero-terminates.
    char text[WavetableBank::nameBytes];
    std::snprintf(text, sizeof text, "%c%02uL%u-%016llx", padBankLetter(pad.pad), padInBank(pad.pad), pad.layer + 1,
                  static_cast<unsigned long long>(f.value()));
    return text;
}

// Empty when the region cannot be read; the read error is dropped.
std::string padSourceIdentity(const ProjectSources& project, const PadSource& pad)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!readPadWave(project, pad, bytes, error))
        return {};
    return sourceIdentity(project, pad, bytes);
}

std::uint32_t appendPadSource(const ProjectSources& project, const PadSource& pad, WavetableBank& waves,
                              GranularBank& grains, std::string& error)
{
    error.clear();
    std::vector<std::uint8_t> image;
    if (!readPadWave(project, pad, image, error))
        return 0;
    const std::string identity = sourceIdentity(project, pad, image);

    // count must lie in 1..slots, so slot 0 must already exist.
    const std::uint32_t count = loadBankCount(waves.count);
    if (count == 0 || count > WavetableBank::slots)
        return fail(error, "BANK_COUNT_MISMATCH");
    // Looked up before the full check, so a source already stored is still found when the banks
    // are full. strncmp over nameBytes matches the zero-terminated names written below.
    for (std::uint32_t i = 1; i < count; ++i) {
        if (std::strncmp(waves.names[i], identity.c_str(), WavetableBank::nameBytes) == 0)
            return i;
    }
    if (count == WavetableBank::slots)
        return fail(error, "BANKS_FULL");
    // The granular count is checked only once a new slot is needed, so a lookup hit returns
    // without it.
    if (loadBankCount(grains.count) != count)
        return fail(error, "BANK_COUNT_MISMATCH");

    std::vector<float> mono;
    std::uint32_t rate = 0;
    if (!decodeWave(image, mono, rate, error))
        return 0;
    // The region reader bounds the length; the pool's rule is checked here
    // too, so the banks never hold an entry a reader would refuse.
    if (mono.size() < GranularBank::minFrames || mono.size() > GranularBank::capacity ||
        rate < GranularBank::minRate || rate > GranularBank::maxRate)
        return fail(error, "INVALID_PAD_REGION");
    // The pool keeps the clamped samples, while wavetableFromAudio below still sees the unclamped
    // mono.
    std::vector<float> clamped(mono.size());
    std::transform(mono.begin(), mono.end(), clamped.begin(), [](float x) { return std::clamp(x, -1.0f, 1.0f); });
    const auto frames = static_cast<std::uint32_t>(clamped.size());

    const std::uint32_t index = count;
    std::uint32_t offset = 0;
    auto table = std::make_unique<Wavetable>();
    bool shared = false;
    // An earlier slot with the same frames, rate and clamped samples lends its pool offset and
    // wavetable, so identical audio under a new name takes no more pool. The bound check keeps
    // memcmp inside the pool.
    for (std::uint32_t i = 1; i < count && !shared; ++i) {
        if (grains.frames[i] != frames || grains.rates[i] != rate)
            continue;
        if (std::uint64_t{grains.offsets[i]} + frames > GranularBank::poolCapacity)
            continue;
        if (std::memcmp(grains.samples + grains.offsets[i], clamped.data(), frames * sizeof(float)) != 0)
            continue;
        shared = true;
        offset = grains.offsets[i];
        std::memcpy(table.get(), &waves.tables[i - 1], sizeof(Wavetable));
    }
    if (!shared) {
        const std::uint64_t used = poolUsed(grains, count);
        // Written so used + frames cannot overflow. Example: slots at (0, 1000) and (1000, 500)
        // give used 1500, and the new samples go at 1500 only if 1500 + frames fits poolCapacity.
        if (used > GranularBank::poolCapacity || frames > GranularBank::poolCapacity - used)
            return fail(error, "PCM_POOL_FULL");
        offset = static_cast<std::uint32_t>(used);
        std::memset(table.get(), 0, sizeof(Wavetable));
        setDefaultWavetableHeader(*table);
        std::string importError;
        // A failed import falls back to the built-in wavetable; the entry is still added and
        // importError is dropped.
        if (!wavetableFromAudio(mono, rate, *table, importError))
            std::memcpy(table.get(), builtinWavetable(), sizeof(Wavetable));
        std::memcpy(grains.samples + offset, clamped.data(), frames * sizeof(float));
    }

    std::memcpy(&waves.tables[index - 1], table.get(), sizeof(Wavetable));
    // Zeroed first and then given at most nameBytes - 1 bytes, so the name stays zero-terminated.
    std::memset(waves.names[index], 0, WavetableBank::nameBytes);
    std::memcpy(waves.names[index], identity.data(), std::min(identity.size(), std::size_t{WavetableBank::nameBytes - 1}));
    grains.offsets[index] = offset;
    grains.frames[index] = frames;
    grains.rates[index] = rate;
    // Everything of the new entry is in place before either count admits it.
    publishBankCount(grains.count, index + 1);
    publishBankCount(waves.count, index + 1);
    return index;
}

} // namespace zolt
