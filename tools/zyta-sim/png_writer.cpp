/*
 * Writes raw pixel buffers as PNG files through libpng's simplified API, and maps millimetre
 * depths to a false-colour BGR picture for that writer. The two functions are independent: a depth
 * frame goes through depth_to_bgr first, into a buffer of three bytes per depth value, and that
 * buffer is then handed to write_png_bgr.
 */
#include "png_writer.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zyta::tools {

bool write_png_bgr(const std::string& path, int width, int height, const uint8_t* bgr, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGR;
    // The row stride is width * 3 with no padding, and it is positive, so the first row in memory
    // is the top one. On failure libpng leaves its reason in image.message.
    if (!png_image_write_to_file(&image, path.c_str(), 0, bgr, width * 3, nullptr)) {
        error = path + ": cannot write the picture (" + image.message + ")";
        return false;
    }
    return true;
}

void depth_to_bgr(const uint16_t* depth, int count, int near_mm, int far_mm, uint8_t* bgr) {
    for (int i = 0; i < count; ++i) {
        uint8_t* out = bgr + i * 3;
        int d = depth[i];
        if (d == 0) {
            out[0] = out[1] = out[2] = 0;
            continue;
        }
        if (d < near_mm || d > far_mm) {
            out[0] = out[1] = out[2] = 48;
            continue;
        }
        // Hue from red (0) at the near end to blue (240 degrees) at the far end.
        float t = float(d - near_mm) / float(std::max(1, far_mm - near_mm));
        // t is 0 at near_mm and 1 at far_mm; std::max(1, ...) above keeps a range of zero width
        // from dividing by zero. Example: with near 500, far 2000 and d 1250, t is 0.5, h is 2 and
        // f is 0, so case 2 gives pure green, v is 0.825 and the bytes are 0, 210, 0.
        float h = t * 4;  // sector 0..4 of red, yellow, green, cyan, blue
        float f = h - std::floor(h);
        float r = 0, g = 0, b = 0;
        switch (std::min(3, int(h))) {
            case 0: r = 1, g = f; break;
            case 1: r = 1 - f, g = 1; break;
            case 2: g = 1, b = f; break;
            default: g = 1 - f, b = 1; break;
        }
        // Brightness falls from 1 at the near end to 0.65 at the far end, on top of the hue.
        float v = 1 - 0.35f * t;
        out[0] = uint8_t(b * v * 255);
        out[1] = uint8_t(g * v * 255);
        out[2] = uint8_t(r * v * 255);
    }
}

}  // namespace zyta::tools
