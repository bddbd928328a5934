// Cost of the whole engine at 44.1 kHz, rendered in blocks of 128 frames as
// the host's audio thread does.
//   engine_bench                    Google Benchmark: real-time factor
//                                   (x_realtime = seconds of audio per CPU second)
//   engine_bench --callgrind CASE [frames]
//                                   renders CASE once for instruction counts:
//     valgrind --tool=callgrind --toggle-collect=zoltBenchRender ./engine_bench --callgrind typical
//     valgrind --tool=callgrind --toggle-collect='*zolt::Synth::renderVoice*' ./engine_bench --callgrind legacy_voice
//     (instructions per sample = collected Ir / frames / voices; scripts/bench.sh --callgrind does the sums)
//   CASE: legacy_voice (1 voice), typical (factory "Warm Pad", 8 voices), typical_legacy (8 voices),
//         worst (8 voices), filter (one filter, moving cutoff),
//         typical_knob, worst_knob (the same sounds with a knob turned: from
//         frame 1024 on, once the sound's own ramp has ended, a new cutoff
//         every 128-frame block, so the settings ramp all the time; counted
//         in zoltBenchKnob, the preset change with the block),
//         bank (each of the 88 factory sounds playing 8 voices, one after
//         the other; each sound is one call of zoltBenchSound, so
//         valgrind --dump-after=zoltBenchSound gives one count per sound)
#include "zolt/dsp.h"
#include "zolt/factory_bank.h"
#include "zolt/synth.h"

#include "bench_sounds.h"
#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float rate = 44100.0f;
constexpr std::size_t block = 128;

// A legacy analog voice: saw and pulse, the sub oscillator, the two-stage
// filter whose long envelope decay keeps the cutoff moving, three envelopes.
zolt::Preset legacyAnalog()
{
    zolt::Preset p = zolt::makePreset();
    p.type = zolt::SynthType::Analog;
    p.wave1 = zolt::Wave::Saw;
    p.wave2 = zolt::Wave::Pulse;
    p.subLevel = 0.5f;
    p.filterType = 1;
    p.filterEnv = 3.0f;
    p.filter = zolt::ADSRSettings{0.002f, 20.0f, 0.0f, 0.5f};
    p.amp = zolt::ADSRSettings{0.005f, 0.3f, 0.8f, 0.5f};
    p.chorus = 0.0f;
    return p;
}

// The worst case: three six-operator FM oscillators in operator mode, noise,
// an active matrix, drive, delay, reverb and chorus.
zolt::Preset worstCase()
{
    zolt::Preset p = zolt::bench::typicalLegacy();
    p.filter = zolt::ADSRSettings{0.002f, 20.0f, 0.0f, 0.5f}; // the cutoff keeps moving
    p.hybrid = true;
    for (unsigned i = 0; i < zolt::hybridOscillatorCount; ++i) {
        zolt::HybridOscillator& o = p.osc[i];
        o.source = zolt::OscSource::FM;
        o.level = 0.8f;
        o.fmMode = 1.0f;
        o.fmSix = 1.0f;
        o.algorithm = i * 2;
        o.depth = 3.0f;
        o.feedback = 0.3f;
        o.tune = static_cast<float>(i) * 7.0f;
        o.stereo = 0.4f;
        for (unsigned k = 0; k < zolt::fmOperatorCount; ++k) {
            o.operators[k].level = 0.8f;
            o.operators[k].ratio = static_cast<float>(k + 1);
            o.operators[k].decay = 2.0f;
            o.operators[k].sustain = 0.5f;
        }
    }
    p.noiseLevel = 0.2f;
    p.noiseColor = 1;
    p.drive = 0.3f;
    p.matrix[0] = zolt::ModRoute{zolt::ModSource::Lfo, zolt::ModTarget::Cutoff, 0.3f};
    p.matrix[1] = zolt::ModRoute{zolt::ModSource::Lfo2, zolt::ModTarget::APitch, 0.01f};
    p.matrix[2] = zolt::ModRoute{zolt::ModSource::Velocity, zolt::ModTarget::Level, 0.2f};
    p.matrix[3] = zolt::ModRoute{zolt::ModSource::FilterEnvelope, zolt::ModTarget::BFmDepth, 0.1f};
    return p;
}

struct Case {
    const char* name;
    zolt::Preset (*preset)();
    int voices;
    bool knob; // the cutoff knob turns on every block
};

const Case cases[] = {
    {"legacy_voice", legacyAnalog, 1, false},
    {"typical", zolt::bench::typicalLoad, 8, false},
    {"typical_legacy", zolt::bench::typicalLegacy, 8, false},
    {"worst", worstCase, 8, false},
    {"typical_knob", zolt::bench::typicalLoad, 8, true},
    {"worst_knob", worstCase, 8, true},
};

// The knob starts turning once the sound has settled (its 15 ms ramp from
// the engine's first preset has ended), as a player turns it after
// choosing the sound.
constexpr std::size_t knobStart = 1024;

// The knob: the cutoff swept two octaves up and down around the sound's own
// (one cycle in 1.5 s), a new value on every block as the library sends a
// knob move (the whole preset, which ramps to the new value over 15 ms).
zolt::Preset turned(const zolt::Preset& sound, std::size_t frame)
{
    zolt::Preset p = sound;
    const double cycles = static_cast<double>(frame) / (1.5 * rate);
    p.cutoff = static_cast<float>(sound.cutoff * std::exp2(2.0 * std::sin(6.283185307179586 * cycles)));
    return p;
}

const Case* findCase(const char* name)
{
    for (const auto& c : cases)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

std::unique_ptr<zolt::Synth> start(const Case& c)
{
    auto synth = std::make_unique<zolt::Synth>(rate);
    synth->setPreset(c.preset());
    for (int i = 0; i < c.voices; ++i)
        synth->noteOn(zolt::bench::typicalChord[i], 0.9f, 0);
    synth->modWheel(0.5f, 0);
    return synth;
}

} // namespace

// Not inlined, so callgrind can count exactly this call.
extern "C" __attribute__((noinline)) void zoltBenchRender(zolt::Synth& synth, float* out, std::size_t frames)
{
    for (std::size_t done = 0; done < frames; done += block)
        synth.render(out, frames - done < block ? frames - done : block);
}

// One block with a knob move before it: the preset change and the render.
extern "C" __attribute__((noinline)) void zoltBenchKnob(zolt::Synth& synth, const zolt::Preset& preset, float* out,
                                                       std::size_t frames)
{
    synth.setPreset(preset);
    synth.render(out, frames);
}

// All frames of one sound of the bank case, in blocks into out (2 x frames).
extern "C" __attribute__((noinline)) void zoltBenchSound(zolt::Synth& synth, float* out, std::size_t frames)
{
    for (std::size_t done = 0; done < frames; done += block)
        synth.render(out + 2 * done, frames - done < block ? frames - done : block);
}

extern "C" __attribute__((noinline)) float zoltBenchFilter(zolt::Filter& f, std::size_t frames)
{
    float acc = 0.0f;
    float x = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        x = x > 0.9f ? -0.9f : x + 0.013f; // a cheap saw as input
        const float cutoff = 300.0f + static_cast<float>(i % 4096); // moves every sample
        acc += f.tick(x, cutoff, 0.4f, rate, 1, 0.0f);
    }
    return acc;
}

namespace {

void runCase(benchmark::State& state, const Case& c)
{
    auto synth = start(c);
    std::vector<float> out(2 * block);
    zoltBenchRender(*synth, out.data(), 4096); // past the preset ramp and attacks
    const zolt::Preset sound = c.preset();
    std::size_t frame = 4096;
    for (auto _ : state) {
        if (c.knob)
            zoltBenchKnob(*synth, turned(sound, frame), out.data(), block);
        else
            zoltBenchRender(*synth, out.data(), block);
        frame += block;
        benchmark::DoNotOptimize(out.data());
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

void BM_LegacyVoice(benchmark::State& state) { runCase(state, *findCase("legacy_voice")); }
void BM_TypicalLoad(benchmark::State& state) { runCase(state, *findCase("typical")); }
void BM_TypicalLegacy(benchmark::State& state) { runCase(state, *findCase("typical_legacy")); }
void BM_WorstCase(benchmark::State& state) { runCase(state, *findCase("worst")); }
void BM_TypicalKnob(benchmark::State& state) { runCase(state, *findCase("typical_knob")); }
void BM_WorstKnob(benchmark::State& state) { runCase(state, *findCase("worst_knob")); }

// FNV-1a over the bits of the samples: shows whether a change to the engine
// changed its output.
std::uint64_t fnv(std::uint64_t hash, const float* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    return hash;
}

// A fresh engine playing factory sound i with the chord.
std::unique_ptr<zolt::Synth> startSound(int i)
{
    auto synth = std::make_unique<zolt::Synth>(rate);
    synth->setPreset(zolt::mpc::factoryPreset(i));
    for (int note : zolt::bench::typicalChord)
        synth->noteOn(note, 0.9f, 0);
    synth->modWheel(0.5f, 0);
    return synth;
}

// Every factory sound in turn, one block each per iteration: x_realtime is
// that of the bank's average sound.
void BM_FactoryBank(benchmark::State& state)
{
    std::vector<std::unique_ptr<zolt::Synth>> synths;
    std::vector<float> out(2 * block);
    std::vector<float> settle(2 * 4096);
    for (int i = 0; i < zolt::mpc::factoryPresetCount; ++i) {
        synths.push_back(startSound(i));
        zoltBenchSound(*synths.back(), settle.data(), 4096);
    }
    for (auto _ : state) {
        for (auto& synth : synths)
            zoltBenchSound(*synth, out.data(), block);
        benchmark::DoNotOptimize(out.data());
    }
    const double frames = static_cast<double>(state.iterations()) * block * static_cast<double>(synths.size());
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

void BM_FilterMovingCutoff(benchmark::State& state)
{
    zolt::Filter f;
    for (auto _ : state)
        benchmark::DoNotOptimize(zoltBenchFilter(f, block));
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_LegacyVoice);
BENCHMARK(BM_TypicalLoad);
BENCHMARK(BM_TypicalLegacy);
BENCHMARK(BM_WorstCase);
BENCHMARK(BM_TypicalKnob);
BENCHMARK(BM_WorstKnob);
BENCHMARK(BM_FactoryBank);
BENCHMARK(BM_FilterMovingCutoff);

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--callgrind") == 0) {
        const long asked = argc >= 4 ? std::atol(argv[3]) : 44100;
        const std::size_t frames = asked > 0 ? static_cast<std::size_t>(asked) : 44100;
        if (std::strcmp(argv[2], "filter") == 0) {
            zolt::Filter f;
            std::printf("filter frames=%zu checksum=%g\n", frames, static_cast<double>(zoltBenchFilter(f, frames)));
            return 0;
        }
        if (std::strcmp(argv[2], "bank") == 0) {
            // Counted from the note-ons on, as the other cases.
            std::vector<float> out(2 * frames);
            std::uint64_t hash = 14695981039346656037ull;
            for (int i = 0; i < zolt::mpc::factoryPresetCount; ++i) {
                auto synth = startSound(i);
                zoltBenchSound(*synth, out.data(), frames);
                hash = fnv(hash, out.data(), out.size());
            }
            std::printf("bank sounds=%d frames=%zu each checksum=%016llx\n", zolt::mpc::factoryPresetCount, frames,
                        static_cast<unsigned long long>(hash));
            return 0;
        }
        const Case* c = findCase(argv[2]);
        if (!c) {
            std::fprintf(stderr, "unknown case %s\n", argv[2]);
            return 2;
        }
        auto synth = start(*c);
        std::vector<float> out(2 * block);
        // Counted from the note-ons on: the 15 ms preset ramp and the attacks
        // are a small part of a second. The checksum (FNV-1a over the output
        // bits) shows whether a change to the engine changed its samples.
        std::uint64_t hash = 14695981039346656037ull;
        const zolt::Preset sound = c->preset();
        for (std::size_t done = 0; done < frames; done += block) {
            const std::size_t n = frames - done < block ? frames - done : block;
            if (c->knob && done >= knobStart)
                zoltBenchKnob(*synth, turned(sound, done), out.data(), n);
            else
                zoltBenchRender(*synth, out.data(), n);
            hash = fnv(hash, out.data(), 2 * n);
        }
        std::printf("%s frames=%zu voices=%d active=%u checksum=%016llx\n", c->name, frames, c->voices,
                    synth->activeVoices(), static_cast<unsigned long long>(hash));
        return 0;
    }
    return zolt::bench::runBenchmarks(argc, argv);
}
