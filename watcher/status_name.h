// Names and paths inside the watcher's status lines. A line is one record for
// whatever supervises the session, so nothing that comes from a card, a file
// name or a shared region may end it early or start a record of its own.
#pragma once

#include <string>
#include <string_view>

namespace zolt::linux_platform {

// A name as printed in a status line: every byte outside 0x21..0x7E becomes
// '_', so a file name can never start a line of its own.
std::string statusName(std::string_view name);

} // namespace zolt::linux_platform
