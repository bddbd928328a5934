// The walk over a project's JSON document: nlohmann-json's streaming (SAX)
// parser feeds a handler that keeps only a stack of open containers and the
// few values the pad sources need, so no document tree is ever built and
// every limit (nesting, key and string length, pads) holds while reading.
//
// Places in the document, as key or index sequences from the root:
//   data / currentAssignablePadBank                        the pad bank
//   data / tracks / t / name                               track t's name
//   data / tracks / t / program / drum / instruments / p / layersv / l
//                                                          pad p's layer l
// Inside a layer: sampleFile, sampleStart, sampleEnd, and sliceInfo / Start,
// sliceInfo / End.
#include <nlohmann/json.hpp>

#include <array>
#include <optional>

#include "project_steps.h"

namespace zolt {

namespace {

constexpr std::size_t maxOpenContainers = 96;
constexpr std::size_t maxKeyBytes = 256;
constexpr std::size_t maxStringBytes = 16777216;
constexpr std::size_t maxIndexDigits = 4;

// Nodes of the layer path: the root, then data / tracks / t / program /
// drum / instruments / p / layersv / l.
constexpr std::size_t layerDepth = 10;
constexpr std::size_t trackDepth = 4;
constexpr std::size_t sliceDepth = layerDepth + 1;

// A track, pad or layer number: 1 to 4 decimal digits.
std::optional<std::uint32_t> indexName(const std::string& name)
{
    if (name.empty() || name.size() > maxIndexDigits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

class Sax {
public:
    using json = nlohmann::json;

    explicit Sax(ProjectSources& result) : result_(result) {}

    bool null() { return scalar(); }
    bool boolean(bool) { return scalar(); }
    bool number_integer(json::number_integer_t value)
    {
        number(value < 0 ? 0 : static_cast<std::uint64_t>(value));
        return scalar();
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        number(value);
        return scalar();
    }
    // Floating-point numbers carry nothing the pad sources use.
    bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
    bool string(json::string_t& value)
    {
        if (value.size() > maxStringBytes)
            return refuse();
        if (!text(value))
            return refuse();
        return scalar();
    }
    bool binary(json::binary_t&) { return refuse(); }

    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object()
    {
        if (haveLayer_ && nodes_.size() == layerDepth) {
            if (!candidate_.sampleFile.empty() && result_.pads.size() < projectMaxPads)
                result_.pads.push_back(candidate_);
            haveLayer_ = false;
        }
        return close();
    }
    bool end_array() { return close(); }
    bool key(json::string_t& name)
    {
        if (name.size() > maxKeyBytes || nodes_.empty())
            return refuse();
        nodes_.back().key = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return refuse(); }

    // "INVALID_PROJECT_JSON depth=<open containers> key=<last key there>".
    std::string failure() const
    {
        return "INVALID_PROJECT_JSON depth=" + std::to_string(nodes_.size()) +
               " key=" + (nodes_.empty() ? std::string() : nodes_.back().key);
    }

    // Track names may come after the layers in a track: they are attached
    // once the whole document is read.
    void nameTracks()
    {
        for (PadSource& pad : result_.pads)
            pad.trackName = tracks_[pad.track];
    }

private:
    struct Node {
        std::string name;  // key in the parent object, or index in the parent array
        std::string key;   // last key seen inside (objects)
        bool array = false;
        std::uint64_t index = 0;  // next element (arrays)
    };

    // Stops the parse; the document is then invalid.
    static bool refuse() { return false; }

    // Is node i named `name`?
    bool named(std::size_t i, const char* name) const { return nodes_[i].name == name; }

    // The innermost container is an object at `depth` and its current key is `name`.
    bool valueAt(std::size_t depth, const char* name) const
    {
        return nodes_.size() == depth && !nodes_.back().array && nodes_.back().key == name;
    }

    bool underTrack() const
    {
        return nodes_.size() >= trackDepth && named(1, "data") && named(2, "tracks");
    }

    bool open(bool array)
    {
        if (nodes_.size() >= maxOpenContainers)
            return refuse();
        Node node;
        node.array = array;
        if (!nodes_.empty()) {
            const Node& parent = nodes_.back();
            node.name = parent.array ? std::to_string(parent.index) : parent.key;
        }
        nodes_.push_back(std::move(node));
        if (!array && nodes_.size() == layerDepth && underTrack() && named(4, "program") && named(5, "drum") &&
            named(6, "instruments") && named(8, "layersv"))
            startLayer();
        return true;
    }

    bool close()
    {
        if (nodes_.empty())
            return refuse();
        nodes_.pop_back();
        return scalar();  // the closed container was one element of its parent
    }

    // Every value inside an array moves the array to its next index.
    bool scalar()
    {
        if (!nodes_.empty() && nodes_.back().array)
            ++nodes_.back().index;
        return true;
    }

    void startLayer()
    {
        const auto track = indexName(nodes_[3].name);
        const auto pad = indexName(nodes_[7].name);
        const auto layer = indexName(nodes_[9].name);
        candidate_ = PadSource{};
        haveLayer_ = track && pad && layer && *track < projectTracks && *pad < projectPads && *layer < projectLayers;
        if (haveLayer_) {
            candidate_.track = *track;
            candidate_.pad = *pad;
            candidate_.layer = *layer;
        }
    }

    void number(std::uint64_t value)
    {
        if (valueAt(2, "currentAssignablePadBank") && named(1, "data")) {
            result_.padBank = value != 0 ? 1 : 0;
            return;
        }
        if (!haveLayer_)
            return;
        if (valueAt(layerDepth, "sampleStart") && value != 0)
            candidate_.start = value;
        else if (valueAt(layerDepth, "sampleEnd") && value != 0)
            candidate_.end = value;
        else if (nodes_.size() == sliceDepth && named(layerDepth, "sliceInfo") && valueAt(sliceDepth, "Start"))
            candidate_.start = value;
        else if (nodes_.size() == sliceDepth && named(layerDepth, "sliceInfo") && valueAt(sliceDepth, "End"))
            candidate_.end = value;
    }

    // False when the string breaks a limit.
    bool text(const std::string& value)
    {
        if (valueAt(trackDepth, "name") && underTrack()) {
            const auto track = indexName(nodes_[3].name);
            if (track && *track < projectTracks)
                tracks_[*track] = value;
        } else if (haveLayer_ && valueAt(layerDepth, "sampleFile")) {
            if (value.size() > sampleFileMaxBytes)
                return false;
            candidate_.sampleFile = value;
        }
        return true;
    }

    ProjectSources& result_;
    std::vector<Node> nodes_;
    PadSource candidate_;
    bool haveLayer_ = false;
    std::array<std::string, projectTracks> tracks_;
};

} // namespace

bool walkProjectDocument(std::string_view document, ProjectSources& out, std::string& error)
{
    Sax sax(out);
    const bool parsed = nlohmann::json::sax_parse(document.begin(), document.end(), &sax,
                                                  nlohmann::json::input_format_t::json, true, false);
    if (!parsed) {
        error = sax.failure();
        return false;
    }
    sax.nameTracks();
    return true;
}

} // namespace zolt
