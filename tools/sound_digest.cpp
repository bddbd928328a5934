/*
 * Pins the exact sound output. Every factory preset and then every showcase sound is rendered at
 * 44100 Hz with one shared demo sample bank, each render is hashed by digestSamples, and
 * formatDigests prints one line per sound. Because that bank feeds the granular renders, its
 * synthesised contents are also pinned.
 */
#include "sound_digest.h"

#include "showcase.h"

#include "zolt/factory_bank.h"

#include <bit>
#include <cstdio>
#include <memory>

namespace zolt::tools {

namespace {

constexpr float digestRate = 44100.0f;

} // namespace

std::uint64_t digestSamples(const std::vector<float>& stereo)
{
    // FNV-1a 64 offset basis. Each float contributes its four bytes lowest first, each xored in
    // and then multiplied by the prime, so N stereo frames take 8N steps.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (float x : stereo) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
        for (int i = 0; i < 4; ++i) {
            h ^= bits & 0xFFu;
            h *= 0x100000001b3ull;
            bits >>= 8;
        }
    }
    return h;
}

std::vector<SoundDigest> pinnedSoundDigests()
{
    const auto samples = makeDemoSampleBank(digestRate);
    std::vector<SoundDigest> out;
    // Every render shares the one bank built above; out keeps factory order, then showcase order.
    const auto add = [&](std::string name, const Preset& preset, const Phrase& phrase) {
        out.push_back({std::move(name), digestSamples(renderSound(preset, phrase, samples.get(), digestRate))});
    };
    for (int i = 0; i < mpc::factoryPresetCount; ++i) {
        char name[16];
        // Zero-padded index, so factory sound 7 is named factory-07.
        std::snprintf(name, sizeof name, "factory-%02d", i);
        add(name, mpc::factoryPreset(i), demoPhrase());
    }
    for (const auto& s : showcaseSounds())
        add(std::string("showcase-") + s.name, s.preset, s.phrase);
    return out;
}

std::string formatDigests(const std::vector<SoundDigest>& digests)
{
    std::string text;
    for (const auto& d : digests) {
        char line[96];
        std::snprintf(line, sizeof line, "%s %016llx\n", d.name.c_str(), static_cast<unsigned long long>(d.digest));
        text += line;
    }
    return text;
}

} // namespace zolt::tools
