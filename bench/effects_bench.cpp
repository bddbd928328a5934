// Cost of the effect stage (drive, ping-pong delay, comb reverb) per stereo
// frame at 44.1 kHz.
//   effects_bench                      Google Benchmark: time per frame and
//                                      real-time factor (x_realtime)
//   effects_bench --callgrind [frames] renders a fixed length once, for
//     valgrind --tool=callgrind --toggle-collect=zoltBenchEffects ./effects_bench --callgrind
//     (instructions per frame = collected Ir / frames; default 44100 frames)
#include "zolt/effects.h"

#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float rate = 44100.0f;
constexpr std::size_t inputFrames = 4096;

struct Controls {
    float drive, time, feedback, wet, reverb;
};
constexpr Controls allOn{0.3f, 0.3f, 0.45f, 0.35f, 0.3f};
constexpr Controls allOff{0.0f, 0.3f, 0.45f, 0.0f, 0.0f};

std::vector<float> makeInput()
{
    std::vector<float> v(2 * inputFrames);
    std::uint32_t x = 2463534242u;
    for (auto& s : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = (static_cast<float>(x & 0xFFFFFF) / 16777216.0f - 0.5f) * 0.8f;
    }
    return v;
}

} // namespace

// Not inlined, so callgrind can count exactly this call.
extern "C" __attribute__((noinline)) float zoltBenchEffects(zolt::Effects& fx, const float* input, std::size_t frames,
                                                           const Controls& c)
{
    float acc = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t k = 2 * (i % inputFrames);
        float l = input[k], r = input[k + 1];
        fx.tick(l, r, c.drive, c.time, c.feedback, c.wet, c.reverb, rate);
        acc += l + r;
    }
    return acc;
}

namespace {

void run(benchmark::State& state, const Controls& c)
{
    auto fx = std::make_unique<zolt::Effects>();
    const auto input = makeInput();
    zoltBenchEffects(*fx, input.data(), 44100, c);  // settle the delay time
    for (auto _ : state)
        benchmark::DoNotOptimize(zoltBenchEffects(*fx, input.data(), inputFrames, c));
    const double frames = static_cast<double>(state.iterations()) * inputFrames;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EffectsChain(benchmark::State& state) { run(state, allOn); }
void BM_EffectsBypass(benchmark::State& state) { run(state, allOff); }

} // namespace

BENCHMARK(BM_EffectsChain);
BENCHMARK(BM_EffectsBypass);

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--callgrind") == 0) {
        const long frames = argc >= 3 ? std::atol(argv[2]) : 44100;
        auto fx = std::make_unique<zolt::Effects>();
        const auto input = makeInput();
        const float acc = zoltBenchEffects(*fx, input.data(), frames > 0 ? static_cast<std::size_t>(frames) : 0, allOn);
        std::printf("effects frames=%ld checksum=%g\n", frames, static_cast<double>(acc));
        return 0;
    }
    return zolt::bench::runBenchmarks(argc, argv);
}
