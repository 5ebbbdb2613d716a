#include <cstdio>
#include <memory>
#include <png.h>
#include <vector>
#include <zyta/tools/image_files.h>

namespace zyta::tools {

namespace {

// libpng reports errors by longjmp: keep the jump inside a function whose locals are all plain.
bool encode(png_structp png, png_infop info, FILE* file, const PixelView& image,
            png_const_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (image.channels == 3) png_set_bgr(png);
    png_write_rows(png, const_cast<png_bytepp>(rows), png_uint_32(image.height));
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool write_png(const std::string& path, const PixelView& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr ||
        (image.channels != 1 && image.channels != 3)) {
        error = path + ": nothing to write";
        return false;
    }
    const std::size_t stride =
        image.stride != 0 ? image.stride : std::size_t(image.width) * std::size_t(image.channels);
    std::vector<png_const_bytep> rows(std::size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        const int source_row = image.bottom_up ? image.height - 1 - y : y;
        rows[std::size_t(y)] = image.pixels + stride * std::size_t(source_row);
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = path + ": cannot create the file";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = path + ": out of memory";
        return false;
    }
    const bool ok = encode(png, info, file.get(), image, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) error = path + ": cannot write the PNG data";
    return ok;
}

void false_colour(int value, int near, int far, uint8_t* bgr) {
    if (value == 0) {
        bgr[0] = bgr[1] = bgr[2] = 0;
        return;
    }
    if (far <= near || value < near || value > far) {
        bgr[0] = bgr[1] = bgr[2] = 64;
        return;
    }
    // Hue from 0 (red, near) to 240 degrees (blue, far).
    const double h = 4.0 * double(value - near) / double(far - near); // 0..4
    const int sector = h >= 4.0 ? 3 : int(h);
    const auto f = uint8_t(255.0 * (h - sector));
    const uint8_t rgb[4][3] = {
        {255, f, 0}, {uint8_t(255 - f), 255, 0}, {0, 255, f}, {0, uint8_t(255 - f), 255}};
    bgr[0] = rgb[sector][2];
    bgr[1] = rgb[sector][1];
    bgr[2] = rgb[sector][0];
}

} // namespace zyta::tools
