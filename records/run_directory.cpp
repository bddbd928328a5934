/*
 * Accepts a path only when it is runDirectoryPrefix followed by 1 to runDirectoryMaxDigits decimal
 * digits and nothing else.
 */
#include "zolt/run_directory.h"

#include <cstring>

namespace zolt::host {

bool validRunDirectory(const char* path)
{
    if (path == nullptr)
        return false;
    const std::size_t prefix = sizeof runDirectoryPrefix - 1;
    if (std::strncmp(path, runDirectoryPrefix, prefix) != 0)
        return false;
    const char* digits = path + prefix;
    std::size_t n = 0;
    while (digits[n] >= '0' && digits[n] <= '9')
        ++n;
    // Rejects an empty digit run, too many digits, and any trailing character.
    return n >= 1 && n <= runDirectoryMaxDigits && digits[n] == '\0';
}

} // namespace zolt::host
