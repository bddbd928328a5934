// The one ObserverLibrary of the process (in the preloaded library).
#pragma once

#include "observer_library.h"

namespace zolt::host {

ObserverLibrary& observerLibrary();

} // namespace zolt::host
