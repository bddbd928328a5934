// The display takeover's place in the library's start-up (host mode, last
// step): its statistics block in observer-N.bin, then the view and its
// worker over the performance state, the capture region and the banks.
#pragma once

#include "observer_library.h"

namespace zolt::native_view {

void start(host::ObserverLibrary& lib, void* observerRegion);

} // namespace zolt::native_view
