// The render tool's step player over a parsed performance file.
#include "performance_phrase.h"

#include <gtest/gtest.h>

#include <string>

using namespace zolt::host;
using zolt::tools::PhraseEvent;

TEST(PerformancePhrase, PlaysTheOnStepsOfEachLaneAtTheFilesTempoAndGrid)
{
    // 120 BPM on a sixteenth grid: 0.125 s a step; four steps looped twice.
    const std::string file = "MPC-ZOLT-PERFORMANCE 11\n"
                             "tempo 120\ngrid 6\nlength 4\n"
                             "s0 " + std::to_string((1u << 21) | (127u << 14) | (127u << 7) | 60) + "\n"
                             "n0_3 " + std::to_string((1u << 21) | (64u << 14) | (100u << 7) | 67) + "\n"
                             "s2 " + std::to_string((1u << 21) | (10u << 14) | (50u << 7) | 62) + "\n"
                             "d2_0 48\n"
                             "s5 " + std::to_string((1u << 21) | (10u << 14) | (50u << 7) | 70) + "\n";
    PerformanceConfig cfg;
    ASSERT_TRUE(parsePerformance(file.data(), file.size(), cfg));
    EXPECT_DOUBLE_EQ(zolt::tools::performanceStepSeconds(cfg), 0.125);

    const auto phrase = zolt::tools::performancePhrase(cfg, 2, 1.0);
    // Per loop: note 60 for a whole step, note 67 (lane 3) for 64/127 of a
    // step, note 62 for its recorded 48/96 step; step 5 lies past the length.
    ASSERT_EQ(phrase.events.size(), 12u);
    for (std::size_t i = 1; i < phrase.events.size(); ++i)
        ASSERT_LE(phrase.events[i - 1].seconds, phrase.events[i].seconds);
    const PhraseEvent& first = phrase.events[0];
    EXPECT_EQ(first.kind, PhraseEvent::Kind::NoteOn);
    EXPECT_DOUBLE_EQ(first.seconds, 0.0);
    int ons = 0;
    for (const PhraseEvent& e : phrase.events) {
        EXPECT_NE(e.note, 70);
        if (e.kind != PhraseEvent::Kind::NoteOn)
            continue;
        ++ons;
        if (e.note == 67) {
            EXPECT_EQ(e.channel, 43);
            EXPECT_FLOAT_EQ(e.value, 100.0f / 127.0f);
        } else {
            EXPECT_EQ(e.channel, 40);
        }
    }
    EXPECT_EQ(ons, 6);
    auto find = [&](PhraseEvent::Kind kind, int note, double after) {
        for (const PhraseEvent& e : phrase.events)
            if (e.kind == kind && e.note == note && e.seconds >= after)
                return e.seconds;
        return -1.0;
    };
    EXPECT_DOUBLE_EQ(find(PhraseEvent::Kind::NoteOn, 62, 0), 0.25);
    EXPECT_DOUBLE_EQ(find(PhraseEvent::Kind::NoteOff, 62, 0), 0.25 + 0.0625);
    EXPECT_DOUBLE_EQ(find(PhraseEvent::Kind::NoteOff, 67, 0), 0.125 * 64.0 / 127.0);
    EXPECT_DOUBLE_EQ(find(PhraseEvent::Kind::NoteOn, 60, 0.1), 0.5); // second loop
    EXPECT_DOUBLE_EQ(phrase.seconds, 1.0 + 1.0);

    // A whole-step note on a one-step loop ends exactly where it starts again:
    // the release comes first, so the repeat is not cut off.
    PerformanceConfig one = cfg;
    one.length = 1;
    one.extra[0][2] = sequenceDefaultWord;
    const auto repeat = zolt::tools::performancePhrase(one, 2, 0.0);
    ASSERT_EQ(repeat.events.size(), 4u);
    EXPECT_EQ(repeat.events[1].kind, PhraseEvent::Kind::NoteOff);
    EXPECT_EQ(repeat.events[2].kind, PhraseEvent::Kind::NoteOn);
    EXPECT_DOUBLE_EQ(repeat.events[1].seconds, 0.125);
    EXPECT_DOUBLE_EQ(repeat.events[2].seconds, 0.125);

    // The default pattern has every step off: a silent phrase of the tail only.
    const PerformanceConfig quiet;
    const auto silent = zolt::tools::performancePhrase(quiet, 1, 0.5);
    EXPECT_TRUE(silent.events.empty());
    EXPECT_DOUBLE_EQ(silent.seconds, 64 * 0.125 + 0.5);
}
