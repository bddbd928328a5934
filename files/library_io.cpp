/*
 * Reads, checks, writes and saves preset library files. A file is parsed line by line: a header
 * whose last character is the version digit, then the NAME and WAVE lines, an OSC_WAVES line from
 * version 3 and a NOISE_WAVE line from version 8. Everything after those lines gets the
 * performance header of the version listed in bodyVersions and goes through parsePerformance, so
 * the parameter syntax is the performance file's own. Formatting always writes version 9 with
 * every parameter stored as a knob word. Saving formats the text, refuses a link under the final
 * name and hands the bytes to saveFile.
 */
#include "zolt/library_io.h"

#include "zolt/mpc_parameters.h"
#include "zolt/native_observer.h"
#include "zolt/performance_io.h"
#include "zolt/safe_open.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolt::host {

namespace {

constexpr char headerPrefix[] = "TALVO-8 LIBRARY ";
constexpr char nameKey[] = "NAME\t";
constexpr char waveKey[] = "WAVE\t";
constexpr char oscWavesKey[] = "OSC_WAVES\t";
constexpr char noiseWaveKey[] = "NOISE_WAVE\t";

// Performance-file version whose body syntax a library version uses, and how
// many parameters (from index 0) such a file must define.
struct BodyVersion {
    std::uint32_t performance;
    unsigned required;
};
// Indexed by library version; readHeader never accepts 0, so entry 0 is never used. Version 9, for
// example, parses as a performance body of version 11 and requires parameters 0..351.
constexpr BodyVersion bodyVersions[libraryFileVersion + 1] = {
    {0, 0}, {3, 62}, {4, 111}, {4, 111}, {5, 123}, {6, 123}, {8, 128}, {9, 215}, {10, 225}, {11, 352},
};

// Length of the UTF-8 sequence starting at s[0] (at most `left` bytes), or
// 0 when it is not a valid, shortest-form scalar value.
std::size_t utf8Sequence(const unsigned char* s, std::size_t left)
{
    const unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // Lead bytes 0x80..0xC1 (continuation bytes and overlong two-byte forms) and 0xF5..0xFF fall
    // through to the final else and are refused.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90; // overlong
        if (c == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first, so s[1] is read only when the whole sequence fits. "é" (C3 A9)
    // passes with length 2, while E0 80 80 fails because its second byte is below 0xA0.
    if (length > left || s[1] < low || s[1] > high)
        return 0;
    // From the third byte on, only the 10xxxxxx continuation pattern is checked; the second byte's
    // range already rules out overlong forms, surrogates and values above U+10FFFF.
    for (std::size_t i = 2; i < length; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

bool forbiddenNameByte(unsigned char c)
{
    // A zero byte would match strchr's terminator, but the c < 0x20 test catches it before strchr
    // runs.
    return c < 0x20 || c == 0x7F || std::strchr("\"*/:<>?\\|", c) != nullptr;
}

bool startsWith(std::string_view line, std::string_view prefix)
{
    return line.substr(0, prefix.size()) == prefix;
}

// Cuts the next line (without its "\n") off the front of `rest`. False when
// no complete line is left.
bool takeLine(std::string_view& rest, std::string_view& line)
{
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos)
        return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
}

bool readHeader(std::string_view line, std::uint32_t& version)
{
    // sizeof headerPrefix counts the terminating NUL, so this requires the prefix followed by
    // exactly one character, the version digit.
    if (line.size() != sizeof headerPrefix || !startsWith(line, headerPrefix))
        return false;
    const char digit = line.back();
    // Only a single digit from '1' to the current version passes, so "0", a letter or a version
    // above 9 is refused.
    if (digit < '1' || digit > '0' + static_cast<int>(libraryFileVersion))
        return false;
    version = static_cast<std::uint32_t>(digit - '0');
    return true;
}

// The three tab-separated names of an OSC_WAVES line.
bool readOscillatorNames(std::string_view names, std::string (&out)[libraryOscillatorNames])
{
    for (unsigned k = 0; k < libraryOscillatorNames; ++k) {
        const std::size_t tab = names.find('\t');
        const bool last = k + 1 == libraryOscillatorNames;
        // The first two names must be followed by a tab and the last must contain none, so the
        // line holds exactly three fields. Empty fields pass, since libraryBankName allows length
        // 0.
        if (last != (tab == std::string_view::npos))
            return false;
        const std::string_view one = last ? names : names.substr(0, tab);
        if (!libraryBankName(one))
            return false;
        out[k] = std::string(one);
        if (!last)
            names.remove_prefix(tab + 1);
    }
    return true;
}

// The stored knob value of a parameter: round(normalised x 16383), halves
// away from zero.
std::uint32_t knobWord(const Preset& preset, unsigned index)
{
    const double n = mpc::parameterNormalized(preset, static_cast<mpc::Parameter>(index));
    const double word = std::round(n * static_cast<double>(parameterValueMax));
    // This catches both negative values and NaN and stores them as 0. For example, n = 0.5 gives
    // 8191.5, which rounds to 8192.
    if (!(word > 0.0))
        return 0;
    return word >= parameterValueMax ? parameterValueMax : static_cast<std::uint32_t>(word);
}

bool readAll(int fd, std::string& text)
{
    struct stat st {};
    // The size is checked before allocating, so a file outside 20..8192 bytes is never read.
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(libraryFileMinBytes) ||
        st.st_size > static_cast<off_t>(libraryFileMaxBytes))
        return false;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // an error, or the file shrank under the read
        done += static_cast<std::size_t>(got);
    }
    text = std::move(bytes);
    return true;
}

} // namespace

bool safeLibraryName(std::string_view name)
{
    if (name.empty() || name.size() > libraryNameMaxBytes || name == "." || name == "..")
        return false;
    if (name.back() == ' ' || name.back() == '.')
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    // Forbidden bytes are tested only on lead bytes, and continuation bytes (0x80 and above) could
    // never be forbidden anyway.
    for (std::size_t i = 0; i < name.size();) {
        if (forbiddenNameByte(bytes[i]))
            return false;
        const std::size_t length = utf8Sequence(bytes + i, name.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool libraryBankName(std::string_view name)
{
    return name.size() <= libraryBankNameMaxChars && name.find_first_of("\t\r\n") == std::string_view::npos;
}

bool libraryFileRead(int folder, const char* name, std::string& text)
{
    const int fd = openRegularFile(folder, name, O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = readAll(fd, text);
    ::close(fd);
    return ok;
}

bool libraryFileRead(const char* path, std::string& text)
{
    // With AT_FDCWD, a relative path resolves against the working folder.
    return path != nullptr && libraryFileRead(AT_FDCWD, path, text);
}

bool parseLibraryPreset(const char* text, std::size_t bytes, Preset& preset, std::string& name, std::string& wave,
                        std::string* waves, std::string* noise)
{
    if (text == nullptr || bytes < libraryFileMinBytes || bytes > libraryFileMaxBytes)
        return false;
    std::string_view rest(text, bytes);
    std::string_view line;
    std::uint32_t version = 0;
    if (!takeLine(rest, line) || !readHeader(line, version))
        return false;

    if (!takeLine(rest, line) || !startsWith(line, nameKey))
        return false;
    // Skips the key including its tab; the name may not be empty, because safeLibraryName refuses
    // it.
    const std::string_view storedName = line.substr(sizeof nameKey - 1);
    if (!safeLibraryName(storedName))
        return false;

    if (!takeLine(rest, line) || !startsWith(line, waveKey))
        return false;
    const std::string_view storedWave = line.substr(sizeof waveKey - 1);
    if (!libraryBankName(storedWave))
        return false;
    // Versions 1 and 2 have no OSC_WAVES line, so every oscillator takes the WAVE name.
    std::string oscillators[libraryOscillatorNames];
    for (std::string& o : oscillators)
        o = std::string(storedWave);
    if (version >= 3) {
        if (!takeLine(rest, line) || !startsWith(line, oscWavesKey) ||
            !readOscillatorNames(line.substr(sizeof oscWavesKey - 1), oscillators))
            return false;
    }
    // Files before version 8 have no noise line and read as the built-in bank.
    std::string_view storedNoise = factoryBankName;
    if (version >= 8) {
        if (!takeLine(rest, line) || !startsWith(line, noiseWaveKey))
            return false;
        storedNoise = line.substr(sizeof noiseWaveKey - 1);
        if (!libraryBankName(storedNoise))
            return false;
    }

    // The parameter lines are a performance body of the matching version.
    const BodyVersion body = bodyVersions[version];
    // At this point `rest` starts right after the last header line, so the performance parser sees
    // a header line followed by the body.
    std::string performance = "MPC-ZOLT-PERFORMANCE " + std::to_string(body.performance) + "\n";
    performance.append(rest);
    PerformanceConfig cfg;
    if (!parsePerformance(performance.data(), performance.size(), cfg))
        return false;
    // A negative entry counts as undefined, so a file missing any parameter below `required` is
    // refused, while higher indices may be absent.
    for (unsigned i = 0; i < body.required; ++i)
        if (cfg.parameters[i] < 0)
            return false;
    cfg.preset = 1; // stored parameters apply to the first factory sound

    // The outputs are assigned only here, after every check has passed, so a failed parse leaves
    // the caller's values as they were.
    preset = performancePatch(cfg);
    name = std::string(storedName);
    wave = std::string(storedWave);
    if (waves != nullptr)
        for (unsigned k = 0; k < libraryOscillatorNames; ++k)
            waves[k] = oscillators[k];
    if (noise != nullptr)
        *noise = std::string(storedNoise);
    return true;
}

bool loadLibraryPreset(const char* path, Preset& preset, std::string& name, std::string& wave, std::string* waves,
                       std::string* noise)
{
    std::string text;
    return libraryFileRead(path, text) &&
           parseLibraryPreset(text.data(), text.size(), preset, name, wave, waves, noise);
}

std::string formatLibraryPreset(const Preset& preset, std::string_view name, std::string_view wave,
                                const std::string* waves, const std::string* noise)
{
    // When `waves` is null, all three oscillators use `wave`, which is the same fallback the
    // parser applies to old files.
    const std::string_view oscillators[libraryOscillatorNames] = {
        waves ? std::string_view(waves[0]) : wave,
        waves ? std::string_view(waves[1]) : wave,
        waves ? std::string_view(waves[2]) : wave,
    };
    const std::string_view noiseName = noise ? std::string_view(*noise) : std::string_view(factoryBankName);
    // Every name is validated before any text is built. An empty result makes saveLibraryPreset
    // fail with EINVAL.
    if (!safeLibraryName(name) || !libraryBankName(wave) || !libraryBankName(noiseName))
        return {};
    for (std::string_view o : oscillators)
        if (!libraryBankName(o))
            return {};

    // The header is always written with the current version digit, which readHeader accepts back.
    std::string text = headerPrefix + std::to_string(libraryFileVersion) + "\n";
    text.append(nameKey).append(name).append("\n");
    text.append(waveKey).append(wave).append("\n");
    text.append(oscWavesKey);
    for (unsigned k = 0; k < libraryOscillatorNames; ++k)
        text.append(oscillators[k]).append(k + 1 < libraryOscillatorNames ? "\t" : "\n");
    text.append(noiseWaveKey).append(noiseName).append("\n");
    // Every parameter from 0 to parameterCount - 1 is written as "p<index> <knob word>", one per
    // line.
    for (unsigned i = 0; i < mpc::parameterCount; ++i)
        text.append("p").append(std::to_string(i)).append(" ").append(std::to_string(knobWord(preset, i))).append("\n");
    return text;
}

bool saveLibraryPreset(int folder, const char* fileName, const Preset& preset, std::string_view name,
                       std::string_view wave, const std::string* waves, bool replace, const std::string* noise,
                       const FileCalls& calls)
{
    const std::string text = formatLibraryPreset(preset, name, wave, waves, noise);
    if (text.empty() || fileName == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Never write through a link: a link under the final name is refused; one
    // under the ".part" name is removed as a name by the atomic save.
    struct stat st {};
    // If fstatat fails, for example because the name does not exist yet, the save goes ahead, and
    // a NoReplace publish still refuses an existing name.
    if (::fstatat(folder, fileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return saveFile(folder, fileName, text.data(), text.size(), replace ? Publish::Replace : Publish::NoReplace,
                    calls);
}

bool saveLibraryPreset(const char* path, const Preset& preset, std::string_view name, std::string_view wave,
                       const std::string* waves, bool replace, const std::string* noise, const FileCalls& calls)
{
    const char* fileName = nullptr;
    const int folder = openPathFolder(path, &fileName);
    // A path without '/' yields AT_FDCWD, which is negative but valid, so only -1 counts as
    // failure and only a non-negative descriptor is closed.
    if (folder == -1)
        return false;
    const bool ok = saveLibraryPreset(folder, fileName, preset, name, wave, waves, replace, noise, calls);
    // close may change errno, so the save's errno is kept and restored for the caller.
    const int error = errno;
    if (folder >= 0)
        ::close(folder);
    errno = error;
    return ok;
}

} // namespace zolt::host
