// "--self-check": what the self-check program left in the run directory,
// compared with the fixed outcome of its fixture script. The record of the
// self-check run (scope 2) must show exactly the script's PCM traffic, and
// its capture region the marker chunk the program pushed last.
#pragma once

#include "observer_records.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace zolt::linux_platform {

// Whether the record shows the fixture script's counters, table and slots.
bool selfCheckRecordMatches(const Record& record);

// Maps runDirectory/capture-<pid>.bin as the run loop does and passes when
// the region is the ended self-check region whose oldest chunk is the marker
// (kind 99, take 731, 2 frames: 0.01, -0.01, 0.02, -0.02). The oldest chunk
// is consumed.
bool performanceCaptureProbe(const std::string& runDirectory, std::uint32_t pid);

// The mode: prints the record and the verdict lines; 0 on PASS, 3 on FAIL or
// when no self-check record exists.
int selfCheckReport(const std::string& runDirectory, std::FILE* out = stdout);

} // namespace zolt::linux_platform
