// Writes 8-bit PNG files: grey or RGB rows, top-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zyta::cam {

// `pixels`: `height` rows of width * channels bytes (channels 1 = grey, 3 = RGB). Returns an
// error text, or empty on success.
std::string write_png(const std::string& path, int width, int height, int channels,
                      const std::vector<uint8_t>& pixels);

}  // namespace zyta::cam
