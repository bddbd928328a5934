// The watcher's one-shot modes besides "--prepare-wave" and "--self-check":
// the observer report, the configuration check and the restore check.
#pragma once

#include <cstdio>
#include <string>

namespace zolt::linux_platform {

// "--report": every observer record of the run directory; 0.
int reportRecords(const std::string& runDirectory, std::FILE* out = stdout);

// "--check-config": whether run-directory/performance.cfg reads as a
// performance file; "performance_config=PASS" and 0, or FAIL and 3.
int checkConfig(const std::string& runDirectory, std::FILE* out = stdout);

// "--restored": after a session, whether the device runs exactly one host
// again and it no longer maps this run directory's library; 0 when that is
// certain, 4 otherwise.
int restoredCheck(const std::string& runDirectory, std::FILE* out = stdout);

} // namespace zolt::linux_platform
