/*
 * Maps the run directory's wavetable and granular bank files read-only and publishes the wavetable
 * entries' names to the performance library. mapBankFile is the shared step: it builds the path,
 * opens a regular file and maps it only when its size matches exactly. loadWavetableBank has to
 * run before loadGranularBank, because the granular check takes the wavetable count.
 * publishBankList then reads the same LoadedBanks. A file that fails its check is unmapped, and
 * banks stays as it was.
 */
#include "bank_loading.h"

#include "own_io.h"

#include "zolt/safe_open.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace zolt::host {

namespace {

// A name beginning with this counts as a factory bank. sizeof minus one leaves the terminating NUL
// out of the compare.
constexpr char factoryPrefix[] = "TALVO-";

// munmap takes a non-const pointer, although the mapping is only readable.
void unmap(const void* image, std::size_t bytes)
{
    ::munmap(const_cast<void*>(image), bytes);
}

} // namespace

const unsigned char* mapBankFile(const char* runDirectory, const char* name, std::size_t bytes)
{
    char path[256];
    const int length = std::snprintf(path, sizeof path, "%s/%s", runDirectory, name);
    // A negative result, or a path that would not fit in 256 bytes, opens nothing.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return nullptr;
    struct stat st {};
    const int fd = openRegularFile(AT_FDCWD, path, O_RDONLY, 0, &st);
    if (fd < 0)
        return nullptr;
    void* image = MAP_FAILED;
    // A size mismatch leaves image as MAP_FAILED, which rejects the file. The descriptor is closed
    // either way, and a mapping stays valid after close.
    if (static_cast<std::uint64_t>(st.st_size) == bytes)
        image = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ownClose(fd);
    return image == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(image);
}

const Wavetable* loadWavetableBank(const char* runDirectory, LoadedBanks& banks)
{
    const unsigned char* image = mapBankFile(runDirectory, "waves.bin", WavetableBank::fileBytes);
    if (!image)
        return nullptr;
    if (!acceptWavetableBank(image, WavetableBank::fileBytes)) {
        unmap(image, WavetableBank::fileBytes);
        return nullptr;
    }
    const auto* bank = reinterpret_cast<const WavetableBank*>(image);
    // Entry 0 keeps the built-in table; table k-1 of the file becomes entry k.
    for (std::uint32_t k = 1; k < WavetableBank::slots; ++k)
        banks.pointers[k] = &bank->tables[k - 1];
    banks.waves = bank;
    banks.count = wavetableBankCount(image);
    // A count below 2 means there is no user table, so nothing is returned even though waves is
    // set.
    return banks.count >= 2 ? banks.pointers[1] : nullptr;
}

void loadGranularBank(const char* runDirectory, LoadedBanks& banks)
{
    const unsigned char* image = mapBankFile(runDirectory, "grains.bin", GranularBank::fileBytes);
    if (!image)
        return;
    if (!acceptGranularBank(image, GranularBank::fileBytes, banks.count)) {
        unmap(image, GranularBank::fileBytes);
        return;
    }
    banks.grains = reinterpret_cast<const GranularBank*>(image);
}

void bankEntryName(const LoadedBanks& banks, std::uint32_t index, char (&out)[WavetableBank::nameBytes])
{
    if (!banks.waves || index >= banks.count) {
        // With no file loaded, entry 0 is named FACTORY and every other entry gets an empty name.
        std::snprintf(out, sizeof out, "%s", index == 0 ? "FACTORY" : "");
        return;
    }
    // Copies the whole fixed-size field and forces a final NUL, so a name that fills every byte
    // loses its last character.
    std::memcpy(out, banks.waves->names[index], sizeof out);
    out[sizeof out - 1] = '\0';
}

void publishBankList(const LoadedBanks& banks, PerformanceLibrary& library)
{
    library.waveCount.store(banks.count);
    unsigned factory = 0;
    for (std::uint32_t i = 0; i < banks.count; ++i) {
        char name[WavetableBank::nameBytes];
        bankEntryName(banks, i, name);
        storeText(library.waveNames[i], bankNameBytes, name);
        // Entry 0 is never a factory bank. Matches are stored in entry order, and any beyond
        // libraryFactoryBankCount are dropped.
        if (i >= 1 && factory < libraryFactoryBankCount &&
            std::strncmp(name, factoryPrefix, sizeof factoryPrefix - 1) == 0)
            library.factoryBanks[factory++].store(i);
    }
}

} // namespace zolt::host
