// Turning a sound into an 8-frame band-limited wavetable. A short sound is
// taken as one cycle; in a longer one a cycle is found near each eighth of
// its active part by autocorrelation at a fixed 11025 Hz analysis rate.
#include "zolt/wave_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace zolt {

namespace {

// Sounds of up to this many samples are treated as one cycle and not searched for a period.
constexpr std::size_t singleCycleMaxFrames = 4096;
// The active part begins and ends where the level reaches 2% of the sound's peak.
constexpr double activeFraction = 0.02;
// The analysis points are spaced g = rate / 11025 input samples apart; at 44100 Hz g is 4.
constexpr double analysisRate = 11025.0;
constexpr int windowPoints = 2048;
constexpr int windowCentre = 1024;
// This start is at least maxLag, so the lagged index never goes below 26. The last point read, 576
// + 1023 = 1599, stays inside the 2048-point window.
constexpr int correlationStart = 576;  // first point of the correlated stretch
constexpr int correlationPoints = 1024;
constexpr int minLag = 4;
// In analysis points, lags 4 to 550 cover periods from 11025/550 (about 20 Hz) to 11025/4 (about
// 2756 Hz).
constexpr int maxLag = 550;
constexpr double peakCorrelation = 0.8;
constexpr double dipCorrelation = 0.5;
constexpr double fallbackCorrelation = 0.45;
constexpr double fallbackPeriodAt44k = 512.0;
constexpr double outputPeak = 0.9;
constexpr double silentTable = 1e-6;

constexpr unsigned cycle = Wavetable::size;
constexpr unsigned harmonics = Wavetable::maxHarmonic;

// The sound as a continuous signal: linear interpolation, positions clamped
// to the first and last frame.
struct Signal {
    // Only a reference is held, so the vector must outlive the Signal. Every read assumes at least
    // one sample.
    const std::vector<float>& x;

    double at(double t) const {
        const double last = static_cast<double>(x.size() - 1);
        if (!(t > 0.0))
            return x.front();
        if (t >= last)
            return x.back();
        const std::size_t i = static_cast<std::size_t>(t);
        const double f = t - static_cast<double>(i);
        return x[i] + (static_cast<double>(x[i + 1]) - x[i]) * f;
    }

    // The same, read as a loop of the whole sound (a single cycle).
    double looped(double t) const {
        const std::size_t n = x.size();
        const std::size_t i = static_cast<std::size_t>(t) % n;
        const double f = t - std::floor(t);
        return x[i] + (static_cast<double>(x[(i + 1) % n]) - x[i]) * f;
    }
};

// The period in input samples near centre c (autocorrelation search).
double findPeriod(const Signal& s, double c, double g, std::uint32_t rate) {
    std::array<double, windowPoints> w;
    double mean = 0.0;
    for (int i = 0; i < windowPoints; ++i) {
        // The window is centred on c; points beyond either end read the edge sample through `at`.
        w[i] = s.at(c + (i - windowCentre) * g);
        mean += w[i];
    }
    // The mean is removed so a DC offset does not inflate the correlation at every lag.
    mean /= windowPoints;
    for (double& v : w)
        v -= mean;

    double reference = 0.0;
    for (int i = 0; i < correlationPoints; ++i)
        reference += w[correlationStart + i] * w[correlationStart + i];

    bool dipped = false;
    double previous = 0.0;
    double best = -2.0;
    int bestLag = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double cross = 0.0, energy = 0.0;
        for (int i = 0; i < correlationPoints; ++i) {
            const double a = w[correlationStart + i], b = w[correlationStart + i - lag];
            cross += a * b;
            energy += b * b;
        }
        // The 1e-24 keeps a silent window from dividing by zero.
        const double corr = cross / std::sqrt(reference * energy + 1e-24);
        if (corr < dipCorrelation)
            dipped = true;
        // The previous lag was a peak of the correlation after a dip.
        if (lag > minLag && dipped && previous > peakCorrelation && previous > corr)
            return (lag - 1) * g;
        if (dipped && corr > best) {
            best = corr;
            bestLag = lag;
        }
        previous = corr;
    }
    // Without a clear peak, the best lag after the dip is used if it exceeds 0.45. Otherwise the
    // fixed fallback period is used.
    if (best > fallbackCorrelation)
        return bestLag * g;
    return fallbackPeriodAt44k * rate / 44100.0;
}

// Start of the cycle: the first rising zero crossing at or after
// c - period / 2 within one period.
double cycleStart(const Signal& s, double c, double period) {
    const double n = static_cast<double>(s.x.size());
    // The start is clamped so a whole period plus one sample fits in the sound. The search steps
    // one input sample at a time.
    const double start = std::clamp(c - period / 2.0, 0.0, std::max(n - period - 1.0, 0.0));
    for (double j = 0.0; j < period && start + j + 1.0 < n; j += 1.0) {
        if (s.at(start + j) <= 0.0 && 0.0 < s.at(start + j + 1.0))
            return start + j;
    }
    return start;
}

struct Spectrum {
    std::array<double, harmonics + 1> cosine{};
    std::array<double, harmonics + 1> sine{};
};

struct SineTable {
    std::array<double, cycle> v;
    SineTable() {
        for (unsigned k = 0; k < cycle; ++k)
            v[k] = std::sin(2.0 * std::numbers::pi * k / cycle);
    }
    // The index wraps modulo the table size, so h * n products can be passed directly. cos reads a
    // quarter table ahead.
    double sin(unsigned i) const { return v[i % cycle]; }
    double cos(unsigned i) const { return v[(i + cycle / 4) % cycle]; }
};

// Takes a discrete Fourier sum for harmonics 1 to maxHarmonic after subtracting the mean, so index
// 0 stays zero and no DC reaches the table. The 2 / cycle factor makes a sine of amplitude A give
// sine[1] = A.
Spectrum analyse(std::array<double, cycle> y, const SineTable& t) {
    double mean = 0.0;
    for (double v : y)
        mean += v;
    mean /= cycle;
    Spectrum sp;
    for (unsigned h = 1; h <= harmonics; ++h) {
        double a = 0.0, b = 0.0;
        for (unsigned n = 0; n < cycle; ++n) {
            a += (y[n] - mean) * t.cos(h * n);
            b += (y[n] - mean) * t.sin(h * n);
        }
        sp.cosine[h] = a * 2.0 / cycle;
        sp.sine[h] = b * 2.0 / cycle;
    }
    return sp;
}

// Where the active part of a long sound starts and ends.
void activePart(const std::vector<float>& mono, std::size_t& first, std::size_t& last) {
    float peak = 0.0f;
    for (float v : mono)
        peak = std::fmax(peak, std::fabs(v));
    const float threshold = static_cast<float>(activeFraction * peak);
    first = 0;
    last = mono.size() - 1;
    while (first < last && !(std::fabs(mono[first]) >= threshold))
        ++first;
    while (last > first && !(std::fabs(mono[last]) >= threshold))
        --last;
}

// The centre of slice k of Wavetable::frames equal slices. Example with 8 slices, first 0 and last
// 800: k = 0 gives 50 and k = 7 gives 750.
double frameCentre(std::size_t first, std::size_t last, unsigned k) {
    return first + (k + 0.5) * static_cast<double>(last - first) / Wavetable::frames;
}

} // namespace

void wavetablePeriods(const std::vector<float>& mono, std::uint32_t rate, double (&periods)[Wavetable::frames]) {
    // This uses the same single-cycle test as wavetableFromAudio, so the periods reported match
    // the ones used there. A short sound reports its whole length.
    if (mono.size() <= singleCycleMaxFrames || rate == 0) {
        for (double& p : periods)
            p = static_cast<double>(mono.size());
        return;
    }
    const Signal s{mono};
    std::size_t first = 0, last = 0;
    activePart(mono, first, last);
    for (unsigned k = 0; k < Wavetable::frames; ++k)
        periods[k] = findPeriod(s, frameCentre(first, last, k), rate / analysisRate, rate);
}

bool wavetableFromAudio(const std::vector<float>& mono, std::uint32_t rate, Wavetable& output, std::string& error) {
    // Interpolation needs at least two samples; a zero rate would make g zero.
    if (mono.size() < 2 || rate == 0) {
        error = "NO_PERIODIC_CONTENT";
        return false;
    }
    const Signal s{mono};
    const SineTable sines;
    const double n = static_cast<double>(mono.size());
    const bool single = mono.size() <= singleCycleMaxFrames;

    std::array<Spectrum, Wavetable::frames> spectra;
    if (single) {
        std::array<double, cycle> y;
        for (unsigned k = 0; k < cycle; ++k)
            y[k] = s.looped(n * k / cycle);
        // A single cycle is resampled once as a loop, and every frame gets the same spectrum.
        spectra.fill(analyse(y, sines));
    } else {
        std::size_t first = 0, last = 0;
        activePart(mono, first, last);
        const double g = rate / analysisRate;
        for (unsigned k = 0; k < Wavetable::frames; ++k) {
            const double c = frameCentre(first, last, k);
            const double period = findPeriod(s, c, g, rate);
            const double start = cycleStart(s, c, period);
            std::array<double, cycle> y;
            for (unsigned i = 0; i < cycle; ++i)
                y[i] = s.at(start + period * i / cycle);
            spectra[k] = analyse(y, sines);
        }
    }

    // The table is built separately and copied at the end, so `output` is left unchanged on every
    // failure.
    auto table = std::make_unique<Wavetable>();
    std::array<double, cycle> out;
    double largest = 0.0;
    // Rebuilds the cycle from harmonics 1 to top. Level l keeps maxHarmonic >> l harmonics, so
    // each level halves the band of the one before.
    auto synthesize = [&](const Spectrum& sp, unsigned top) {
        for (unsigned i = 0; i < cycle; ++i) {
            double v = 0.0;
            for (unsigned h = 1; h <= top; ++h)
                v += sp.cosine[h] * sines.cos(h * i) + sp.sine[h] * sines.sin(h * i);
            out[i] = v;
        }
    };
    for (unsigned pass = 0; pass < 2; ++pass) {
        // First pass finds the largest magnitude, the second writes scaled.
        const double scale = pass == 0 ? 0.0 : outputPeak / largest;
        for (unsigned level = 0; level < Wavetable::levels; ++level) {
            for (unsigned f = 0; f < Wavetable::frames; ++f) {
                synthesize(spectra[f], harmonics >> level);
                float* dst = table->data + level * Wavetable::levelStride + f * cycle;
                for (unsigned i = 0; i < cycle; ++i) {
                    if (pass == 0)
                        largest = std::fmax(largest, std::fabs(out[i]));
                    else
                        dst[i] = static_cast<float>(out[i] * scale);
                }
            }
        }
        // Checked before pass 1, so the scale never divides by zero or by a near-silent maximum.
        if (pass == 0 && !(largest >= silentTable)) {
            error = "NO_PERIODIC_CONTENT";
            return false;
        }
    }

    setDefaultWavetableHeader(*table);
    table->sourceFrames = static_cast<std::uint32_t>(mono.size());
    table->sourceRate = rate;
    // Records which path built the table: single cycle or cycles found by the search.
    table->reserved[0] = single ? wavetableOriginSingleCycle : wavetableOriginCycles;
    std::memcpy(&output, table.get(), sizeof(Wavetable));
    return true;
}

bool importWavetable(const std::vector<std::uint8_t>& bytes, Wavetable& output, std::string& error) {
    std::vector<float> mono;
    std::uint32_t rate = 0;
    // Errors from decoding and from building the table share the one `error` string.
    if (!decodeWave(bytes, mono, rate, error))
        return false;
    return wavetableFromAudio(mono, rate, output, error);
}

} // namespace zolt
