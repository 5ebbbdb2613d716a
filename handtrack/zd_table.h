// The ZD table: distance in millimetres for each disparity value 0..255, as the camera keeps
// it in its flash (256 big-endian 16-bit values), with built-in tables for when the camera
// cannot be read. Index 0 is the table for 640-pixel-wide modes, 1 for 320-pixel-wide ones.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zyta::handtrack {

using ZdTable = std::array<int32_t, 256>;

constexpr int kZdBytes = 512;
constexpr int32_t kZdEntryZero = 250; // distance of disparity 0 ("no data")

// The table index that fits a colour mode width.
constexpr int zd_index_for_width(int width) {
    return width == 640 ? 0 : 1;
}

// Decodes the device's bytes (up to 512; missing entries stay as they are); entry 0 = 250.
void decode_zd_table(std::span<const uint8_t> bytes, ZdTable& table);

// Copies entries 0..254 of built-in table `index` (0 or 1) into `table` (entry 255 keeps its
// value), then entry 0 = 250.
void load_builtin_zd_table(int index, ZdTable& table);

// The built-in table itself (256 entries).
const ZdTable& builtin_zd_table(int index);

// Minimum disparity: 10 when ZD(10) is at most 3000 mm, else 20.
inline int minimum_disparity(const ZdTable& zd) {
    return zd[10] <= 3000 ? 10 : 20;
}

} // namespace zyta::handtrack
