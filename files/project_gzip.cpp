// The gzip layer of a project file (RFC 1952): a 10-byte header, optional
// fields, a raw deflate stream, and a trailer of CRC-32 and size. Every
// optional field must end before the trailer; the text is inflated into a
// buffer of exactly the stated size, so a stream that would give more or
// less fails instead of growing anything.
#include <libdeflate.h>

#include <memory>

#include "little_endian.h"
#include "project_steps.h"

namespace zolt {

namespace {

constexpr std::uint8_t gzipId1 = 0x1F;
constexpr std::uint8_t gzipId2 = 0x8B;
constexpr std::uint8_t gzipDeflate = 8;
constexpr std::uint8_t flagHeaderCrc = 0x02;
constexpr std::uint8_t flagExtra = 0x04;
constexpr std::uint8_t flagName = 0x08;
constexpr std::uint8_t flagComment = 0x10;
constexpr std::uint8_t flagsReserved = 0xE0;
constexpr std::size_t fixedHeaderBytes = 10;
constexpr std::size_t trailerBytes = 8;

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Moves `pos` past a zero-terminated field that must end before `limit`.
bool skipZeroTerminated(const std::uint8_t* file, std::size_t& pos, std::size_t limit)
{
    while (pos < limit) {
        if (file[pos++] == 0)
            return true;
    }
    return false;
}

// Moves `pos` past a field of `bytes` bytes that must end before `limit`.
bool skipBytes(std::size_t& pos, std::size_t bytes, std::size_t limit)
{
    if (limit - pos < bytes)
        return false;
    pos += bytes;
    return true;
}

} // namespace

bool inflateProjectGzip(const std::uint8_t* file, std::size_t size, ProjectText& text, std::string& error)
{
    if (size < projectFileMinBytes) {
        error = "INVALID_PROJECT_FILE";
        return false;
    }
    const std::uint8_t flags = file[3];
    if (file[0] != gzipId1 || file[1] != gzipId2 || file[2] != gzipDeflate || (flags & flagsReserved) != 0) {
        error = "GZIP_PROJECT_REQUIRED";
        return false;
    }
    // A header that runs into the trailer leaves no compressed data.
    const std::size_t trailer = size - trailerBytes;
    std::size_t pos = fixedHeaderBytes;
    bool fits = true;
    if (flags & flagExtra) {
        fits = skipBytes(pos, 2, trailer);
        if (fits)
            fits = skipBytes(pos, le16(file + pos - 2), trailer);
    }
    if (fits && (flags & flagName))
        fits = skipZeroTerminated(file, pos, trailer);
    if (fits && (flags & flagComment))
        fits = skipZeroTerminated(file, pos, trailer);
    if (fits && (flags & flagHeaderCrc))
        fits = skipBytes(pos, 2, trailer);
    if (!fits || pos >= trailer) {
        error = "PROJECT_SIZE_LIMIT";
        return false;
    }

    const std::uint32_t crc = le32(file + trailer);
    const std::uint32_t stated = le32(file + trailer + 4);
    if (stated < projectTextMinBytes || stated > projectTextMaxBytes) {
        error = "PROJECT_SIZE_LIMIT";
        return false;
    }
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(libdeflate_alloc_decompressor());
    if (!inflater) {
        error = "PROJECT_READ_FAILED";
        return false;
    }
    // Left uninitialised: the inflation writes every byte or fails.
    auto out = std::make_unique_for_overwrite<char[]>(stated);
    // Without an "actual size" pointer the call succeeds only when the
    // stream fills the buffer exactly.
    const libdeflate_result result =
        libdeflate_deflate_decompress(inflater.get(), file + pos, trailer - pos, out.get(), stated, nullptr);
    if (result != LIBDEFLATE_SUCCESS || libdeflate_crc32(0, out.get(), stated) != crc) {
        error = "PROJECT_GZIP_CHECK_FAILED";
        return false;
    }
    text.bytes = std::move(out);
    text.size = stated;
    return true;
}

} // namespace zolt
