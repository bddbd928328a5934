// The device's own projects as a source of samples. A project is a `.xpj`
// file under card-root/MPC-Sample: a gzip file holding five header lines and
// a JSON document; its samples lie in the sibling folder named after the
// project followed by "_[ProjectData]". These functions find recent
// projects, collect the pad layers that carry a sample, and cut the sample
// region of one layer into a self-contained WAV image. Project files and
// samples are outside input: every size is bounded, nothing is thrown out of
// these functions, and failures are upper-case error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zolt/card_files.h"

namespace zolt {

inline constexpr char projectFolderName[] = "MPC-Sample";
inline constexpr char projectExtension[] = ".xpj";
inline constexpr char projectDataSuffix[] = "_[ProjectData]";

inline constexpr std::uint32_t projectTracks = 64;
inline constexpr std::uint32_t projectPads = 32;
inline constexpr std::uint32_t projectLayers = 8;
inline constexpr std::size_t projectMaxPads = 512;
inline constexpr std::size_t sampleFileMaxBytes = 1024;

// Project files and their inflated text.
inline constexpr std::size_t projectFileMinBytes = 18;
inline constexpr std::size_t projectFileMaxBytes = 8388608;
inline constexpr std::uint32_t projectTextMinBytes = 40;
inline constexpr std::uint32_t projectTextMaxBytes = 16777216;

// The scan of card-root/MPC-Sample.
inline constexpr std::size_t projectScanMaxEntries = 4096;
inline constexpr std::size_t projectScanMaxCandidates = 64;

// Pad samples and the region cut from them.
inline constexpr std::uint64_t padSampleMinBytes = 44;
inline constexpr std::uint64_t padSampleMaxBytes = 536870912;
inline constexpr std::uint64_t padRegionMinFrames = 32;
inline constexpr std::uint64_t padRegionMaxFrames = 262144;

// One pad layer that carries a sample.
struct PadSource {
    std::uint32_t track = 0;  // 0..63
    std::uint32_t pad = 0;    // 0..31
    std::uint32_t layer = 0;  // 0..7
    std::uint64_t start = 0;  // first frame of the region
    std::uint64_t end = 0;    // frame after the region; 0 = the sample's end
    std::string trackName;
    std::string sampleFile;   // relative to the project's data folder, at most 1024 bytes
};

// One project and its sample-bearing pad layers.
struct ProjectSources {
    std::filesystem::path path;   // the .xpj file
    std::uint32_t padBank = 0;    // 1 when the current assignable pad bank is not the first
    std::string firmware;         // second line of the container header
    std::vector<PadSource> pads;  // 1..512, in document order
};

// The projects under card / "MPC-Sample" that read successfully, newest
// first (equal times by path). At most 4096 folder entries are looked at and
// 64 project files read; links are never followed.
std::vector<ProjectSources> scanProjectSources(const std::filesystem::path& card);

// Reads one project file. True with `out` filled; false with `error` set to
// one of "INVALID_PROJECT_FILE", "GZIP_PROJECT_REQUIRED",
// "PROJECT_SIZE_LIMIT", "PROJECT_GZIP_CHECK_FAILED",
// "UNSUPPORTED_PROJECT_CONTAINER", "INVALID_PROJECT_JSON depth=<n> key=<k>",
// "NO_SUPPORTED_PAD_LAYERS", "PROJECT_READ_FAILED" and `out` untouched.
// The key in the JSON error comes from the file: print it escaped.
bool readProjectSources(const std::filesystem::path& path, ProjectSources& out, std::string& error);

// The same for the bytes of a project file already in memory (`out.path` is
// left as it is).
bool parseProjectFile(const std::uint8_t* data, std::size_t size, ProjectSources& out, std::string& error);

// The full path of a layer's sample: the project's folder / (project stem +
// "_[ProjectData]") / sampleFile. Empty when sampleFile is not a safe
// relative path, the path has a link in it, or it is not a regular file.
std::filesystem::path padSamplePath(const ProjectSources& project, const PadSource& pad);

// Reads the layer's region (at most 262144 frames from its start) into a
// WAV image of its own: the sample's "fmt " chunk and a "data" chunk of
// exactly the region, proven by the WAV decoder. True with `bytes` set;
// false with `error` set to "SAMPLE_NOT_FOUND", "RIFF_WAVE_REQUIRED",
// "INVALID_WAVE_FILE_SIZE", "INVALID_PAD_REGION", "PAD_REGION_TOO_SHORT",
// "PAD_SAMPLE_READ_FAILED" or one of the decoder's codes, `bytes` untouched.
bool readPadWave(const ProjectSources& project, const PadSource& pad, std::vector<std::uint8_t>& bytes,
                 std::string& error);

} // namespace zolt
