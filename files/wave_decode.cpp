// RIFF/WAVE decoding for user files from the card. Every size is checked
// against both the file and the RIFF data before anything is read, in 64-bit
// arithmetic so that no declared size can wrap an offset.
#include "zolt/wave_import.h"

#include <cmath>
#include <cstring>

#include "little_endian.h"

namespace zolt {

namespace {

// Compares four bytes only; the caller must guarantee they are inside the buffer.
bool tagIs(const std::uint8_t* p, const char (&tag)[5]) {
    return std::memcmp(p, tag, 4) == 0;
}

// Bytes 4..15 shared by the published extensible sub-format identifiers; the
// first four bytes carry the plain format tag.
constexpr std::uint8_t subFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::uint32_t formatPcm = 1;
constexpr std::uint32_t formatFloat = 3;
constexpr std::uint32_t formatExtensible = 0xFFFE;
constexpr std::uint32_t extensibleChunkBytes = 40;
constexpr std::uint32_t extensibleExtensionBytes = 22;
// Float samples whose magnitude exceeds this, and NaN or infinite samples, are rejected rather
// than clamped.
constexpr float maxFloatMagnitude = 16.0f;
constexpr float silenceThreshold = 1e-6f;

// The fields of the fmt chunk. For an extensible file, `tag` is later replaced by the format tag
// taken from its sub-format.
struct Format {
    std::uint32_t tag = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t bits = 0;
};

// 8-bit samples are unsigned around 128 (0 gives -1.0, 128 gives 0, 255 gives 0.9921875). Wider
// samples are signed little-endian. Any width other than 8, 16 or 24 is read as 32-bit, which is
// the only other width that reaches this function.
float integerSample(const std::uint8_t* p, std::uint32_t bits) {
    switch (bits) {
    case 8:
        return static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case 24: {
        // Shift the 24 bits to the top of a word, then arithmetic-shift back.
        const std::uint32_t raw = (static_cast<std::uint32_t>(p[0]) << 8) | (static_cast<std::uint32_t>(p[1]) << 16) |
                                  (static_cast<std::uint32_t>(p[2]) << 24);
        // Example: bytes FF FF FF give raw 0xFFFFFF00, which as int32 is -256; shifting right by 8
        // gives -1, so the sample is -1/8388608.
        return static_cast<float>(static_cast<std::int32_t>(raw) >> 8) / 8388608.0f;
    }
    default:
        return static_cast<float>(static_cast<std::int32_t>(le32(p))) / 2147483648.0f;
    }
}

} // namespace

bool decodeWave(const std::vector<std::uint8_t>& bytes, std::vector<float>& mono, std::uint32_t& rate,
                std::string& error) {
    const std::uint8_t* file = bytes.data();
    const std::uint64_t fileSize = bytes.size();
    // The tag reads at offsets 0 and 8 rely on waveFileMinBytes covering the first 12 bytes.
    if (fileSize < waveFileMinBytes || fileSize > waveFileMaxBytes || !tagIs(file, "RIFF") || !tagIs(file + 8, "WAVE")) {
        error = "RIFF_WAVE_REQUIRED_MAX_8_MIB";
        return false;
    }
    const std::uint64_t riffSize = le32(file + 4);
    // The RIFF size counts from offset 8 and must at least hold "WAVE". Adding 8 in 64 bits cannot
    // wrap, and trailing bytes beyond the RIFF end are allowed.
    if (riffSize < 4 || fileSize < riffSize + 8) {
        error = "TRUNCATED_RIFF";
        return false;
    }
    const std::uint64_t riffEnd = riffSize + 8;  // within the file, checked above

    Format format;
    bool haveFormat = false;
    bool haveData = false;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t offset = 12;
    // Each pass moves `offset` at least 8 bytes forward, so the walk ends. Chunks other than fmt
    // and data are stepped over unread.
    while (offset < riffEnd) {
        // The header and the body must both lie inside the RIFF data (and so
        // inside the file).
        if (offset + 8 > riffEnd) {
            error = "TRUNCATED_CHUNK";
            return false;
        }
        const std::uint8_t* header = file + offset;
        const std::uint64_t size = le32(header + 4);
        const std::uint64_t body = offset + 8;
        const std::uint64_t end = body + size;
        if (end > riffEnd) {
            error = "TRUNCATED_CHUNK";
            return false;
        }
        const std::uint8_t* chunk = file + body;
        if (tagIs(header, "fmt ")) {
            // A second fmt chunk is rejected. 16 bytes are required because the fields read below
            // reach chunk + 15.
            if (haveFormat || size < 16) {
                error = "INVALID_FORMAT_CHUNK";
                return false;
            }
            haveFormat = true;
            format.tag = le16(chunk);
            format.channels = le16(chunk + 2);
            format.rate = le32(chunk + 4);
            format.blockAlign = le16(chunk + 12);
            format.bits = le16(chunk + 14);
            // The extensible layout is used only when the chunk holds 40 bytes and its extension
            // size declares at least 22. An extensible chunk that is too short keeps tag 0xFFFE
            // and fails the format check below.
            if (size >= extensibleChunkBytes && format.tag == formatExtensible &&
                le16(chunk + 16) >= extensibleExtensionBytes) {
                if (std::memcmp(chunk + 28, subFormatTail, sizeof subFormatTail) != 0) {
                    error = "UNSUPPORTED_EXTENSIBLE_FORMAT";
                    return false;
                }
                // Once the last 12 bytes of the sub-format match, its first four bytes become the
                // tag, so an extensible PCM or float file is decoded like a plain one.
                format.tag = le32(chunk + 24);
            }
        } else if (tagIs(header, "data")) {
            if (haveData) {
                error = "DUPLICATE_DATA";
                return false;
            }
            haveData = true;
            // Only the position is noted here; the samples are read after the whole walk, once the
            // format is known.
            dataOffset = body;
            dataSize = size;
        }
        // Chunks are padded to even length; a missing pad byte is tolerated
        // only for a chunk that ends exactly at the RIFF end.
        const std::uint64_t padded = end + (size & 1);
        if (padded > riffEnd && end != riffEnd) {
            error = "INVALID_PADDING";
            return false;
        }
        offset = padded;
    }

    // The block size must match the format exactly, for example 2 channels of 24 bits need a
    // blockAlign of 6. The data must also be a whole number of blocks, which keeps every sample
    // read below inside the data chunk.
    if (!haveFormat || !haveData || format.channels < 1 || format.channels > 2 || format.rate < waveMinRate ||
        format.rate > waveMaxRate || format.blockAlign == 0 || format.blockAlign != format.channels * format.bits / 8 ||
        dataSize == 0 || dataSize % format.blockAlign != 0) {
        error = "INVALID_WAVE_LAYOUT";
        return false;
    }
    // PCM may be 8, 16, 24 or 32 bits; float only 32 bits.
    const bool isInteger = format.tag == formatPcm &&
                           (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
    const bool isFloat = format.tag == formatFloat && format.bits == 32;
    if (!isInteger && !isFloat) {
        error = "PCM_OR_FLOAT32_REQUIRED";
        return false;
    }
    const std::uint64_t frames = dataSize / format.blockAlign;
    if (frames < waveMinFrames) {
        error = "AT_LEAST_32_SAMPLES_REQUIRED";
        return false;
    }

    const std::uint32_t sampleBytes = format.bits / 8;
    const std::uint8_t* data = file + dataOffset;
    // `mono` is filled before the float and silence checks, so on those failures it holds decoded
    // data while `rate` stays unchanged.
    mono.assign(frames, 0.0f);
    float peak = 0.0f;
    for (std::uint64_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::uint32_t c = 0; c < format.channels; ++c) {
            // blockAlign equals channels times sampleBytes, so this offset never passes dataOffset
            // + dataSize.
            const std::uint8_t* p = data + i * format.blockAlign + c * sampleBytes;
            float x;
            if (isFloat) {
                const std::uint32_t raw = le32(p);
                std::memcpy(&x, &raw, sizeof x);
                // The negated comparison also rejects NaN, which fails every comparison.
                if (!(std::fabs(x) <= maxFloatMagnitude)) {
                    error = "NONFINITE_OR_EXCESSIVE_FLOAT_AUDIO";
                    return false;
                }
            } else {
                x = integerSample(p, format.bits);
            }
            sum += x;
        }
        // Stereo is averaged, so a frame of 1.0 left and -1.0 right gives 0.
        const float m = format.channels == 2 ? sum * 0.5f : sum;
        mono[i] = m;
        peak = std::fmax(peak, std::fabs(m));
    }
    // The peak is taken after mixing, so a stereo file with exactly opposite channels is rejected
    // as silent.
    if (peak < silenceThreshold) {
        error = "SILENT_AUDIO";
        return false;
    }
    rate = format.rate;
    return true;
}

} // namespace zolt
