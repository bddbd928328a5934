/*
 * Stereo effects chain: a tanh drive whose gain of 1..7 is scaled back by its square root, a
 * cross-fed delay whose length glides toward the time setting, and a bank of damped comb filters
 * on each side for the reverb, all summed and saturated again. tick processes one frame. tickBlock
 * processes a block with the same arithmetic in separate passes, and falls back to tick frame by
 * frame when only part of the block is active or when the delay is short enough to read what the
 * block writes. Both share the delay and comb lines, their positions, the glided delay length and
 * the cached drive gain, so calls to the two can be mixed.
 */
#include "zolt/effects.h"

#include "zolt/dsp.h"
#include "zolt/dsp_math.h"
#include "zolt/numeric.h"

#include <cmath>

namespace zolt {

namespace {

constexpr float maxDriveGain = 6.0f;   // drive 1 multiplies the input by 7
constexpr double delayGlide = 0.0005;  // share of the remaining distance per frame
constexpr float maxFeedback = 0.85f;
constexpr float maxWet = 0.7f;
constexpr float maxReverb = 0.65f;
constexpr float combInput = 0.2f;
constexpr float combFeedback = 0.76f;
constexpr float dampKeep = 0.65f;
constexpr float dampTake = 0.35f;
// Keeps recirculating values out of the denormal range.
constexpr float denormalGuard = 1e-20f;

// Written so that a NaN falls to the low bound.

} // namespace

// The cached drive values match drive 0 (gain 1, correction 1), so a first tick with drive 0 needs
// no recompute.
void Effects::reset()
{
    for (auto& line : delay_)
        line.fill(0.0f);
    for (auto& side : comb_)
        for (auto& line : side)
            line.fill(0.0f);
    write_ = 0;
    for (auto& side : pos_)
        side.fill(0);
    for (auto& side : damp_)
        side.fill(0.0f);
    delaySamples_ = 0.0;
    driveSeen_ = 0.0f;
    driveGain_ = driveNorm_ = 1.0f;
}

[[gnu::always_inline]] inline float Effects::combs(unsigned side, float in)
{
    // Positions and damping states in locals: the line writes cannot alias them.
    auto& lines = comb_[side];
    auto pos = pos_[side];
    auto damp = damp_[side];
    float sum = 0.0f;
#pragma GCC unroll 4
    // Each comb reads the value it wrote one length ago and passes it through a one-pole low-pass
    // (0.65 kept, 0.35 taken, unity gain at DC). It writes back the input times 0.2 plus the
    // filtered value times 0.76, so the loop gain stays below one.
    for (unsigned k = 0; k < reverbCombCount; ++k) {
        const std::uint32_t p = pos[k];
        const float y = lines[k][p];
        damp[k] = dampKeep * damp[k] + dampTake * y;
        lines[k][p] = combInput * in + combFeedback * damp[k] + denormalGuard;
        // Each comb wraps at its own length, taken per side from reverbCombLengths.
        pos[k] = p + 1 == reverbCombLengths[side][k] ? 0 : p + 1;
        sum += y;
    }
    pos_[side] = pos;
    damp_[side] = damp;
    return sum;
}

void Effects::tick(float& l, float& r, float drive, float time, float feedback, float wet, float reverb, float rate)
{
    // With drive, wet and reverb all off or NaN, the frame passes unchanged and no state moves:
    // the delay glide and the write index pause.
    if (!(drive > 0.0f) && !(wet > 0.0f) && !(reverb > 0.0f))
        return;

    const float target = clampOrLow(time * rate, 1.0f, effectMaxDelay);
    // One-pole glide covering 0.0005 of the remaining distance per frame: a jump from 0 to 1000
    // samples moves 0.5 samples on the first frame.
    delaySamples_ += (target - delaySamples_) * delayGlide;

    // The gain and its square-root correction change only with the setting.
    if (!(drive == driveSeen_)) {
        driveSeen_ = drive;
        // Drive 0.5 gives gain 4 and correction 1/2; drive 1 or more gives gain 7; zero or below
        // gives gain 1.
        driveGain_ = drive > 0.0f ? 1.0f + maxDriveGain * (drive < 1.0f ? drive : 1.0f) : 1.0f;
        driveNorm_ = 1.0f / std::sqrt(driveGain_);
    }
    const float g = driveGain_;
    const float norm = driveNorm_;
    float driven[2] = {g * l, g * r};
    fastTanh2(driven);
    const float dl = driven[0] * norm;
    const float dr = driven[1] * norm;

    // Read delaySamples_ behind the write index, before this frame's write.
    // position lies in 2..88200 (delaySamples_ is 0..44098), so truncation
    // is floor and one subtraction wraps it.
    const double position = write_ + static_cast<double>(effectDelayFrames) - delaySamples_;
    const auto whole = static_cast<std::uint32_t>(position);
    // For example, write_ 10 and delaySamples_ 3.25 put position at one full length plus 6.75; the
    // subtraction leaves index 6, read 0.75 of the way toward index 7.
    const std::uint32_t i = whole >= effectDelayFrames ? whole - effectDelayFrames : whole;
    const std::uint32_t i1 = i + 1 == effectDelayFrames ? 0 : i + 1;
    const auto f = static_cast<float>(position - whole);
    const float eL = delay_[0][i] + (delay_[0][i1] - delay_[0][i]) * f;
    const float eR = delay_[1][i] + (delay_[1][i1] - delay_[1][i]) * f;

    const float fb = clampOrLow(feedback, 0.0f, maxFeedback);
    // Feedback crosses sides: each line takes the other side's echo, capped at 0.85 so the loop
    // decays.
    delay_[0][write_] = dl + eR * fb;
    delay_[1][write_] = dr + eL * fb;

    const float w = clampOrLow(wet, 0.0f, maxWet);
    // The reverb hears the driven signal plus the wet echo, each side through its own comb bank.
    const float sumL = combs(0, dl + eL * w);
    const float sumR = combs(1, dr + eR * w);

    const float rv = clampOrLow(reverb, 0.0f, maxReverb);
    // Dry, echo and reverb are summed and then saturated once more.
    float out[2] = {dl + eL * w + sumL * rv, dr + eR * w + sumR * rv};
    fastTanh2(out);
    l = out[0];
    r = out[1];

    // The write index moves once per frame, after this frame's reads.
    if (++write_ == effectDelayFrames)
        write_ = 0;
}

void Effects::combBlock(unsigned side, const float* in, unsigned count, float* sum)
{
    // Each comb in turn reads the whole block, runs the damping serially because each value
    // depends on the one before, then writes the block's new values.
    for (unsigned k = 0; k < reverbCombCount; ++k) {
        float* const line = comb_[side][k].data();
        const std::uint32_t length = reverbCombLengths[side][k];
        const std::uint32_t start = pos_[side][k];
        // A line is longer than a block: it reads what it wrote before it.
        float y[maxBlockFrames];
        readRing(line, length, start, count, y);
        // The damping low-pass, sample after sample.
        float d = damp_[side][k];
        float damped[maxBlockFrames];
        for (unsigned n = 0; n < count; ++n) {
            d = dampKeep * d + dampTake * y[n];
            damped[n] = d;
        }
        damp_[side][k] = d;
        float write[maxBlockFrames];
#pragma omp simd
        for (unsigned n = 0; n < count; ++n) {
            write[n] = combInput * in[n] + combFeedback * damped[n] + denormalGuard;
            // sum collects every comb's output, so the caller must zero it first.
            sum[n] += y[n];
        }
        writeRing(line, length, start, write, count);
        // A single subtraction wraps the position, which relies on count being no larger than the
        // comb's length.
        pos_[side][k] = start + count < length ? start + count : start + count - length;
    }
}

void Effects::tickBlock(float* l, float* r, const float* drive, const float* time, const float* feedback,
                        const float* wet, const float* reverb, unsigned count, float rate)
{
    const auto running = [&](unsigned n) { return drive[n] > 0.0f || wet[n] > 0.0f || reverb[n] > 0.0f; };
    unsigned runs = 0;
    // Counts the active frames, using the same test as tick's bypass.
    for (unsigned n = 0; n < count; ++n)
        runs += running(n) ? 1u : 0u;
    if (runs == 0)
        return; // the whole block passes unchanged
    // The delay glide of each frame: its read place, and whether it could
    // read what this block writes.
    double glide = delaySamples_;
    double position[maxBlockFrames];
    bool near = false;
    // The glide and read positions are worked out only when every frame is active; otherwise the
    // loop is skipped and tick glides each frame itself.
    for (unsigned n = 0; n < count && runs == count; ++n) {
        const float target = clampOrLow(time[n] * rate, 1.0f, effectMaxDelay);
        glide += (target - glide) * delayGlide;
        // near marks a delay shorter than the block plus two samples: a frame would then read a
        // slot that an earlier frame of this block writes, which the batched write below comes too
        // late for.
        near = near || glide < static_cast<double>(count) + 2.0;
        const std::uint32_t at = write_ + n < effectDelayFrames ? write_ + n : write_ + n - effectDelayFrames;
        position[n] = at + static_cast<double>(effectDelayFrames) - glide;
    }
    if (runs != count || near) {
        for (unsigned n = 0; n < count; ++n)
            tick(l[n], r[n], drive[n], time[n], feedback[n], wet[n], reverb[n], rate);
        return;
    }
    // The glided length is stored only here: the fallback above leaves the glide to tick, so
    // storing it earlier would glide twice.
    delaySamples_ = glide;

    // Drive: the gain and its loudness correction change only with the setting.
    float dl[maxBlockFrames];
    float dr[maxBlockFrames];
    float gain[maxBlockFrames];
    float norm[maxBlockFrames];
    // Runs serially because the cached gain carries from frame to frame, and only a change of
    // setting recomputes it.
    for (unsigned n = 0; n < count; ++n) {
        if (!(drive[n] == driveSeen_)) {
            driveSeen_ = drive[n];
            driveGain_ = drive[n] > 0.0f ? 1.0f + maxDriveGain * (drive[n] < 1.0f ? drive[n] : 1.0f) : 1.0f;
            driveNorm_ = 1.0f / std::sqrt(driveGain_);
        }
        gain[n] = driveGain_;
        norm[n] = driveNorm_;
    }
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        dl[n] = fastTanh(gain[n] * l[n]) * norm[n];
        dr[n] = fastTanh(gain[n] * r[n]) * norm[n];
    }

    // The delay lines read behind the block's writes, then written.
    float eL[maxBlockFrames];
    float eR[maxBlockFrames];
    // Every read happens before the block's writes; with near false, no frame reads a slot written
    // earlier in this block, so the values match tick's.
    for (unsigned n = 0; n < count; ++n) {
        const auto whole = static_cast<std::uint32_t>(position[n]);
        const std::uint32_t i = whole >= effectDelayFrames ? whole - effectDelayFrames : whole;
        const std::uint32_t i1 = i + 1 == effectDelayFrames ? 0 : i + 1;
        const auto f = static_cast<float>(position[n] - whole);
        eL[n] = delay_[0][i] + (delay_[0][i1] - delay_[0][i]) * f;
        eR[n] = delay_[1][i] + (delay_[1][i1] - delay_[1][i]) * f;
    }
    float inL[maxBlockFrames];
    float inR[maxBlockFrames];
    float writeL[maxBlockFrames];
    float writeR[maxBlockFrames];
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        const float fb = clampOrLow(feedback[n], 0.0f, maxFeedback);
        writeL[n] = dl[n] + eR[n] * fb;
        writeR[n] = dr[n] + eL[n] * fb;
        const float w = clampOrLow(wet[n], 0.0f, maxWet);
        inL[n] = dl[n] + eL[n] * w;
        inR[n] = dr[n] + eR[n] * w;
    }
    writeRing(delay_[0].data(), effectDelayFrames, write_, writeL, count);
    writeRing(delay_[1].data(), effectDelayFrames, write_, writeR, count);

    // The reverb, channel by channel, and the output.
    float sumL[maxBlockFrames] = {};
    float sumR[maxBlockFrames] = {};
    combBlock(0, inL, count, sumL);
    combBlock(1, inR, count, sumR);
#pragma omp simd
    for (unsigned n = 0; n < count; ++n) {
        const float rv = clampOrLow(reverb[n], 0.0f, maxReverb);
        l[n] = fastTanh(inL[n] + sumL[n] * rv);
        r[n] = fastTanh(inR[n] + sumR[n] * rv);
    }
    // Advances the write index by the whole block with one subtraction, which assumes count is
    // below effectDelayFrames.
    write_ = write_ + count < effectDelayFrames ? write_ + count : write_ + count - effectDelayFrames;
}

} // namespace zolt
