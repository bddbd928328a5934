// The PNG snapshot of a screen frame decodes back to the frame's pixels.
#include "screen_png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using zolt::mpc::Screen;

// Result of decode: ok stays false unless libpng reads the whole file, and rgb then holds three
// bytes per pixel, row after row.
struct Decoded {
    bool ok = false;
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgb;
};

Decoded decode(const std::string& path) {
    Decoded result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return result;
    }
    // The format is set after the header is read and before PNG_IMAGE_SIZE, which depends on it:
    // width × height × 3 bytes, whatever colour type the file stores.
    image.format = PNG_FORMAT_RGB;
    result.width = image.width;
    result.height = image.height;
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    result.ok = png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return result;
}

// The process id in the name keeps concurrent test runs from sharing a file.
std::string tempPath(const char* name) {
    return testing::TempDir() + "screen_png_test_" + std::to_string(getpid()) + "_" + name;
}

// A frame that uses the whole colour range: every pixel differs from its
// neighbours in all three channels, with drawn shapes on top.
std::unique_ptr<Screen> patternedScreen() {
    auto screen = std::make_unique<Screen>();
    for (int y = 0; y < Screen::height; ++y) {
        for (int x = 0; x < Screen::width; ++x) {
            // The pixel index is multiplied and masked to 24 bits, so neighbours differ in every
            // channel; index 1 gives 2654435761 & 0xFFFFFF = 0x3779B1.
            const auto seed = static_cast<std::uint32_t>(y * Screen::width + x);
            screen->rect(x, y, 1, 1, (seed * 2654435761u) & 0xFFFFFFu);
        }
    }
    screen->parameter(111, "K1 CUTOFF", 12345.678f, 0.4f);
    screen->emblem(9, 5, 29);
    screen->line(0, 239, 319, 0, Screen::fg);
    return screen;
}

TEST(ScreenPng, DecodesBackToTheSamePixels) {
    const auto screen = patternedScreen();
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        const std::string path = tempPath(("frame" + std::to_string(scale) + ".png").c_str());
        ASSERT_TRUE(zolt::tools::writeScreenPng(*screen, path.c_str(), scale));
        const Decoded decoded = decode(path);
        // The file is removed before the assertions so a failed check leaves nothing in the temp
        // folder.
        std::remove(path.c_str());
        ASSERT_TRUE(decoded.ok);
        ASSERT_EQ(decoded.width, static_cast<unsigned>(Screen::width * scale));
        ASSERT_EQ(decoded.height, static_cast<unsigned>(Screen::height * scale));
        std::size_t mismatches = 0;
        for (unsigned y = 0; y < decoded.height; ++y) {
            for (unsigned x = 0; x < decoded.width; ++x) {
                // Each output pixel maps back to its source pixel by integer division; at scale 3,
                // column 7 reads source column 2.
                const std::uint32_t expected = screen->pixels()[(y / scale) * Screen::width + x / scale];
                const unsigned char* p = &decoded.rgb[(static_cast<std::size_t>(y) * decoded.width + x) * 3];
                // The R, G, B bytes are repacked as 0xRRGGBB to compare with the frame's colour
                // word.
                const std::uint32_t got = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
                mismatches += got != expected;
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(ScreenPng, RefusesBadScalesAndUnwritablePaths) {
    const Screen screen{};
    const std::string path = tempPath("refused.png");
    for (int scale : {0, -1, zolt::tools::maxPngScale + 1}) {
        EXPECT_FALSE(zolt::tools::writeScreenPng(screen, path.c_str(), scale)) << scale;
        // No file may remain, so a scale must be refused before the file is opened.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "a file was left for scale " << scale;
    }
    EXPECT_FALSE(zolt::tools::writeScreenPng(screen, nullptr));
    // A folder that does not exist makes opening the file fail.
    const std::string missingFolder = tempPath("no-such-folder") + "/frame.png";
    EXPECT_FALSE(zolt::tools::writeScreenPng(screen, missingFolder.c_str()));
}

}  // namespace
