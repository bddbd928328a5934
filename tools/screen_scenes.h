// Representative states of the shared regions, one per screen worth
// looking at: every sound page, the picker, the library, the sequencer, the
// session and info pages, and the workflow overlay in every area. The screen
// gallery draws them all into PNG files; the golden-image test draws a few
// of them and compares them with reviewed pictures. Each scene fills real
// regions and goes through the display worker's own path (snapshot, choice
// of screen, drawing). A development tool; not part of the device.
#pragma once

#include "zolt/granular_bank.h"
#include "zolt/mpc_view.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/wavetable_bank.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zolt::tools {

// The regions a scene fills: the performance state, the capture region and
// a small user wavetable bank and sample bank (three entries each).
class GalleryRegions {
public:
    GalleryRegions();
    // Every region back to its freshly constructed state (banks kept).
    void reset();
    mpc::ScreenRegions regions() const;

    host::PerformanceState& state() { return *state_; }
    host::PerformanceCapture& capture() { return *capture_; }
    host::PerformanceLibrary& library() { return capture_->library; }
    host::NativeSequenceState& sequence() { return capture_->sequence; }
    // Scenes without a capture region (the panel's page mode without one).
    bool withCapture = true;

private:
    std::unique_ptr<host::PerformanceState> state_;
    std::unique_ptr<host::PerformanceCapture> capture_;
    std::unique_ptr<WavetableBank> waves_;
    std::unique_ptr<GranularBank> grains_;
};

struct Scene {
    std::string name;    // file name without extension, e.g. "sound-27-home"
    std::string caption; // what the picture shows
    std::function<void(GalleryRegions&)> setup;
};

// Every scene of the gallery, in the order the index page shows them.
const std::vector<Scene>& galleryScenes();
// The scenes kept as golden images (one or more per renderer).
std::vector<const Scene*> goldenScenes();

// Resets the regions, sets the scene up and draws its frame. False when the
// snapshot could not be taken (a scene that leaves the sound unpublished).
bool drawScene(const Scene& scene, GalleryRegions& regions, mpc::Screen& screen);

} // namespace zolt::tools
