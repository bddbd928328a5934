/*
 * Classifies the running program by exact path comparison and reads that path from /proc/self/exe.
 */
#include "run_scope.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace zolt::host {

Scope executableScope(const char* runDirectory, const char* executable)
{
    if (std::strcmp(executable, hostExecutable) == 0)
        return Scope::Host;
    char selfCheck[256];
    const int length = std::snprintf(selfCheck, sizeof selfCheck, "%s/%s", runDirectory, selfCheckProgram);
    // A negative or truncated length never matches, so an over-long run directory yields Passive.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof selfCheck && std::strcmp(executable, selfCheck) == 0)
        return Scope::SelfCheck;
    return Scope::Passive;
}

bool readExecutable(char* out, std::size_t outBytes)
{
    // readlink writes no terminator, hence the reserved byte. A failed or empty read returns
    // false.
    const ssize_t n = ::readlink("/proc/self/exe", out, outBytes - 1);
    if (n < 1)
        return false;
    out[n] = '\0';
    return true;
}

} // namespace zolt::host
