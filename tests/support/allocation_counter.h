// Counts every call of the global allocation functions in the test binary
// that links allocation_counter.cpp (which replaces them): a real-time path
// must leave the count where it was.
#pragma once

namespace zolt::testing {

// Allocations made so far by any thread of the process.
long allocationCount();

} // namespace zolt::testing
