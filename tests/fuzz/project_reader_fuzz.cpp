// The project reader on any file: it must not crash, hang or read outside
// the input, and what it accepts must keep every limit.
//
// The first byte chooses what the rest is. Odd: the file itself (gzip
// header, deflate stream, trailer). Even: the inflated text (container lines
// and JSON), which is wrapped in a valid gzip layer first, so that mutations
// reach the container and the JSON walk instead of dying at the CRC check.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/project_fixture.h"
#include "zolt/project_sources.h"

namespace {

bool knownError(const std::string& e)
{
    static const char* const codes[] = {
        "INVALID_PROJECT_FILE",          "GZIP_PROJECT_REQUIRED",   "PROJECT_SIZE_LIMIT",
        "PROJECT_GZIP_CHECK_FAILED",     "NO_SUPPORTED_PAD_LAYERS", "PROJECT_READ_FAILED",
        "UNSUPPORTED_PROJECT_CONTAINER",
    };
    for (const char* code : codes) {
        if (e == code)
            return true;
    }
    return e.starts_with("INVALID_PROJECT_JSON depth=") && e.find(" key=") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> file;
    if (data[0] & 1)
        file.assign(data + 1, data + size);
    else
        file = zolt::test::gzipBytes(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    zolt::ProjectSources out;
    out.firmware = "untouched";
    std::string error = "stale";
    const bool ok = zolt::parseProjectFile(file.data(), file.size(), out, error);
    if (!ok) {
        if (!knownError(error) || out.firmware != "untouched" || !out.pads.empty())
            std::abort();
        return 0;
    }
    if (!error.empty() || out.pads.empty() || out.pads.size() > zolt::projectMaxPads || out.padBank > 1 ||
        out.firmware.size() > 255)
        std::abort();
    for (const zolt::PadSource& p : out.pads) {
        if (p.track >= zolt::projectTracks || p.pad >= zolt::projectPads || p.layer >= zolt::projectLayers ||
            p.sampleFile.empty() || p.sampleFile.size() > zolt::sampleFileMaxBytes)
            std::abort();
    }
    return 0;
}
