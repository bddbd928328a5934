// zolt_performance_watch <mode> <run directory>: the companion watcher.
// Exactly two arguments; the run directory must be "/run/mpc-zolt-v04-"
// followed by 1 to 10 digits. Exit status 2 for anything malformed or an
// unknown mode; every mode's own statuses are listed with it.
#include <cstring>

#include "prepare_wavetable.h"
#include "run_paths.h"
#include "self_check_report.h"
#include "session_watch.h"
#include "watcher_modes.h"

int main(int argc, char** argv)
{
    using namespace zolt::linux_platform;
    if (argc != 3 || argv[1] == nullptr || argv[2] == nullptr || !validRunDirectory(argv[2]))
        return 2;
    const char* mode = argv[1];
    const std::string runDirectory = argv[2];
    if (std::strcmp(mode, "--watch") == 0)
        return watchSession(runDirectory);
    if (std::strcmp(mode, "--report") == 0)
        return reportRecords(runDirectory);
    if (std::strcmp(mode, "--self-check") == 0)
        return selfCheckReport(runDirectory);
    if (std::strcmp(mode, "--prepare-wave") == 0)
        return prepareWavetable(runDirectory);
    if (std::strcmp(mode, "--check-config") == 0)
        return checkConfig(runDirectory);
    if (std::strcmp(mode, "--restored") == 0)
        return restoredCheck(runDirectory);
    return 2;
}
