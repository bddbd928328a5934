// A pad of a device project as the synth's sound source, end to end: the
// test host runs with the library preloaded and the simulated display
// behind it, the watcher runs its session beside it, and the card holds a
// project made here whose pad 1 is a steady tone. On the panel the user
// turns from the granular oscillator's page to the source picker (the
// watcher lists the card's projects) and presses pad 1: the watcher appends
// the pad's sample to the live banks and answers, the synth previews it and
// a note played afterwards sounds at the tone's pitch moved by the note.
// Then the watcher prepares the banks for the next start: the card's cache
// brings back the same entry, and the host started again plays it as before.
#include <gtest/gtest.h>

#include "support/host_beat.h"
#include "support/process_sandbox.h"
#include "support/project_fixture.h"

#include "zolt/factory_bank.h"
#include "zolt/granular_bank.h"
#include "zolt/mpc_parameters.h"
#include "zolt/performance_io.h"
#include "zolt/wavetable_bank.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace zolt;
using namespace zolt::test;

namespace {

const std::string watcherProgram = std::string(ZOLT_BUILD_DIR) + "/watcher/zolt_performance_watch";
constexpr double rate = 44100.0;

// The pad's sample: half a second of a 300 Hz sine, a whole number of
// cycles, so that the grains' reads wrap around it without a step.
constexpr double sourceHz = 300.0;
constexpr std::size_t sourceFrames = 22050;
// A granular source reads its sample at the note's pitch over middle C (the
// sample's root): note 72, an octave up, plays it twice as fast.
constexpr int playedNote = 72;
constexpr double playedHz = sourceHz * 2.0;

const std::string surface = "raw-in hw:4,0,0 ";

// The performance the host starts with: factory sound 1 turned into one
// granular oscillator that reads its sample straight (no spray, scan,
// detune, drift or movement), with oscillators B and C and the noise
// silent, the filter open and no effects, so that the output's pitch is the
// sample's pitch moved by the note alone.
host::PerformanceConfig granularPerformance()
{
    using P = mpc::Parameter;
    const std::pair<P, float> values[] = {
        {P::HybridEnabled, 1.0f},    {P::OscASource, 4.0f},      {P::OscALevel, 1.0f},     {P::OscATune, 0.0f},
        {P::OscAFine, 0.0f},         {P::OscAPhase, 0.0f},       {P::OscARandom, 0.0f},    {P::OscAPosition, 0.0f},
        {P::OscAScan, 0.0f},         {P::OscABank, 0.0f},        {P::OscAGrainSize, 0.1f}, {P::OscAGrainDensity, 20.0f},
        {P::OscAGrainSpray, 0.0f},   {P::OscAGrainPitch, 0.0f},  {P::OscAGrainReverse, 0.0f}, {P::OscAStereo, 0.0f},
        {P::OscADrift, 0.0f},        {P::OscATrim, 1.0f},        {P::OscBLevel, 0.0f},     {P::OscCLevel, 0.0f},
        {P::NoiseLevel, 0.0f},       {P::Vibrato, 0.0f},         {P::M1Depth, 0.0f},       {P::M2Depth, 0.0f},
        {P::M3Depth, 0.0f},          {P::M4Depth, 0.0f},         {P::MacroMove, 0.0f},     {P::MacroSpace, 0.0f},
        {P::Chorus, 0.0f},           {P::DelayMix, 0.0f},        {P::ReverbMix, 0.0f},     {P::Drive, 0.0f},
        {P::Cutoff, 20000.0f},       {P::Resonance, 0.0f},       {P::FilterAmount, 0.0f},  {P::ArpEnabled, 0.0f},
        {P::Glide, 0.0f},            {P::AmpAttack, 0.005f},     {P::AmpSustain, 1.0f},
    };
    host::PerformanceConfig cfg;
    cfg.preset = 1;
    for (const auto& [parameter, value] : values) {
        Preset p = mpc::factoryPreset(0);
        mpc::setParameterValue(p, parameter, value);
        cfg.parameters[static_cast<unsigned>(parameter)] =
            static_cast<std::int32_t>(std::lround(mpc::parameterNormalized(p, parameter) * 16383.0f));
    }
    return cfg;
}

// The card root the staged run directory's report-dir names (card /
// MPC-ZOLT-SESSIONS / RUN-1).
fs::path cardRoot()
{
    std::ifstream in(stagedRunDirectory() + "/report-dir");
    std::string line;
    std::getline(in, line);
    return fs::path(line).parent_path().parent_path();
}

// card / MPC-Sample / Tone.xpj: one track "Keys" whose pad 1 (layer 1)
// plays tone.wav.
Bytes toneSample()
{
    return mono16(sine(sourceHz, rate, sourceFrames, 0.7));
}

void writeToneProject(const fs::path& card)
{
    FixtureProject project;
    project.trackNames = {"Keys"};
    project.layers = {{0, 0, 0, "tone.wav"}};
    writeProject(card / "MPC-Sample", "Tone", projectFile(project), {{"tone.wav", toneSample()}});
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bank file read whole into its record (empty when its size differs).
template <class Bank>
std::unique_ptr<Bank> readBank(const std::string& path)
{
    const std::string bytes = readFile(path);
    if (bytes.size() != sizeof(Bank))
        return nullptr;
    auto bank = std::make_unique<Bank>();
    std::memcpy(static_cast<void*>(bank.get()), bytes.data(), sizeof(Bank));
    return bank;
}

// The synth's part of what the device played, left channel: the device's
// samples less the host's own, as -1..1.
std::vector<double> synthPart(const std::string& deviceFile, const std::string& hostFile)
{
    const std::string device = readFile(deviceFile), host = readFile(hostFile);
    std::vector<double> part;
    if (device.size() != host.size())
        return part;
    const std::size_t samples = device.size() / sizeof(std::int32_t);
    for (std::size_t i = 0; i < samples; i += 2) {
        std::int32_t d, h;
        std::memcpy(&d, device.data() + i * sizeof d, sizeof d);
        std::memcpy(&h, host.data() + i * sizeof h, sizeof h);
        part.push_back((static_cast<double>(d) - h) / 2147483648.0);
    }
    return part;
}

// What a stretch of the synth's part sounds like: its level and its pitch,
// from the rising zero crossings (each placed between its two samples),
// with the share of single periods that keep within 2 % of the mean.
struct Tone {
    double rms = 0.0;
    double hz = 0.0;
    double steadyPeriods = 0.0;
};

Tone measure(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    Tone t;
    if (to > x.size() || from + 2 >= to)
        return t;
    double squares = 0.0;
    std::vector<double> crossings;
    for (std::size_t i = from; i < to; ++i) {
        squares += x[i] * x[i];
        if (i > from && x[i - 1] <= 0.0 && x[i] > 0.0)
            crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    }
    t.rms = std::sqrt(squares / static_cast<double>(to - from));
    if (crossings.size() < 3)
        return t;
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    t.hz = rate / period;
    std::size_t steady = 0;
    for (std::size_t k = 1; k < crossings.size(); ++k)
        steady += std::abs(crossings[k] - crossings[k - 1] - period) <= 0.02 * period ? 1 : 0;
    t.steadyPeriods = static_cast<double>(steady) / static_cast<double>(crossings.size() - 1);
    return t;
}

std::string describe(const Tone& t)
{
    return "rms " + std::to_string(t.rms) + ", " + std::to_string(t.hz) + " Hz, steady periods " +
           std::to_string(t.steadyPeriods);
}

// The beat frame a "groove-until" line reports.
std::size_t reportedFrame(const std::string& line)
{
    const std::size_t at = line.find(" frames=");
    return at == std::string::npos ? 0 : std::stoul(line.substr(at + 8));
}

// The host starting as on the device: its sound card, the keyboard's port,
// the control surface and its display, which the synth's screen takes; the
// main volume knob turned fully up.
std::string hostStart()
{
    return "open hw:0,0 playback\nparams hw:0,0\nseq-open S duplex\nraw-open hw:4,0,0 in\n"
           "drm-open\ndrm-buffers 2\ndrm-mode\ndrm-flip\ndrm-events\ndrm-flip\ndrm-events\nwait applied 1 5000\n" +
           surface + "b0 13 7f\ngroove hw:0,0 4\n";
}

// A note held for eight sixteenths (one second), then four more of the
// beat; what the device played and the host's own samples saved in `dumps`.
std::string playedNoteAndDumps(const std::string& dumps)
{
    const std::string note = std::to_string(playedNote);
    return "seq-in S on 0 " + note + " 100\ngroove hw:0,0 8\nseq-in S off 0 " + note + " 0\ngroove hw:0,0 4\n" +
           "device-samples hw:0,0 " + dumps + "/device.raw\nhost-samples hw:0,0 " + dumps + "/host.raw\n";
}

const auto noteFrames = static_cast<std::size_t>(8 * hostSixteenthFrames); // one second at 120 BPM

// The note's steady middle: after its attack, before its release.
Tone noteTone(const std::vector<double>& part, std::size_t noteStart)
{
    return measure(part, noteStart + 4410, noteStart + noteFrames - 4410);
}

} // namespace

TEST(PadSourceSession, APadPickedOnThePanelPlaysAtItsPitchAndComesBackFromTheCacheAtTheNextStart)
{
    const fs::path card = cardRoot();
    ASSERT_TRUE(fs::is_directory(card / "MPC-ZOLT-SESSIONS")) << card;
    writeToneProject(card);
    const fs::path cache = card / "TALVO-8/presets/pad-sources.json";
    fs::remove(cache);

    // The performance: oscillator A granular on the built-in sample, alone.
    const host::PerformanceConfig cfg = granularPerformance();
    const Preset sound = host::performancePatch(cfg);
    ASSERT_TRUE(sound.hybrid);
    ASSERT_EQ(sound.osc[0].source, OscSource::Granular);
    ASSERT_EQ(sound.osc[0].bank, 0u);
    EXPECT_EQ(sound.osc[0].grainSpray, 0.0f);
    EXPECT_NEAR(sound.osc[0].grainDensity, 20.0f, 0.05f);
    EXPECT_EQ(sound.osc[1].level + sound.osc[2].level + sound.noiseLevel, 0.0f);

    const std::string dir = freshRunDirectory("81");
    writeTextFile(dir + "/performance.cfg", host::formatPerformance(cfg));
    const std::string dumps = "/run/pad-source-dumps";
    fs::create_directories(dumps);

    // ---- the session: the picker, pad 1, the preview, the note ---------------
    const std::string script = hostStart() +
        // B2: from the granular oscillator's first page to its source
        // picker, which asks the watcher for the card's projects.
        surface + "90 0d 7f 80 0d 00\ngroove-until hw:0,0 project-count 1 30000\n" +
        // Pad 1 (channel-10 note 37) picks the project's pad 1, layer 1: the
        // watcher appends it, the synth assigns and previews it.
        surface + "99 25 64 89 25 00\ngroove-until hw:0,0 preview-active 1 30000\n"
                  "groove-until hw:0,0 preview-active 0 10000\n" +
        playedNoteAndDumps(dumps) + "leave\nsleep 200\n";
    auto watcher = std::async(std::launch::async,
                              [&] { return runProcess(watcherProgram, {"--watch", dir}, plainEnvironment(), 90); });
    const ProcessResult run = runHost(script, withPreloadAfter(hostEnvironment(dir), ZOLT_SIM_DISPLAY));
    const ProcessResult session = watcher.get();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(session.status, 0) << session.output;
    EXPECT_EQ(run.linesWith("wait applied=1 ok").size(), 1u) << run.output;
    const std::vector<std::string> waits = run.linesWith("groove-until ");
    ASSERT_EQ(waits.size(), 3u) << run.output;
    for (const std::string& line : waits)
        EXPECT_NE(line.find(" ok frames="), std::string::npos) << line << "\n" << session.output;
    for (const std::string& line : run.linesWith("groove"))
        EXPECT_NE(line.find(" short=0 modified=0"), std::string::npos) << line;

    // The watcher loaded pad A01, layer 1, into the next bank slot and
    // remembered it on the card.
    const std::vector<std::string> loads = session.linesWith("pad_source_load=");
    ASSERT_EQ(loads.size(), 1u) << session.output;
    EXPECT_EQ(loads[0], "pad_source_load=READY project=Tone.xpj pad=A01 layer=1 bank=1 cache=SAVED");
    const nlohmann::json cached = nlohmann::json::parse(readFile(cache.string()), nullptr, false);
    const nlohmann::json remembered = {{"project", "MPC-Sample/Tone.xpj"}, {"track", 0}, {"pad", 0}, {"layer", 0}};
    EXPECT_EQ(cached, nlohmann::json::array({remembered})) << cached.dump();

    // The live banks hold the entry: its name and the tone's own samples.
    const auto waves = readBank<WavetableBank>(dir + "/waves.bin");
    const auto grains = readBank<GranularBank>(dir + "/grains.bin");
    ASSERT_TRUE(waves && grains);
    ASSERT_EQ(waves->count, 2u);
    ASSERT_EQ(grains->count, 2u);
    EXPECT_EQ(std::string(waves->names[1]).rfind("A01L1-", 0), 0u) << waves->names[1];
    ASSERT_EQ(grains->frames[1], sourceFrames);
    EXPECT_EQ(grains->rates[1], 44100u);
    // (The file's 16-bit values over 32768.)
    const std::vector<float> tone = sine(sourceHz, rate, sourceFrames, 0.7);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < sourceFrames; ++i)
        differing += grains->samples[grains->offsets[1] + i] != std::lround(tone[i] * 32767.0f) / 32768.0f ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "the slot's samples are not the pad's tone";

    // What the device played: the preview is the sample itself at its own
    // pitch; the note plays it an octave up.
    const std::vector<double> part = synthPart(dumps + "/device.raw", dumps + "/host.raw");
    ASSERT_FALSE(part.empty());
    const std::size_t previewStart = reportedFrame(waits[1]), previewEnd = reportedFrame(waits[2]);
    ASSERT_GT(previewEnd, previewStart + sourceFrames / 2) << waits[1] << "\n" << waits[2];
    const Tone preview = measure(part, previewStart + 2048, previewEnd - 2048);
    EXPECT_GT(preview.rms, 0.005) << describe(preview);
    EXPECT_NEAR(preview.hz, sourceHz, sourceHz * 0.01) << describe(preview);
    const std::size_t noteStart = reportedFrame(waits[2]);
    const Tone played = noteTone(part, noteStart);
    EXPECT_GT(played.rms, 0.01) << describe(played);
    EXPECT_NEAR(played.hz, playedHz, playedHz * 0.01) << describe(played);
    EXPECT_GT(played.steadyPeriods, 0.95) << describe(played);

    // The session's end saved the sound with the new slot for the next start.
    host::PerformanceConfig saved;
    ASSERT_TRUE(host::readPerformanceConfig((dir + "/performance.cfg").c_str(), saved));
    ASSERT_EQ(host::performancePatch(saved).osc[0].bank, 1u);

    // ---- the next start: the banks prepared again from the card ---------------
    const std::string next = runDirectoryName("82");
    fs::remove_all(next);
    fs::create_directories(next);
    for (const char* name : {"report-dir", "libzolt_native_observer.so"})
        fs::copy_file(stagedRunDirectory() + "/" + name, next + "/" + name);
    fs::copy_file(dir + "/performance.cfg", next + "/performance.cfg");
    const ProcessResult prepared = runProcess(watcherProgram, {"--prepare-wave", next}, plainEnvironment());
    ASSERT_EQ(prepared.status, 0) << prepared.output;
    EXPECT_EQ(prepared.linesWith("pad_source_restore=").size(), 1u) << prepared.output;
    EXPECT_EQ(prepared.linesWith("pad_source_restore=READY pad=A01 layer=1 bank=1").size(), 1u) << prepared.output;

    // The same entry, word for word, before any host runs.
    const auto nextWaves = readBank<WavetableBank>(next + "/waves.bin");
    const auto nextGrains = readBank<GranularBank>(next + "/grains.bin");
    ASSERT_TRUE(nextWaves && nextGrains);
    ASSERT_EQ(nextWaves->count, waves->count);
    ASSERT_EQ(nextGrains->count, grains->count);
    for (unsigned slot = 0; slot < waves->count; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_STREQ(nextWaves->names[slot], waves->names[slot]);
        EXPECT_EQ(nextGrains->frames[slot], grains->frames[slot]);
        EXPECT_EQ(nextGrains->rates[slot], grains->rates[slot]);
        EXPECT_EQ(nextGrains->offsets[slot], grains->offsets[slot]);
        const float* a = grains->samples + grains->offsets[slot];
        EXPECT_TRUE(std::equal(a, a + grains->frames[slot], nextGrains->samples + nextGrains->offsets[slot]));
        if (slot > 0) {
            EXPECT_EQ(std::memcmp(&nextWaves->tables[slot - 1], &waves->tables[slot - 1], sizeof(Wavetable)), 0);
        }
    }

    // The host started again plays the restored slot as the first one did.
    const ProcessResult again = runHost("open hw:0,0 playback\nparams hw:0,0\nseq-open S duplex\nraw-open hw:4,0,0 in\n" +
                                            surface + "b0 13 7f\ngroove hw:0,0 4\n" + playedNoteAndDumps(dumps),
                                        hostEnvironment(next));
    ASSERT_EQ(again.status, 0) << again.output;
    const std::vector<double> replayed = synthPart(dumps + "/device.raw", dumps + "/host.raw");
    // (The note starts with the block after the first four sixteenths.)
    const auto fourSixteenths = static_cast<std::size_t>(std::ceil(4 * hostSixteenthFrames));
    const Tone restored = noteTone(replayed, (fourSixteenths + 127) / 128 * 128);
    EXPECT_GT(restored.rms, 0.01) << describe(restored);
    EXPECT_NEAR(restored.hz, playedHz, playedHz * 0.01) << describe(restored);
    EXPECT_GT(restored.steadyPeriods, 0.95) << describe(restored);
}
