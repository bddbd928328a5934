// The library and pad-source mailbox inside capture-N.bin: the panel's
// library browsing state (PerformanceLibrary) and the two LibraryMessage
// queues between the preloaded library and the watcher.
#pragma once

#include "zolt/native_observer.h"
#include "zolt/preset.h"
#include "zolt/queue.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zolt::host {

inline constexpr std::size_t libraryNameBytes = 96;
inline constexpr std::size_t bankNameBytes = 24;
inline constexpr unsigned libraryProjectCount = 16;
inline constexpr unsigned libraryFactoryBankCount = 16;
inline constexpr unsigned libraryPadCount = 32;
inline constexpr unsigned libraryQueueSize = 8;

enum class LibraryKind : std::uint32_t {
    LoadSound = 1,  // request: slot; response: a library sound
    StoreSound = 2, // request: patch under name into slot
    PadSource = 3,  // request: project, pad, layer, oscillator; response: a sound
    GiveBank = 4,   // response: bank entry slot to oscillator (3 = noise)
    PadReady = 5,   // response: pad source ready in bank entry slot
};

// `PerformanceLibrary::status`: the state of the last library operation, as
// the library screen shows it (codes 12 and above show as SD ERROR).
enum class LibraryStatus : std::uint32_t {
    Ready = 0,       // READY
    Saved = 1,       // SAVED
    Loaded = 2,      // LOADED (library, on a response of kind 1)
    NewPreset = 3,   // NEW PRESET
    SdError = 4,     // SD ERROR
    QueueFull = 5,   // QUEUE FULL
    Working = 6,     // WORKING (library, while a request is outstanding)
    ConfirmSave = 7, // B2 CONFIRM SAVE (panel)
    MissingWave = 8, // MISSING WT (library, on a response of kind 3)
    Changed = 9,     // LIBRARY CHANGED: the list or the name moved under the panel
    NameExists = 10, // NAME EXISTS
    InvalidName = 11, // INVALID NAME
};

// `PerformanceLibrary::sourceStatus` of a pad-source request that failed
// (also when no pad-source worker takes requests).
inline constexpr std::uint32_t sourceStatusFailed = 5;

// Plain record: queue slots are plain memory handed over by the queue's
// index protocol.
struct LibraryMessage {
    std::uint32_t kind = 0;
    std::uint32_t slot = 0;
    std::uint32_t pad = 0;
    std::uint32_t layer = 0;
    std::uint32_t oscillator = 0;
    std::uint32_t generation = 0;
    std::uint32_t edited = 0;
    Preset patch = makePreset();
    char name[libraryNameBytes] = {};
};

using LibraryQueue = SpscQueue<LibraryMessage, libraryQueueSize>;

struct PerformanceLibrary {
    u32a slot{0};
    u32a cursor{0};
    u32a status{0};
    u32a confirm{0};
    u32a waveCount{1};
    u32a activeUser{0};
    u32a family{0};
    u32a oscEditor{0};
    u32a total{0};
    u32a displayed{0xFFFFFFFFu};
    u32a generation{0};
    u32a displayedGeneration{0};
    u32a selectedExists{0};
    u32a nameEdited{0};
    u32a fmOperator{0};
    u8a activeName[libraryNameBytes]{};
    u8a name[libraryNameBytes]{};
    u8a selectedName[libraryNameBytes]{};
    u8a waveNames[41][bankNameBytes]{};
    u32a sourceProject{0};
    u32a sourcePad{0};
    u32a sourceLayer{0};
    u32a sourceStatus{0};
    u32a projectCount{0};
    u32a sourceScan{1};
    u32a sourcePadBank{0};
    u32a sourceMode{0};
    u32a sourcePreviewSerial{0};
    u32a sourcePendingPad{0};
    u32a factoryBanks[libraryFactoryBankCount]{};
    u32a sourceAvailable[libraryPadCount]{};
    u32a sourcePreviewActive{0};
    u8a projectNames[libraryProjectCount][bankNameBytes]{};
    u8a sourceName[64]{};
    u32a workflowEnabled{0};
    u32a workflowArea{0};
    u32a workflowType{1};
    u32a workflowSlot{0};
    u32a workflowIndex{0};
    u32a workflowSequencePage{0};
    u32a sessionSaveRequest{0};
    u32a sessionSaveDone{0};
    u32a sessionSaveStatus{0};
    u32a reserved{0}; // aligns the queues to 8 bytes
    LibraryQueue requests;
    LibraryQueue responses;

    PerformanceLibrary()
    {
        storeText(name, libraryNameBytes, "MY SOUND");
        storeText(waveNames[0], bankNameBytes, "FACTORY");
    }
};

// ---- fixed binary layout ----------------------------------------------------

static_assert(sizeof(LibraryMessage) == 1528 && std::is_trivially_copyable_v<LibraryMessage>);
static_assert(offsetof(LibraryMessage, edited) == 24 && offsetof(LibraryMessage, patch) == 28);
static_assert(offsetof(LibraryMessage, name) == 1432);
static_assert(sizeof(LibraryQueue) == 12240 && LibraryQueue::layoutHolds());

static_assert(sizeof(PerformanceLibrary) == 26536 && std::is_standard_layout_v<PerformanceLibrary>);
static_assert(offsetof(PerformanceLibrary, cursor) == 4 && offsetof(PerformanceLibrary, status) == 8);
static_assert(offsetof(PerformanceLibrary, confirm) == 12 && offsetof(PerformanceLibrary, waveCount) == 16);
static_assert(offsetof(PerformanceLibrary, activeUser) == 20 && offsetof(PerformanceLibrary, family) == 24);
static_assert(offsetof(PerformanceLibrary, oscEditor) == 28 && offsetof(PerformanceLibrary, total) == 32);
static_assert(offsetof(PerformanceLibrary, displayed) == 36 && offsetof(PerformanceLibrary, generation) == 40);
static_assert(offsetof(PerformanceLibrary, displayedGeneration) == 44);
static_assert(offsetof(PerformanceLibrary, selectedExists) == 48 && offsetof(PerformanceLibrary, nameEdited) == 52);
static_assert(offsetof(PerformanceLibrary, fmOperator) == 56 && offsetof(PerformanceLibrary, activeName) == 60);
static_assert(offsetof(PerformanceLibrary, name) == 156 && offsetof(PerformanceLibrary, selectedName) == 252);
static_assert(offsetof(PerformanceLibrary, waveNames) == 348 && offsetof(PerformanceLibrary, sourceProject) == 1332);
static_assert(offsetof(PerformanceLibrary, sourcePad) == 1336 && offsetof(PerformanceLibrary, sourceLayer) == 1340);
static_assert(offsetof(PerformanceLibrary, sourceStatus) == 1344 && offsetof(PerformanceLibrary, projectCount) == 1348);
static_assert(offsetof(PerformanceLibrary, sourceScan) == 1352 && offsetof(PerformanceLibrary, sourcePadBank) == 1356);
static_assert(offsetof(PerformanceLibrary, sourceMode) == 1360);
static_assert(offsetof(PerformanceLibrary, sourcePreviewSerial) == 1364);
static_assert(offsetof(PerformanceLibrary, sourcePendingPad) == 1368);
static_assert(offsetof(PerformanceLibrary, factoryBanks) == 1372);
static_assert(offsetof(PerformanceLibrary, sourceAvailable) == 1436);
static_assert(offsetof(PerformanceLibrary, sourcePreviewActive) == 1564);
static_assert(offsetof(PerformanceLibrary, projectNames) == 1568 && offsetof(PerformanceLibrary, sourceName) == 1952);
static_assert(offsetof(PerformanceLibrary, workflowEnabled) == 2016 && offsetof(PerformanceLibrary, workflowArea) == 2020);
static_assert(offsetof(PerformanceLibrary, workflowType) == 2024 && offsetof(PerformanceLibrary, workflowSlot) == 2028);
static_assert(offsetof(PerformanceLibrary, workflowIndex) == 2032);
static_assert(offsetof(PerformanceLibrary, workflowSequencePage) == 2036);
static_assert(offsetof(PerformanceLibrary, sessionSaveRequest) == 2040);
static_assert(offsetof(PerformanceLibrary, sessionSaveDone) == 2044);
static_assert(offsetof(PerformanceLibrary, sessionSaveStatus) == 2048);
static_assert(offsetof(PerformanceLibrary, requests) == 2056 && offsetof(PerformanceLibrary, responses) == 14296);

} // namespace zolt::host
