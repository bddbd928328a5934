/*
 * Builds project files for tests in memory and on disk. projectDocument turns a FixtureProject
 * into the JSON document, containerText puts five header lines in front of it, and gzipBytes wraps
 * the text in a gzip stream whose optional header fields and trailer values come from a GzipShape.
 * projectFile chains the three steps, and writeProject stores the result as <stem>.xpj with its
 * samples in the <stem>_[ProjectData] folder next to it.
 */
#include "support/project_fixture.h"

#include <libdeflate.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace zolt::test {

namespace fs = std::filesystem;

namespace {

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void putZeroTerminated(Bytes& b, const char* text)
{
    for (; *text != '\0'; ++text)
        b.push_back(static_cast<std::uint8_t>(*text));
    b.push_back(0);
}

// Grows a JSON array with empty objects until `index` exists.
nlohmann::json& element(nlohmann::json& array, unsigned index)
{
    // Any non-array value, including null from a fresh key, is replaced by an empty array before
    // growing. With index 17 on an empty array, entries 0 to 16 are added as empty objects and
    // entry 17 is returned.
    if (!array.is_array())
        array = nlohmann::json::array();
    while (array.size() <= index)
        array.push_back(nlohmann::json::object());
    return array[index];
}

} // namespace

Bytes gzipBytes(std::string_view text, const GzipShape& shape)
{
    // One compressor for all calls (the fuzz target makes a file per run).
    static const std::unique_ptr<libdeflate_compressor, FreeCompressor> deflater(libdeflate_alloc_compressor(6));
    if (!deflater)
        throw std::bad_alloc();
    // The buffer starts at the compressor's worst-case bound and is then cut to the real length.
    // libdeflate returns 0 when the output does not fit, which becomes the "deflate failed" error.
    Bytes stream(libdeflate_deflate_compress_bound(deflater.get(), text.size()));
    stream.resize(libdeflate_deflate_compress(deflater.get(), text.data(), text.size(), stream.data(), stream.size()));
    if (stream.empty())
        throw std::runtime_error("deflate failed");

    // Gzip signature and deflate method, then the caller's flag byte. The modification time and
    // extra flags are zero, and the OS byte is 3. The optional fields below follow the order gzip
    // readers expect: extra, name, comment, header CRC.
    Bytes b = {0x1F, 0x8B, 0x08, shape.flags, 0, 0, 0, 0, 0, 3};  // no time, Unix
    if (shape.flags & gzipExtra) {
        const Bytes extra = {'Z', 'T', 2, 0, 7, 9};
        put16(b, static_cast<std::uint32_t>(extra.size()));
        b.insert(b.end(), extra.begin(), extra.end());
    }
    if (shape.flags & gzipName)
        putZeroTerminated(b, "project.json");
    if (shape.flags & gzipComment)
        putZeroTerminated(b, shape.comment.c_str());
    if (shape.flags & gzipHeaderCrc)
        put16(b, libdeflate_crc32(0, b.data(), b.size()) & 0xFFFF);
    b.insert(b.end(), stream.begin(), stream.end());
    // The trailer is CRC-32 then size modulo 2^32. Either value can be forced through the shape,
    // which lets a test build a file whose trailer disagrees with its contents.
    put32(b, shape.crc.value_or(libdeflate_crc32(0, text.data(), text.size())));
    put32(b, shape.statedSize.value_or(static_cast<std::uint32_t>(text.size())));
    return b;
}

std::string containerText(std::string_view document, const ContainerLines& lines)
{
    std::string text;
    // Each of the five container lines ends in a newline, and the JSON follows the fifth line
    // directly.
    for (const std::string* line : {&lines.first, &lines.firmware, &lines.kind, &lines.format, &lines.fifth}) {
        text += *line;
        text += '\n';
    }
    text += document;
    return text;
}

FixtureProject sampleKit()
{
    FixtureProject p;
    p.trackNames = {"Drums", "Keys"};
    p.layers = {
        {0, 0, 0, "kick.wav"},
        {0, 1, 0, "snare.wav", 100, 2000},
        {0, 1, 1, "snare room.wav", 0, 0, std::pair<std::int64_t, std::int64_t>{50, 500}},
        {1, 17, 7, "keys/pad.wav"},
        {1, 18, 2, ""},
    };
    return p;
}

nlohmann::json projectDocument(const FixtureProject& project)
{
    // Track entries are created by name first; layers that name a higher track add empty tracks up
    // to it. Pads and layers grow the same way, so pad 17 on a fresh track also creates pads 0 to
    // 16 as empty objects.
    nlohmann::json tracks = nlohmann::json::array();
    for (unsigned t = 0; t < project.trackNames.size(); ++t)
        element(tracks, t)["name"] = project.trackNames[t];
    for (const FixtureLayer& l : project.layers) {
        nlohmann::json& pad = element(element(tracks, l.track)["program"]["drum"]["instruments"], l.pad);
        nlohmann::json& layer = element(pad["layersv"], l.layer);
        layer["sampleFile"] = l.sampleFile;
        layer["sampleStart"] = l.sampleStart;
        layer["sampleEnd"] = l.sampleEnd;
        // Every layer gets the same volume; no field of FixtureLayer sets it.
        layer["volume"] = 0.8;
        if (l.slice)
            layer["sliceInfo"] = {{"Start", l.slice->first}, {"End", l.slice->second}};
    }
    nlohmann::json data;
    data["currentAssignablePadBank"] = project.padBank;
    data["tracks"] = std::move(tracks);
    return {{"data", std::move(data)}, {"version", "2"}};
}

Bytes projectFile(const FixtureProject& project, const ContainerLines& lines, const GzipShape& shape)
{
    return gzipBytes(containerText(projectDocument(project).dump(), lines), shape);
}

void writeBytes(const fs::path& path, const Bytes& bytes)
{
    // Parent folders are created first, so a sample name containing a slash, such as
    // "keys/pad.wav", lands in a subfolder.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

fs::path writeProject(const fs::path& folder, const std::string& stem, const Bytes& file,
                      const std::vector<std::pair<std::string, Bytes>>& samples)
{
    const fs::path project = folder / (stem + ".xpj");
    writeBytes(project, file);
    for (const auto& [name, bytes] : samples)
        writeBytes(folder / (stem + "_[ProjectData]") / name, bytes);
    return project;
}

} // namespace zolt::test
