// The process's one takeover (the interposers' and the worker's).
#pragma once

#include "native_view_state.h"

namespace zolt::native_view {

Takeover& processTakeover();
// True once the library's start-up made the process's view.
bool processHasView();

} // namespace zolt::native_view
