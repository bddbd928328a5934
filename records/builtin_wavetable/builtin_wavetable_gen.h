// Builds the built-in wavetable from its harmonic recipes and prints it as
// the C++ source that is compiled into the program
// (records/builtin_wavetable/builtin_wavetable_data.cpp). The test regenerates the source and
// compares it with the committed file.
#pragma once

#include <string>

#include "zolt/wavetable.h"

namespace zolt::tools {

// Fills every header field and all six levels of the eight frames.
void synthesizeBuiltinWavetable(Wavetable& table);

// The complete text of records/builtin_wavetable/builtin_wavetable_data.cpp for `table`.
std::string builtinWavetableSource(const Wavetable& table);

} // namespace zolt::tools
