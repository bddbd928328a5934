/*
 * Creates Preset records with zeroed padding, compares them byte for byte, turns stored enum and
 * index values into upper-case display texts, and converts a grid index into a length in quarter
 * notes. makePreset value-initialises a record and then clears its padding, because
 * samePresetBytes is a raw memcmp over the whole record and would otherwise see stray padding
 * bytes. Every text function goes through pick, so each value past the end of its table gets the
 * same placeholder text instead of an out-of-range read.
 */
#include "zolt/preset.h"

#include <cstring>
#include <new>

namespace zolt {

namespace {

template <std::size_t N>
const char* pick(const char* const (&texts)[N], std::uint32_t v)
{
    // N is deduced from the table passed in, so each text function bounds itself; any value past
    // the end, e.g. waveText(4), returns "?".
    return v < N ? texts[v] : "?";
}

} // namespace

void clearPresetPadding(Preset& p)
{
    // The only padding in the record: 3 bytes after hardSync (157..159),
    // 2 after arpLatch (206..207) and 3 after hybrid (245..247).
    auto* bytes = reinterpret_cast<unsigned char*>(&p);
    // Each call zeroes from the byte after a one-byte flag up to the next field's offset; with
    // hardSync at 156 and type at 160 that is 160 - 156 - 1 = 3 bytes.
    std::memset(bytes + offsetof(Preset, hardSync) + 1, 0, offsetof(Preset, type) - offsetof(Preset, hardSync) - 1);
    std::memset(bytes + offsetof(Preset, arpLatch) + 1, 0, offsetof(Preset, arpFigure) - offsetof(Preset, arpLatch) - 1);
    std::memset(bytes + offsetof(Preset, hybrid) + 1, 0, offsetof(Preset, osc) - offsetof(Preset, hybrid) - 1);
}

Preset makePreset()
{
    // Brace initialisation sets every member, but the language does not promise zeroed padding, so
    // it is cleared explicitly.
    Preset p{};
    clearPresetPadding(p);
    return p;
}

bool samePresetBytes(const Preset& a, const Preset& b)
{
    // Compares raw bytes, padding included, so both records need cleared padding; identical NaN
    // bit patterns compare equal here, while +0 and -0 differ.
    return std::memcmp(&a, &b, sizeof(Preset)) == 0;
}

const char* waveText(std::uint32_t v)
{
    static const char* const t[] = {"SAW", "PULSE", "TRI", "SINE"};
    return pick(t, v);
}
const char* oscSourceText(std::uint32_t v)
{
    static const char* const t[] = {"OFF", "ANALOG", "FM", "WAVETABLE", "GRANULAR"};
    return pick(t, v);
}
const char* synthTypeText(std::uint32_t v)
{
    static const char* const t[] = {"ANALOG", "FM", "WAVETABLE"};
    return pick(t, v);
}
const char* voiceModeText(std::uint32_t v)
{
    static const char* const t[] = {"POLY", "MONO", "LEGATO"};
    return pick(t, v);
}
const char* lfoShapeText(std::uint32_t v)
{
    static const char* const t[] = {"SINE", "TRI", "SAW", "SQUARE", "S-H"};
    return pick(t, v);
}
const char* modSourceText(std::uint32_t v)
{
    static const char* const t[] = {"OFF",       "LFO",      "AMP ENV", "VCF ENV", "VELOCITY",
                                    "MOD WHEEL", "PRESSURE", "LFO 2",   "LFO 3",   "NOISE ENV"};
    return pick(t, v);
}
const char* modTargetText(std::uint32_t v)
{
    static const char* const t[] = {
        "CUTOFF", "PITCH", "WIDTH", "LEVEL", "FM DEPTH", "WT POS", "NOISE LVL", "NOISE TONE",
        "OSC 1 PITCH", "OSC 1 WIDTH", "OSC 1 LEVEL", "OSC 1 FM DEPTH", "OSC 1 POSITION", "OSC 1 GRAIN SIZE", "OSC 1 DENSITY", "OSC 1 WARP",
        "OSC 2 PITCH", "OSC 2 WIDTH", "OSC 2 LEVEL", "OSC 2 FM DEPTH", "OSC 2 POSITION", "OSC 2 GRAIN SIZE", "OSC 2 DENSITY", "OSC 2 WARP",
        "OSC 3 PITCH", "OSC 3 WIDTH", "OSC 3 LEVEL", "OSC 3 FM DEPTH", "OSC 3 POSITION", "OSC 3 GRAIN SIZE", "OSC 3 DENSITY", "OSC 3 WARP",
    };
    // Fails the build if the table length and modTargetCount ever differ.
    static_assert(sizeof t / sizeof t[0] == modTargetCount);
    return pick(t, v);
}
const char* lfo2ShapeText(std::uint32_t v)
{
    static const char* const t[] = {"SINE", "TRIANGLE", "SAW", "SQUARE"};
    return pick(t, v);
}
const char* lfo3ShapeText(std::uint32_t v)
{
    static const char* const t[] = {"SINE",     "TRIANGLE",    "SAW",   "SQUARE", "RANDOM 8",  "STAIRS UP",    "STAIRS DOWN",
                                    "ZIGZAG",   "BOUNCE",      "PULSE TRAIN", "ORBIT", "RISE FALL", "SMOOTH RANDOM"};
    return pick(t, v);
}
const char* noiseColorText(std::uint32_t v)
{
    static const char* const t[] = {"WHITE", "PINK", "BROWN", "WAV"};
    return pick(t, v);
}
const char* filterTypeText(std::uint32_t v)
{
    static const char* const t[] = {"LP12", "LP24", "HIGH PASS", "BAND PASS"};
    return pick(t, v);
}
const char* fmAlgorithmText(std::uint32_t v)
{
    static const char* const t[] = {"STACK", "PAIRS", "FAN", "ADDITIVE", "TWIN STACK", "BRANCH", "CASCADE", "SPLIT BELL"};
    return pick(t, v);
}
const char* gridText(std::uint32_t v)
{
    static const char* const t[] = {"1/4",  "1/4T",  "1/4D",  "1/8",  "1/8T",  "1/8D",  "1/16", "1/16T",
                                    "1/16D", "1/32", "1/32T", "1/32D", "1/64", "1/64T", "1/64D"};
    return pick(t, v);
}
const char* lfoSyncText(std::uint32_t v)
{
    static const char* const t[] = {"FREE HZ", "MPC/TEMPO"};
    return pick(t, v);
}
const char* lfoResetText(std::uint32_t v)
{
    static const char* const t[] = {"FREE", "NOTE", "TRANSPORT"};
    return pick(t, v);
}
const char* warpModeText(std::uint32_t v)
{
    static const char* const t[] = {"OFF", "BEND", "FOLD", "ASYMMETRY"};
    return pick(t, v);
}
const char* grainShapeText(std::uint32_t v)
{
    static const char* const t[] = {"PARABOLA", "HANN", "TRIANGLE", "SOFT BOX"};
    return pick(t, v);
}
const char* arpFigureText(std::uint32_t v)
{
    // The table is sized by arpFigureCount rather than by its initialisers.
    static const char* const t[arpFigureCount] = {
        "UP",       "DOWN",       "UP-DOWN",  "DOWN-UP",   "AS PLAYED", "RANDOM",      "CONVERGE",
        "DIVERGE",  "THUMB UP",   "THUMB DOWN", "SKIP TWO", "UP2 DOWN1", "OCTAVE JUMP", "FIFTH WALK",
        "CHORD",    "3-3-2",      "EUCLID 5/8", "BROWNIAN", "UP REPEAT", "RANDOM OCT",
    };
    return pick(t, v);
}

const char* switchText(std::uint32_t v)
{
    static const char* const t[] = {"OFF", "ON"};
    return pick(t, v);
}
const char* hybridLayoutText(std::uint32_t v)
{
    static const char* const t[] = {"LEGACY", "ON"};
    return pick(t, v);
}
const char* grainDirectionText(std::uint32_t v)
{
    static const char* const t[] = {"FORWARD", "REVERSE"};
    return pick(t, v);
}
const char* fmModeText(std::uint32_t v)
{
    static const char* const t[] = {"LINKED", "OPERATORS"};
    return pick(t, v);
}
const char* fmOperatorCountText(std::uint32_t v)
{
    static const char* const t[] = {"4 OPS", "6 OPS"};
    return pick(t, v);
}

double gridQuarterNotes(std::uint32_t index)
{
    // An index past the table clamps to the last grid entry.
    if (index >= gridCount) index = gridCount - 1;
    // Every three indexes halve the length and the remainder picks straight, triplet or dotted, in
    // gridText's order: index 4 gives 1/2 times 2/3 = 0.333 quarter notes (1/8T), and index 8
    // gives 1/4 times 1.5 = 0.375 (1/16D).
    const unsigned level = index / 3;
    const unsigned variant = index % 3;
    double length = 1.0 / static_cast<double>(1u << level);
    if (variant == 1) length *= 2.0 / 3.0;
    if (variant == 2) length *= 1.5;
    return length;
}

} // namespace zolt
