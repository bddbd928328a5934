// Shared pieces of the hybrid oscillator and noise tests: a voice harness
// around renderHybrid and a small FFT for spectral checks.
#pragma once

#include "zolt/hybrid_oscillator.h"
#include "zolt/preset.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace zolt::test {

// One voice's hybrid section with hand-set source and wave weights (as the
// engine would hold them once its crossfades have ended).
struct HybridHarness {
    Preset target = makePreset();
    Preset current = makePreset();
    HybridVoiceState state{};
    HybridFrame frame{};
    float mod[modTargetCount] = {};
    HybridVoiceInput voice{};
    float wtDisplay = -1.0f;
    float positions[hybridOscillatorCount] = {-1.0f, -1.0f, -1.0f};

    explicit HybridHarness(float rate = 48000.0f)
    {
        target.hybrid = true;
        current.hybrid = true;
        frame.rate = rate;
        voice.mod = mod;
        voice.hz = 220.0f;
        voice.velocity = 1.0f;
        voice.age = 1;
        voice.note = 57;
        for (unsigned i = 0; i < hybridOscillatorCount; ++i)
            setSource(i, target.osc[i].source, target.osc[i].wave);
        gateHybridOperators(state, true);
    }

    // Sets the source and wave of oscillator i in both presets and weights.
    void setSource(unsigned i, OscSource source, Wave wave = Wave::Saw)
    {
        target.osc[i].source = current.osc[i].source = source;
        target.osc[i].wave = current.osc[i].wave = wave;
        frame.sourceWeights[i] = {};
        frame.sourceWeights[i][static_cast<unsigned>(source)] = 1.0f;
        frame.waveWeights[i] = {};
        frame.waveWeights[i][static_cast<unsigned>(wave)] = 1.0f;
    }

    // Applies f to the oscillator in both the target and the smoothed preset.
    template <class F>
    void osc(unsigned i, F f)
    {
        f(target.osc[i]);
        f(current.osc[i]);
    }

    HybridOutput tick()
    {
        frame.target = &target;
        frame.current = &current;
        return renderHybrid(state, frame, voice, HybridDisplay{&wtDisplay, positions});
    }

    std::vector<float> render(std::size_t n, std::vector<float>* side = nullptr)
    {
        std::vector<float> x(n);
        if (side != nullptr)
            side->resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            const HybridOutput o = tick();
            x[k] = o.x;
            if (side != nullptr)
                (*side)[k] = o.side;
        }
        return x;
    }
};

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * M_PI / static_cast<double>(len);
        const std::complex<double> wl(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (std::size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Power spectrum (bins 0..n/2) averaged over Hann-windowed segments of size n.
inline std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t n)
{
    std::vector<double> power(n / 2 + 1, 0.0);
    std::vector<std::complex<double>> buf(n);
    for (std::size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (std::size_t k = 0; k < n; ++k) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n));
            buf[k] = std::complex<double>(x[start + k] * w, 0.0);
        }
        fft(buf);
        for (std::size_t k = 0; k <= n / 2; ++k)
            power[k] += std::norm(buf[k]);
    }
    return power;
}

// Share of the energy (above DC) that lies away from the harmonics of f0,
// i.e. what aliasing folded back between them.
inline double aliasShare(const std::vector<float>& x, double f0, double rate)
{
    const std::size_t n = 8192;
    const std::vector<double> p = powerSpectrum(x, n);
    std::vector<bool> harmonic(p.size(), false);
    for (double f = f0; f < rate / 2; f += f0) {
        const long centre = std::lround(f / rate * static_cast<double>(n));
        for (long b = centre - 4; b <= centre + 4; ++b)
            if (b >= 0 && b < static_cast<long>(p.size()))
                harmonic[static_cast<std::size_t>(b)] = true;
    }
    double alias = 0.0;
    double total = 0.0;
    for (std::size_t b = 4; b < p.size(); ++b) {
        total += p[b];
        if (!harmonic[b])
            alias += p[b];
    }
    return alias / total;
}

// Energy of the spectrum between two frequencies.
inline double bandEnergy(const std::vector<double>& p, std::size_t n, double rate, double lo, double hi)
{
    double e = 0.0;
    for (std::size_t b = 0; b < p.size(); ++b) {
        const double f = static_cast<double>(b) * rate / static_cast<double>(n);
        if (f >= lo && f < hi)
            e += p[b];
    }
    return e;
}

} // namespace zolt::test
