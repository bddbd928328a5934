// The stages of reading a project file, one file each: the gzip layer, the
// container's header lines, the walk over the JSON document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "zolt/project_sources.h"

namespace zolt {

// The inflated text of a project file.
struct ProjectText {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::string_view view() const { return {bytes.get(), size}; }
};

// Checks the gzip header field by field, inflates the raw deflate stream
// into exactly the size the trailer states and checks its CRC-32.
bool inflateProjectGzip(const std::uint8_t* file, std::size_t size, ProjectText& text, std::string& error);

// Splits the inflated text into the five header lines and the JSON document.
bool splitProjectContainer(std::string_view text, std::string& firmware, std::string_view& document,
                           std::string& error);

// Walks the document and collects its pad bank and sample-bearing layers
// into `out` (firmware and path untouched).
bool walkProjectDocument(std::string_view document, ProjectSources& out, std::string& error);

} // namespace zolt
