// Sampling the banks for the wavetable picture and the grain cloud.
#include "wave_picture.h"

#include "sound_page.h"

#include "zolt/granular_bank.h"
#include "zolt/numeric.h"
#include "zolt/wavetable.h"
#include "zolt/wavetable_bank.h"
#include "zolt/wavetable_read.h"

#include <algorithm>
#include <cmath>

namespace zolt::mpc::view {

namespace {

// The pictures read the table as a low note would: its richest level.
constexpr float pictureHz = 20.0f;
// This rate is passed with pictureHz to sampleWavetable for every picture sample.
constexpr float pictureRate = 44100.0f;
// When no bank is given, this tableStatus marks the table as a user one.
constexpr std::uint32_t userTableStatus = 2;
constexpr float twoPiFloat = 6.28318530717958647692f;

// The oscillator's phase warp applied to a point x (0..1) of the cycle.
float warped(const HybridOscillator& osc, float x)
{
    // A warp of 0, a negative warp or NaN leaves x as it is.
    const float amount = clampUnit(osc.warp);
    const float mode = clampOrLow(osc.warpMode, 0.0f, 3.0f);
    if (!(amount > 0.0f))
        return x;
    // The mode is rounded. Mode 1 moves the cycle's midpoint to c: with amount 1, c is 0.95, so
    // the first 95% of x covers half the cycle. Mode 2 folds x(1 + 3 * amount) back and forth: at
    // amount 1, x 0.25 maps to 1 and x 0.5 maps to 0. Mode 3 adds a sine bend.
    switch (static_cast<int>(std::lround(mode))) {
    case 0: return x;
    case 1: {
        const float c = 0.5f + 0.45f * amount;
        return x < c ? 0.5f * x / c : 0.5f + 0.5f * (x - c) / (1.0f - c);
    }
    case 2: return 1.0f - std::fabs(1.0f - std::fmod(x * (1.0f + 3.0f * amount), 2.0f));
    default: return x + 0.14f * amount * std::sin(twoPiFloat * x);
    }
}

void wavetablePictures(ScreenState& state, const HybridOscillator& osc, std::uint32_t bank,
                       const WavetableBank* waves, std::uint64_t tableStatus)
{
    // Bank 0, or no bank, draws the built-in table. Bank n draws tables[n - 1], limited to the
    // loaded count. With count 3 and bank 5, drawn is 2, which is tables[1].
    const Wavetable* table = builtinWavetable();
    std::uint32_t drawn = 0;
    if (waves != nullptr) {
        const std::uint32_t count = std::clamp<std::uint32_t>(waves->count, 1, WavetableBank::slots);
        drawn = std::min(bank, count - 1);
        if (drawn > 0)
            table = &waves->tables[drawn - 1];
    }
    // With a bank present, the flag shows whether a loaded table drew. Without one, it comes from
    // tableStatus.
    state.wavetableUser = waves != nullptr ? drawn > 0 : tableStatus == userTableStatus;
    const float position = clampUnit(state.wavetablePosition);
    // The trace samples the current position. Frame f of the mesh samples the position f /
    // (meshFrames - 1), so frame 0 is position 0 and the last frame is position 1.
    for (unsigned i = 0; i < tracePoints; ++i) {
        const float x = warped(osc, static_cast<float>(i) / static_cast<float>(tracePoints - 1));
        state.wavetableTrace[i] = sampleWavetable(*table, x, position, pictureHz, pictureRate);
    }
    for (unsigned f = 0; f < meshFrames; ++f) {
        const float framePosition = static_cast<float>(f) / static_cast<float>(meshFrames - 1);
        for (unsigned j = 0; j < meshPoints; ++j) {
            const float x = warped(osc, static_cast<float>(j) / static_cast<float>(meshPoints - 1));
            state.wavetableMesh[f][j] = sampleWavetable(*table, x, framePosition, pictureHz, pictureRate);
        }
    }
}

void grainPictures(ScreenState& state, std::uint32_t bank, const GranularBank* grains)
{
    // The built-in table stands in until a granular entry is long enough and fits inside the pool.
    const float* samples = builtinWavetable()->data;
    std::uint64_t last = Wavetable::size - 1;
    if (grains != nullptr) {
        const std::uint32_t count = std::clamp<std::uint32_t>(grains->count, 1, GranularBank::slots);
        // A bank past the loaded count falls back to entry 0.
        const std::uint32_t entry = bank < count ? bank : 0;
        const std::uint64_t frames = grains->frames[entry];
        const std::uint64_t offset = grains->offsets[entry];
        if (frames >= GranularBank::minFrames && offset + frames <= GranularBank::poolCapacity) {
            samples = grains->samples + offset;
            last = frames - 1;
        }
    }
    for (unsigned i = 0; i < tracePoints; ++i)
        state.wavetableTrace[i] = samples[i * last / (tracePoints - 1)];
}

} // namespace

void fillWavePictures(ScreenState& state, std::uint32_t bank, const WavetableBank* waves,
                      const GranularBank* grains, std::uint64_t tableStatus)
{
    // The test order matches rightPanel, granular before wavetable. The granular picture reads the
    // oscillator's own bank rather than the bank argument.
    const HybridOscillator& osc = state.preset.osc[state.oscEditor % hybridOscillatorCount];
    if (state.preset.hybrid && osc.source == OscSource::Granular)
        grainPictures(state, osc.bank, grains);
    else if (wavetableShown(state))
        wavetablePictures(state, osc, bank, waves, tableStatus);
    else
        state.wavetableUser = waves != nullptr ? false : tableStatus == userTableStatus;
}

} // namespace zolt::mpc::view
