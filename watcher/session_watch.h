// "--watch": the session run beside the host. Every 2 s the watcher renews
// the heartbeat, looks for the host through /proc and reads the observer
// records; a host that is live (its library mapped, writing to exactly one
// main output, mixing) is connected and served by a PerformanceRun, pumped
// every 20 ms, until the user leaves the performance or a failure ends the
// session. Every way out ends the run with PerformanceRun::finish.
//
// Exit statuses: 0 the user left, 3 bad configuration or output directory,
// 5 several hosts, 6 invalid PCM forwarding, 7 host lost, 8 no host within
// 15 s, 9 mixer fault, 11 sequencer fault, 12 regions not mappable,
// 14 heartbeat failed; 128 + N after signal N (SIGTERM, SIGINT, SIGHUP).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace zolt::linux_platform {

inline constexpr std::chrono::seconds hostCheckInterval{2};
inline constexpr std::chrono::seconds logInterval{60};
inline constexpr std::chrono::seconds noHostLimit{15};
inline constexpr unsigned multipleHostChecks = 3; // checks in a row with several hosts
inline constexpr unsigned lostHostChecks = 3; // checks in a row with the host gone

int watchSession(const std::string& runDirectory, std::FILE* out = stdout);

} // namespace zolt::linux_platform
