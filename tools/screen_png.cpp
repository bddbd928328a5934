/*
 * Converts frames between the screen's packed 0x00RRGGBB pixels and 8-bit RGB PNG files, using
 * libpng's simplified png_image interface. Writing enlarges each pixel into a scale x scale block
 * by repeating it. Reading accepts only an image of exactly the screen's size, has libpng convert
 * it to RGB, and packs each pixel.
 */
#include "screen_png.h"

#include <png.h>

#include <cstddef>
#include <vector>

namespace zolt::tools {

bool writeScreenPng(const mpc::Screen& screen, const char* path, int scale) {
    // Rejects a bad path or scale before allocating anything.
    if (path == nullptr || scale < 1 || scale > maxPngScale) {
        return false;
    }
    const std::size_t outWidth = static_cast<std::size_t>(mpc::Screen::width) * scale;
    const std::size_t outHeight = static_cast<std::size_t>(mpc::Screen::height) * scale;
    std::vector<unsigned char> rgb(outWidth * outHeight * 3);
    const auto& pixels = screen.pixels();
    for (std::size_t row = 0; row < outHeight; ++row) {
        for (std::size_t column = 0; column < outWidth; ++column) {
            // Integer division maps each output pixel back to its source pixel. At scale 2, output
            // column 5, row 3 reads screen column 2, row 1.
            const std::uint32_t pixel = pixels[(row / scale) * mpc::Screen::width + column / scale];
            unsigned char* out = &rgb[(row * outWidth + column) * 3];
            // Red comes from bits 16..23, green from bits 8..15 and blue from the low byte.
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
    // A row stride of 0 tells libpng the rows are packed with no padding, and a nonzero result
    // means success.
    const bool written = png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}

bool readScreenPng(const char* path, mpc::Screen::Pixels& out) {
    if (path == nullptr) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path) == 0) {
        return false;
    }
    // The size is checked before the pixel buffer is sized, and a mismatch releases the image.
    if (image.width != mpc::Screen::width || image.height != mpc::Screen::height) {
        png_image_free(&image);
        return false;
    }
    // The format is set after the header is read, so libpng converts whatever the file stores into
    // 8-bit RGB.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        return false;  // finish_read frees the image on failure
    }
    // Pixels are packed in row order, three bytes each, with red in bits 16..23.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char* p = &rgb[i * 3];
        out[i] = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }
    return true;
}

}  // namespace zolt::tools
