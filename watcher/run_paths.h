// The watcher's fixed places: the run directory named on the command line,
// and the session's output directory on the card named by report-dir.
#pragma once

#include "zolt/run_directory.h"

#include <string>

namespace zolt::linux_platform {

using host::runDirectoryPrefix;
inline constexpr char mediaRoot[] = "/media";
inline constexpr char sessionsFolder[] = "MPC-ZOLT-SESSIONS";
inline constexpr char outputPrefix[] = "RUN-";
// Longest first line of report-dir that is looked at.
inline constexpr std::size_t reportDirMaxBytes = 4096;

// The run directory rule shared with the library.
using host::validRunDirectory;

// A card volume label: not empty, only ASCII letters, digits, '-', '.', '_'.
bool validVolumeLabel(const std::string& name);

// The lexical rules for an output directory: absolute and lexically normal,
// name starting "RUN-", parent "MPC-ZOLT-SESSIONS", grandparent a valid
// volume label, great-grandparent exactly "/media". No file-system access.
bool validOutputPath(const std::string& path);

// Reads the first line of runDirectory/report-dir (at most 4096 bytes, the
// file opened without following links and required to be a regular file)
// into `line`. False when the file cannot be read or the first line is longer.
bool readReportDirLine(const std::string& runDirectory, std::string& line);

// The validated output directory of the run: the first line of report-dir
// when it passes validOutputPath and every folder from the card root down to
// it is an existing directory reached without following a symbolic link.
// Empty otherwise.
std::string outputDirectory(const std::string& runDirectory);

// Opens a directory below `parentFd` (or an absolute path with AT_FDCWD)
// without following a symbolic link. -1 on failure.
int openDirectoryNoFollow(int parentFd, const char* name);

} // namespace zolt::linux_platform
