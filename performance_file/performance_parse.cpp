// The performance file's parser: the part of the format the preloaded
// library links (it reads performance.cfg at start-up), kept apart from the
// file reading and writing, which use strings and stay in the watcher.
#include "zolt/performance_io.h"

#include "zolt/mpc_parameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace zolt::host {

// PerformanceConfig::parameters has configParameterSlots entries, while SeenKeys and the index
// checks use publishedParameterCount; these asserts keep both within the array.
static_assert(mpc::parameterCount == publishedParameterCount);
static_assert(configParameterSlots >= publishedParameterCount);

namespace {

// The length limit is checked before carriage returns are dropped, so the copy into a line buffer
// of this size cannot overflow.
constexpr std::size_t maxLineChars = 126;
constexpr std::size_t maxKeyChars = 31;
constexpr char headerWord[] = "MPC-ZOLT-PERFORMANCE";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Decimal digits only, at least one, no 32-bit overflow.
bool parseNumber(const char* s, std::size_t n, std::uint32_t& out)
{
    if (n == 0)
        return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!isDigit(s[i]))
            return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
}

bool parseHeader(const char* line, std::size_t n, std::uint32_t& version)
{
    const std::size_t word = sizeof headerWord - 1;
    // The header word must be followed by at least one blank and then a version of 1..11 that
    // fills the rest of the line. "MPC-ZOLT-PERFORMANCE 11" gives 11, while
    // "MPC-ZOLT-PERFORMANCE11" and a trailing blank both fail.
    if (n <= word || std::memcmp(line, headerWord, word) != 0 || !isBlank(line[word]))
        return false;
    std::size_t i = word;
    while (i < n && isBlank(line[i]))
        ++i;
    return parseNumber(line + i, n - i, version) && version >= 1 && version <= performanceFileVersion;
}

enum NamedKey : unsigned {
    KeyChannel, KeyPreset, KeySeconds, KeyExclusive, KeyCapture, KeyPadBase, KeyTempo,
    KeyLength, KeyGrid, KeySync, KeyCountIn, KeyRecMode, KeyMetro, NamedKeyCount,
};

constexpr const char* namedKeys[NamedKeyCount] = {
    "channel", "preset", "seconds", "exclusive", "capture", "padbase", "tempo",
    "length", "grid", "sync", "countin", "recmode", "metro",
};

// Keys already taken, by meaning (p7 and p07 are one key).
struct SeenKeys {
    bool named[NamedKeyCount] = {};
    bool parameter[publishedParameterCount] = {};
    bool step[sequenceStepCount] = {};
    bool extra[sequenceStepCount][sequenceExtraNotes] = {};
    bool duration[sequenceStepCount][sequenceLanes] = {};
};

// A second occurrence of the same key returns false, and that fails the whole parse.
bool take(bool& seen)
{
    if (seen)
        return false;
    seen = true;
    return true;
}

// Versions 1 to 3 accept presets up to 72, version 4 up to 80, and later versions up to 88.
std::uint32_t presetLimit(std::uint32_t version)
{
    if (version <= 3)
        return 72;
    if (version == 4)
        return 80;
    return 88;
}

// Each case stores the value before it returns its validity. A false result abandons the whole
// configuration, so a stored out-of-range value never reaches the caller. Seconds are only
// range-checked and never stored.
bool applyNamed(NamedKey key, std::uint32_t v, std::uint32_t version, PerformanceConfig& cfg)
{
    switch (key) {
    case KeyChannel:
        cfg.channel = v;
        return v >= 1 && v <= 16;
    case KeyPreset:
        cfg.preset = v;
        return v >= 1 && v <= presetLimit(version);
    case KeySeconds: // range-checked only; a performance has no time limit
        return v == 0 || (v >= 60 && v <= 1800);
    case KeyExclusive:
        cfg.exclusive = v;
        return v <= 1;
    case KeyCapture:
        cfg.capture = v;
        return v <= 1;
    case KeyPadBase:
        cfg.padBase = v;
        return v <= 108 && v % 12 == 0;
    case KeyTempo:
        cfg.tempo = v;
        return v >= 40 && v <= 240;
    case KeyLength:
        cfg.length = v;
        return v >= 1 && v <= 64;
    case KeyGrid:
        cfg.grid = v;
        return v <= 14;
    case KeySync:
        cfg.syncMode = v;
        cfg.syncConfigured = true;
        // A sync line fails in files older than version 7.
        return version >= 7 && v <= 1;
    case KeyCountIn:
        cfg.countIn = v;
        return v <= 2;
    case KeyRecMode:
        cfg.recordMode = v;
        return v <= 1;
    case KeyMetro:
        cfg.metronome = v;
        return v <= 2;
    case NamedKeyCount:
        break;
    }
    return false;
}

// "<digits>_<digits>" filling all of s.
bool parsePair(const char* s, std::size_t n, std::uint32_t& first, std::uint32_t& second)
{
    // The split is at the first underscore. A second underscore or an empty side fails
    // parseNumber, so "3_1" passes but "3_" and "3_1_2" do not.
    const void* bar = std::memchr(s, '_', n);
    if (!bar)
        return false;
    const std::size_t split = static_cast<std::size_t>(static_cast<const char*>(bar) - s);
    return parseNumber(s, split, first) && parseNumber(s + split + 1, n - split - 1, second);
}

bool applyLine(const char* key, std::size_t keyLen, std::uint32_t v, std::uint32_t version, SeenKeys& seen,
               PerformanceConfig& cfg)
{
    // Named keys must match whole, since the lengths are compared too: "tempos" and "temp" fall
    // through to the prefix keys and fail there.
    for (unsigned k = 0; k < NamedKeyCount; ++k) {
        if (std::strlen(namedKeys[k]) == keyLen && std::memcmp(namedKeys[k], key, keyLen) == 0)
            return take(seen.named[k]) && applyNamed(static_cast<NamedKey>(k), v, version, cfg);
    }
    // Prefix keys need a digit straight after the letter, so "p" or "px" are refused and a named
    // key such as "preset" is never read as a parameter.
    if (keyLen < 2 || !isDigit(key[1]))
        return false;
    std::uint32_t index = 0, sub = 0;
    switch (key[0]) {
    case 'p':
        // The index limit depends on the file's version; for example a version-4 file accepts p0
        // to p110. Leading zeros give the same index, so "p07" after "p7" is a duplicate.
        if (!parseNumber(key + 1, keyLen - 1, index) || index >= performanceParameterCount(version) ||
            v > parameterValueMax || !take(seen.parameter[index]))
            return false;
        cfg.parameters[index] = static_cast<std::int32_t>(v);
        return true;
    case 's':
        if (!parseNumber(key + 1, keyLen - 1, index) || index >= sequenceStepCount || !validSequenceWord(v) ||
            !take(seen.step[index]))
            return false;
        cfg.steps[index] = v;
        return true;
    case 'n':
        if (!parsePair(key + 1, keyLen - 1, index, sub) || index >= sequenceStepCount || sub < 1 ||
            sub > sequenceExtraNotes || !validSequenceWord(v) || !take(seen.extra[index][sub - 1]))
            return false;
        cfg.extra[index][sub - 1] = v;
        return true;
    case 'd':
        // Lanes count from 0, and a duration is at most 6144 in 1/96-step units.
        if (!parsePair(key + 1, keyLen - 1, index, sub) || index >= sequenceStepCount || sub >= sequenceLanes ||
            v > sequenceDurationMax || !take(seen.duration[index][sub]))
            return false;
        cfg.duration[index][sub] = v;
        return true;
    default:
        return false;
    }
}

// "key value" with one run of blanks between and nothing else.
bool parseKeyLine(const char* line, std::size_t n, std::uint32_t version, SeenKeys& seen, PerformanceConfig& cfg)
{
    std::size_t keyLen = 0;
    // The key runs to the first blank. A leading blank (empty key) or a line with no value (the
    // key fills the line) is refused.
    while (keyLen < n && !isBlank(line[keyLen]))
        ++keyLen;
    if (keyLen == 0 || keyLen > maxKeyChars || keyLen == n)
        return false;
    std::size_t i = keyLen;
    while (i < n && isBlank(line[i]))
        ++i;
    std::uint32_t value = 0;
    if (!parseNumber(line + i, n - i, value)) // also refuses a third field
        return false;
    return applyLine(line, keyLen, value, version, seen, cfg);
}

// A stored choice value re-expressed on a longer choice list, keeping its
// index: round(round(v (old - 1) / 16383) 16383 / (new - 1)).
void widenChoice(std::int32_t& v, int oldCount, int newCount)
{
    // -1 means no override and is left alone.
    if (v < 0)
        return;
    // Example: v 8192 going from 3 to 4 choices gives index round(8192 * 2 / 16383) = 1, then
    // round(1 * 16383 / 3) = 5461.
    const double index = std::round(static_cast<double>(v) * (oldCount - 1) / 16383.0);
    v = static_cast<std::int32_t>(std::round(index * 16383.0 / (newCount - 1)));
}

void widenChoices(PerformanceConfig& cfg, std::initializer_list<mpc::Parameter> params, int oldCount,
                  int newCount)
{
    for (mpc::Parameter p : params)
        widenChoice(cfg.parameters[static_cast<unsigned>(p)], oldCount, newCount);
}

// Choice lists that grew between file versions, oldest change first.
void migrate(PerformanceConfig& cfg, std::uint32_t version)
{
    using P = mpc::Parameter;
    const auto sources = {P::M1Source, P::M2Source, P::M3Source, P::M4Source};
    const auto targets = {P::M1Target, P::M2Target, P::M3Target, P::M4Target};
    // The steps are cumulative: a version-1 file passes through every later block, so its
    // modulation sources go 5→7→9→10 and its targets 4→6→8→32, each step keeping the choice index.
    if (version <= 1) {
        widenChoices(cfg, {P::Wave1, P::Wave2}, 3, 4);
        widenChoices(cfg, sources, 5, 7);
        widenChoices(cfg, targets, 4, 6);
    }
    if (version <= 4) // the oscillator sources exist from version 4 on
        widenChoices(cfg, {P::OscASource, P::OscBSource, P::OscCSource}, 4, 5);
    if (version <= 5)
        widenChoices(cfg, {P::WtBank, P::OscABank, P::OscBBank, P::OscCBank}, 9, 41);
    if (version <= 7)
        widenChoices(cfg, sources, 7, 9);
    if (version <= 9) {
        widenChoices(cfg, sources, 9, 10);
        widenChoices(cfg, targets, 6, 8);
    }
    if (version <= 10) {
        widenChoices(cfg, targets, 8, 32);
        widenChoices(cfg, {P::OscAAlgorithm, P::OscBAlgorithm, P::OscCAlgorithm}, 4, 8);
    }
}

} // namespace

std::uint32_t performanceParameterCount(std::uint32_t version)
{
    // Indexed by file version; for example version 9 gives 215. Index 0 and versions above 11 give
    // 0, so no parameter key is accepted for them.
    static constexpr std::uint32_t counts[] = {0, 62, 62, 62, 111, 123, 123, 123, 128, 215, 225, 352};
    return version < sizeof counts / sizeof counts[0] ? counts[version] : 0;
}

bool parsePerformance(const char* text, std::size_t bytes, PerformanceConfig& out)
{
    if (!text || bytes == 0 || bytes > performanceFileMaxBytes)
        return false;
    // A NUL byte anywhere in the text refuses it.
    if (std::memchr(text, '\0', bytes))
        return false;
    PerformanceConfig cfg;
    SeenKeys seen;
    std::uint32_t version = 0;
    std::size_t pos = 0;
    while (pos < bytes) {
        // A line ends at a newline or at the end of the text, so a last line without a newline is
        // still parsed.
        const void* newline = std::memchr(text + pos, '\n', bytes - pos);
        const std::size_t end = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) : bytes;
        if (end - pos > maxLineChars)
            return false;
        char line[maxLineChars];
        std::size_t n = 0;
        for (std::size_t i = pos; i < end; ++i)
            if (text[i] != '\r')
                line[n++] = text[i];
        // Without a newline, pos becomes bytes + 1 and the loop ends.
        pos = end + 1;
        // Empty lines, including ones made only of carriage returns, and lines starting with '#'
        // are skipped even before the header. The first other line must be the header.
        if (n == 0 || line[0] == '#')
            continue;
        if (version == 0) {
            if (!parseHeader(line, n, version))
                return false;
        } else if (!parseKeyLine(line, n, version, seen, cfg)) {
            return false;
        }
    }
    if (version == 0)
        return false;
    // Migration runs once, after every key is read, so the order of the lines does not matter.
    // schema keeps the file's version, which performancePatch uses to choose between the factory
    // and legacy banks.
    migrate(cfg, version);
    cfg.schema = version;
    cfg.seconds = 0;
    out = cfg;
    return true;
}

} // namespace zolt::host
