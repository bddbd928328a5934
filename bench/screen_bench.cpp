// Cost of one frame of the synth's screen as the display worker makes it
// every 100 ms: the snapshot of the shared regions and the drawing, for each
// screen (the gallery's scenes).
//   screen_bench                          Google Benchmark: time per frame
//   screen_bench --callgrind <case> [n]   draws the case's frame n times
//                                         (default 20) for
//     valgrind --tool=callgrind --toggle-collect=zoltBenchScreen ./screen_bench --callgrind <case>
//     (instructions per frame = collected Ir / n)
//   screen_bench --list                   the cases
#include "screen_scenes.h"

#include "run_benchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A case per screen, with the heaviest sound pages among them.
struct Case {
    const char* name;  // the case's name on the command line
    const char* scene; // the gallery scene it draws
};
constexpr Case cases[] = {
    {"sound-wavetable", "sound-30-osc-1-wt"},      {"sound-fm", "sound-00-filter"},
    {"sound-grains", "sound-44-osc-1-granular"},  {"sound-noise", "sound-66-noise-ads"},
    {"sound-lfo", "sound-51-lfo-3"},              {"sound-mixer", "sound-27-home"},
    {"sound-classic-wavetable", "sound-16-digital"}, {"sources", "picker-project"},
    {"library", "library-loaded"},                {"sequence", "sequence-recording"},
    {"session", "session-0"},                      {"info", "info"},
    {"workflow-editor", "workflow-editor-wavetable"}, {"workflow-assign", "workflow-assign"},
};

const zolt::tools::Scene* findScene(const char* name)
{
    for (const auto& scene : zolt::tools::galleryScenes()) {
        if (scene.name == name)
            return &scene;
    }
    return nullptr;
}

} // namespace

// Not inlined, so callgrind can count exactly the display worker's work.
extern "C" __attribute__((noinline)) bool zoltBenchScreen(const zolt::mpc::ScreenRegions& regions,
                                                          zolt::mpc::ScreenFrame& frame, zolt::mpc::Screen& screen)
{
    if (!zolt::mpc::takeScreenFrame(regions, frame))
        return false;
    zolt::mpc::drawScreenFrame(screen, frame);
    return true;
}

namespace {

struct Fixture {
    std::unique_ptr<zolt::tools::GalleryRegions> regions = std::make_unique<zolt::tools::GalleryRegions>();
    std::unique_ptr<zolt::mpc::ScreenFrame> frame = std::make_unique<zolt::mpc::ScreenFrame>();
    std::unique_ptr<zolt::mpc::Screen> screen = std::make_unique<zolt::mpc::Screen>();

    bool prepare(const zolt::tools::Scene& scene)
    {
        regions->reset();
        scene.setup(*regions);
        return zoltBenchScreen(regions->regions(), *frame, *screen);
    }
};

void run(benchmark::State& state, const char* sceneName)
{
    const zolt::tools::Scene* scene = findScene(sceneName);
    Fixture f;
    if (scene == nullptr || !f.prepare(*scene)) {
        state.SkipWithError("scene not drawn");
        return;
    }
    const zolt::mpc::ScreenRegions regions = f.regions->regions();
    for (auto _ : state)
        benchmark::DoNotOptimize(zoltBenchScreen(regions, *f.frame, *f.screen));
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

int callgrind(const char* name, int count)
{
    for (const Case& c : cases) {
        if (std::strcmp(c.name, name) != 0)
            continue;
        const zolt::tools::Scene* scene = findScene(c.scene);
        Fixture f;
        if (scene == nullptr) {
            std::fprintf(stderr, "no scene %s\n", c.scene);
            return 1;
        }
        f.regions->reset();
        scene->setup(*f.regions);
        const zolt::mpc::ScreenRegions regions = f.regions->regions();
        int drawn = 0;
        for (int i = 0; i < count; ++i)
            drawn += zoltBenchScreen(regions, *f.frame, *f.screen);
        std::printf("case=%s frames=%d drawn=%d\n", name, count, drawn);
        return drawn == count ? 0 : 1;
    }
    std::fprintf(stderr, "unknown case %s (--list names them)\n", name);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Case& c : cases)
            std::printf("%s\t%s\n", c.name, c.scene);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--callgrind") == 0) {
        if (argc < 3) {
            std::fprintf(stderr, "usage: %s --callgrind <case> [frames]\n", argv[0]);
            return 2;
        }
        const int count = argc >= 4 ? std::atoi(argv[3]) : 20;
        return callgrind(argv[2], count > 0 ? count : 20);
    }
    for (const Case& c : cases)
        benchmark::RegisterBenchmark((std::string("BM_Screen/") + c.name).c_str(), run, c.scene);
    return zolt::bench::runBenchmarks(argc, argv);
}
