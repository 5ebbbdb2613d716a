/*
 * Writes a tightly packed 8-bit pixel buffer to a PNG file through libpng. It checks the buffer
 * size, opens the file, creates the write and info structs, then writes the header and each row
 * from the top down. It returns an error text, or an empty string on success.
 */
#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace zyta::cam {

std::string write_png(const std::string& path, int width, int height, int channels,
                      const std::vector<uint8_t>& pixels) {
    // For example, 640 x 480 RGB needs at least 921600 bytes; any bytes beyond that are ignored.
    if (pixels.size() < static_cast<std::size_t>(width) * height * channels) return "too few pixels";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return path + ": " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    // libpng jumps back here on a write error; the structs are freed and the file closes when the
    // unique_ptr goes out of scope on return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return path + ": cannot be written";
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels.data() + static_cast<std::size_t>(y) * width * channels);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

}  // namespace zyta::cam
