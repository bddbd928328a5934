// Every factory sound played through the engine: a broken recipe (a silent
// oscillator mix, a runaway filter, a NaN) shows here even when each field
// on its own looks right.
#include "zolt/factory_bank.h"
#include "zolt/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace zolt;
using namespace zolt::mpc;

namespace {

constexpr float rate = 44100.0f;
constexpr std::size_t block = 128;

struct Played {
    bool finite = true;
    double rms = 0.0;
    float peak = 0.0f;
};

// Holds middle C (and, for the polyphonic sounds, a fifth above) for one
// second, then renders a short release tail.
Played play(const Preset& preset)
{
    auto synth = std::make_unique<Synth>(rate);
    synth->setPreset(preset);
    synth->noteOn(60, 0.8f, 0);
    synth->noteOn(67, 0.8f, 0);

    Played r;
    std::vector<float> buf(block * 2);
    double sum = 0.0;
    std::size_t count = 0;
    const std::size_t held = static_cast<std::size_t>(rate);
    const std::size_t total = held + static_cast<std::size_t>(rate / 4);
    for (std::size_t done = 0; done < total; done += block) {
        if (done >= held && done < held + block) {
            synth->noteOff(60, 0);
            synth->noteOff(67, 0);
        }
        synth->render(buf.data(), block);
        for (float x : buf) {
            if (!std::isfinite(x))
                r.finite = false;
            r.peak = std::max(r.peak, std::fabs(x));
            if (done < held) {
                sum += static_cast<double>(x) * x;
                ++count;
            }
        }
    }
    r.rms = std::sqrt(sum / static_cast<double>(count));
    return r;
}

} // namespace

TEST(FactoryRender, EverySoundIsFiniteAndAudible)
{
    for (int i = 0; i < factoryPresetCount; ++i) {
        const Played r = play(factoryPreset(i));
        SCOPED_TRACE(testing::Message() << i << " " << factoryName(i) << ": rms " << r.rms << " peak " << r.peak);
        EXPECT_TRUE(r.finite);
        EXPECT_GT(r.rms, 1e-3);
        EXPECT_LT(r.peak, 4.0f);
        if (::testing::Test::HasFailure())
            return;
    }
}
