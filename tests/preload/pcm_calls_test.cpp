// The PCM bookkeeping that needs no process: which hardware configurations
// describe a stream the slot can trust, how writes are counted, the card
// identifiers and the primary stream rule.
#include <gtest/gtest.h>

#include "card_identity.h"
#include "pcm_calls.h"
#include "pcm_statistics.h"
#include "run_scope.h"
#include "zolt/primary_stream.h"

#include <cerrno>
#include <memory>

using namespace zolt::host;

namespace {

// The fake getters hand back these values; the defaults are the first case, which is accepted, so
// each other case differs from an accepted configuration in just the fields its change sets.
struct Reported {
    int format = 10, subformat = 0, access = 3;
    unsigned channels = 2, rate = 44100;
    int rateDir = 0, periodDir = 0;
    unsigned long period = 128, buffer = 512;
    // Matches the index that each getter passes to result(), from 0 for the format to 6 for the
    // buffer size; -1 lets every getter succeed.
    int failing = -1; // index of a getter that fails
};
// A global, because the getters are plain function pointers with no context of their own; each
// case resets it to the defaults before applying its change.
Reported reported;

// The value is written even when the getter fails, so a configuration that still reads plausible
// numbers must be rejected on the return code alone.
int result(int index) { return reported.failing == index ? -EINVAL : 0; }
int getFormat(const snd_pcm_hw_params_t*, snd_pcm_format_t* v) { *v = static_cast<snd_pcm_format_t>(reported.format); return result(0); }
int getSubformat(const snd_pcm_hw_params_t*, snd_pcm_subformat_t* v) { *v = static_cast<snd_pcm_subformat_t>(reported.subformat); return result(1); }
int getAccess(const snd_pcm_hw_params_t*, snd_pcm_access_t* v) { *v = static_cast<snd_pcm_access_t>(reported.access); return result(2); }
int getChannels(const snd_pcm_hw_params_t*, unsigned* v) { *v = reported.channels; return result(3); }
int getRate(const snd_pcm_hw_params_t*, unsigned* v, int* d) { *v = reported.rate; *d = reported.rateDir; return result(4); }
int getPeriod(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v, int* d) { *v = reported.period; *d = reported.periodDir; return result(5); }
int getBuffer(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v) { *v = reported.buffer; return result(6); }

// Fills only the seven hardware-parameter getters; every other member of RealFunctions keeps
// whatever its default is.
RealFunctions getters()
{
    RealFunctions r;
    r.pcmGetFormat = getFormat;
    r.pcmGetSubformat = getSubformat;
    r.pcmGetAccess = getAccess;
    r.pcmGetChannels = getChannels;
    r.pcmGetRate = getRate;
    r.pcmGetPeriodSize = getPeriod;
    r.pcmGetBufferSize = getBuffer;
    return r;
}

} // namespace

// The cases mark the bounds: 1 to 128 channels, 7999 Hz refused and 384000 Hz accepted, rate and
// period directions of exactly 0, a period of 65537 refused, a buffer no smaller than the period
// and not above 2^24.
TEST(HardwareConfig, BoundsOfATrustedConfiguration)
{
    struct Case {
        const char* name;
        void (*change)(Reported&);
        bool accepted;
    } cases[] = {
        {"main output", [](Reported&) {}, true},
        {"negative format", [](Reported& r) { r.format = -1; }, false},
        {"129 channels", [](Reported& r) { r.channels = 129; }, false},
        {"no channels", [](Reported& r) { r.channels = 0; }, false},
        {"7999 Hz", [](Reported& r) { r.rate = 7999; }, false},
        {"384000 Hz", [](Reported& r) { r.rate = 384000; }, true},
        {"inexact rate", [](Reported& r) { r.rateDir = 1; }, false},
        {"inexact period", [](Reported& r) { r.periodDir = -1; }, false},
        {"period 65537", [](Reported& r) { r.period = 65537; r.buffer = 70000; }, false},
        {"buffer below period", [](Reported& r) { r.buffer = 127; }, false},
        {"buffer 2^24 + 1", [](Reported& r) { r.buffer = 16777217; }, false},
        {"a getter fails", [](Reported& r) { r.failing = 4; }, false},
    };
    const RealFunctions r = getters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reported = Reported{};
        c.change(reported);
        HandleConfig config;
        // The hardware-parameter pointer is null because the fake getters never read it.
        EXPECT_EQ(readHardwareConfig(r, nullptr, config), c.accepted);
        if (c.accepted) {
            // An accepted configuration is copied out, so its rate is the one the getter reported.
            EXPECT_EQ(config.rate, reported.rate);
        }
    }
    // With the buffer-size getter absent the read fails instead of going on without that value.
    RealFunctions partial = getters();
    partial.pcmGetBufferSize = nullptr;
    HandleConfig config;
    reported = Reported{};
    EXPECT_FALSE(readHardwareConfig(partial, nullptr, config));
}

// Ten writes, one per outcome: full, short, would block, interrupted, xrun, zero, more than asked,
// a small full write, an empty request and another error.
TEST(WriteCounters, EveryResultHasItsCounter)
{
    auto m = std::make_unique<PcmMetrics>();
    const struct {
        unsigned long frames;
        long result;
    } writes[] = {{128, 128}, {128, 7}, {128, -EAGAIN}, {128, -EINTR}, {128, -EPIPE}, {128, 0}, {128, 129},
                  {24, 24},   {0, 0},   {300, -EIO}};
    for (const auto& w : writes)
        countWrite(*m, w.frames, w.result);
    EXPECT_EQ(m->calls.load(), 10u);
    // Requested sums every write's frames, failed ones included: 7 × 128 + 24 + 0 + 300 = 1220.
    EXPECT_EQ(m->requested.load(), 7u * 128u + 24u + 300u);
    // Accepted counts only results between 1 and the request: 128 + 7 + 24 = 159; the 129 returned
    // for 128 asked is excluded and counted as invalid instead.
    EXPECT_EQ(m->accepted.load(), 128u + 7u + 24u);
    EXPECT_EQ(m->shortWrites.load(), 1u);
    EXPECT_EQ(m->zeroWrites.load(), 1u); // a zero-frame request is not a zero write
    // Four errors: EAGAIN, EINTR, EPIPE and EIO, each also counted by its own counter except EIO.
    EXPECT_EQ(m->errors.load(), 4u);
    EXPECT_EQ(m->wouldBlock.load(), 1u);
    EXPECT_EQ(m->interrupted.load(), 1u);
    EXPECT_EQ(m->xruns.load(), 1u);
    EXPECT_EQ(m->invalidReturns.load(), 1u);
    // The largest request, 300 frames, counts although that write failed.
    EXPECT_EQ(m->maxFrames.load(), 300u);
}

TEST(CardsAndStreams, IdentifiersScopesAndThePrimaryStream)
{
    // Identifiers match exactly and with case: "i2s" is not the I2S card.
    EXPECT_EQ(cardKindOfIdentifier("I2S"), CardKind::I2s);
    EXPECT_EQ(cardKindOfIdentifier("UAC2Gadget"), CardKind::Usb);
    EXPECT_EQ(cardKindOfIdentifier("i2s"), CardKind::Unknown);
    EXPECT_EQ(selfCheckCardKind(900), CardKind::OwnI2s);
    EXPECT_EQ(selfCheckCardKind(901), CardKind::OwnUsb);
    EXPECT_EQ(selfCheckCardKind(0), CardKind::Unknown);
    char id[64];
    // Card numbers out of range, 256 or negative, give no identifier.
    EXPECT_FALSE(readCardIdentifier(256, id, sizeof id));
    EXPECT_FALSE(readCardIdentifier(-1, id, sizeof id));

    // The host's executable is recognised only by its whole path; a longer name with the same
    // beginning is passive, and the self-check program counts only inside this run directory, not
    // in one whose name merely shares its prefix.
    EXPECT_EQ(executableScope("/run/mpc-zolt-v04-1", "/usr/bin/MPC Sample"), Scope::Host);
    EXPECT_EQ(executableScope("/run/mpc-zolt-v04-1", "/run/mpc-zolt-v04-1/zolt_preload_check"), Scope::SelfCheck);
    EXPECT_EQ(executableScope("/run/mpc-zolt-v04-1", "/run/mpc-zolt-v04-2/zolt_preload_check"), Scope::Passive);
    EXPECT_EQ(executableScope("/run/mpc-zolt-v04-1", "/usr/bin/MPC Sample2"), Scope::Passive);

    // A valid record of stream 0 on the I2S card with an even revision and an open handle is the
    // reference candidate.
    HandleRecord r;
    r.stream = 0;
    r.valid = 1;
    r.revision = 2;
    r.kind = static_cast<std::uint32_t>(CardKind::I2s);
    r.config = HandleConfig{10, 0, 3, 2, 44100, 128, 512};
    EXPECT_TRUE(primaryCandidate(r, false));
    // The second argument selects the self-check's own card kinds: with it set the host's I2S card
    // is refused and the own I2S card accepted.
    EXPECT_FALSE(primaryCandidate(r, true));
    HandleRecord odd = r;
    odd.revision = 3;
    EXPECT_FALSE(primaryCandidate(odd, false));
    HandleRecord closed = r;
    closed.closed = 1;
    EXPECT_FALSE(primaryCandidate(closed, false));
    HandleRecord own = r;
    own.kind = static_cast<std::uint32_t>(CardKind::OwnI2s);
    EXPECT_TRUE(primaryCandidate(own, true));
}
