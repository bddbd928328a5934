// Writes the seeds of the pad-source cache's fuzz target into the folder
// named on the command line: caches written by the cache's own writer, and a
// few malformed texts beside them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zolt/pad_source_cache.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pad_cache_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    std::vector<zolt::CachedPadSource> full;
    for (std::uint32_t i = 0; i < 32; ++i)
        full.push_back({"MPC-Sample/Song " + std::to_string(i) + ".xpj", i * 2, i, i % 8});
    const std::vector<std::vector<zolt::CachedPadSource>> written = {
        {},
        {{"MPC-Sample/Kit.xpj", 0, 17, 0}},
        {{"MPC-Sample/Beats/Live set.xpj", 63, 31, 7}, {"MPC-Sample/Kit.xpj", 1, 4, 2}},
        full,
    };
    int n = 0;
    for (const auto& entries : written)
        if (!zolt::savePadSourceCache(folder / ("written-" + std::to_string(n++) + ".json"), entries))
            return 1;
    const char* const texts[] = {
        R"([{"project":"MPC-Sample/../x.xpj","track":1,"pad":2,"layer":3},{"project":5},[],null])",
        R"([{"project":"MPC-Sample/a.xpj","track":"1","pad":2.5,"layer":-1}])",
        R"({"project":"MPC-Sample/a.xpj","track":1,"pad":2,"layer":3})",
    };
    n = 0;
    for (const char* text : texts)
        std::ofstream(folder / ("odd-" + std::to_string(n++) + ".json"), std::ios::binary) << text;
    return 0;
}
