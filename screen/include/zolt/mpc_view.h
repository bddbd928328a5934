// The synth's screens: the snapshots the display worker takes of the shared
// state every frame, the choice of screen, and the hint texts. The drawing
// itself is done by the Screen members declared in zolt/screen.h.
//
// The display worker, once per refresh:
//   static ScreenFrame frame;            // a few KiB: keep it off the stack
//   if (takeScreenFrame(regions, frame)) // false: the sound was being
//       drawScreenFrame(screen, frame);  // republished; keep the old frame
// Every word read from a region is bounded before it selects a text, an
// index or a count, so any content of the regions draws a valid frame.
#pragma once

#include "zolt/mpc_parameters.h"
#include "zolt/page_order.h"
#include "zolt/preset.h"
#include "zolt/screen.h"

#include <cstdint>

namespace zolt {
struct WavetableBank;
struct GranularBank;
namespace host {
struct PerformanceState;
struct PerformanceCapture;
} // namespace host
} // namespace zolt

namespace zolt::mpc {

inline constexpr unsigned padCount = 16;
inline constexpr unsigned meshFrames = 8;
inline constexpr unsigned meshPoints = 32;
inline constexpr unsigned tracePoints = 64;
inline constexpr unsigned sequencePages = 5; // LIVE, SAVE WAV, STEP, SETUP, SESSION
inline constexpr unsigned hintCharacters = 80;

// The workflow position as the panel publishes it (all values bounded).
struct WorkflowScreenState {
    bool enabled = false;          // workflow mode
    bool assigned = true;          // the edited oscillator still has the editor's type
    std::uint32_t area = 0;        // Area, 0..7
    std::uint32_t type = 1;        // editor type 0..5 (5: the noise source)
    std::uint32_t slot = 0;        // edited oscillator 0..2
    std::uint32_t index = 0;       // page index in the area's list, not reduced
    std::uint32_t sequencePage = 0; // 0..4
    std::uint32_t sessionStatus = 0; // session save status
    bool dirty = false;            // the session has unsaved changes
};

struct NavigationHints {
    char primary[hintCharacters + 1] = {};
    char secondary[hintCharacters + 1] = {};
};

// The sound-page snapshot.
struct ScreenState {
    bool masterSeen = true;
    bool stepArmed = false;
    std::uint32_t presetFamily = 0;
    std::uint32_t oscEditor = 0;  // edited oscillator 0..2
    std::uint32_t fmOperator = 0; // 0..5, below the edited oscillator's operator count
    WorkflowScreenState workflow{};
    Preset preset = makePreset();
    Page page = Page::HybridMixer;
    bool pads[padCount] = {};
    bool pickupRequired[4] = {}; // K1, K2, K3, fader
    char presetName[40] = {};
    char wavetableName[24] = {};
    float wavetableMesh[meshFrames][meshPoints] = {};
    float wavetableTrace[tracePoints] = {};
    float wavetablePosition = 0.0f; // 0..1
    std::uint32_t voices = 0;
    std::uint32_t presetNumber = 1;
    std::uint32_t midiPorts = 1;  // the MIDI channel shown after "MIDI"
    bool midiActivity = false;    // draws the MIDI label in amber
    bool recording = false;
    bool wavetableUser = false;
    int baseNote = 48;
};

struct SourcesScreenState {
    bool workflow = false;
    Page returnPage = Page::AType; // where KNOB FX returns to
    std::uint32_t project = 0;     // 0..15
    std::uint32_t projects = 0;
    std::uint32_t pad = 0;
    std::uint32_t layer = 0;
    std::uint32_t oscillator = 0;  // target: 0..2 oscillators, 3 the noise source
    std::uint32_t status = 0;
    std::uint32_t bank = 0;        // 0 pads A01-A16, 1 pads B01-B16
    std::uint32_t mode = 0;        // 0 project pads, 1 factory WAVs
    bool preview = false;
    bool available[padCount] = {};
    char projectName[25] = {};
    char sampleName[65] = {};
};

struct LibraryScreenState {
    std::uint32_t slot = 0;
    std::uint32_t total = 0;
    std::uint32_t cursor = 0;
    std::uint32_t status = 0;
    bool occupied = false;
    char name[97] = {};   // the name being edited
    char stored[97] = {}; // the selected entry's name
};

struct NativeSequenceScreenState {
    bool workflow = false;
    std::uint32_t steps[padCount] = {};      // the shown bank's step words
    std::uint32_t noteCounts[padCount] = {}; // notes in each shown step
    std::uint32_t selectedStep = 0;          // the selected step's word
    std::uint32_t countIn = 0;
    std::uint32_t recordMode = 0;
    std::uint32_t metronome = 1;
    std::uint32_t countdown = 0;
    bool overflow = false;
    std::uint32_t preset = 1;
    std::uint32_t tempo = 120;
    std::uint32_t length = 64;   // 1..64
    std::uint32_t position = 0;  // 0..63
    std::uint32_t selected = 0;  // 0..63
    std::uint32_t bank = 0;      // the shown bank 0..3
    std::uint32_t setting = 0;
    char grid[6] = "1/16";
    std::uint32_t wavState = 0;
    std::uint32_t wavTake = 0;
    std::uint32_t wavProgress = 0;
    std::uint32_t wavTotal = 0;
    char wavName[65] = {};
    std::uint32_t syncMode = 0;
    std::uint32_t syncStatus = 0;
    std::uint32_t syncWait = 0;
    std::uint32_t syncBpmMilli = 0;
    bool playing = false;
    bool armed = false;
    bool recording = false;
    bool dirty = false;
    bool pickup[3] = {};
};

// ---- hints -------------------------------------------------------------------

// The navigation bar of a sound page.
NavigationHints soundHints(Page page, const Preset& preset, unsigned fmOperator);
// The navigation bar in workflow mode.
NavigationHints workflowHints(const WorkflowScreenState& state, Page page, unsigned fmOperator);

// ---- the frame ------------------------------------------------------------------

enum class ScreenRenderer : std::uint32_t { Sound, Sources, Library, Sequence, Session };

// What the display worker reads: the observer region's performance state
// (required), the capture region and the mapped banks (each may be null).
struct ScreenRegions {
    const host::PerformanceState* state = nullptr;
    const host::PerformanceCapture* capture = nullptr;
    const WavetableBank* waves = nullptr;
    const GranularBank* grains = nullptr;
};

// One frame's snapshot: the renderer chosen and the states it draws from
// (the sound state is always filled: the workflow overlay draws from it).
struct ScreenFrame {
    ScreenRenderer renderer = ScreenRenderer::Sound;
    ScreenState sound{};
    SourcesScreenState sources{};
    LibraryScreenState library{};
    NativeSequenceScreenState sequence{};
};

// The choice of screen: the session page, the picker, the library or the
// sequencer where the workflow position, the page and sequence view ask for
// them (the last three only with a capture region), else the sound page
// (which shows the info page on `Info`).
ScreenRenderer chooseRenderer(const WorkflowScreenState& workflow, bool capture, bool sequenceView, Page page);

// Fills `out` from the regions. False, with `out` partly written, when there
// is no performance state or the published sound could not be read
// consistently in four attempts: the caller keeps its previous frame.
bool takeScreenFrame(const ScreenRegions& regions, ScreenFrame& out);

// Draws the whole frame: the chosen renderer, then the workflow overlay in
// workflow mode.
void drawScreenFrame(Screen& screen, const ScreenFrame& frame);

} // namespace zolt::mpc
