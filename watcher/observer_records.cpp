/*
 * Reads the observer-<pid>.bin region files of a run directory and prints them as text lines.
 * records examines at most 128 directory entries and keeps regular files whose size equals
 * observerRegionBytes. It reads each file twice from the start and passes both images to
 * decodeHandleFile. decodeHandleFile checks the header with decodeNativeRecord and the handle
 * table in both images; it decodes each ready slot from the first image and uses the second to
 * detect slots that changed mid-read. Stats blocks at fixed offsets are then copied from the first
 * image, and print and printMidi format one Record as key=value lines.
 */
#include "observer_records.h"

#include "zolt/card_files.h"
#include "zolt/primary_stream.h"
#include "zolt/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>

namespace zolt::host {

// Fields are copied byte for byte into native integers, so the file layout matches only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "region files are read in native order");

namespace {

// memcpy reads at any offset without alignment or aliasing limits; callers must keep offset + 8
// within the buffer.
std::uint64_t word64(const unsigned char* data, std::size_t offset)
{
    std::uint64_t v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

std::uint32_t word32(const unsigned char* data, std::size_t offset)
{
    std::uint32_t v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

std::int32_t signed32(const unsigned char* data, std::size_t offset)
{
    std::int32_t v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

// Handle-table header fields, relative to the file.
constexpr std::size_t tableMagicAt = 192, tableVersionAt = 200, tableSlotsAt = 204, issuedAt = 208, droppedAt = 212,
                      untrackedWritesAt = 216, untrackedConfigAt = 224, conflictsAt = 232, openFailuresAt = 240,
                      missingSymbolsAt = 248;
// Slot i starts at 256 + 256 * i; for example, slot 2 starts at byte 768, with its revision at
// byte 784.
constexpr std::size_t slotBase = 256, slotBytes = 256;

// HandleSlot fields, relative to the slot.
constexpr std::size_t slotReady = 8, slotClosed = 12, slotRevision = 16, slotPublishing = 20, slotValid = 24,
                      slotStream = 28, slotCard = 32, slotDevice = 36, slotSubdevice = 40, slotKind = 44,
                      slotFormat = 48, slotConfigs = 76, slotConfigFailed = 80, slotCloseResult = 84, slotMetrics = 96,
                      slotBlocks = 192, slotUnconfigured = 216;

bool tableHeaderValid(const unsigned char* data)
{
    // A table is valid only with handleTableMagic, version 1 and exactly handleSlotCount slots.
    return word64(data, tableMagicAt) == handleTableMagic && word32(data, tableVersionAt) == 1
        && word32(data, tableSlotsAt) == handleSlotCount;
}

void decodeSlot(const unsigned char* slot, std::uint32_t id, HandleRecord& h)
{
    // id is the 1-based slot number supplied by the caller.
    h.id = id;
    h.closed = word32(slot, slotClosed);
    h.revision = word32(slot, slotRevision);
    h.valid = word32(slot, slotValid);
    h.stream = word32(slot, slotStream);
    h.card = signed32(slot, slotCard);
    h.device = signed32(slot, slotDevice);
    h.subdevice = signed32(slot, slotSubdevice);
    h.kind = word32(slot, slotKind);
    // The seven config words lie back to back from slotFormat at 48, ending at 76 where
    // slotConfigs begins.
    std::uint32_t* config[] = {&h.config.format, &h.config.subformat, &h.config.access, &h.config.channels,
                               &h.config.rate,   &h.config.period,    &h.config.buffer};
    for (std::size_t k = 0; k < 7; ++k)
        *config[k] = word32(slot, slotFormat + 4 * k);
    h.configs = word32(slot, slotConfigs);
    h.configFailed = word32(slot, slotConfigFailed);
    h.closeResult = signed32(slot, slotCloseResult);
    // The pointers follow the on-disk order; the loop fills the first pcmCounterCount of them,
    // each from eight bytes starting at slotMetrics.
    std::uint64_t* metrics[]
        = {&h.metrics.calls,      &h.metrics.requested,      &h.metrics.accepted,   &h.metrics.shortWrites,
           &h.metrics.zeroWrites, &h.metrics.errors,         &h.metrics.wouldBlock, &h.metrics.interrupted,
           &h.metrics.xruns,      &h.metrics.invalidReturns, &h.metrics.maxFrames,  &h.metrics.unresolved};
    for (std::size_t k = 0; k < pcmCounterCount; ++k)
        *metrics[k] = word64(slot, slotMetrics + 8 * k);
    // The three block counters sit at 192, 200 and 208, followed by unconfiguredWrites at 216.
    h.blocks128 = word64(slot, slotBlocks);
    h.blocks24 = word64(slot, slotBlocks + 8);
    h.otherBlocks = word64(slot, slotBlocks + 16);
    h.unconfiguredWrites = word64(slot, slotUnconfigured);
}

} // namespace

bool decodeNativeRecord(const unsigned char* data, std::size_t bytes, NativeRecord& out)
{
    // The header needs the magic at 0, version 1 at 8, the header length at 12 and a pid of at
    // least 2 at 16.
    if (data == nullptr || bytes < observerHeaderBytes || word64(data, 0) != observerMagic || word32(data, 8) != 1
        || word32(data, 12) != observerHeaderBytes || word32(data, 16) < 2)
        return false;
    const std::uint32_t scope = word32(data, 20);
    // Only the host and self-check scopes are accepted, and the word at 24 must be 1.
    if ((scope != scopeHost && scope != scopeSelfCheck) || word32(data, 24) != 1)
        return false;
    out.pid = word32(data, 16);
    out.scope = scope;
    out.prior = word64(data, 32);
    out.priorUnresolved = word64(data, 40);
    // Counters start at byte 64, eight bytes apart; three more words follow at 160, 168 and 176.
    for (unsigned k = 0; k < pcmCounterCount; ++k)
        out.c[k] = word64(data, 64 + 8 * k);
    for (unsigned k = 0; k < 3; ++k)
        out.b[k] = word64(data, 160 + 8 * k);
    return true;
}

bool decodeHandleFile(const unsigned char* data, const unsigned char* next, std::size_t bytes, HandleFileRecord& out)
{
    // The record is built in a local, so out is untouched when any check fails.
    HandleFileRecord r;
    // Both images need a valid table header, but only the first image's native header is decoded.
    if (data == nullptr || next == nullptr || bytes < handleFileMinBytes || !decodeNativeRecord(data, bytes, r)
        || !tableHeaderValid(data) || !tableHeaderValid(next))
        return false;
    r.issued = word32(data, issuedAt);
    r.dropped = word32(data, droppedAt);
    r.untrackedWrites = word64(data, untrackedWritesAt);
    r.untrackedConfig = word64(data, untrackedConfigAt);
    r.conflicts = word64(data, conflictsAt);
    r.openFailures = word64(data, openFailuresAt);
    r.missingSymbols = word64(data, missingSymbolsAt);
    // The table counts as stable only when issued fits the table and is the same in both reads;
    // the slot checks below can still clear this.
    r.tableStable = r.issued <= handleSlotCount && word32(next, issuedAt) == r.issued;
    // For example, issued 5 decodes slots 0 to 4; an issued value above handleSlotCount is capped
    // at the table size.
    const std::uint32_t slots = r.issued < handleSlotCount ? r.issued : handleSlotCount;
    for (std::uint32_t i = 0; i < slots; ++i) {
        const unsigned char* first = data + slotBase + slotBytes * i;
        const unsigned char* second = next + slotBase + slotBytes * i;
        // A slot not marked ready in both images stays absent and makes the table unstable.
        if (word32(first, slotReady) != 1 || word32(second, slotReady) != 1) {
            r.tableStable = false;
            continue;
        }
        r.present[i] = true;
        HandleRecord& h = r.handles[i];
        decodeSlot(first, i + 1, h);
        // The slot is treated as torn if its revision is odd, if the second image shows a
        // different revision, closed or valid value, or if the second image's publishing flag is
        // non-zero.
        const bool torn = (h.revision & 1u) != 0 || word32(second, slotRevision) != h.revision
            || word32(second, slotClosed) != h.closed || word32(second, slotValid) != h.valid
            || word32(second, slotPublishing) != 0;
        if (torn) {
            // A torn slot stays present, with valid cleared.
            h.valid = 0;
            r.tableStable = false;
        }
    }
    out = r;
    return true;
}

} // namespace zolt::host

namespace zolt::linux_platform {

namespace fs = std::filesystem;
using namespace zolt::host;

namespace {

// This caps the directory entries examined, and names that do not match count toward it.
constexpr std::size_t maxListedEntries = 128;
constexpr char observerPrefix[] = "observer-";
constexpr char observerSuffix[] = ".bin";
constexpr unsigned maxPidDigits = 10;

// "observer-" + 1..10 digits + ".bin": the digits, or empty.
std::string observerDigits(const std::string& name)
{
    // The prefix and suffix are 9 and 4 characters without the NUL. The size test requires at
    // least one character between them, so "observer-4021.bin" yields "4021", while
    // "observer-.bin" and "observer-12a.bin" yield empty.
    const std::size_t prefix = sizeof observerPrefix - 1, suffix = sizeof observerSuffix - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, observerPrefix) != 0
        || name.compare(name.size() - suffix, suffix, observerSuffix) != 0)
        return {};
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    if (digits.empty() || digits.size() > maxPidDigits)
        return {};
    for (char c : digits)
        if (c < '0' || c > '9')
            return {};
    return digits;
}

// Both images of the file, each read from its start.
bool readTwice(const std::string& path, std::vector<unsigned char>& first, std::vector<unsigned char>& second)
{
    struct stat st { };
    // The size reported in st must equal observerRegionBytes before either read is made.
    const int fd = openRegularFile(AT_FDCWD, path.c_str(), O_RDONLY, 0, &st);
    if (fd < 0)
        return false;
    // Both buffers must already hold observerRegionBytes. Each readExactly starts at offset 0, so
    // the second image is a separate read taken after the first.
    const bool ok = static_cast<std::size_t>(st.st_size) == observerRegionBytes
        && readExactly(fd, first.data(), observerRegionBytes, 0)
        && readExactly(fd, second.data(), observerRegionBytes, 0);
    ::close(fd);
    // The descriptor is closed before returning, whether or not the reads succeeded.
    return ok;
}

template <std::size_t N> void copyWords(const unsigned char* data, std::size_t offset, std::uint64_t (&words)[N])
{
    // Exactly N words are copied; the size of the caller's array decides how many bytes are taken
    // from the image.
    std::memcpy(words, data + offset, sizeof words);
}

using ull = unsigned long long;

void printWords(std::FILE* out, const char* name, const char* const* keys, const std::uint64_t* words,
                std::size_t count)
{
    // Output is the name followed by " key=value" for each of the count words, ending in a
    // newline.
    std::fputs(name, out);
    for (std::size_t k = 0; k < count; ++k)
        std::fprintf(out, " %s=%llu", keys[k], static_cast<ull>(words[k]));
    std::fputc('\n', out);
}

const char* scopeName(std::uint32_t scope)
{
    // Any scope other than scopeHost prints as OWN_TEST; decodeNativeRecord lets only the two
    // known scopes through.
    return scope == scopeHost ? "ORIGINAL" : "OWN_TEST";
}

const char* directionName(std::uint32_t stream)
{
    // Stream 0 prints as playback, 1 as capture, and anything else as unknown.
    return stream == 0 ? "PLAYBACK" : stream == 1 ? "CAPTURE" : "UNKNOWN";
}

const char* kindName(std::uint32_t kind)
{
    switch (static_cast<CardKind>(kind)) {
    case CardKind::I2s:
        return "I2S";
    case CardKind::Usb:
        return "USB";
    case CardKind::OwnI2s:
        return "OWN_I2S";
    case CardKind::OwnUsb:
        return "OWN_USB";
    default:
        return "UNKNOWN";
    }
}

const char* const viewKeys[]
    = {"stage",           "errno",     "host_format", "width",     "height",     "pitch",     "host_fb",
       "own_fb",          "connector", "crtc",        "restores",  "page_flips", "atomics",   "drop_master",
       "last_request",    "fb_flags",  "modifier0",   "modifier1", "modifier2",  "modifier3", "handles_closed",
       "metadata_reason", "reserved"};
const char* const uiKeys[] = {"requested",
                              "visible",
                              "page",
                              "ready",
                              "fault",
                              "switches",
                              "draws",
                              "events",
                              "voices",
                              "pickup",
                              "surface_reads",
                              "surface_bytes",
                              "drm_calls",
                              "dirty_calls",
                              "crtc_calls",
                              "keys",
                              "wt_status",
                              "wt_frames",
                              "wt_source_frames",
                              "wt_morph",
                              "pad_base",
                              "pad_held"};
const char* const seqKeys[] = {"opens",       "reads",         "events",  "note_on",         "note_off",
                               "sustain",     "consumed",      "faults",  "eligible",        "source_client",
                               "dest_client", "card",          "ignored", "invalid",         "errors",
                               "dropped",     "bind_failures", "resets",  "recovered_xruns", "sounding_frames",
                               "dest_port",   "symbols",       "matches", "client",          "info_bytes"};
// These sizes tie each key table to the words printed: 23 view words follow the magic in viewMeta,
// 22 ui words start at viewRequested, and 25 seq words follow seqStatsMagic.
static_assert(std::size(viewKeys) == 23 && std::size(uiKeys) == 22 && std::size(seqKeys) == 25);

} // namespace

std::vector<Record> records(const std::string& runDirectory)
{
    std::vector<Record> found;
    std::error_code error;
    // With the error_code overloads, a missing or unreadable directory gives an empty list instead
    // of throwing.
    fs::directory_iterator it(runDirectory, error);
    // The buffers are reused for every file; readTwice needs them sized in advance.
    std::vector<unsigned char> first(observerRegionBytes), second(observerRegionBytes);
    // Iteration ends at the first iteration error or after 128 entries.
    for (std::size_t listed = 0; !error && it != fs::directory_iterator() && listed < maxListedEntries;
         it.increment(error), ++listed) {
        const std::string name = it->path().filename().string();
        const std::string digits = observerDigits(name);
        if (digits.empty())
            continue;
        std::error_code statusError;
        // symlink_status keeps links from counting as regular files; the size is checked here and
        // again inside readTwice.
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError || !fs::is_regular_file(status) || it->file_size(statusError) != observerRegionBytes
            || statusError)
            continue;
        if (!readTwice(it->path().string(), first, second))
            continue;
        Record r;
        // The pid inside the file must print as exactly the file's digits, so "observer-0042.bin"
        // holding pid 42 is rejected because to_string gives "42".
        if (!decodeHandleFile(first.data(), second.data(), observerRegionBytes, r) || std::to_string(r.pid) != digits)
            continue;
        // Stats blocks are taken from the first image only; their magic words are checked at print
        // time.
        copyWords(first.data(), bassTrialStatsOffset, r.mix);
        copyWords(first.data(), seqStatsOffset, r.seq);
        copyWords(first.data(), performanceStateOffset, r.perf);
        // ui starts at the viewRequested field and master at the masterVolume field of the same
        // performance block that perf starts at.
        copyWords(first.data(), performanceStateOffset + offsetof(PerformanceState, viewRequested), r.ui);
        copyWords(first.data(), performanceStateOffset + offsetof(PerformanceState, masterVolume), r.master);
        copyWords(first.data(), displayStatsOffset, r.viewMeta);
        found.push_back(r);
    }
    return found;
}

void printMidi(const Record& r, std::FILE* out)
{
    // Without the magic in seq[0], no MIDI lines are printed.
    if (r.seq[0] != seqStatsMagic)
        return;
    // Words 1 to 25 carry the named counters; words 26 to 31 go on the panel_controls line.
    printWords(out, "seq_synth", seqKeys, r.seq + 1, std::size(seqKeys));
    // seq[27] and seq[31] each pack two values as a * 128 + b; for example, 996 prints last_cc=7
    // last_value=100.
    std::fprintf(out,
                 "panel_controls received=%llu last_cc=%llu last_value=%llu context=%llu queued=%llu applied=%llu "
                 "last_parameter=%llu applied_value=%llu\n",
                 static_cast<ull>(r.seq[26]), static_cast<ull>(r.seq[27] / 128), static_cast<ull>(r.seq[27] % 128),
                 static_cast<ull>(r.seq[28]), static_cast<ull>(r.seq[29]), static_cast<ull>(r.seq[30]),
                 static_cast<ull>(r.seq[31] / 128), static_cast<ull>(r.seq[31] % 128));
}

void print(const Record& r, std::FILE* out)
{
    // Each optional block prints only when its own magic word matches.
    if (r.viewMeta[0] == displayStatsMagic)
        printWords(out, "view_contract", viewKeys, r.viewMeta + 1, std::size(viewKeys));
    if (r.perf[0] == performanceMagic) {
        printWords(out, "native_view", uiKeys, r.ui, std::size(uiKeys));
        std::fprintf(out, "master_volume value=%llu seen=%llu\n", static_cast<ull>(r.master[0]),
                     static_cast<ull>(r.master[1]));
    }
    printMidi(r, out);
    // perf[2] to perf[14] print in order; perf[0] is the magic and perf[1] is not printed.
    if (r.perf[0] == performanceMagic) {
        std::fprintf(out,
                     "performance preset=%llu channel=%llu active=%llu recording=%llu exit=%llu takes=%llu "
                     "capture_fault=%llu seconds=%llu exclusive=%llu filtered=%llu pending_mode=%llu "
                     "program_changes=%llu parameter_changes=%llu\n",
                     static_cast<ull>(r.perf[2]), static_cast<ull>(r.perf[3]), static_cast<ull>(r.perf[4]),
                     static_cast<ull>(r.perf[5]), static_cast<ull>(r.perf[6]), static_cast<ull>(r.perf[7]),
                     static_cast<ull>(r.perf[8]), static_cast<ull>(r.perf[9]), static_cast<ull>(r.perf[10]),
                     static_cast<ull>(r.perf[11]), static_cast<ull>(r.perf[12]), static_cast<ull>(r.perf[13]),
                     static_cast<ull>(r.perf[14]));
    }
    // This line is printed for every record: scope, pid, the prior counts, counters c[0] to c[11]
    // and the three block counts b.
    std::fprintf(out,
                 "observer scope=%s pid=%u prior_calls=%llu prior_unresolved=%llu calls=%llu requested=%llu "
                 "accepted=%llu short=%llu zero=%llu errors=%llu again=%llu intr=%llu xrun=%llu invalid=%llu "
                 "max_frames=%llu unresolved=%llu req128=%llu req24=%llu reqOther=%llu\n",
                 scopeName(r.scope), r.pid, static_cast<ull>(r.prior), static_cast<ull>(r.priorUnresolved),
                 static_cast<ull>(r.c[0]), static_cast<ull>(r.c[1]), static_cast<ull>(r.c[2]), static_cast<ull>(r.c[3]),
                 static_cast<ull>(r.c[4]), static_cast<ull>(r.c[5]), static_cast<ull>(r.c[6]), static_cast<ull>(r.c[7]),
                 static_cast<ull>(r.c[8]), static_cast<ull>(r.c[9]), static_cast<ull>(r.c[10]),
                 static_cast<ull>(r.c[11]), static_cast<ull>(r.b[0]), static_cast<ull>(r.b[1]),
                 static_cast<ull>(r.b[2]));
    if (r.mix[0] == bassTrialMagic) {
        std::fprintf(out,
                     "bass_trial calls=%llu accepted=%llu prepared=%llu attempted_clips=%llu faults=%llu "
                     "started=%llu owner_slot=%llu\n",
                     static_cast<ull>(r.mix[1]), static_cast<ull>(r.mix[2]), static_cast<ull>(r.mix[3]),
                     static_cast<ull>(r.mix[4]), static_cast<ull>(r.mix[5]), static_cast<ull>(r.mix[6]),
                     static_cast<ull>(r.mix[7]));
    }
    // stable=no marks a table whose issued count changed between the reads or that held a torn or
    // unready slot.
    std::fprintf(out,
                 "handle_table issued=%u dropped=%u untracked_writes=%llu untracked_config=%llu conflicts=%llu "
                 "open_failures=%llu missing_symbols=%llu stable=%s\n",
                 r.issued, r.dropped, static_cast<ull>(r.untrackedWrites), static_cast<ull>(r.untrackedConfig),
                 static_cast<ull>(r.conflicts), static_cast<ull>(r.openFailures), static_cast<ull>(r.missingSymbols),
                 r.tableStable ? "yes" : "no");
    // Records of the self-check scope pass own = true to primaryCandidate.
    const bool own = r.scope == scopeSelfCheck;
    for (unsigned i = 0; i < handleSlotCount; ++i) {
        // Only slots that decodeHandleFile marked present are printed; torn ones show valid=0.
        if (!r.present[i])
            continue;
        const HandleRecord& h = r.handles[i];
        // card, device and subdevice are signed but printed as unsigned, so -1 shows as
        // 4294967295.
        std::fprintf(out,
                     "pcm_handle scope=%s id=%u closed=%u revision=%u valid=%u direction=%s card_kind=%s card=%u "
                     "device=%u subdevice=%u format=%u subformat=%u access=%u channels=%u rate=%u period=%u "
                     "buffer=%u configs=%u config_unverified_or_failed=%u calls=%llu accepted=%llu "
                     "max_frames=%llu errors=%llu again=%llu xrun=%llu req128=%llu req24=%llu reqOther=%llu "
                     "unconfigured_writes=%llu primary_candidate=%s\n",
                     scopeName(r.scope), h.id, h.closed, h.revision, h.valid, directionName(h.stream), kindName(h.kind),
                     static_cast<unsigned>(h.card), static_cast<unsigned>(h.device), static_cast<unsigned>(h.subdevice),
                     h.config.format, h.config.subformat, h.config.access, h.config.channels, h.config.rate,
                     h.config.period, h.config.buffer, h.configs, h.configFailed, static_cast<ull>(h.metrics.calls),
                     static_cast<ull>(h.metrics.accepted), static_cast<ull>(h.metrics.maxFrames),
                     static_cast<ull>(h.metrics.errors), static_cast<ull>(h.metrics.wouldBlock),
                     static_cast<ull>(h.metrics.xruns), static_cast<ull>(h.blocks128), static_cast<ull>(h.blocks24),
                     static_cast<ull>(h.otherBlocks), static_cast<ull>(h.unconfiguredWrites),
                     primaryCandidate(h, own) ? "yes" : "no");
    }
}

unsigned acceptedPrimarySlots(const HandleFileRecord& record)
{
    unsigned count = 0;
    // A slot is counted when it is present, primaryCandidate accepts it with own = false, and its
    // accepted counter is non-zero, whatever the record's scope.
    for (unsigned i = 0; i < handleSlotCount; ++i)
        if (record.present[i] && primaryCandidate(record.handles[i], false) && record.handles[i].metrics.accepted != 0)
            ++count;
    return count;
}

} // namespace zolt::linux_platform
