// Reading one project file: bounded read, gzip layer, container lines, JSON
// walk. `out` changes only when everything succeeded.
#include "project_steps.h"

namespace zolt {

namespace fs = std::filesystem;

// Runs the stages in order (inflate, split into firmware line and document, walk the document) on
// a local `read`, so `out` is replaced only if every stage and the pad check pass. Each stage
// receives `error` and the first failure returns at once. The size bounds are checked here as well
// as in readProjectSources, so direct callers get them too.
bool parseProjectFile(const std::uint8_t* data, std::size_t size, ProjectSources& out, std::string& error)
{
    error.clear();
    try {
        if (size < projectFileMinBytes || size > projectFileMaxBytes) {
            error = "INVALID_PROJECT_FILE";
            return false;
        }
        ProjectText text;
        if (!inflateProjectGzip(data, size, text, error))
            return false;
        ProjectSources read;
        std::string_view document;
        if (!splitProjectContainer(text.view(), read.firmware, document, error))
            return false;
        if (!walkProjectDocument(document, read, error))
            return false;
        // A document that parsed but gave no pad layers still counts as a failed read.
        if (read.pads.empty()) {
            error = "NO_SUPPORTED_PAD_LAYERS";
            return false;
        }
        // The walk leaves `path` untouched and the move below replaces all of `out`, so the
        // caller's path is carried over here; without this line it would be lost.
        read.path = std::move(out.path);
        out = std::move(read);
        return true;
    } catch (...) {
        // Memory for the text or the parse ran out.
        error = "PROJECT_READ_FAILED";
    }
    return false;
}

bool readProjectSources(const fs::path& path, ProjectSources& out, std::string& error)
{
    error.clear();
    try {
        struct stat info {};
        FileDescriptor file(openCardFile(path, &info));
        // The size comes from the stat filled by openCardFile and is checked before allocating, so
        // the buffer never exceeds projectFileMaxBytes. A file that did not open reports
        // INVALID_PROJECT_FILE, not PROJECT_READ_FAILED.
        if (!file.open() || info.st_size < static_cast<off_t>(projectFileMinBytes) ||
            info.st_size > static_cast<off_t>(projectFileMaxBytes)) {
            error = "INVALID_PROJECT_FILE";
            return false;
        }
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
        if (!readExactly(file.get(), bytes.data(), bytes.size(), 0)) {
            error = "PROJECT_READ_FAILED";
            return false;
        }
        ProjectSources read;
        // Set before parsing because parseProjectFile moves `out.path` into its result.
        read.path = path;
        if (!parseProjectFile(bytes.data(), bytes.size(), read, error))
            return false;
        out = std::move(read);
        return true;
    } catch (...) {
        error = "PROJECT_READ_FAILED";
    }
    return false;
}

} // namespace zolt
