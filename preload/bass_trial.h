// BassTrial: the synth as the host's audio thread plays it. It owns the
// Synth, renders blocks of at most 128 frames (in the segments the
// sequencer asks for), shapes them, adds the pad preview and the
// sequencer's click and mixes the result into the host's interleaved signed
// 32-bit samples, handing the mixed piece to the real snd_pcm_writei. The
// host's own buffer is never modified. It is the PerformanceTarget that the
// performance's input is applied to between two blocks. In automatic mode
// (the bass self-test) it plays a fixed bass line instead of following
// input.
//
// Everything here runs inside a mixed write on the audio thread: fixed
// arrays only, no allocation, no lock, no system call but the backend's.
#pragma once

#include "admitted_banks.h"
#include "bank_loading.h"

#include "zolt/granular_bank.h"
#include "zolt/native_observer.h"
#include "zolt/performance_target.h"
#include "zolt/synth.h"
#include "zolt/wavetable.h"

#include <cstddef>
#include <cstdint>

namespace zolt::host {

inline constexpr std::uint32_t mixBlockFrames = 128;
inline constexpr std::uint32_t mixRate = 44100;
// The stated size of the BassTrial's anonymous mapping (never smaller than
// the object, see engine_mapping.h).
inline constexpr std::size_t bassTrialMappingBytes = 498400;

// The real write (or a test's): the ALSA snd_pcm_writei signature.
using PcmBackend = PcmWriteFunction;
class BassTrial final : public PerformanceTarget {
public:
    // Statistics, copied into the regions after every mixed write.
    struct Counters {
        std::uint64_t accepted = 0;       // frames the device took from mixed writes
        std::uint64_t mixedCalls = 0;     // backend calls with mixed samples
        std::uint64_t clipped = 0;        // mixed samples that hit the 32-bit limits
        std::uint64_t prepared = 0;       // frames rendered
        std::uint64_t faults = 0;         // faults that disabled the mixer
        std::uint64_t xruns = 0;          // underruns recovered
        std::uint64_t soundingFrames = 0; // accepted frames with a non-zero synth sample
    };

    // The synth at 44100 Hz with the fixed test sound, the built-in bank and
    // no preview; gain and gain target 1.
    BassTrial(std::uint64_t warmup, bool automatic, bool recoverXrun);
    BassTrial(const BassTrial&) = delete;
    BassTrial& operator=(const BassTrial&) = delete;

    // The banks accepted at start: the synth's bank slots, the samples of
    // the granular source and of pad previews.
    void useBanks(const LoadedBanks& banks);

    // The mixed write of `frames` frames of the host's `host` samples.
    // Returns the backend's result unchanged and leaves its errno.
    long write(PcmBackend backend, PcmHandle* pcm, const void* host, unsigned long frames);
    // Renders the next block of `frames` (1..128) frames; false when the
    // synth's output was not finite.
    bool render(std::uint32_t frames);
    // Engine input from the performance control (MIDI channels 0..15, and
    // 17 for the panel's pads): kinds as engine_midi.
    void midi(std::uint32_t kind, std::uint32_t channel, std::uint32_t note, std::uint32_t value) override;
    // Starts a preview of granular bank slot `slot` (stops any running one).
    void preview(unsigned slot) override;
    bool admitBankSlot(unsigned slot) override;
    void stopPreview() override;

    // Output gain: the current value and the value it glides to.
    void setMaster(float gain) { master_ = gain; }
    void setMasterTarget(float gain) override { masterTarget_ = gain; }
    float master() const { return master_; }
    float masterTarget() const { return masterTarget_; }
    // Render the synth (false while the host owns the keys).
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    // The sequencer that cuts every block into segments and clicks, and
    // the recorder's tap of every piece the device took.
    void connect(NativeSequence* sequence, TapFunction tap, void* context) override
    {
        sequence_ = sequence;
        tap_ = tap;
        tapContext_ = context;
    }

    Synth& synth() override { return synth_; }
    const Synth& synth() const { return synth_; }
    const Counters& counters() const { return counters_; }
    bool started() const { return started_; }
    bool disabled() const { return disabled_; }
    bool previewActive() const override { return previewFrames_ > 0; }
    std::uint32_t remainingFrames() const override { return remaining_; }
    std::uint64_t renderedFrames() const override { return cursor_; }
    std::uint64_t acceptedFrames() const override { return counters_.accepted; }
    std::uint64_t xrunCount() const override { return counters_.xruns; }

private:
    // Automatic mode: the block in segments that end at the bass line's events.
    void renderBassLine(std::uint32_t frames);
    bool shape(std::uint32_t samples);
    void renderPreview(std::uint32_t frames);
    // The bass line of automatic mode: plays the events due at frame `t`
    // and tells the frame of the next one.
    void playBassLine(std::uint64_t t);
    std::uint64_t nextBassEvent(std::uint64_t t) const;
    // Gains of the next `frames` frames into gains_ while the gain glides
    // towards masterTarget_; false (gains_ untouched) when it stays the same.
    bool rampGains(std::uint32_t frames);
    // The host's samples with the block's piece added into mixed_; false
    // (mixed_ untouched) when there is nothing to add.
    bool mix(const std::int32_t* host, std::uint32_t frames);
    long fault(PcmBackend backend, PcmHandle* pcm, const void* host, unsigned long frames, int savedErrno);

    Synth synth_;
    float samples_[2 * mixBlockFrames] = {};
    float monitor_[2 * mixBlockFrames] = {};      // sequencer click; zero without a sequencer
    float previewAudio_[2 * mixBlockFrames] = {};
    float gains_[2 * mixBlockFrames] = {};        // per sample (both channels) while the gain glides
    std::int32_t mixed_[2 * mixBlockFrames] = {};
    TapFunction tap_ = nullptr;
    void* tapContext_ = nullptr;
    AdmittedBanks banks_;
    GrainSample previewSample_{nullptr, 0, static_cast<float>(mixRate)};
    float previewCursor_ = 0.0f;
    std::uint32_t previewFrames_ = 0;
    std::uint32_t previewElapsed_ = 0;
    bool previewAudible_ = false; // previewAudio_ holds something other than zeros
    bool clickAudible_ = false;   // monitor_ of the current block holds a click
    bool blockSounding_ = false;  // samples_ of the current block hold a non-zero value
    bool gliding_ = false;        // gains_ holds the glide of the last mixed piece
    NativeSequence* sequence_ = nullptr;
    float master_ = 1.0f;
    float masterTarget_ = 1.0f;
    std::uint32_t offset_ = 0;
    std::uint32_t remaining_ = 0;
    std::uint64_t cursor_ = 0;
    std::uint64_t warmup_ = 0;
    std::uint32_t recoveries_ = 0;
    bool started_ = false;
    bool disabled_ = false;
    bool automatic_ = false;
    bool recoverXrun_ = false;
    bool enabled_ = true;
    Counters counters_{};
};

} // namespace zolt::host
