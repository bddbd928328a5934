// Test-only stand-ins for the library's entry points, one export per
// library, so a test preloads exactly the set it needs: a self-test that
// returns the code its environment variable names (ZOLT_STAND_IN_<export>,
// 0 when unset), or the two snapshot exports, which always fail. Preloaded
// before the real library they take the place of its self-tests; left out,
// the program finds the export missing.
#include <cstddef>
#include <cstdlib>

#define ZOLT_STAND_IN extern "C" __attribute__((visibility("default")))

#ifdef ZOLT_STAND_IN_SNAPSHOTS

ZOLT_STAND_IN bool zolt_pcm_observer_snapshot(void*, std::size_t)
{
    return false;
}

ZOLT_STAND_IN bool zolt_pcm_handle_snapshot(unsigned, void*, unsigned)
{
    return false;
}

#else

ZOLT_STAND_IN int ZOLT_STAND_IN_EXPORT()
{
    const char* code = std::getenv(ZOLT_STAND_IN_CODE);
    return code ? std::atoi(code) : 0;
}

#endif
