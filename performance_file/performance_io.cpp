/*
 * Loads a performance file from disk, writes a configuration as version-11 text, and builds that
 * text from the live shared state. readPerformanceConfig reads the whole file into one buffer and
 * hands it to parsePerformance. formatPerformance emits every key in a fixed order through the
 * append helpers. livePerformanceText fills a copy of the configuration from the published sound,
 * pad base and optional sequence snapshot, formats it, and parses the result again, so a caller
 * only receives text the parser accepts.
 */
#include "zolt/performance_io.h"
#include "zolt/safe_open.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zolt::host {

namespace {

// Guards the narrowing of published 64-bit values into the file's 32-bit fields; for example
// 4294967296 is refused.
bool fitsWord(std::uint64_t v) { return v <= 0xFFFFFFFFull; }

void appendLine(std::string& text, const char* key, std::uint64_t value)
{
    // A key of at most 23 characters, a space, up to 20 digits and the newline fit in 64 bytes, so
    // the line is never cut short and n is the length appended.
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %llu\n", key, static_cast<unsigned long long>(value));
    text.append(line, static_cast<std::size_t>(n));
}

// Writes "<prefix><index> <value>"; for example 'p', 7, 8192 gives "p7 8192".
void appendIndexed(std::string& text, char prefix, unsigned index, std::uint64_t value)
{
    char key[16];
    std::snprintf(key, sizeof key, "%c%u", prefix, index);
    appendLine(text, key, value);
}

// Writes "<prefix><index>_<sub> <value>", the form parsePair splits on its first underscore; for
// example 'n', 3, 2 gives "n3_2".
void appendPair(std::string& text, char prefix, unsigned index, unsigned sub, std::uint64_t value)
{
    char key[24];
    std::snprintf(key, sizeof key, "%c%u_%u", prefix, index, sub);
    appendLine(text, key, value);
}

} // namespace

bool readPerformanceConfig(const char* path, PerformanceConfig& out)
{
    if (!path)
        return false;
    // A FIFO in the file's place must not stall the caller (the library
    // reads this file during the host's start-up).
    struct stat st {};
    const int fd = openRegularFile(AT_FDCWD, path, O_RDONLY, 0, &st);
    if (fd < 0)
        return false;
    // The size comes from the descriptor's stat, so empty files and files over 65536 bytes fail
    // without a read, and the buffer holds exactly that many bytes.
    bool ok = st.st_size >= 1 &&
              static_cast<std::uint64_t>(st.st_size) <= performanceFileMaxBytes;
    const std::size_t size = ok ? static_cast<std::size_t>(st.st_size) : 0;
    std::string buffer(size, '\0');
    std::size_t got = 0;
    // Reads until the stated size is complete. EINTR retries; an error or an early end of file
    // fails the load, and bytes added after the stat are not read.
    while (ok && got < size) {
        const ssize_t r = ::read(fd, buffer.data() + got, size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            ok = false;
        else
            got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    // Only the bytes read are parsed, and out keeps its old value when parsing fails.
    return ok && parsePerformance(buffer.data(), size, out);
}

std::string formatPerformance(const PerformanceConfig& cfg)
{
    std::string text;
    text.reserve(20000);
    text += "MPC-ZOLT-PERFORMANCE 11\n";
    appendLine(text, "padbase", cfg.padBase);
    appendLine(text, "channel", cfg.channel);
    appendLine(text, "preset", cfg.preset);
    appendLine(text, "seconds", cfg.seconds);
    appendLine(text, "exclusive", cfg.exclusive);
    appendLine(text, "capture", cfg.capture);
    // Only the published parameters are written, and only those holding an override.
    for (unsigned i = 0; i < publishedParameterCount; ++i)
        if (cfg.parameters[i] >= 0) // -1: no override, no line
            appendIndexed(text, 'p', i, static_cast<std::uint32_t>(cfg.parameters[i]));
    appendLine(text, "sync", cfg.syncMode);
    appendLine(text, "tempo", cfg.tempo);
    appendLine(text, "length", cfg.length);
    appendLine(text, "grid", cfg.grid);
    for (unsigned i = 0; i < sequenceStepCount; ++i)
        appendIndexed(text, 's', i, cfg.steps[i]);
    appendLine(text, "countin", cfg.countIn);
    appendLine(text, "recmode", cfg.recordMode);
    appendLine(text, "metro", cfg.metronome);
    // Extra-note keys count from 1 (extra[5][0] is "n5_1"), matching the parser's sub - 1;
    // duration lanes count from 0.
    for (unsigned i = 0; i < sequenceStepCount; ++i) {
        for (unsigned k = 0; k < sequenceExtraNotes; ++k)
            appendPair(text, 'n', i, k + 1, cfg.extra[i][k]);
        for (unsigned k = 0; k < sequenceLanes; ++k)
            appendPair(text, 'd', i, k, cfg.duration[i][k]);
    }
    return text;
}

bool snapshotSequence(const NativeSequenceState& state, NativeSequenceConfig& out)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    NativeSequenceConfig copy;
    // Each attempt skips an odd revision, copies everything with relaxed loads, and keeps the copy
    // only when revisionHeld accepts the starting revision; after four failed attempts there is no
    // snapshot.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::uint64_t start = readRevision(state.version);
        if (start & 1u)
            continue;
        const std::uint64_t words[7] = {state.tempo.load(relaxed),     state.length.load(relaxed),
                                        state.grid.load(relaxed),      state.countIn.load(relaxed),
                                        state.recordMode.load(relaxed), state.metronome.load(relaxed),
                                        state.syncMode.load(relaxed)};
        for (unsigned i = 0; i < sequenceStepCount; ++i) {
            copy.steps[i] = state.steps[i].load(relaxed);
            for (unsigned k = 0; k < sequenceExtraNotes; ++k)
                copy.extra[i][k] = state.extra[i][k].load(relaxed);
            for (unsigned k = 0; k < sequenceLanes; ++k)
                copy.duration[i][k] = state.duration[i][k].load(relaxed);
        }
        if (!revisionHeld(state.version, start))
            continue;
        // The range check runs only on a copy whose revision held, so a torn read is never taken
        // for a bad value. A consistent out-of-range value fails at once instead of retrying.
        for (std::uint64_t w : words)
            if (!fitsWord(w))
                return false;
        copy.tempo = static_cast<std::uint32_t>(words[0]);
        copy.length = static_cast<std::uint32_t>(words[1]);
        copy.grid = static_cast<std::uint32_t>(words[2]);
        copy.countIn = static_cast<std::uint32_t>(words[3]);
        copy.recordMode = static_cast<std::uint32_t>(words[4]);
        copy.metronome = static_cast<std::uint32_t>(words[5]);
        copy.syncMode = static_cast<std::uint32_t>(words[6]);
        // out is written only here, so a failed snapshot leaves it unchanged.
        out = copy;
        return true;
    }
    return false;
}

bool livePerformanceText(const PerformanceState& state, const PerformanceConfig& cfg,
                         const NativeSequenceState* sequence, std::string& text)
{
    // All changes go into this copy; cfg and text stay untouched until every check passes.
    PerformanceConfig save = cfg;
    const std::uint64_t padBase = state.padBase.load();
    if (!fitsWord(padBase))
        return false;
    save.padBase = static_cast<std::uint32_t>(padBase);

    PublishedSound sound;
    if (!readPublishedSound(state, sound, 4))
        return false;
    // The snapshot writes straight into the sequence part of save. Without a sequence, the pattern
    // already in cfg is kept.
    if (sequence && !snapshotSequence(*sequence, save))
        return false;
    // A published preset outside 1..factoryPresetCount would not load again, so it fails the save.
    if (sound.preset < 1 || sound.preset > static_cast<std::uint64_t>(mpc::factoryPresetCount))
        return false;
    save.preset = static_cast<std::uint32_t>(sound.preset);
    // Each published parameter overwrites the configuration's override, so every parameter gets a
    // line in the text.
    for (unsigned i = 0; i < publishedParameterCount; ++i) {
        if (sound.parameters[i] > parameterValueMax)
            return false;
        save.parameters[i] = sound.parameters[i];
    }

    // The shared state comes from the other process; whatever is written must
    // load again at the next start, so the text is checked before it is used.
    std::string candidate = formatPerformance(save);
    // reread is discarded; only whether the formatted text parses matters.
    PerformanceConfig reread;
    if (!parsePerformance(candidate.data(), candidate.size(), reread))
        return false;
    text = std::move(candidate);
    return true;
}

} // namespace zolt::host
