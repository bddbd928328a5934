// zolt_performance_watch <mode> <run directory>: the companion watcher.
// Exactly two arguments; the run directory must be "/run/mpc-zolt-v04-"
// followed by 1 to 10 digits. Exit status 2 for anything malformed or a mode
// this build does not offer.
#include <cstring>

#include "prepare_wavetable.h"
#include "run_paths.h"

int main(int argc, char** argv) {
    using namespace zolt::linux_platform;
    if (argc != 3 || argv[1] == nullptr || argv[2] == nullptr || !validRunDirectory(argv[2]))
        return 2;
    if (std::strcmp(argv[1], "--prepare-wave") == 0)
        return prepareWavetable(argv[2]);
    return 2;
}
