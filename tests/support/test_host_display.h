// The test host's display commands: what a host does with the device's DRM
// display (open it, set a mode, create dumb buffers and framebuffers, flip
// pages, read the flip events), and the stand-ins for what the tests look
// at (the simulated panel, the library's display words). Test code only.
#pragma once

#include <sstream>
#include <string>

// Runs `command` when it is a display command (reading its arguments from
// `in`); false for any other command.
bool runDisplayCommand(const std::string& command, std::istringstream& in);
