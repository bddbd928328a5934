// Repair and layout conversion of preset records.
#pragma once

#include "zolt/preset.h"

namespace zolt {

// Returns a copy of p that the engine can render safely: every enumeration
// and index in range, every float finite and within its field's range, every
// switch in its legal form, the booleans stored as 0 or 1 and the padding
// bytes zeroed. Accepts any bit pattern of the record and never fails.
// Sanitising an already sanitised preset returns it byte for byte.
Preset sanitize(Preset p);

// Converts a preset in the legacy two-oscillator layout into the equivalent
// hybrid-layout preset. A preset that is already hybrid comes back byte for
// byte; everything outside the oscillator section is kept, including the
// legacy oscillator fields themselves.
Preset hybridFromLegacy(Preset p);

} // namespace zolt
