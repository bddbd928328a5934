// zolt_render: renders sounds playing a short phrase into stereo WAV files at
// 44100 Hz and prints each file's duration, peak and RMS. Needs no device.
#include "performance_phrase.h"
#include "phrase.h"
#include "showcase.h"

#include "zolt/factory_bank.h"
#include "zolt/performance_io.h"
#include "zolt/preset.h"
#include "zolt/synth.h"
#include "zolt/wav_format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

constexpr float renderRate = 44100.0f;

void usage()
{
    std::fprintf(stderr,
                 "usage: zolt_render [--out FILE]           the default sound playing the demonstration phrase\n"
                 "       zolt_render --factory N [--out FILE]  factory sound N (0..87)\n"
                 "       zolt_render --factory-bank DIR      every factory sound, one WAV each\n"
                 "       zolt_render --showcase DIR          hybrid sources, noise and arpeggio sounds\n"
                 "       zolt_render --performance FILE [--loops N] [--out FILE]\n"
                 "                                           a saved performance: its sound playing its pattern\n");
}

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
    if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    std::fprintf(stderr, "zolt_render: cannot create %s\n", dir.c_str());
    return false;
}

// A file-name-safe form of a sound's name.
std::string fileStem(const char* name)
{
    std::string s;
    for (const char* c = name; *c; ++c) {
        const char ch = *c;
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        s += keep ? ch : '-';
    }
    return s;
}

struct Renderer {
    std::unique_ptr<zolt::GranularBank, zolt::tools::FreeBank> samples = zolt::tools::makeDemoSampleBank(renderRate);

    bool render(const zolt::Preset& preset, const zolt::tools::Phrase& phrase, const std::string& path, const char* label,
                float tempo = 120.0f)
    {
        auto synth = std::make_unique<zolt::Synth>(renderRate);
        synth->setGranularBank(samples.get());
        synth->setTempo(tempo);
        synth->setPreset(preset);
        const auto audio = zolt::tools::renderPhrase(*synth, phrase, renderRate);
        if (!zolt::writeStereoWav(path.c_str(), audio.data(), audio.size() / 2, static_cast<std::uint32_t>(renderRate),
                                  zolt::Publish::Replace)) {
            std::fprintf(stderr, "zolt_render: cannot write %s\n", path.c_str());
            return false;
        }
        const auto l = zolt::tools::measure(audio, renderRate);
        std::printf("%s (%s): %.2f s, peak %.3f, rms %.4f\n", path.c_str(), label, l.seconds, l.peak, l.rms);
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::string out = "out/zolt_render.wav";
    std::string bankDir;
    std::string showcaseDir;
    std::string performance;
    int factory = -1;
    int loops = 4;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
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
        } else if (std::strcmp(argv[i], "--loops") == 0 && hasValue) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 1 || v > 64) {
                std::fprintf(stderr, "zolt_render: loops must be 1..64\n");
                return 2;
            }
            loops = static_cast<int>(v);
        } else if (std::strcmp(argv[i], "--showcase") == 0 && hasValue) {
            showcaseDir = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    Renderer renderer;
    if (!renderer.samples) return 1;

    if (!bankDir.empty()) {
        if (!makeFolder(bankDir)) return 1;
        for (int i = 0; i < zolt::mpc::factoryPresetCount; ++i) {
            char number[8];
            std::snprintf(number, sizeof number, "%02d", i);
            const std::string path = bankDir + "/" + number + "-" + fileStem(zolt::mpc::factoryName(i)) + ".wav";
            if (!renderer.render(zolt::mpc::factoryPreset(i), zolt::tools::demoPhrase(), path, zolt::mpc::factoryName(i)))
                return 1;
        }
        return 0;
    }
    if (!showcaseDir.empty()) {
        if (!makeFolder(showcaseDir)) return 1;
        for (const auto& s : zolt::tools::showcaseSounds()) {
            if (!renderer.render(s.preset, s.phrase, showcaseDir + "/" + s.name + ".wav", s.name)) return 1;
        }
        return 0;
    }
    if (!performance.empty()) {
        zolt::host::PerformanceConfig cfg;
        if (!zolt::host::readPerformanceConfig(performance.c_str(), cfg)) {
            std::fprintf(stderr, "zolt_render: %s is not a valid performance file\n", performance.c_str());
            return 1;
        }
        const int sound = static_cast<int>(cfg.preset) - 1;
        char label[96];
        std::snprintf(label, sizeof label, "%s, %u BPM, %u steps x %d", zolt::mpc::factoryName(sound), cfg.tempo,
                      cfg.length, loops);
        return renderer.render(zolt::host::performancePatch(cfg),
                               zolt::tools::performancePhrase(cfg, static_cast<unsigned>(loops)), out, label,
                               static_cast<float>(cfg.tempo)) ? 0 : 1;
    }
    if (factory >= 0) {
        return renderer.render(zolt::mpc::factoryPreset(factory), zolt::tools::demoPhrase(), out,
                               zolt::mpc::factoryName(factory)) ? 0 : 1;
    }
    return renderer.render(zolt::makePreset(), zolt::tools::demoPhrase(), out, "default sound") ? 0 : 1;
}
