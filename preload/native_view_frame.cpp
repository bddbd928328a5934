// What the display worker draws each frame: the synth's screens over a
// snapshot of the shared regions (the performance state, the capture
// region and the banks the library mapped at start-up).
#include "native_view_state.h"

#include "zolt/mpc_view.h"

namespace zolt::native_view {

bool renderFrame(View& view)
{
    const mpc::ScreenRegions regions{view.state, view.capture, view.bankLibrary, view.granularBank};
    // While the audio thread republishes the sound the snapshot fails: the
    // frame on the display (and in view.screen) stays as it was.
    if (!mpc::takeScreenFrame(regions, view.frame))
        return false;
    mpc::drawScreenFrame(view.screen, view.frame);
    return true;
}

} // namespace zolt::native_view
