// Image files for the cascade tools, tests and benchmarks: PNG, JPEG and binary PGM read into
// 8-bit gray or blue-green-red pixels, PNG written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zyta::cascade {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;            // 1 gray, 3 blue-green-red
    std::vector<uint8_t> pixels; // rows top first, width * channels bytes each
    std::vector<uint8_t> alpha;  // a PNG's transparency, one byte per pixel; else empty
};

// Reads a PNG, JPEG or binary PGM (P5) file; on failure returns an empty image and sets
// `error`.
Image read_image_file(const std::string& path, std::string& error);

// How a colour image becomes the gray image the engine works on.
enum class GrayFrom { Blue, Luma };

// The gray image: a gray image as it is; of a colour image its blue bytes (the engine's own
// detection image) or its BT.601 luma.
std::vector<uint8_t> gray_pixels(const Image& image, GrayFrom from);

bool write_png_file(const std::string& path, const Image& image, std::string& error);

} // namespace zyta::cascade
