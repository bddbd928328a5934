// Cost of each hybrid oscillator source on its own, per voice and sample at
// 44.1 kHz: one voice's hybrid section with a single oscillator sounding,
// rendered in blocks of hybridBlockFrames as the engine renders its voices,
// and the noise generator.
//   hybrid_oscillator_bench                        Google Benchmark: time per
//                                                  sample and real-time factor
//   hybrid_oscillator_bench --callgrind SOURCE [samples]
//     renders a fixed length once, for
//     valgrind --tool=callgrind --toggle-collect=zoltBenchHybrid ./hybrid_oscillator_bench --callgrind fm-ops6
//     (instructions per sample = collected Ir / samples; default 44100)
//     scripts/bench.sh --callgrind runs every source that way and prints the counts.
// SOURCE: analog1 analog3 fm-linked4 fm-ops6 fm-ops6-alone fm-ops6-unprepared fm-ops6-decay
//         wavetable-warp granular noise-white noise-pink noise-wav
// The frame is prepared once (prepareHybridFrame) as the engine prepares it
// for all voices whenever the settings change; fm-ops6-unprepared leaves it
// unprepared, so the voice works out the shared amounts every sample.
// fm-ops6-decay measures the operators while their envelopes are still
// decaying; fm-ops6-alone calls fmHybridOperator directly, one sample at a
// time with nothing prepared.
#include "zolt/granular_bank.h"
#include "zolt/hybrid_oscillator.h"
#include "zolt/preset.h"

#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr float rate = 44100.0f;
constexpr std::size_t blockSamples = 4096;

enum class Kind { Hybrid, FmAlone, Noise };

// One voice playing one source, set up as the engine holds it after its
// crossfades have ended.
struct Bench {
    zolt::Preset preset = zolt::makePreset();
    zolt::HybridVoiceState state{};
    zolt::HybridFrame frame{};
    zolt::HybridScratch scratch{};
    zolt::HybridVoiceInput voice{};
    zolt::NoiseState noise{};
    float mod[zolt::modTargetCount] = {};
    float wtDisplay = 0.0f;
    float positions[zolt::hybridOscillatorCount] = {};
    std::unique_ptr<zolt::GranularBank> bank;
    zolt::GrainSlotTable slots; // what the engine reads of `bank`
    Kind kind = Kind::Hybrid;

    explicit Bench(const std::string& source)
    {
        using namespace zolt;
        preset.hybrid = true;
        HybridOscillator& o = preset.osc[0];
        o.level = 1.0f;
        o.source = OscSource::Analog;
        if (source == "analog3") {
            o.unison = 3.0f;
            o.stereo = 0.7f;
        } else if (source == "fm-linked4") {
            o.source = OscSource::FM;
            o.algorithm = 1;
            o.depth = 3.0f;
            o.feedback = 0.3f;
        } else if (source.rfind("fm-ops6", 0) == 0) {
            o.source = OscSource::FM;
            o.fmMode = 1.0f;
            o.fmSix = 1.0f;
            o.algorithm = 0;
            o.depth = 3.0f;
            o.feedback = 0.3f;
            for (unsigned k = 0; k < fmOperatorCount; ++k) {
                o.operators[k].level = 1.0f;
                o.operators[k].ratio = static_cast<float>(k + 1);
                if (source == "fm-ops6-decay") { // still decaying while measured
                    o.operators[k].decay = 20.0f;
                    o.operators[k].sustain = 0.2f;
                }
            }
            if (source == "fm-ops6-alone")
                kind = Kind::FmAlone;
        } else if (source == "wavetable-warp") {
            o.source = OscSource::Wavetable;
            o.position = 0.4f;
            o.warpMode = 2.0f;
            o.warp = 0.5f;
        } else if (source == "granular") {
            o.source = OscSource::Granular;
            o.grainSize = 0.08f;
            o.grainDensity = 30.0f;
            o.grainSpray = 0.2f;
        } else if (source.rfind("noise-", 0) == 0) {
            kind = Kind::Noise;
            preset.noiseColor = source == "noise-white" ? 0 : source == "noise-pink" ? 1 : 3;
            preset.noiseBank = 1;
            preset.noiseTone = 9000.0f;
            if (source == "noise-wav") {
                bank = std::make_unique<GranularBank>();
                bank->count = 2;
                bank->frames[1] = 44100;
                bank->rates[1] = 44100;
                bank->offsets[1] = 0;
                std::uint32_t x = 2463534242u;
                for (unsigned k = 0; k < 44100; ++k) {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    bank->samples[k] = static_cast<float>(x & 0xFFFFFF) / 8388608.0f - 1.0f;
                }
                slots = grainSlotsOf(*bank);
            }
        } else if (source != "analog1") {
            std::fprintf(stderr, "unknown source %s\n", source.c_str());
            std::exit(2);
        }
        frame.target = &preset;
        frame.current = &preset;
        frame.sourceWeights[0][static_cast<unsigned>(o.source)] = 1.0f;
        frame.waveWeights[0][0] = 1.0f;
        for (unsigned i = 1; i < hybridOscillatorCount; ++i)
            frame.sourceWeights[i][0] = 1.0f;
        frame.rate = rate;
        frame.lfo = 0.3f;
        frame.scratch = &scratch; // the working space the engine keeps
        // As the engine does for all voices whenever the settings change.
        if (source != "fm-ops6-unprepared")
            prepareHybridFrame(frame);
        voice.mod = mod;
        voice.hz = 220.0f;
        voice.filterEnvelope = 0.6f;
        voice.velocity = 0.8f;
        voice.age = 3;
        voice.note = 57;
        gateHybridOperators(state, true);
    }
};

} // namespace

// Not inlined, so callgrind can count exactly this call.
extern "C" __attribute__((noinline)) float zoltBenchHybrid(Bench& b, std::size_t samples)
{
    float acc = 0.0f;
    const zolt::HybridDisplay display{&b.wtDisplay, b.positions};
    switch (b.kind) {
    case Kind::Hybrid: {
        // In blocks, as the engine renders its voices.
        constexpr unsigned blockFrames = zolt::hybridBlockFrames;
        float hz[blockFrames];
        float envelope[blockFrames];
        float x[blockFrames];
        float side[blockFrames];
        for (unsigned n = 0; n < blockFrames; ++n) {
            hz[n] = b.voice.hz;
            envelope[n] = b.voice.filterEnvelope;
        }
        zolt::HybridVoiceBlock block;
        block.mod = nullptr; // no matrix: the engine passes no modulation
        block.hz = hz;
        block.pitchHeld = true; // one pitch, as a voice without vibrato or bend has it
        block.filterEnvelope = envelope;
        block.velocity = b.voice.velocity;
        block.age = b.voice.age;
        block.note = b.voice.note;
        for (std::size_t done = 0; done < samples; done += block.count) {
            block.count = samples - done < blockFrames ? static_cast<unsigned>(samples - done) : blockFrames;
            zolt::renderHybridBlock(b.state, b.frame, block, display, x, side);
            for (unsigned n = 0; n < block.count; ++n)
                acc += x[n] + side[n];
        }
        break;
    }
    case Kind::FmAlone:
        for (std::size_t i = 0; i < samples; ++i)
            acc += zolt::fmHybridOperator(b.state[0], b.preset.osc[0], b.voice.hz, 2.0f, 3.0f, 0.8f, rate);
        break;
    case Kind::Noise:
        for (std::size_t i = 0; i < samples; ++i)
            acc += zolt::renderNoise(b.noise, b.preset, b.preset, b.mod, b.voice.age, b.voice.note, b.bank ? &b.slots : nullptr, rate);
        break;
    }
    return acc;
}

namespace {

void run(benchmark::State& state, const char* source)
{
    auto b = std::make_unique<Bench>(source);
    zoltBenchHybrid(*b, 4410); // past the start of the note
    for (auto _ : state)
        benchmark::DoNotOptimize(zoltBenchHybrid(*b, blockSamples));
    const double samples = static_cast<double>(state.iterations()) * blockSamples;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["x_realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.counters["per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK_CAPTURE(run, analog1, "analog1");
BENCHMARK_CAPTURE(run, analog3, "analog3");
BENCHMARK_CAPTURE(run, fm_linked4, "fm-linked4");
BENCHMARK_CAPTURE(run, fm_ops6, "fm-ops6");
BENCHMARK_CAPTURE(run, fm_ops6_alone, "fm-ops6-alone");
BENCHMARK_CAPTURE(run, fm_ops6_unprepared, "fm-ops6-unprepared");
BENCHMARK_CAPTURE(run, fm_ops6_decay, "fm-ops6-decay");
BENCHMARK_CAPTURE(run, wavetable_warp, "wavetable-warp");
BENCHMARK_CAPTURE(run, granular, "granular");
BENCHMARK_CAPTURE(run, noise_white, "noise-white");
BENCHMARK_CAPTURE(run, noise_pink, "noise-pink");
BENCHMARK_CAPTURE(run, noise_wav, "noise-wav");

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--callgrind") == 0) {
        const long samples = argc >= 4 ? std::atol(argv[3]) : 44100;
        auto b = std::make_unique<Bench>(argv[2]);
        const float acc = zoltBenchHybrid(*b, samples > 0 ? static_cast<std::size_t>(samples) : 0);
        std::printf("%s samples=%ld checksum=%g\n", argv[2], samples, static_cast<double>(acc));
        return 0;
    }
    return zolt::bench::runBenchmarks(argc, argv);
}
