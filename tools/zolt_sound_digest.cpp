// zolt_sound_digest: prints the pinned-sound digests (one line a sound) that
// tests/tools/pinned_sound.txt holds; scripts/pin-sound.sh rewrites that file.
#include "sound_digest.h"

#include <cstdio>

int main()
{
    std::fputs(zolt::tools::formatDigests(zolt::tools::pinnedSoundDigests()).c_str(), stdout);
    return 0;
}
