// The container inside a project's gzip layer: five header lines, each at
// most 255 bytes and ended by a line feed, then the JSON document.
#include "project_steps.h"

namespace zolt {

namespace {

constexpr std::size_t containerLines = 5;
constexpr std::size_t lineMaxBytes = 255;

} // namespace

bool splitProjectContainer(std::string_view text, std::string& firmware, std::string_view& document,
                           std::string& error)
{
    std::string_view lines[containerLines];
    std::size_t pos = 0;
    for (std::string_view& line : lines) {
        const std::string_view window = text.substr(pos, lineMaxBytes + 1);
        const std::size_t feed = window.find('\n');
        if (feed == std::string_view::npos) {
            error = "UNSUPPORTED_PROJECT_CONTAINER";
            return false;
        }
        line = window.substr(0, feed);
        pos += feed + 1;
    }
    // Line 2 names the firmware that wrote the project; line 5 is not used.
    if (lines[0] != "ACVS" || lines[2] != "SerialisableProjectData" || lines[3] != "json") {
        error = "UNSUPPORTED_PROJECT_CONTAINER";
        return false;
    }
    firmware.assign(lines[1]);
    document = text.substr(pos);
    return true;
}

} // namespace zolt
