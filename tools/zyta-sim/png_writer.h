// PNG output of zyta-sim: colour frames as they are, depth frames as a false-colour picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zyta::tools {

// Writes width x height BGR pixels (rows top-down, no padding); false with `error` set on failure.
bool write_png_bgr(const std::string& path, int width, int height, const uint8_t* bgr, std::string& error);

// Depth in millimetres to a false-colour picture: red near, through yellow and green, to blue
// far, over near_mm..far_mm; 0 (no depth) is black and beyond the range dark grey.
void depth_to_bgr(const uint16_t* depth, int count, int near_mm, int far_mm, uint8_t* bgr);

}  // namespace zyta::tools
