/*
 * Constructs the display statistics block in place at its fixed offset inside the observer region,
 * then hands it to initialize with the library's published performance state, capture region and
 * banks.
 */
#include "native_view_start.h"
#include "native_view.h"

#include <new>

namespace zolt::native_view {

void start(host::ObserverLibrary& lib, void* observerRegion)
{
    auto* stats = new (static_cast<unsigned char*>(observerRegion) + host::displayStatsOffset) Stats();
    initialize(lib.performance.load(std::memory_order_acquire), stats,
               lib.captureShared.load(std::memory_order_acquire), lib.banks.waves, lib.banks.grains);
}

} // namespace zolt::native_view
