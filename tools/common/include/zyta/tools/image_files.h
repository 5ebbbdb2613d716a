// Image files the tools write: PNG from 8-bit gray or 24-bit BGR pixels, and a false-colour
// picture of a depth or disparity map.
#pragma once

#include <cstdint>
#include <string>

namespace zyta::tools {

struct PixelView {
    int width = 0;
    int height = 0;
    int channels = 3; // 1 gray, 3 blue-green-red
    const uint8_t* pixels = nullptr;
    std::size_t stride = 0; // bytes per row; 0 = width * channels
    bool bottom_up = false; // first row in memory is the picture's bottom row
};

// Writes a PNG; false with `error` set when the file cannot be written.
bool write_png(const std::string& path, const PixelView& image, std::string& error);

// One BGR pixel for a value in [near, far]: red near through yellow and green to blue far,
// darkening with distance; `value` 0 (no data) is black, outside the range dark gray.
void false_colour(int value, int near, int far, uint8_t* bgr);

} // namespace zyta::tools
