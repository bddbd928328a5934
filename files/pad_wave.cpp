// A pad layer's sample region as a WAV image of its own. A sample may be far
// larger than the region (up to 512 MiB), so only its header, its chunk
// headers, its "fmt " chunk and the region's bytes are read.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "little_endian.h"
#include "zolt/project_sources.h"
#include "zolt/wave_import.h"

namespace zolt {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t riffHeaderBytes = 12;
constexpr std::size_t chunkHeaderBytes = 8;
constexpr unsigned maxChunks = 256;
constexpr std::uint32_t fmtMinBytes = 16;
constexpr std::uint32_t fmtMaxBytes = 128;
constexpr std::uint32_t blockAlignOffset = 12;
constexpr std::uint32_t maxBlockAlign = 8;

struct SampleLayout {
    std::vector<std::uint8_t> fmt;  // the whole "fmt " body
    std::uint64_t dataOffset = 0;
    std::uint64_t dataBytes = 0;
};

bool fail(std::string& error, const char* code)
{
    error = code;
    return false;
}

// Walks the chunks inside the RIFF data: at most 256, each inside the file,
// one "fmt " of 16..128 bytes and one "data". Failures carry the decoder's
// codes for the same faults.
bool readLayout(int fd, std::uint64_t fileBytes, std::uint64_t riffEnd, SampleLayout& layout, std::string& error)
{
    bool haveData = false;
    std::uint64_t offset = riffHeaderBytes;
    for (unsigned chunks = 0; offset + chunkHeaderBytes <= riffEnd; ++chunks) {
        if (chunks == maxChunks)
            return fail(error, "INVALID_WAVE_LAYOUT");
        std::uint8_t header[chunkHeaderBytes];
        if (!readExactly(fd, header, sizeof header, offset))
            return fail(error, "PAD_SAMPLE_READ_FAILED");
        const std::uint64_t body = offset + chunkHeaderBytes;
        const std::uint32_t size = le32(header + 4);
        if (body + size > fileBytes)
            return fail(error, "TRUNCATED_CHUNK");
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (!layout.fmt.empty() || size < fmtMinBytes || size > fmtMaxBytes)
                return fail(error, "INVALID_FORMAT_CHUNK");
            layout.fmt.resize(size);
            if (!readExactly(fd, layout.fmt.data(), size, body))
                return fail(error, "PAD_SAMPLE_READ_FAILED");
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (haveData)
                return fail(error, "DUPLICATE_DATA");
            haveData = true;
            layout.dataOffset = body;
            layout.dataBytes = size;
        }
        offset = body + size + (size & 1);
    }
    if (layout.fmt.empty() || !haveData)
        return fail(error, "INVALID_WAVE_LAYOUT");
    return true;
}

// "RIFF" <length> "WAVE", the sample's "fmt " chunk, and a "data" chunk of
// `region` bytes whose body is left for the caller; odd chunks are padded.
std::vector<std::uint8_t> imageFrame(const std::vector<std::uint8_t>& fmt, std::uint32_t region,
                                     std::size_t& dataAt)
{
    const std::uint32_t fmtBytes = static_cast<std::uint32_t>(fmt.size());
    const std::uint32_t fmtPadded = fmtBytes + (fmtBytes & 1);
    const std::uint32_t dataPadded = region + (region & 1);
    std::vector<std::uint8_t> image(riffHeaderBytes + 2 * chunkHeaderBytes + fmtPadded + dataPadded, 0);
    std::uint8_t* p = image.data();
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, static_cast<std::uint32_t>(image.size() - 8));
    std::memcpy(p + 8, "WAVE", 4);
    p += riffHeaderBytes;
    std::memcpy(p, "fmt ", 4);
    put32(p + 4, fmtBytes);
    std::memcpy(p + chunkHeaderBytes, fmt.data(), fmtBytes);
    p += chunkHeaderBytes + fmtPadded;
    std::memcpy(p, "data", 4);
    put32(p + 4, region);
    dataAt = static_cast<std::size_t>(p + chunkHeaderBytes - image.data());
    return image;
}

bool cutRegion(const PadSource& pad, const fs::path& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    struct stat info {};
    FileDescriptor file(openCardFile(path, &info));
    if (!file.open())
        return fail(error, "SAMPLE_NOT_FOUND");
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    if (fileBytes < riffHeaderBytes)
        return fail(error, "INVALID_WAVE_FILE_SIZE");
    std::uint8_t riff[riffHeaderBytes];
    if (!readExactly(file.get(), riff, sizeof riff, 0))
        return fail(error, "PAD_SAMPLE_READ_FAILED");
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return fail(error, "RIFF_WAVE_REQUIRED");
    const std::uint64_t riffEnd = std::uint64_t{le32(riff + 4)} + 8;
    if (fileBytes < padSampleMinBytes || fileBytes > padSampleMaxBytes || fileBytes < riffEnd)
        return fail(error, "INVALID_WAVE_FILE_SIZE");

    SampleLayout layout;
    if (!readLayout(file.get(), fileBytes, riffEnd, layout, error))
        return false;
    const std::uint32_t blockAlign = le16(layout.fmt.data() + blockAlignOffset);
    if (blockAlign == 0 || blockAlign > maxBlockAlign || layout.dataBytes % blockAlign != 0)
        return fail(error, "INVALID_WAVE_LAYOUT");
    const std::uint64_t frames = layout.dataBytes / blockAlign;

    const std::uint64_t start = pad.start;
    std::uint64_t end = pad.end != 0 ? pad.end : frames;
    if (!(start < end && end <= frames))
        return fail(error, "INVALID_PAD_REGION");
    if (end - start < padRegionMinFrames)
        return fail(error, "PAD_REGION_TOO_SHORT");
    end = std::min(end, start + padRegionMaxFrames);

    // At most 262144 frames of at most 8 bytes: the image stays small.
    const auto region = static_cast<std::uint32_t>((end - start) * blockAlign);
    std::size_t dataAt = 0;
    std::vector<std::uint8_t> image = imageFrame(layout.fmt, region, dataAt);
    if (!readExactly(file.get(), image.data() + dataAt, region, layout.dataOffset + start * blockAlign))
        return fail(error, "PAD_SAMPLE_READ_FAILED");

    // The region must be audio the synth can use: the decoder's verdict is
    // the answer.
    std::vector<float> mono;
    std::uint32_t rate = 0;
    if (!decodeWave(image, mono, rate, error))
        return false;
    bytes = std::move(image);
    return true;
}

} // namespace

fs::path padSamplePath(const ProjectSources& project, const PadSource& pad)
{
    try {
        if (!safeRelative(pad.sampleFile))
            return {};
        const fs::path folder = project.path.parent_path() / (project.path.stem().string() + projectDataSuffix);
        const fs::path path = folder / pad.sampleFile;
        struct stat st {};
        if (!noSymlinks(path) || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return {};
        return path;
    } catch (...) {
        return {};
    }
}

bool readPadWave(const ProjectSources& project, const PadSource& pad, std::vector<std::uint8_t>& bytes,
                 std::string& error)
{
    error.clear();
    try {
        const fs::path path = padSamplePath(project, pad);
        if (path.empty())
            return fail(error, "SAMPLE_NOT_FOUND");
        return cutRegion(pad, path, bytes, error);
    } catch (...) {
        return fail(error, "PAD_SAMPLE_READ_FAILED");
    }
}

} // namespace zolt
