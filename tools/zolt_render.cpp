// zolt_render: renders sounds playing a short phrase or a standard MIDI file
// into stereo WAV files at 44100 Hz and prints each file's duration, peak and
// RMS. Needs no device.
#include "midi_phrase.h"
#include "performance_render.h"
#include "phrase.h"
#include "progress_line.h"
#include "showcase.h"

#include "zolt/factory_bank.h"
#include "zolt/library_io.h"
#include "zolt/performance_io.h"
#include "zolt/preset.h"
#include "zolt/synth.h"
#include "zolt/wav_format.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

// Every engine, render and written file uses this rate, and the demo sample bank is built at it
// too.
constexpr float renderRate = 44100.0f;
constexpr double normalizedPeakDb = -1.0;
constexpr double minGainDb = -96.0, maxGainDb = 48.0;
// 1200 seconds at 44100 Hz is 105,840,000 interleaved stereo floats, about 423 MB.
constexpr double midiMaxMinutes = 20.0; // the whole render is held in memory
constexpr double performanceTailSeconds = 2.0; // release after a performance's last loop

void usage()
{
    std::fprintf(stderr,
                 "usage: zolt_render [SOUND] [MUSIC] [LEVEL] [--out FILE]\n"
                 "  SOUND (default: the default sound)\n"
                 "    --factory N            factory sound N (0..87)\n"
                 "    --performance FILE     a saved performance's sound (and, without --midi, its pattern)\n"
                 "    --preset FILE.talvo    a sound of the preset library (its banks play the built-in table)\n"
                 "  MUSIC (default: the demonstration phrase)\n"
                 "    --midi FILE.mid        a standard MIDI file (type 0 or 1), then its release tail\n"
                 "    --channel N            only MIDI channel N (1..16); default every channel\n"
                 "    --no-programs          program changes do not switch factory sounds\n"
                 "    --loops N              times a performance's pattern plays (1..64, default 4)\n"
                 "  LEVEL of the written file\n"
                 "    --normalize            peak at -1 dBFS\n"
                 "    --gain DB              gain in dB (after --normalize)\n"
                 "  Several files\n"
                 "    --factory-bank DIR     every factory sound, one WAV each (program changes ignored)\n"
                 "    --showcase DIR         hybrid sources, noise and arpeggio sounds\n");
}

// Accepts only a whole decimal index in 0 .. factoryPresetCount − 1. An empty string, trailing
// text such as "7x", a negative value or an out-of-range result flagged through errno is refused,
// and value is then left unchanged.
bool parseIndex(const char* text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v >= zolt::mpc::factoryPresetCount) return false;
    value = static_cast<int>(v);
    return true;
}

bool makeFolder(const std::string& dir)
{
    // EEXIST counts as success so a later run reuses the folder; mkdir creates only the last path
    // component.
    if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "zolt_render: cannot create %s\n", dir.c_str());
    return false;
}

// A file-name-safe form of a sound's name.
std::string fileStem(const char* name)
{
    // Each byte that is not an ASCII letter or digit becomes one dash, so "Warm Pad 2" gives
    // "Warm-Pad-2" and a multi-byte character gives several dashes.
    std::string s;
    for (const char* c = name; *c; ++c) {
        const char ch = *c;
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        s += keep ? ch : '-';
    }
    return s;
}

// What plays: a preset and the tempo it starts at. A new source of sounds
// adds its option and fills one of these.
struct Sound {
    zolt::Preset preset;
    float tempo = 120.0f;
    std::string name;
};

// What the written files' level becomes.
struct LevelSettings {
    bool normalize = false;
    double gainDb = 0.0;
};

// Owns what every render shares: the sample bank, its grain slot table, the level settings and the
// progress line. samples is declared before slots because slots is built from *samples, and member
// initialisers run in declaration order.
struct Renderer {
    std::unique_ptr<zolt::GranularBank, zolt::tools::FreeBank> samples = zolt::tools::makeDemoSampleBank(renderRate);
    zolt::GrainSlotTable slots = zolt::grainSlotsOf(*samples);
    LevelSettings level;
    zolt::tools::ProgressLine progress;

    // A fresh engine at the render rate playing `sound`.
    std::unique_ptr<zolt::Synth> engine(const Sound& sound) const
    {
        // Each call builds a new Synth, so no state carries over from one sound to the next; it is
        // given the address of this Renderer's slot table.
        auto synth = std::make_unique<zolt::Synth>(renderRate);
        synth->setGrainSlots(&slots);
        synth->setTempo(sound.tempo);
        synth->setPreset(sound.preset);
        return synth;
    }

    bool render(const Sound& sound, const zolt::tools::Phrase& phrase, const std::string& path, const std::string& label,
                const zolt::tools::RenderProgress& rendered = {})
    {
        auto synth = engine(sound);
        return write(zolt::tools::renderPhrase(*synth, phrase, renderRate, rendered), path, label);
    }

    // Levels the audio as asked, writes it and prints its summary line.
    bool write(std::vector<float> audio, const std::string& path, const std::string& label)
    {
        // Clears the progress line first so the summary and any clipping warning start on a clean
        // line.
        progress.clear();
        const float rawPeak = zolt::tools::measure(audio, renderRate).peak;
        // The normalisation gain is the target level minus the current peak level: a peak of 0.5
        // (about −6.02 dBFS) gets about +5.02 dB. A silent render, peak 0, is left as it is.
        if (level.normalize && rawPeak > 0.0f)
            zolt::tools::applyGain(audio, normalizedPeakDb - zolt::tools::dbfs(rawPeak));
        // Applied after normalisation, so --normalize --gain -3 lands the peak at -4 dBFS.
        if (level.gainDb != 0.0)
            zolt::tools::applyGain(audio, level.gainDb);
        // Measured again after levelling so the clipping check and the printed summary describe
        // what is written.
        const auto l = zolt::tools::measure(audio, renderRate);
        // Clipping only warns; the file is still written.
        if (l.peak > 1.0f)
            std::fprintf(stderr, "zolt_render: %s clips: its peak would be %+.2f dBFS (lower --gain or use --normalize)\n",
                         path.c_str(), zolt::tools::dbfs(l.peak));
        // audio is interleaved stereo, so the frame count is half its length.
        if (!zolt::writeStereoWav(path.c_str(), audio.data(), audio.size() / 2, static_cast<std::uint32_t>(renderRate),
                                  zolt::Publish::Replace)) {
            std::fprintf(stderr, "zolt_render: cannot write %s\n", path.c_str());
            return false;
        }
        std::printf("%s (%s): %.2f s, peak %.3f (%.2f dBFS), rms %.4f (%.2f dBFS)\n", path.c_str(), label.c_str(),
                    l.seconds, l.peak, zolt::tools::dbfs(l.peak), l.rms, zolt::tools::dbfs(l.rms));
        std::fflush(stdout);
        return true;
    }
};

bool parseNumber(const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Written as a negated range test so NaN, which fails every comparison, is refused too; "inf"
    // falls outside any finite range.
    if (errno != 0 || end == text || *end != '\0' || !(v >= low && v <= high)) return false;
    value = v;
    return true;
}

std::string baseName(const std::string& path)
{
    // Only '/' separates directories here; a path without one is returned whole.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The MIDI file as a phrase; false (message printed) when it cannot be read
// or plays too long.
bool loadMidi(const std::string& path, const zolt::tools::MidiPhraseOptions& options, zolt::tools::Phrase& phrase)
{
    zolt::tools::MidiFile file;
    std::string message;
    if (!zolt::tools::readMidiFile(path.c_str(), file, message)) {
        std::fprintf(stderr, "zolt_render: %s: %s\n", path.c_str(), message.c_str());
        return false;
    }
    // Checked against the file's own length before the phrase is built, so an overlong file is
    // refused without rendering.
    if (file.seconds > midiMaxMinutes * 60.0) {
        std::fprintf(stderr, "zolt_render: %s plays for %.1f minutes; at most %.0f minutes are rendered\n", path.c_str(),
                     file.seconds / 60.0, midiMaxMinutes);
        return false;
    }
    phrase = zolt::tools::midiPhrase(file, options);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out = "out/zolt_render.wav";
    std::string bankDir;
    std::string showcaseDir;
    std::string performance;
    std::string presetFile;
    std::string midi;
    zolt::tools::MidiPhraseOptions midiOptions;
    LevelSettings level;
    int factory = -1;
    int loops = 4;
    // An option that takes a value needs one after it. A value-taking option at the end, or any
    // unknown word, prints usage and exits with 2, and a repeated option overwrites the earlier
    // one.
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (std::strcmp(argv[i], "--out") == 0 && hasValue) {
            out = argv[++i];
        } else if (std::strcmp(argv[i], "--factory") == 0 && hasValue) {
            if (!parseIndex(argv[++i], factory)) {
                std::fprintf(stderr, "zolt_render: factory sound must be 0..%d\n", zolt::mpc::factoryPresetCount - 1);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--factory-bank") == 0 && hasValue) {
            bankDir = argv[++i];
        } else if (std::strcmp(argv[i], "--performance") == 0 && hasValue) {
            performance = argv[++i];
        } else if (std::strcmp(argv[i], "--preset") == 0 && hasValue) {
            presetFile = argv[++i];
        } else if (std::strcmp(argv[i], "--loops") == 0 && hasValue) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            // Empty text parses as 0 and is refused by v < 1; an overflowing number comes back
            // from strtol as LONG_MAX or LONG_MIN and is refused by the range.
            if (*end != '\0' || v < 1 || v > 64) {
                std::fprintf(stderr, "zolt_render: loops must be 1..64\n");
                return 2;
            }
            loops = static_cast<int>(v);
        } else if (std::strcmp(argv[i], "--showcase") == 0 && hasValue) {
            showcaseDir = argv[++i];
        } else if (std::strcmp(argv[i], "--midi") == 0 && hasValue) {
            midi = argv[++i];
        } else if (std::strcmp(argv[i], "--channel") == 0 && hasValue) {
            // Must be a whole number, so "3.5" is refused. It is stored zero-based: channel 16
            // becomes 15.
            if (!parseNumber(argv[++i], 1, 16, number) || number != std::floor(number)) {
                std::fprintf(stderr, "zolt_render: MIDI channel must be 1..16\n");
                return 2;
            }
            midiOptions.channel = static_cast<int>(number) - 1;
        } else if (std::strcmp(argv[i], "--no-programs") == 0) {
            midiOptions.programs = false;
        } else if (std::strcmp(argv[i], "--gain") == 0 && hasValue) {
            if (!parseNumber(argv[++i], minGainDb, maxGainDb, level.gainDb)) {
                std::fprintf(stderr, "zolt_render: gain must be %.0f..%+.0f dB\n", minGainDb, maxGainDb);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--normalize") == 0) {
            level.normalize = true;
        } else {
            usage();
            return 2;
        }
    }
    // Each flag counts as 0 or 1, so --factory 3 --preset x.talvo sums to 2 and is refused.
    if ((factory >= 0) + !performance.empty() + !presetFile.empty() > 1) {
        std::fprintf(stderr, "zolt_render: one sound at a time: --factory, --performance or --preset\n");
        return 2;
    }
    if (!showcaseDir.empty() && !midi.empty()) {
        std::fprintf(stderr, "zolt_render: the showcase sounds play their own phrases, not a MIDI file\n");
        return 2;
    }
    if (!bankDir.empty())
        midiOptions.programs = false; // each file of the bank is one factory sound
    // The MIDI file is read before the Renderer builds its sample bank, so a bad file exits with 2
    // before any render work.
    zolt::tools::Phrase music = zolt::tools::demoPhrase();
    if (!midi.empty() && !loadMidi(midi, midiOptions, music))
        return 2;
    // Appended to every label, e.g. ", song.mid"; empty for the demonstration phrase.
    const std::string musicName = midi.empty() ? "" : ", " + baseName(midi);

    Renderer renderer;
    renderer.level = level;
    // A failed bank allocation ends with exit code 1, while the usage errors above use 2.
    if (!renderer.samples) return 1;

    // The bank and showcase modes come first and return on their own, so --factory, --performance,
    // --preset and --out are ignored with them. If both folders are given, only the factory bank
    // is rendered.
    if (!bankDir.empty()) {
        if (!makeFolder(bankDir)) return 1;
        for (int i = 0; i < zolt::mpc::factoryPresetCount; ++i) {
            char number[8];
            std::snprintf(number, sizeof number, "%02d", i);
            // Factory sound 3, for example, is written as <DIR>/03-<stem>.wav, using fileStem of
            // its name.
            const std::string path = bankDir + "/" + number + "-" + fileStem(zolt::mpc::factoryName(i)) + ".wav";
            renderer.progress.show("factory bank", i, zolt::mpc::factoryPresetCount, "sounds");
            if (!renderer.render({zolt::mpc::factoryPreset(i), 120.0f, zolt::mpc::factoryName(i)}, music, path,
                                 zolt::mpc::factoryName(i) + musicName))
                return 1;
        }
        return 0;
    }
    // Each showcase sound plays its own phrase and music is unused here, which is why --midi was
    // refused together with --showcase.
    if (!showcaseDir.empty()) {
        if (!makeFolder(showcaseDir)) return 1;
        for (const auto& s : zolt::tools::showcaseSounds()) {
            if (!renderer.render({s.preset, 120.0f, s.name}, s.phrase, showcaseDir + "/" + s.name + ".wav", s.name))
                return 1;
        }
        return 0;
    }

    // Without --factory, --performance or --preset, this default sound plays.
    Sound sound{zolt::makePreset(), 120.0f, "default sound"};
    if (!performance.empty()) {
        zolt::host::PerformanceConfig cfg;
        if (!zolt::host::readPerformanceConfig(performance.c_str(), cfg)) {
            std::fprintf(stderr, "zolt_render: %s is not a valid performance file\n", performance.c_str());
            return 1;
        }
        // The name is that of factory sound cfg.preset − 1, and the tempo comes from the
        // performance.
        sound = {zolt::host::performancePatch(cfg), static_cast<float>(cfg.tempo),
                 zolt::mpc::factoryName(static_cast<int>(cfg.preset) - 1)};
        if (midi.empty()) {
            // The pattern plays through the synthesizer's own sequencer.
            char text[96];
            std::snprintf(text, sizeof text, "%s, %u BPM, %u steps x %d", sound.name.c_str(), cfg.tempo, cfg.length, loops);
            // Expected length for the progress line: the frames of every loop plus the release
            // tail; reported progress is clamped to it.
            const double seconds = static_cast<double>(zolt::tools::performanceLoopFrames(cfg, loops)) / renderRate +
                                   performanceTailSeconds;
            auto synth = renderer.engine(sound);
            auto audio = zolt::tools::renderPerformance(*synth, cfg, static_cast<unsigned>(loops),
                                                        performanceTailSeconds, [&](double rendered) {
                                                            renderer.progress.show(out, std::min(rendered, seconds),
                                                                                   seconds, "s");
                                                        });
            // The summary label reads, for example, "<name>, 120 BPM, 16 steps x 4".
            return renderer.write(std::move(audio), out, text) ? 0 : 1;
        }
    } else if (!presetFile.empty()) {
        std::string wave;
        // Fills sound.preset and sound.name; the tempo stays at 120.
        if (!zolt::host::loadLibraryPreset(presetFile.c_str(), sound.preset, sound.name, wave, nullptr, nullptr)) {
            std::fprintf(stderr, "zolt_render: %s is not a valid preset file\n", presetFile.c_str());
            return 1;
        }
    } else if (factory >= 0) {
        sound = {zolt::mpc::factoryPreset(factory), 120.0f, zolt::mpc::factoryName(factory)};
    }
    // With --performance and --midi, control also reaches here, and the performance's sound and
    // tempo play the MIDI phrase.
    const std::string label = sound.name + musicName;
    const double musicSeconds = music.seconds;
    // Progress is labelled by the output path for the demonstration phrase and by the MIDI file's
    // base name otherwise, and is clamped to the phrase length.
    const std::string progressLabel = midi.empty() ? out : baseName(midi);
    return renderer.render(sound, music, out, label, [&](double seconds) {
        renderer.progress.show(progressLabel, std::min(seconds, musicSeconds), musicSeconds, "s");
    }) ? 0 : 1;
}
