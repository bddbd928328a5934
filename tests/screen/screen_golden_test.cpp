// Golden images: a few reviewed frames (at least one per screen, and the
// workflow overlay) drawn again from their scenes and compared pixel for
// pixel. After a deliberate change to a screen, look at the new pictures and
// regenerate them with scripts/update-screen-golden.sh.
#include "screen_png.h"
#include "screen_scenes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>

namespace {

using zolt::mpc::Screen;

TEST(ScreenGolden, EveryGoldenSceneDrawsItsReviewedPicture)
{
    const auto scenes = zolt::tools::goldenScenes();
    ASSERT_GE(scenes.size(), 6u);
    auto regions = std::make_unique<zolt::tools::GalleryRegions>();
    auto screen = std::make_unique<Screen>();
    auto golden = std::make_unique<Screen::Pixels>();
    std::set<zolt::mpc::ScreenRenderer> renderers;
    for (const zolt::tools::Scene* scene : scenes) {
        SCOPED_TRACE(scene->name);
        ASSERT_TRUE(zolt::tools::drawScene(*scene, *regions, *screen));
        const std::string path = std::string(ZOLT_SOURCE_DIR) + "/tests/screen/golden/" + scene->name + ".png";
        ASSERT_TRUE(zolt::tools::readScreenPng(path.c_str(), *golden))
            << "missing golden image " << path << " (scripts/update-screen-golden.sh)";
        std::size_t differing = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < golden->size(); ++i) {
            if ((*golden)[i] != screen->pixels()[i] && differing++ == 0)
                first = i;
        }
        if (differing != 0) {
            const std::string drawn = testing::TempDir() + "golden-" + std::to_string(getpid()) + "-" + scene->name + ".png";
            zolt::tools::writeScreenPng(*screen, drawn.c_str());
            ADD_FAILURE() << differing << " pixels differ, the first at (" << first % Screen::width << ", "
                          << first / Screen::width << "); drawn now: " << drawn;
        }
    }
    // The scenes cover every screen.
    auto frame = std::make_unique<zolt::mpc::ScreenFrame>();
    for (const zolt::tools::Scene* scene : scenes) {
        regions->reset();
        scene->setup(*regions);
        ASSERT_TRUE(zolt::mpc::takeScreenFrame(regions->regions(), *frame));
        renderers.insert(frame->renderer);
    }
    EXPECT_EQ(renderers.size(), 5u);
}

} // namespace
