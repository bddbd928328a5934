/*
 * Turns a step-sequence configuration into a Phrase: its steps are played loops times, and each
 * step that is on, in each lane, becomes a note-on and a note-off on that lane's own channel. The
 * events are then sorted by time, note-offs first at equal times, and the phrase lasts until the
 * later of the last loop's end and the last note's release, plus the tail.
 */
#include "performance_phrase.h"

#include "zolt/preset.h"

#include <algorithm>

namespace zolt::tools {

namespace {

constexpr int sequencerChannel = 40; // lane k plays on channel 40 + k

} // namespace

double performanceStepSeconds(const host::NativeSequenceConfig& sequence)
{
    // A tempo of 0 falls back to 120 BPM; at 120 BPM a grid of a quarter of a quarter note gives
    // 0.5 × 0.25 = 0.125 s a step.
    const double tempo = sequence.tempo ? static_cast<double>(sequence.tempo) : 120.0;
    return 60.0 / tempo * gridQuarterNotes(sequence.grid);
}

Phrase performancePhrase(const host::NativeSequenceConfig& sequence, unsigned loops, double tailSeconds)
{
    using K = PhraseEvent::Kind;
    Phrase phrase;
    const double step = performanceStepSeconds(sequence);
    // The length is clamped into 1..host::sequenceStepCount.
    const unsigned length = std::min<unsigned>(std::max<unsigned>(sequence.length, 1), host::sequenceStepCount);
    // Starts at the end of the last loop, so a sequence ending in rests still lasts whole loops.
    double last = loops * length * step;
    for (unsigned loop = 0; loop < loops; ++loop) {
        for (unsigned i = 0; i < length; ++i) {
            const double start = (loop * length + i) * step;
            for (unsigned lane = 0; lane < host::sequenceLanes; ++lane) {
                // Lane 0's words come from steps, the others' from extra, one column fewer.
                const std::uint32_t word = lane == 0 ? sequence.steps[i] : sequence.extra[i][lane - 1];
                if (!host::stepOn(word))
                    continue;
                const std::uint32_t recorded = sequence.duration[i][lane];
                // A recorded duration counts 96ths of a step (48 gives half a step); without one
                // the gate gives 127ths of a step, so 127 holds the whole step.
                const double held = recorded ? recorded / 96.0 : host::stepGate(word) / 127.0;
                const int note = static_cast<int>(host::stepNote(word));
                const int channel = sequencerChannel + static_cast<int>(lane);
                phrase.events.push_back({start, K::NoteOn, note, host::stepVelocity(word) / 127.0f, channel});
                phrase.events.push_back({start + held * step, K::NoteOff, note, 0.0f, channel});
                last = std::max(last, start + held * step);
            }
        }
    }
    // At equal times note-offs come first, so a note ending where the same note starts again is
    // released before it is struck; stability keeps the insertion order otherwise.
    std::stable_sort(phrase.events.begin(), phrase.events.end(), [](const PhraseEvent& a, const PhraseEvent& b) {
        if (a.seconds != b.seconds)
            return a.seconds < b.seconds;
        return a.kind == K::NoteOff && b.kind != K::NoteOff;
    });
    phrase.seconds = last + tailSeconds;
    return phrase;
}

} // namespace zolt::tools
