// performance.cfg as the library reads it in the host, once, at start-up.
#pragma once

#include "zolt/performance_io.h"

namespace zolt::host {

// Reads runDirectory/performance.cfg: a regular file (no link, never
// waiting on a FIFO) of 1 to 65536 bytes, read completely and parsed. On
// success `config` holds the file's settings with the simple workflow on and,
// when the file did not choose, following the host's clock. False for any
// failure, `config` then unchanged.
bool readHostConfiguration(const char* runDirectory, PerformanceConfig& config);

} // namespace zolt::host
