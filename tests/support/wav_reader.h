// Reads a WAV file back with sox (a real reader, not the project's own
// decoder): its format as sox sees it and its samples as 16-bit integers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zolt::test {

// ok becomes true only when all three info queries succeed and the sample pipe closes with status
// 0; samples may be filled even when ok stays false.
struct SoxWave {
    bool ok = false;
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    std::vector<std::int16_t> samples; // interleaved
};

// Runs command through the shell and returns its whole output with trailing newlines and spaces
// removed; it returns an empty string when the command exits nonzero.
inline std::string soxLine(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        if (::pclose(p) != 0)
            return {};
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

inline SoxWave soxRead(const std::string& path)
{
    SoxWave w;
    // Single quotes keep a path that contains spaces as one shell word.
    const std::string quoted = "'" + path + "'";
    const std::string rate = soxLine("sox --i -r " + quoted + " 2>/dev/null");
    const std::string channels = soxLine("sox --i -c " + quoted + " 2>/dev/null");
    const std::string bits = soxLine("sox --i -b " + quoted + " 2>/dev/null");
    if (rate.empty() || channels.empty() || bits.empty())
        return w;
    w.rate = static_cast<unsigned>(std::stoul(rate));
    w.channels = static_cast<unsigned>(std::stoul(channels));
    w.bits = static_cast<unsigned>(std::stoul(bits));
    FILE* p = ::popen(("sox " + quoted + " -t raw -e signed-integer -b 16 -L - 2>/dev/null").c_str(), "r");
    if (p == nullptr)
        return w;
    unsigned char pair[2];
    // sox is asked for little-endian output, so bytes 0x34 0x12 give 0x1234; an odd final byte is
    // dropped.
    while (std::fread(pair, 1, 2, p) == 2)
        w.samples.push_back(static_cast<std::int16_t>(pair[0] | (pair[1] << 8)));
    w.ok = ::pclose(p) == 0;
    return w;
}

} // namespace zolt::test
