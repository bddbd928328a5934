// The host's MIDI output as the output interposers see it: sequencer output
// handles go to the clock gate and get two probe lanes (direct and buffered
// output), raw-MIDI output handles one; every event or byte written is
// traced, and the host's own clock, once the gate lets it through, goes to
// the performance's clock queue with the device frame it was sent at. The
// interposers only resolve, forward and call these; none of this changes
// what the host sends or gets back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zolt {

class MidiClockProbe;
class MpcClockGate;
class PerformanceMidi;

class ClockOutput {
public:
    // Any of the three may be null (that part is off).
    ClockOutput(MpcClockGate* gate, MidiClockProbe* probe, PerformanceMidi* performance)
        : gate_(gate), probe_(probe), performance_(performance)
    {
    }

    // A sequencer handle opened for output; `client` its own client id
    // (negative: unknown), `name` the device name the host opened.
    void sequencerOpened(const void* handle, int client, const char* name);
    void sequencerClosed(const void* handle);
    // An event the host sent through snd_seq_event_output (api 3: buffered)
    // or snd_seq_event_output_direct (api 2: direct, the only one the clock
    // follows), with the real call's result.
    void sequencerEvent(const void* handle, std::uint64_t api, const void* record, std::size_t bytes, long result,
                        std::uint64_t ns, std::uint64_t audioFrame);

    // A raw-MIDI handle opened for output on `card` (negative: unknown).
    void rawOpened(const void* handle, int card, const char* name);
    void rawClosed(const void* handle);
    void rawWrite(const void* handle, const void* data, std::size_t size, long result, std::uint64_t ns,
                  std::uint64_t audioFrame);

private:
    MpcClockGate* gate_;
    MidiClockProbe* probe_;
    PerformanceMidi* performance_;
};

} // namespace zolt
