/*
 * Tests one handle record against the main-output rules. `own` picks the fixture card kind, and an
 * odd revision rejects the record, as does any configuration other than the exact format, layout
 * and rate.
 */
#include "primary_stream.h"

namespace zolt::host {

bool primaryCandidate(const HandleRecord& r, bool own)
{
    const CardKind card = own ? CardKind::OwnI2s : CardKind::I2s;
    return r.closed == 0 && r.valid == 1 && (r.revision & 1u) == 0 && r.stream == pcmStreamPlayback &&
           r.device == 0 && r.subdevice == 0 && r.kind == static_cast<std::uint32_t>(card) &&
           r.config.format == pcmFormatS32Le && r.config.subformat == 0 &&
           r.config.access == pcmAccessRwInterleaved && r.config.channels == 2 && r.config.rate == 44100 &&
           r.config.period != 0 && r.config.buffer >= r.config.period;
}

} // namespace zolt::host
