// Cost of the interposed snd_pcm_writei, over the library's own state as the
// preloaded library holds it, with a device that takes every frame at once.
// A mixed write is the host's whole write: the MIDI intake applies its
// event and clock queues, the sequencer cuts the block, the synth renders,
// the mixer adds it to the host's samples and hands what the device took to
// the recorder's tap.
//   pcm_write_bench                  Google Benchmark
//   pcm_write_bench --callgrind CASE [count]
//     passive         count writes of 128 frames with no observer region
//     tracked         count writes on a tracked stream that is not the main output
//     silent          count frames of mixed 128-frame writes, the synth silent
//     typical         count frames of mixed writes with the typical load playing
//     silent-block, typical-block
//                     the same (bench.sh counts them per 128-frame block)
//   scripts/bench.sh --callgrind counts the instructions inside
//   observedPcmWritei (all of it, or outside Synth::render: the library's own
//   share); the passive and tracked cases count per call, the others per
//   frame or per block.
#include "bass_trial.h"
#include "pcm_calls.h"

#include "zolt/capture_recorder.h"
#include "zolt/clock_gate.h"
#include "zolt/performance_midi.h"

#include "bench_sounds.h"
#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace zolt::host;

constexpr unsigned long block = 128;

// The device: takes every frame.
long benchDevice(PcmHandle*, const void*, unsigned long frames)
{
    return static_cast<long>(frames);
}

PcmHandle* handle(std::uintptr_t value)
{
    return reinterpret_cast<PcmHandle*>(value);
}

// The library's state in one of the cases, built the way the constructor
// builds it in the host.
struct World {
    std::unique_ptr<ObserverLibrary> lib = std::make_unique<ObserverLibrary>();
    std::unique_ptr<HandleObserver> observer = std::make_unique<HandleObserver>();
    std::unique_ptr<BassTrialStats> stats = std::make_unique<BassTrialStats>();
    std::unique_ptr<SeqStats> seq = std::make_unique<SeqStats>();
    std::unique_ptr<PerformanceState> performance = std::make_unique<PerformanceState>();
    std::unique_ptr<BassTrial> bass = std::make_unique<BassTrial>(0, false, true);
    std::unique_ptr<PerformanceCapture> capture = std::make_unique<PerformanceCapture>();
    // The recorder on the capture region, as start-up makes it: the mixer's
    // tap of every accepted piece ends there (no take open).
    std::unique_ptr<zolt::CaptureRecorder> recorder = std::make_unique<zolt::CaptureRecorder>(*capture, *performance);
    std::unique_ptr<zolt::PerformanceMidi> midi;
    std::unique_ptr<zolt::MpcClockGate> gate = std::make_unique<zolt::MpcClockGate>();
    PcmHandle* pcm = handle(0x1000);
    std::vector<std::int32_t> host = std::vector<std::int32_t>(2 * block, 1 << 20);

    explicit World(std::string_view name)
    {
        ObserverLibrary& l = *lib;
        l.observer.writer.store(benchDevice);
        if (name == "passive")
            return;
        l.scope = Scope::Host;
        const bool tracked = name == "tracked";
        HandleSlot* slot = createSlot(*observer, {0x1000, 0, tracked ? 1 : 0, 0, 0,
                                                  tracked ? CardKind::Usb : CardKind::I2s});
        const HandleConfig main{10, 0, 3, 2, 44100, 128, 512};
        configureSlot(*observer, *slot, &main);
        l.bassStats.store(stats.get());
        l.bass.store(bass.get());
        l.midiStats.store(seq.get());
        l.performance.store(performance.get());
        midi = std::make_unique<zolt::PerformanceMidi>(*seq, *performance, capture.get(), PerformanceConfig{},
                                                       recorder.get());
        l.midi.store(midi.get());
        l.masterClockGate.store(gate.get());
        l.observer.shared.store(observer.get());
        if (name.substr(0, 7) == "typical") {
            // The chord arrives through the event queue, as from the keyboard.
            midi->loadSound(zolt::bench::typicalLoad(), *bass);
            for (int note : zolt::bench::typicalChord)
                midi->push({zolt::event_kind::noteOn, 0, static_cast<std::uint32_t>(note), 115});
            bass->synth().modWheel(0.5f, 16);
        }
    }
};

} // namespace

extern "C" __attribute__((noinline)) long zoltBenchWrite(World& w, unsigned long frames)
{
    return observedPcmWritei(*w.lib, w.pcm, w.host.data(), frames);
}

namespace {

void runCase(benchmark::State& state, const char* name)
{
    World w(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(zoltBenchWrite(w, block));
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["x_realtime"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}

void BM_PassiveWrite(benchmark::State& state) { runCase(state, "passive"); }
void BM_TrackedWrite(benchmark::State& state) { runCase(state, "tracked"); }
void BM_MixedSilent(benchmark::State& state) { runCase(state, "silent"); }
void BM_MixedTypical(benchmark::State& state) { runCase(state, "typical"); }

} // namespace

BENCHMARK(BM_PassiveWrite);
BENCHMARK(BM_TrackedWrite);
BENCHMARK(BM_MixedSilent);
BENCHMARK(BM_MixedTypical);

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--callgrind") == 0) {
        const std::string_view name = argv[2];
        const bool perCall = name == "passive" || name == "tracked";
        if (!perCall && name != "silent" && name != "typical" && name != "silent-block" && name != "typical-block") {
            std::fprintf(stderr, "unknown case %s\n", argv[2]);
            return 2;
        }
        const long asked = argc >= 4 ? std::atol(argv[3]) : 44100;
        const unsigned long count = asked > 0 ? static_cast<unsigned long>(asked) : 44100;
        World w(name);
        unsigned long accepted = 0;
        // Per call: `count` writes; per frame: `count` frames in 128-frame writes.
        const unsigned long writes = perCall ? count : (count + block - 1) / block;
        for (unsigned long i = 0; i < writes; ++i)
            accepted += static_cast<unsigned long>(zoltBenchWrite(w, block));
        std::printf("%s writes=%lu accepted=%lu mixed=%llu clipped=%llu\n", argv[2], writes, accepted,
                    static_cast<unsigned long long>(w.bass->counters().mixedCalls),
                    static_cast<unsigned long long>(w.bass->counters().clipped));
        return 0;
    }
    return zolt::bench::runBenchmarks(argc, argv);
}
