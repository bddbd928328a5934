// observer-N.bin (PCM statistics, the handle table, MIDI statistics, the
// mixer's statistics, the performance state with the published sound, and
// the display block): byte layouts shared by the preloaded library and the watcher,
// the handle slots' claim-and-revision protocol, and the two snapshot entry
// points. Every field is an atomic of its stated width; see region.h.
#pragma once

#include "zolt/region.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ALSA's PCM handle (snd_pcm_t), named without its header.
struct _snd_pcm;

namespace zolt::host {

inline constexpr std::uint64_t observerMagic = magicWord("ZOLTOBS5");
inline constexpr std::uint64_t handleTableMagic = magicWord("ZOLTHND6");
inline constexpr std::uint64_t bassTrialMagic = magicWord("ZOLTMIX7");
inline constexpr std::uint64_t seqStatsMagic = magicWord("ZOLTSEQA");
inline constexpr std::uint64_t displayStatsMagic = magicWord("ZOLTVIE2");
inline constexpr std::uint64_t performanceMagic = magicWord("ZOLTPERC");

// Where each record sits in observer-N.bin; everything else is zero.
inline constexpr std::size_t observerRegionBytes = 12288;
inline constexpr std::size_t handleObserverOffset = 0;
inline constexpr std::size_t bassTrialStatsOffset = 6144;
inline constexpr std::size_t seqStatsOffset = 6400;
inline constexpr std::size_t performanceStateOffset = 6784;
inline constexpr std::size_t displayStatsOffset = 8320;

inline constexpr unsigned handleSlotCount = 16;
// Parameters a preset is published with (indices 0..351 of the parameter
// model); the shared array has room for 512.
inline constexpr unsigned publishedParameterCount = 352;
inline constexpr unsigned sharedParameterSlots = 512;
inline constexpr std::uint32_t parameterValueMax = 16383; // 14-bit normalised value

// NativeObserver::scope: whose process the region describes.
inline constexpr std::uint32_t scopeHost = 1;      // the device's host program
inline constexpr std::uint32_t scopeSelfCheck = 2; // the self-check program

enum class CardKind : std::uint32_t { Unknown = 0, I2s = 1, Usb = 2, OwnI2s = 3, OwnUsb = 4 };

// Counters of snd_pcm_writei, process-wide or per handle.
struct PcmMetrics {
    u64a calls{0};
    u64a requested{0};
    u64a accepted{0};
    u64a shortWrites{0};
    u64a zeroWrites{0};
    u64a errors{0};
    u64a wouldBlock{0};
    u64a interrupted{0};
    u64a xruns{0};
    u64a invalidReturns{0};
    u64a maxFrames{0};
    u64a unresolved{0};
};

// ---- plain records handed out by the snapshot functions --------------------

struct ObserverSnapshot {
    std::uint32_t version = 1;
    std::uint32_t size = 104;
    std::uint64_t calls = 0;
    std::uint64_t requested = 0;
    std::uint64_t accepted = 0;
    std::uint64_t shortWrites = 0;
    std::uint64_t zeroWrites = 0;
    std::uint64_t errors = 0;
    std::uint64_t wouldBlock = 0;
    std::uint64_t interrupted = 0;
    std::uint64_t xruns = 0;
    std::uint64_t invalidReturns = 0;
    std::uint64_t maxFrames = 0;
    std::uint64_t unresolved = 0;
};

struct HandleConfig {
    std::uint32_t format = 0;
    std::uint32_t subformat = 0;
    std::uint32_t access = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t period = 0;
    std::uint32_t buffer = 0;
};

struct HandleRecord {
    std::uint32_t id = 0; // slot index + 1
    std::uint32_t closed = 0;
    std::uint32_t revision = 0;
    std::uint32_t valid = 0;
    std::uint32_t stream = 0;
    std::int32_t card = 0;
    std::int32_t device = 0;
    std::int32_t subdevice = 0;
    std::uint32_t kind = 0;
    std::uint32_t configs = 0;
    std::uint32_t configFailed = 0;
    std::int32_t closeResult = 0;
    HandleConfig config{};
    std::uint32_t padding = 0; // the natural alignment gap before metrics, kept zero
    ObserverSnapshot metrics{};
    std::uint64_t blocks128 = 0;
    std::uint64_t blocks24 = 0;
    std::uint64_t otherBlocks = 0;
    std::uint64_t unconfiguredWrites = 0;
};

// Field by field copy of live counters.
ObserverSnapshot snapshotMetrics(const PcmMetrics& metrics);

// ---- observer-N.bin ---------------------------------------------------------

struct NativeObserver {
    u64a magic{observerMagic};
    u32a version{1};
    u32a bytes{192};
    u32a pid{0};
    u32a scope{0}; // 1 host, 2 self-check
    u32a ready{0};
    u32a reserved{0};
    u64a priorCalls{0};
    u64a priorUnresolved{0};
    u64a padding[2]{};
    PcmMetrics metrics;
    u64a blocks128{0};
    u64a blocks24{0};
    u64a otherBlocks{0};
    u64a tail{0}; // rounds the header to 192 bytes
};

// Identity of a stream as snd_pcm_open learns it.
struct SlotIdentity {
    std::uint64_t handle = 0;
    int stream = 2; // a negative stream is stored as 2 (unknown)
    std::int32_t card = -1;
    std::int32_t device = -1;
    std::int32_t subdevice = -1;
    CardKind kind = CardKind::Unknown;
};

struct HandleSlot {
    u64a handle{0};
    u32a ready{0};
    u32a closed{0};
    u32a revision{0};
    u32a publishing{0};
    u32a valid{0};
    u32a stream{2};
    i32a card{-1};
    i32a device{-1};
    i32a subdevice{-1};
    u32a kind{static_cast<std::uint32_t>(CardKind::Unknown)};
    u32a format{0xFFFFFFFFu};
    u32a subformat{0xFFFFFFFFu};
    u32a access{0xFFFFFFFFu};
    u32a channels{0};
    u32a rate{0};
    u32a period{0};
    u32a buffer{0};
    u32a configs{0};
    u32a configFailed{0};
    i32a closeResult{0};
    u32a source{0};
    u32a reserved{0};
    PcmMetrics metrics;
    u64a blocks128{0};
    u64a blocks24{0};
    u64a otherBlocks{0};
    u64a unconfiguredWrites{0};
    // 1 when a second configuration ran into the claimed slot; the claim
    // holder then ends its configuration with `valid` 0. Cleared by the
    // next claim.
    u32a conflicted{0};
    u32a spare{0};
    u64a padding[3]{};

    // The consistent read: fails while the slot is not ready, while a
    // configuration is being written, or when one was written meanwhile.
    bool snapshot(std::uint32_t id, HandleRecord& out) const;
    // The same consistent read of the identity and configuration only (the
    // record's counters are left alone): what the mixer looks at on every
    // write. On failure `out` holds no consistent picture.
    bool snapshotConfiguration(std::uint32_t id, HandleRecord& out) const;
    // Ready and not closed.
    bool live() const;

private:
    // Fills `out` and tells whether what it read is consistent.
    bool read(std::uint32_t id, HandleRecord& out, bool counters) const;

};

struct HandleObserver {
    NativeObserver header;
    // handle table
    u64a tableMagic{handleTableMagic};
    u32a tableVersion{1};
    u32a slots{handleSlotCount};
    u32a issued{0};
    u32a dropped{0};
    u64a untrackedWrites{0};
    u64a untrackedConfig{0};
    u64a metadataConflicts{0};
    u64a openFailures{0};
    u64a missingSymbols{0};
    HandleSlot handles[handleSlotCount];
};

// Slot creation: takes the next index from `issued`; when the table is full
// counts `dropped` and returns null. Fields are written first, `ready` last.
HandleSlot* createSlot(HandleObserver& table, const SlotIdentity& identity);
// The live slot tracking `handle`, or null.
HandleSlot* findLiveSlot(HandleObserver& table, std::uint64_t handle);

// Claim-and-revision configuration write, in three steps so that a writer
// never holds the slot for longer than the field stores:
//  beginSlotConfiguration claims `publishing` (a second writer counts
//  metadataConflicts, marks the slot conflicted, clears valid and gets
//  false), makes the revision odd and clears valid; writeSlotConfiguration
//  stores the fields; endSlotConfiguration counts configs and sets valid 1
//  when accepted (or counts configFailed), makes the revision even and
//  releases the claim. A configuration that another one ran into ends with
//  valid 0: the device may run the other one's format, so the slot stays
//  invalid until a configuration completes without a conflict.
bool beginSlotConfiguration(HandleObserver& table, HandleSlot& slot);
void writeSlotConfiguration(HandleSlot& slot, const HandleConfig& config);
void endSlotConfiguration(HandleSlot& slot, bool accepted);
// All three: `config` null means the parameters were unreadable or out of
// bounds (fields untouched, configFailed counted). False on a conflict.
bool configureSlot(HandleObserver& table, HandleSlot& slot, const HandleConfig* config);

struct BassTrialStats {
    u64a magic{bassTrialMagic};
    u64a calls{0};
    u64a accepted{0};
    u64a prepared{0};
    u64a clipped{0};
    u64a faults{0};
    u64a started{0};
    u64a owner{0};
};

struct SeqStats {
    u64a magic{seqStatsMagic};
    u64a opens{0};
    u64a reads{0};
    u64a events{0};
    u64a on{0};
    u64a off{0};
    u64a sustain{0};
    u64a consumed{0};
    u64a faults{0};
    u64a eligible{0};
    u64a source{noPort};
    u64a dest{noPort};
    u64a card{noPort};
    u64a ignored{0};
    u64a invalid{0};
    u64a errors{0};
    u64a dropped{0};
    u64a bindFailures{0};
    u64a resets{0};
    u64a xruns{0};
    u64a sounding{0};
    u64a destPort{noPort};
    u64a symbols{0};
    u64a matches{0};
    u64a client{noPort};
    u64a infoBytes{0};
    u64a reserved[6]{};
};

} // namespace zolt::host

namespace zolt::native_view {

// The display takeover's statistics block at offset 8320 of observer-N.bin.
struct Stats {
    host::u64a magic{host::displayStatsMagic};
    host::u64a stage{0};
    host::u64a error{0};
    host::u64a format{0};
    host::u64a width{0};
    host::u64a height{0};
    host::u64a pitch{0};
    host::u64a hostFb{0};
    host::u64a ownFb{0};
    host::u64a connector{0};
    host::u64a crtc{0};
    host::u64a restores{0};
    host::u64a pageFlips{0};
    host::u64a atomics{0};
    host::u64a drops{0};
    host::u64a lastRequest{0};
    host::u64a flags{0};
    host::u64a modifier0{0};
    host::u64a modifier1{0};
    host::u64a modifier2{0};
    host::u64a modifier3{0};
    host::u64a handlesClosed{0};
    host::u64a metadataReason{0};
    host::u64a reserved{0};
};

} // namespace zolt::native_view

namespace zolt::host {

// ---- the performance state (at performanceStateOffset) -----------------------

struct PerformanceState {
    u64a magic{performanceMagic};
    u64a sequence{0}; // odd while preset and parameters are being published
    u64a preset{1};
    u64a channel{1};
    u64a active{1};
    u64a recording{0};
    u64a exitRequested{0};
    u64a takes{0};
    u64a captureFault{0};
    u64a seconds{0};
    u64a exclusive{1};
    u64a filtered{0};
    u64a pendingMode{0};
    u64a programChanges{0};
    u64a parameterChanges{0};
    u64a stopCapture{0};
    u16a parameters[sharedParameterSlots]{};
    u64a viewRequested{1};
    u64a viewApplied{0};
    u64a page{27};
    u64a uiReady{0};
    u64a uiFault{0};
    u64a uiSwitches{0};
    u64a uiDraws{0};
    u64a uiEvents{0};
    u64a voices{0};
    u64a pickup{15};
    u64a surfaceReads{0};
    u64a surfaceBytes{0};
    u64a drmCalls{0};
    u64a dirtyCalls{0};
    u64a crtcCalls{0};
    u64a keys{0};
    u64a wavetableStatus{0};
    u64a wavetableFrames{8};
    u64a wavetableSourceFrames{0};
    u64a wavetableMorph{0};
    u64a padBase{48};
    u64a padHeld{0};
    u64a oscillatorMorph[3]{};
    u64a masterVolume{16383};
    u64a masterSeen{1};
    u64a reserved[5]{}; // rounds the record to 1408 bytes
};

// One consistent picture of the published sound.
struct PublishedSound {
    std::uint64_t sequence = 0; // the (even) counter the picture was taken at
    std::uint64_t preset = 0;
    std::uint16_t parameters[publishedParameterCount] = {};
};

// Writer side (the audio thread): sequence odd, preset, all 352 parameters,
// sequence even.
void publishSound(PerformanceState& state, std::uint64_t preset,
                  const std::uint16_t (&parameters)[publishedParameterCount]);
// Reader side: up to `attempts` tries; an attempt that finds the counter odd
// or moved is discarded. False when no attempt succeeded.
bool readPublishedSound(const PerformanceState& state, PublishedSound& out, int attempts);

// ---- the process's observer state and the exported snapshots -------------------

// The library's view of itself: the real snd_pcm_writei once resolved, the
// observer region once it exists, and the counters kept before it does.
using PcmHandle = ::_snd_pcm;
using PcmWriteFunction = long (*)(PcmHandle*, const void*, unsigned long);

struct ObserverProcess {
    std::atomic<PcmWriteFunction> writer{nullptr};
    std::atomic<HandleObserver*> shared{nullptr};
    PcmMetrics fallback;
};

// zolt_pcm_observer_snapshot over a given state: false without writing for a
// null `out` or `bytes` other than 104; otherwise the process-wide counters
// (region, or fallback) and true when the real write function is resolved.
bool observerSnapshot(const ObserverProcess& process, ObserverSnapshot* out, std::size_t bytes);
// zolt_pcm_handle_snapshot over a given state: index 0..15, bytes 216, a
// non-null `out` and a region; the consistent read of slot `index` (id index + 1).
bool handleSnapshot(const ObserverProcess& process, unsigned index, HandleRecord* out, unsigned bytes);

// ---- fixed binary layout ------------------------------------------------------

static_assert(sizeof(PcmMetrics) == 96 && std::is_standard_layout_v<PcmMetrics>);
static_assert(sizeof(ObserverSnapshot) == 104);
static_assert(offsetof(ObserverSnapshot, calls) == 8 && offsetof(ObserverSnapshot, unresolved) == 96);
static_assert(sizeof(HandleConfig) == 28);
static_assert(sizeof(HandleRecord) == 216 && std::is_trivially_copyable_v<HandleRecord>);
static_assert(offsetof(HandleRecord, closeResult) == 44 && offsetof(HandleRecord, config) == 48);
static_assert(offsetof(HandleRecord, metrics) == 80 && offsetof(HandleRecord, blocks128) == 184);
static_assert(offsetof(HandleRecord, unconfiguredWrites) == 208);

static_assert(sizeof(NativeObserver) == 192 && std::is_standard_layout_v<NativeObserver>);
static_assert(offsetof(NativeObserver, version) == 8 && offsetof(NativeObserver, bytes) == 12);
static_assert(offsetof(NativeObserver, pid) == 16 && offsetof(NativeObserver, scope) == 20);
static_assert(offsetof(NativeObserver, ready) == 24 && offsetof(NativeObserver, reserved) == 28);
static_assert(offsetof(NativeObserver, priorCalls) == 32 && offsetof(NativeObserver, priorUnresolved) == 40);
static_assert(offsetof(NativeObserver, padding) == 48 && offsetof(NativeObserver, metrics) == 64);
static_assert(offsetof(NativeObserver, blocks128) == 160 && offsetof(NativeObserver, blocks24) == 168);
static_assert(offsetof(NativeObserver, otherBlocks) == 176);

static_assert(sizeof(HandleSlot) == 256 && std::is_standard_layout_v<HandleSlot>);
static_assert(offsetof(HandleSlot, ready) == 8 && offsetof(HandleSlot, closed) == 12);
static_assert(offsetof(HandleSlot, revision) == 16 && offsetof(HandleSlot, publishing) == 20);
static_assert(offsetof(HandleSlot, valid) == 24 && offsetof(HandleSlot, stream) == 28);
static_assert(offsetof(HandleSlot, card) == 32 && offsetof(HandleSlot, device) == 36);
static_assert(offsetof(HandleSlot, subdevice) == 40 && offsetof(HandleSlot, kind) == 44);
static_assert(offsetof(HandleSlot, format) == 48 && offsetof(HandleSlot, subformat) == 52);
static_assert(offsetof(HandleSlot, access) == 56 && offsetof(HandleSlot, channels) == 60);
static_assert(offsetof(HandleSlot, rate) == 64 && offsetof(HandleSlot, period) == 68);
static_assert(offsetof(HandleSlot, buffer) == 72 && offsetof(HandleSlot, configs) == 76);
static_assert(offsetof(HandleSlot, configFailed) == 80 && offsetof(HandleSlot, closeResult) == 84);
static_assert(offsetof(HandleSlot, source) == 88 && offsetof(HandleSlot, reserved) == 92);
static_assert(offsetof(HandleSlot, metrics) == 96 && offsetof(HandleSlot, blocks128) == 192);
static_assert(offsetof(HandleSlot, blocks24) == 200 && offsetof(HandleSlot, otherBlocks) == 208);
static_assert(offsetof(HandleSlot, unconfiguredWrites) == 216 && offsetof(HandleSlot, conflicted) == 224);

static_assert(sizeof(HandleObserver) == 4352 && std::is_standard_layout_v<HandleObserver>);
static_assert(offsetof(HandleObserver, tableMagic) == 192 && offsetof(HandleObserver, tableVersion) == 200);
static_assert(offsetof(HandleObserver, slots) == 204 && offsetof(HandleObserver, issued) == 208);
static_assert(offsetof(HandleObserver, dropped) == 212 && offsetof(HandleObserver, untrackedWrites) == 216);
static_assert(offsetof(HandleObserver, untrackedConfig) == 224 && offsetof(HandleObserver, metadataConflicts) == 232);
static_assert(offsetof(HandleObserver, openFailures) == 240 && offsetof(HandleObserver, missingSymbols) == 248);
static_assert(offsetof(HandleObserver, handles) == 256);

static_assert(sizeof(BassTrialStats) == 64 && std::is_standard_layout_v<BassTrialStats>);
static_assert(offsetof(BassTrialStats, calls) == 8 && offsetof(BassTrialStats, owner) == 56);

static_assert(sizeof(SeqStats) == 256 && std::is_standard_layout_v<SeqStats>);
static_assert(offsetof(SeqStats, opens) == 8 && offsetof(SeqStats, reads) == 16 && offsetof(SeqStats, events) == 24);
static_assert(offsetof(SeqStats, on) == 32 && offsetof(SeqStats, off) == 40 && offsetof(SeqStats, sustain) == 48);
static_assert(offsetof(SeqStats, consumed) == 56 && offsetof(SeqStats, faults) == 64);
static_assert(offsetof(SeqStats, eligible) == 72 && offsetof(SeqStats, source) == 80);
static_assert(offsetof(SeqStats, dest) == 88 && offsetof(SeqStats, card) == 96);
static_assert(offsetof(SeqStats, ignored) == 104 && offsetof(SeqStats, invalid) == 112);
static_assert(offsetof(SeqStats, errors) == 120 && offsetof(SeqStats, dropped) == 128);
static_assert(offsetof(SeqStats, bindFailures) == 136 && offsetof(SeqStats, resets) == 144);
static_assert(offsetof(SeqStats, xruns) == 152 && offsetof(SeqStats, sounding) == 160);
static_assert(offsetof(SeqStats, destPort) == 168 && offsetof(SeqStats, symbols) == 176);
static_assert(offsetof(SeqStats, matches) == 184 && offsetof(SeqStats, client) == 192);
static_assert(offsetof(SeqStats, infoBytes) == 200 && offsetof(SeqStats, reserved) == 208);

static_assert(sizeof(native_view::Stats) == 192 && std::is_standard_layout_v<native_view::Stats>);
static_assert(offsetof(native_view::Stats, stage) == 8 && offsetof(native_view::Stats, pageFlips) == 96);
static_assert(offsetof(native_view::Stats, modifier0) == 136 && offsetof(native_view::Stats, reserved) == 184);

static_assert(handleObserverOffset + sizeof(HandleObserver) <= bassTrialStatsOffset);
static_assert(bassTrialStatsOffset + sizeof(BassTrialStats) <= seqStatsOffset);
static_assert(seqStatsOffset + sizeof(SeqStats) <= performanceStateOffset);
static_assert(displayStatsOffset + sizeof(native_view::Stats) <= observerRegionBytes);

static_assert(sizeof(PerformanceState) == 1408 && std::is_standard_layout_v<PerformanceState>);
static_assert(offsetof(PerformanceState, sequence) == 8 && offsetof(PerformanceState, preset) == 16);
static_assert(offsetof(PerformanceState, channel) == 24 && offsetof(PerformanceState, active) == 32);
static_assert(offsetof(PerformanceState, recording) == 40 && offsetof(PerformanceState, exitRequested) == 48);
static_assert(offsetof(PerformanceState, takes) == 56 && offsetof(PerformanceState, captureFault) == 64);
static_assert(offsetof(PerformanceState, seconds) == 72 && offsetof(PerformanceState, exclusive) == 80);
static_assert(offsetof(PerformanceState, filtered) == 88 && offsetof(PerformanceState, pendingMode) == 96);
static_assert(offsetof(PerformanceState, programChanges) == 104);
static_assert(offsetof(PerformanceState, parameterChanges) == 112);
static_assert(offsetof(PerformanceState, stopCapture) == 120 && offsetof(PerformanceState, parameters) == 128);
static_assert(offsetof(PerformanceState, viewRequested) == 1152 && offsetof(PerformanceState, viewApplied) == 1160);
static_assert(offsetof(PerformanceState, page) == 1168 && offsetof(PerformanceState, uiReady) == 1176);
static_assert(offsetof(PerformanceState, uiFault) == 1184 && offsetof(PerformanceState, uiSwitches) == 1192);
static_assert(offsetof(PerformanceState, uiDraws) == 1200 && offsetof(PerformanceState, uiEvents) == 1208);
static_assert(offsetof(PerformanceState, voices) == 1216 && offsetof(PerformanceState, pickup) == 1224);
static_assert(offsetof(PerformanceState, surfaceReads) == 1232 && offsetof(PerformanceState, surfaceBytes) == 1240);
static_assert(offsetof(PerformanceState, drmCalls) == 1248 && offsetof(PerformanceState, dirtyCalls) == 1256);
static_assert(offsetof(PerformanceState, crtcCalls) == 1264 && offsetof(PerformanceState, keys) == 1272);
static_assert(offsetof(PerformanceState, wavetableStatus) == 1280);
static_assert(offsetof(PerformanceState, wavetableFrames) == 1288);
static_assert(offsetof(PerformanceState, wavetableSourceFrames) == 1296);
static_assert(offsetof(PerformanceState, wavetableMorph) == 1304 && offsetof(PerformanceState, padBase) == 1312);
static_assert(offsetof(PerformanceState, padHeld) == 1320 && offsetof(PerformanceState, oscillatorMorph) == 1328);
static_assert(offsetof(PerformanceState, masterVolume) == 1352 && offsetof(PerformanceState, masterSeen) == 1360);
static_assert(performanceStateOffset + sizeof(PerformanceState) <= displayStatsOffset);


} // namespace zolt::host
