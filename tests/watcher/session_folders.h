// Run directories for the watcher's tests inside the staged namespace: each
// with report-dir naming an output folder of its own on the staged card.
// Test code only.
#pragma once

#include "support/process_sandbox.h"

#include <filesystem>
#include <string>

namespace zolt::test {

inline constexpr char sessionsFolder[] = "/media/CARD/MPC-ZOLT-SESSIONS";

inline std::string outputFolder(const std::string& digits)
{
    return std::string(sessionsFolder) + "/RUN-" + digits;
}

// A fresh /run/mpc-zolt-v04-<digits> whose report-dir names RUN-<digits>.
inline std::string sessionDirectory(const std::string& digits)
{
    const std::string dir = freshRunDirectory(digits);
    const std::string out = outputFolder(digits);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    writeTextFile(dir + "/report-dir", out + "\n");
    return dir;
}

} // namespace zolt::test
