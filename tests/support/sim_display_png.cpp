// The simulated panel's frames as PNG pictures (a small copy of the
// conversion the screen tools use, over raw pixels).
#include "support/sim_display.h"

#ifdef ZOLT_SIM_DISPLAY_PNG
#include <png.h>
#endif

namespace zolt::test {

// Expands each pixel into a scale x scale block of RGB bytes, then writes the picture with
// libpng's simplified API.
bool writeFramePng(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height, const char* path,
                   int scale)
{
#ifdef ZOLT_SIM_DISPLAY_PNG
    // A pixel count other than width x height is refused, which keeps the indexing below in range.
    if (!path || scale < 1 || pixels.size() != static_cast<std::size_t>(width) * height)
        return false;
    const std::size_t outWidth = static_cast<std::size_t>(width) * scale;
    const std::size_t outHeight = static_cast<std::size_t>(height) * scale;
    std::vector<unsigned char> rgb(outWidth * outHeight * 3);
    for (std::size_t row = 0; row < outHeight; ++row) {
        for (std::size_t column = 0; column < outWidth; ++column) {
            // The output row and column divided by scale pick the source pixel: with scale 2,
            // output (5, 3) reads source (2, 1).
            const std::uint32_t pixel = pixels[(row / scale) * width + column / scale];
            unsigned char* out = &rgb[(row * outWidth + column) * 3];
            // Bits 16-23, 8-15 and 0-7 give red, green and blue; the top byte is dropped.
            out[0] = static_cast<unsigned char>(pixel >> 16);
            out[1] = static_cast<unsigned char>(pixel >> 8);
            out[2] = static_cast<unsigned char>(pixel);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(outWidth);
    image.height = static_cast<png_uint_32>(outHeight);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng the rows are packed, outWidth * 3 bytes apart.
    const bool written = png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
#else
    (void)pixels;
    (void)width;
    (void)height;
    (void)path;
    (void)scale;
    return false;
#endif
}

} // namespace zolt::test
