/*
 * Runs the synth, sequencer and recorder together against private mappings and returns the first
 * failed expectation as a code. featuresSelfTest checks the library's state first. It then runs
 * cycle once for each preset in cyclePresets, and chords last, all sharing one zeroed host buffer.
 * Each cycle builds a FeatureWorld whose PerformanceMidi drives a fresh BassTrial block by block,
 * sends every block to featureSink, and inspects the take chunks left in its capture queue.
 */
#include "features_selftest.h"

#include "engine_mapping.h"
#include "take_chunks.h"
#include "trial_backend.h"

#include "zolt/capture_recorder.h"
#include "zolt/mpc_parameters.h"
#include "zolt/performance_midi.h"
#include "zolt/wavetable.h"

#include <cerrno>

namespace zolt::host {

namespace {

// writeBlocks fails a write unless errno still holds this value afterwards, so every block must
// have gone through featureSink.
constexpr int sinkErrno = 501;
// 400 blocks of 128 frames are 51200 frames, more than the 44100-frame loop, so one whole take can
// close within a cycle.
constexpr unsigned cycleBlocks = 400;
constexpr unsigned chordBlocks = 64;
constexpr std::uint32_t cyclePresets[] = {1, 57, 65, 81};
// One loop of 64 sixty-fourth notes at 240 BPM.
constexpr std::uint32_t cycleTempo = 240, cycleGrid = 12;
constexpr std::uint64_t loopFrames = 44100;
constexpr std::int32_t userBankParameter = 410; // bank 1 of the parameter's range
constexpr std::uint32_t stepOnBit = 1u << 21;
constexpr int chordChannel = 16;
constexpr int chordNotes[] = {48, 52, 55, 60};
constexpr float chordVelocity = 100.0f / 127.0f;

long featureSink(PcmHandle*, const void*, unsigned long frames)
{
    errno = sinkErrno;
    return static_cast<long>(frames);
}

// The performance of one cycle, in a mapping of its own.
struct FeatureWorld {
    SeqStats stats;
    PerformanceState state;
    CaptureRecorder recorder;
    PerformanceMidi midi;

    FeatureWorld(PerformanceCapture& capture, const PerformanceConfig& cfg)
        : recorder(capture, state), midi(stats, state, &capture, cfg, &recorder)
    {
    }
};

PerformanceConfig cycleConfig(std::uint32_t preset, bool userBanks)
{
    PerformanceConfig cfg;
    cfg.preset = preset;
    cfg.tempo = cycleTempo;
    cfg.grid = cycleGrid;
    cfg.simpleWorkflow = false;
    cfg.syncConfigured = false;
    // Both bank parameters move to the user bank only when at least two banks are loaded;
    // otherwise they stay at 0.
    const std::int32_t bank = userBanks ? userBankParameter : 0;
    cfg.parameters[static_cast<unsigned>(mpc::Parameter::WtBank)] = bank;
    cfg.parameters[static_cast<unsigned>(mpc::Parameter::OscABank)] = bank;
    // Notes 48 and 52 alternate on every fourth step.
    for (std::uint32_t k = 0; k < sequenceStepCount; ++k) {
        // Replaces the low seven bits of the default step word with 48 + k % 8. For example, k = 4
        // gives 52 with stepOnBit set, and k = 5 gives 53 left off.
        const std::uint32_t word = (sequenceDefaultWord & ~0x7Fu) | (48 + k % 8);
        cfg.steps[k] = k % 4 == 0 ? word | stepOnBit : word;
    }
    return cfg;
}

// 128-frame writes of the all-zero `host` buffer into the sink.
bool writeBlocks(BassTrial& trial, const std::int32_t* host, unsigned blocks, PerformanceMidi* midi)
{
    for (unsigned b = 0; b < blocks; ++b) {
        if (midi)
            midi->apply(trial);
        if (trial.write(featureSink, nullptr, host, mixBlockFrames) != mixBlockFrames || errno != sinkErrno)
            return false;
    }
    return true;
}

bool silentHost(const std::int32_t* host)
{
    for (unsigned i = 0; i < 2 * mixBlockFrames; ++i)
        if (host[i] != 0)
            return false;
    return true;
}

// 0, or the code of what the cycle got wrong.
int cycle(ObserverLibrary& lib, std::uint32_t preset, const std::int32_t* host)
{
    const LoadedBanks& banks = lib.banks;
    const MappedObject<PerformanceCapture> region(captureRegionBytes);
    PerformanceCapture* capture = region.get();
    if (!capture)
        return 1;
    capture->library.waveCount.store(banks.count);
    const MappedObject<FeatureWorld> world(0, *capture, cycleConfig(preset, banks.count >= 2));
    const PrivateTrial trialMapping(false, true);
    FeatureWorld* w = world.get();
    BassTrial* trial = trialMapping.get();
    if (!w || !trial)
        return 1;
    trial->useBanks(banks);

    // The event is queued, not applied here; writeBlocks applies it just before the first block is
    // written.
    w->midi.push({event_kind::sequencerFirst + static_cast<std::uint32_t>(NativeSequence::Command::TogglePlay), 0, 0, 0});
    if (!writeBlocks(*trial, host, cycleBlocks, &w->midi))
        return 2;

    const TakeChunks take = drainTakeChunks(capture->queue);
    if (take.badAudio != 0)
        return 3;
    // Besides the frame count, exactly one start and one end and no other chunk kind are allowed,
    // with no fault anywhere and the host buffer unchanged.
    if (take.frames != loopFrames || take.starts != 1 || take.ends != 1 || take.others != 0 || capture->fault.load() != 0 ||
        w->stats.faults.load() != 0 || trial->counters().faults != 0 || !w->midi.sequence().playing() ||
        !silentHost(host))
        return 4;
    w->midi.push({event_kind::sequencerFirst + static_cast<std::uint32_t>(NativeSequence::Command::Stop), 0, 0, 0});
    w->midi.apply(*trial);
    // Stop is applied with no further block written, and the private region's sequence state must
    // then read 0.
    return capture->sequence.playing.load() == 0 ? 0 : 4;
}

// An arpeggiated chord through drive, delay and reverb for each engine type.
int chords(const LoadedBanks& banks, const std::int32_t* host)
{
    const PrivateTrial trialMapping(false, true);
    BassTrial* trial = trialMapping.get();
    if (!trial)
        return 1;
    trial->useBanks(banks);
    Preset p = makePreset();
    p.arpEnabled = true;
    p.arpGrid = 12;
    p.drive = 0.3f;
    p.delayMix = 0.3f;
    p.reverbMix = 0.2f;
    // Bank 1 only when a second bank exists, matching cycleConfig.
    p.wtBank = banks.count >= 2 ? 1 : 0;
    const struct {
        SynthType type;
        std::uint32_t figure;
    } kinds[] = {{SynthType::Analog, 14}, {SynthType::FM, 19}, {SynthType::Wavetable, 19}};
    for (const auto& k : kinds) {
        p.type = k.type;
        p.arpFigure = k.figure;
        trial->synth().setPreset(p);
        for (int note : chordNotes)
            trial->synth().noteOn(note, chordVelocity, chordChannel);
        // Each engine type plays 64 blocks (8192 frames) with all four notes held, and they are
        // released before the next type starts.
        if (!writeBlocks(*trial, host, chordBlocks, nullptr) || trial->counters().faults != 0)
            return 5;
        for (int note : chordNotes)
            trial->synth().noteOff(note, chordChannel);
    }
    return 0;
}

} // namespace

int featuresSelfTest(ObserverLibrary& lib)
{
    if (lib.scope != Scope::SelfCheck || !lib.observer.shared.load(std::memory_order_acquire))
        return 99;
    if (lib.banks.pointers[0] != builtinWavetable())
        return 98;
    {
        // Mapped and released at once, so a capture region that cannot be mapped returns 1 before
        // any world is built.
        const MappedObject<PerformanceCapture> probe(captureRegionBytes);
        if (!probe.get())
            return 1;
    }
    if (!lib.banks.waves || !lib.banks.grains)
        return 97;
    // 256 words, two for each frame of one mix block; zeroed on every call because silentHost
    // requires them all to stay 0.
    static std::int32_t host[2 * mixBlockFrames];
    for (std::int32_t& s : host)
        s = 0;
    // The first preset whose cycle returns non-zero ends the test with that code; chords run only
    // after all four pass.
    for (std::uint32_t preset : cyclePresets)
        if (const int failed = cycle(lib, preset, host))
            return failed;
    return chords(lib.banks, host);
}

} // namespace zolt::host
