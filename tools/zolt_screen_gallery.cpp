// The screen gallery: draws every scene (every sound page, the picker, the
// library, the sequencer, the session and info pages, the workflow overlay
// in every area) into PNG files with an index page to open in a browser.
//   zolt_screen_gallery <folder> [scale]   every scene, scale 1..8 (default 2)
//   zolt_screen_gallery --golden <folder>  the golden scenes at scale 1
#include "screen_png.h"
#include "screen_scenes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using zolt::tools::Scene;

// Builds the HTML-escaped copy one character at a time, replacing the four characters that would
// break an attribute value or the markup; every other byte is copied unchanged.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Draws one scene into the shared screen and writes it as folder/<scene name>.png at `scale`.
// Returns false after printing the reason to stderr, so the caller can stop at the first failure.
bool drawTo(const Scene& scene, zolt::tools::GalleryRegions& regions, zolt::mpc::Screen& screen,
            const std::string& folder, int scale)
{
    // A scene whose sound cannot be read is reported and no file is written for it.
    if (!zolt::tools::drawScene(scene, regions, screen)) {
        std::fprintf(stderr, "%s: the scene's sound could not be read\n", scene.name.c_str());
        return false;
    }
    const std::string path = folder + "/" + scene.name + ".png";
    if (!zolt::tools::writeScreenPng(screen, path.c_str(), scale)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Writes folder/index.html, with one figure per gallery scene that points at the PNG drawTo wrote
// for it. Returns false when the file cannot be opened or the final close fails.
bool writeIndex(const std::string& folder, int scale)
{
    const std::string path = folder + "/index.html";
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    // Images and captions are sized at 320 by 240 pixels times the scale; for example, scale 2
    // declares 640 by 480 images and 640-pixel captions.
    std::fprintf(file,
                 "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>TALVO-8 screens</title>\n"
                 "<style>body{background:#0b0c0d;color:#f1eadb;font-family:sans-serif}"
                 "figure{display:inline-block;margin:10px}figcaption{font-size:13px;max-width:%dpx}"
                 "img{image-rendering:pixelated}</style></head><body>\n"
                 "<h1>TALVO-8 screens</h1>\n<p>Every screen drawn from a representative state of the shared "
                 "regions by the display worker's own path (snapshot, choice of screen, drawing).</p>\n",
                 320 * scale);
    for (const Scene& scene : zolt::tools::galleryScenes()) {
        std::fprintf(file,
                     "<figure><img src=\"%s.png\" width=\"%d\" height=\"%d\" alt=\"%s\">"
                     "<figcaption><b>%s</b><br>%s</figcaption></figure>\n",
                     scene.name.c_str(), 320 * scale, 240 * scale, escaped(scene.name).c_str(),
                     escaped(scene.name).c_str(), escaped(scene.caption).c_str());
    }
    std::fprintf(file, "</body></html>\n");
    // Any error from the fprintf calls surfaces only through the result of fclose.
    return std::fclose(file) == 0;
}

} // namespace

// Exits with 2 on bad arguments, 1 when a scene or the index cannot be written, and 0 after
// printing how many screens were written.
int main(int argc, char** argv)
{
    // The golden mode is recognised only with exactly three arguments, so "--golden" alone falls
    // through to the usage check and is rejected.
    const bool golden = argc == 3 && std::strcmp(argv[1], "--golden") == 0;
    // A first argument starting with '-' is rejected, so no other option can be mistaken for a
    // folder name.
    if (!golden && (argc < 2 || argc > 3 || argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: %s <folder> [scale 1..%d]\n       %s --golden <folder>\n", argv[0],
                     zolt::tools::maxPngScale, argv[0]);
        return 2;
    }
    const std::string folder = golden ? argv[2] : argv[1];
    // atoi gives 0 for a non-numeric scale such as "x", and the range check below then rejects it.
    const int scale = golden ? 1 : argc == 3 ? std::atoi(argv[2]) : 2;
    if (scale < 1 || scale > zolt::tools::maxPngScale) {
        std::fprintf(stderr, "scale must be 1..%d\n", zolt::tools::maxPngScale);
        return 2;
    }
    // One set of regions and one screen live on the heap and are reused for every scene in turn.
    auto regions = std::make_unique<zolt::tools::GalleryRegions>();
    auto screen = std::make_unique<zolt::mpc::Screen>();
    unsigned written = 0;
    if (golden) {
        for (const Scene* scene : zolt::tools::goldenScenes()) {
            // Golden scenes are always drawn at scale 1, whatever the scale would otherwise have
            // been.
            if (!drawTo(*scene, *regions, *screen, folder, 1))
                return 1;
            ++written;
        }
    } else {
        for (const Scene& scene : zolt::tools::galleryScenes()) {
            if (!drawTo(scene, *regions, *screen, folder, scale))
                return 1;
            ++written;
        }
        // The index is written only after every PNG has been written, and only in gallery mode;
        // the golden mode writes no index.
        if (!writeIndex(folder, scale))
            return 1;
    }
    std::printf("screens=%u folder=%s\n", written, folder.c_str());
    return 0;
}
