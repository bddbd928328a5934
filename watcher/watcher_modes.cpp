/*
 * Three one-shot modes, each printing its result line and returning an exit status: every observer
 * record, whether performance.cfg parses, and whether exactly one host runs without this run's
 * library mapped.
 */
#include "watcher_modes.h"

#include "host_discovery.h"
#include "observer_records.h"

#include "zolt/performance_io.h"

namespace zolt::linux_platform {

int reportRecords(const std::string& runDirectory, std::FILE* out)
{
    for (const Record& r : records(runDirectory))
        print(r, out);
    return 0;
}

int checkConfig(const std::string& runDirectory, std::FILE* out)
{
    host::PerformanceConfig cfg;
    const bool ok = host::readPerformanceConfig((runDirectory + "/performance.cfg").c_str(), cfg);
    std::fprintf(out, "performance_config=%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 3;
}

int restoredCheck(const std::string& runDirectory, std::FILE* out)
{
    bool complete = false;
    const std::vector<std::uint32_t> hosts = stocks(&complete);
    bool readable = false;
    // mapped starts true, so any host count other than one leaves the result unverified.
    bool mapped = true;
    if (hosts.size() == 1)
        mapped = loaded(hosts[0], runDirectory, &readable);
    // All four must hold. An incomplete scan or unreadable maps give UNVERIFIED and 4.
    const bool restored = complete && hosts.size() == 1 && readable && !mapped;
    std::fprintf(out, "original_restored=%s count=%zu observer_mapping=%s\n", restored ? "yes" : "UNVERIFIED",
                 hosts.size(), restored ? "absent" : "unknown_or_present");
    return restored ? 0 : 4;
}

} // namespace zolt::linux_platform
