// The library's own C entry points: the two snapshot functions the
// self-check program reads the observer through, and the self-tests.
#include "bass_selftest.h"
#include "features_selftest.h"
#include "midi_selftests.h"
#include "observer_instance.h"

#define ZOLT_EXPORT extern "C" __attribute__((visibility("default")))

using namespace zolt::host;

ZOLT_EXPORT bool zolt_pcm_observer_snapshot(ObserverSnapshot* out, std::size_t bytes)
{
    return observerSnapshot(observerLibrary().observer, out, bytes);
}

ZOLT_EXPORT bool zolt_pcm_handle_snapshot(unsigned index, HandleRecord* out, unsigned bytes)
{
    return handleSnapshot(observerLibrary().observer, index, out, bytes);
}

ZOLT_EXPORT int zolt_bass_selftest()
{
    return bassSelfTest();
}

ZOLT_EXPORT int zolt_features_selftest()
{
    return featuresSelfTest(observerLibrary());
}

ZOLT_EXPORT int zolt_seq_selftest()
{
    return seqSelfTest(observerLibrary());
}

ZOLT_EXPORT int zolt_clock_selftest()
{
    return clockSelfTest(observerLibrary());
}
