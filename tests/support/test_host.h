// The test host's parts (see test_host.cpp for its commands). Test code only.
#pragma once

#include <alsa/asoundlib.h>

#include <sstream>
#include <string>

namespace zolt::test {

// The PCM handle the script opened as `dev` (null when none).
snd_pcm_t* hostPcm(const std::string& dev);
void hostReport(const std::string& what, long result, int error);

// The MIDI and region commands; false for a command that is not one of them.
bool runMidiCommand(std::istringstream& in, const std::string& command);

} // namespace zolt::test
