// The takeover's self-check with a report of each failed expectation (the
// exported zolt_view_selftest reports nothing; tests name what failed).
#pragma once

namespace zolt::native_view {

using SelftestReport = void (*)(const char* scenario, const char* expectation);
int runSelftest(SelftestReport report);

} // namespace zolt::native_view
