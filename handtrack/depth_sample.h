// A sample of the depth map on the tracker's 4-pixel grid: a run of equal disparity along a
// row, a 3D point, or a near-object sample. Twelve 32-bit ints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyta::handtrack {

struct DepthSample {
    int32_t disparity; // 2..255; 1 marks a sample a filter rejected
    int32_t x;         // grid column (first column of a run)
    int32_t y;         // grid row
    int32_t length;    // run length in grid pixels, a multiple of 4
    int32_t cleared;   // 0 once the sample joined the near list
    int32_t luma;      // gray value of the first pixel
    int32_t distance;  // millimetres (ZD table value of the disparity)
    int32_t lateral;   // X, millimetres
    int32_t vertical;  // Y, millimetres
    int32_t near_flag; // 1 when the sample belongs to a near object
    int32_t position;  // index in the output disparity map
    int32_t spare;
};

static_assert(sizeof(DepthSample) == 48, "DepthSample is twelve 32-bit ints");
static_assert(offsetof(DepthSample, distance) == 24 && offsetof(DepthSample, position) == 40,
              "DepthSample field offsets");

} // namespace zyta::handtrack
