#include <zyta/tools/image_files.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zyta::tools {

bool write_png(const std::string& path, const PixelView& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr ||
        (image.channels != 1 && image.channels != 3)) {
        error = path + ": nothing to write";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = image.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_BGR;
    const auto stride = static_cast<png_int_32>(
        image.stride != 0 ? image.stride : std::size_t(image.width) * std::size_t(image.channels));
    // A negative row stride (in components: bytes here) tells the writer that the rows are
    // stored bottom-up from the start of the buffer.
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels,
                                 image.bottom_up ? -stride : stride, nullptr)) {
        error = path + ": cannot write the picture (" + png.message + ")";
        return false;
    }
    return true;
}

void false_colour(int value, int near, int far, uint8_t* bgr) {
    if (value == 0) {
        bgr[0] = bgr[1] = bgr[2] = 0;
        return;
    }
    if (value < near || value > far) {
        bgr[0] = bgr[1] = bgr[2] = 48;
        return;
    }
    // Hue from red (0) at the near end to blue (240 degrees) at the far end, darkening a little
    // with distance.
    const float t = float(value - near) / float(std::max(1, far - near));
    const float h = t * 4;  // sectors: red-yellow, yellow-green, green-cyan, cyan-blue
    const float f = h - std::floor(h);
    float r = 0, g = 0, b = 0;
    switch (std::min(3, int(h))) {
    case 0: r = 1, g = f; break;
    case 1: r = 1 - f, g = 1; break;
    case 2: g = 1, b = f; break;
    default: g = 1 - f, b = 1; break;
    }
    const float v = 1 - 0.35f * t;
    bgr[0] = uint8_t(b * v * 255);
    bgr[1] = uint8_t(g * v * 255);
    bgr[2] = uint8_t(r * v * 255);
}

}  // namespace zyta::tools
