// parseMidiFile on any byte string: it must not crash, hang or read outside
// the input. A refusal names an offset inside the input and what was wrong;
// an accepted file has valid messages in time order with finite times, and
// its phrase keeps time order and ends by the file's end.
#include "midi_file.h"
#include "midi_phrase.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace zolt::tools;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The vector holds exactly the input, so a read past its end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    MidiFile file;
    MidiError error;
    if (!parseMidiFile(bytes.data(), bytes.size(), file, error)) {
        if (error.what.empty() || error.offset > size || !file.events.empty())
            std::abort();
        return 0;
    }
    if (file.format > 1 || file.tracks == 0 || file.events.size() > size / 2 || !std::isfinite(file.seconds))
        std::abort();
    double last = 0;
    for (const MidiEvent& e : file.events) {
        if (!(e.seconds >= last) || e.seconds > file.seconds)
            std::abort();
        last = e.seconds;
        if (e.kind == MidiEvent::Kind::Tempo) {
            if (e.microsPerQuarter == 0 || e.microsPerQuarter > 0xFFFFFFu)
                std::abort();
        } else if (e.status < 0x80 || e.status > 0xEF || e.data1 > 0x7F || e.data2 > 0x7F) {
            std::abort();
        }
    }
    for (int channel : {-1, 9}) {
        MidiPhraseOptions options;
        options.channel = channel;
        const Phrase phrase = midiPhrase(file, options);
        last = 0;
        for (const PhraseEvent& e : phrase.events) {
            if (!(e.seconds >= last) || e.seconds > phrase.seconds || e.channel < midiEngineChannelBase ||
                e.channel >= midiEngineChannelBase + 16)
                std::abort();
            last = e.seconds;
        }
    }
    return 0;
}
