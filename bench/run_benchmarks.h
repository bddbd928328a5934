// The Google Benchmark half of every bench program's main (the other half is
// its fixed-length render for callgrind).
#pragma once

#include <benchmark/benchmark.h>

namespace zolt::bench {

inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace zolt::bench
